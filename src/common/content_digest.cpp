#include "common/content_digest.h"

#include <bit>
#include <cstring>

namespace scoreconv {
namespace {

// Odd constants with their bits well spread, as multiplicative hashes use.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4F;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9;

std::uint64_t Word(const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Mixes one word into a lane, one to one for each word: two files that
// differ in one word differ in that lane. The rotation carries the top
// bits down, so that two changes of a top bit do not cancel. The lanes run
// side by side, so that a stripe costs one multiply's wait, not four.
std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
  return std::rotl((lane ^ word) * kPrime1, 31);
}

std::uint64_t Avalanche(std::uint64_t value) {
  value ^= value >> 33;
  value *= kPrime2;
  value ^= value >> 29;
  value *= kPrime3;
  return value ^ (value >> 32);
}

}  // namespace

void ContentDigest::AddStripes(const char* stripes, size_t count) {
  static_assert(kLanes == 4);
  // The lanes in locals, one word each per stripe: written back once, and
  // no loop within a stripe.
  auto [a, b, c, d] = lanes_;
  for (const char* const end = stripes + count * kStripe; stripes != end;
       stripes += kStripe) {
    a = Round(a, Word(stripes));
    b = Round(b, Word(stripes + 8));
    c = Round(c, Word(stripes + 16));
    d = Round(d, Word(stripes + 24));
  }
  lanes_ = {a, b, c, d};
}

void ContentDigest::Add(std::string_view bytes) {
  length_ += bytes.size();
  if (pending_size_ > 0) {
    const size_t taken = std::min(kStripe - pending_size_, bytes.size());
    std::memcpy(pending_.data() + pending_size_, bytes.data(), taken);
    pending_size_ += taken;
    bytes.remove_prefix(taken);
    if (pending_size_ < kStripe) return;
    AddStripes(pending_.data(), 1);
    pending_size_ = 0;
  }
  const size_t whole = bytes.size() / kStripe;
  AddStripes(bytes.data(), whole);
  bytes.remove_prefix(whole * kStripe);
  std::memcpy(pending_.data(), bytes.data(), bytes.size());
  pending_size_ = bytes.size();
}

std::uint64_t ContentDigest::Value() const {
  std::uint64_t value = length_ * kPrime3;
  for (size_t lane = 0; lane < kLanes; ++lane) {
    value = Round(value, lanes_[lane]);
  }
  // The bytes of the last, partial stripe, each at its place.
  std::array<char, kStripe> tail = {};
  std::memcpy(tail.data(), pending_.data(), pending_size_);
  for (size_t at = 0; at < kStripe; at += sizeof(std::uint64_t)) {
    value = Round(value, Word(tail.data() + at));
  }
  return Avalanche(value);
}

}  // namespace scoreconv
