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

// Mixes one word into a lane: the lanes run side by side, so that a stripe
// costs the processor one multiply's wait, not four.
std::uint64_t Round(std::uint64_t lane, std::uint64_t word) {
  return std::rotl(lane + word * kPrime2, 31) * kPrime1;
}

std::uint64_t Avalanche(std::uint64_t value) {
  value ^= value >> 33;
  value *= kPrime2;
  value ^= value >> 29;
  value *= kPrime3;
  return value ^ (value >> 32);
}

}  // namespace

void ContentDigest::AddStripe(const char* stripe) {
  for (size_t lane = 0; lane < kLanes; ++lane) {
    lanes_[lane] =
        Round(lanes_[lane], Word(stripe + lane * sizeof(std::uint64_t)));
  }
}

void ContentDigest::Add(std::string_view bytes) {
  length_ += bytes.size();
  if (pending_size_ > 0) {
    const size_t taken = std::min(kStripe - pending_size_, bytes.size());
    std::memcpy(pending_.data() + pending_size_, bytes.data(), taken);
    pending_size_ += taken;
    bytes.remove_prefix(taken);
    if (pending_size_ < kStripe) return;
    AddStripe(pending_.data());
    pending_size_ = 0;
  }
  for (; bytes.size() >= kStripe; bytes.remove_prefix(kStripe)) {
    AddStripe(bytes.data());
  }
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
