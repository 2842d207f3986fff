#ifndef SCORECONV_COMMON_CONTENT_DIGEST_H_
#define SCORECONV_COMMON_CONTENT_DIGEST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace scoreconv {

// A 64-bit digest of a stream of bytes and its length, to tell whether a
// file read twice held the same bytes both times: where a file system keeps
// its times to the second or two (FAT, exFAT), a program that rewrites a
// file in place with as many bytes leaves its size and times as they were,
// and only the bytes tell.
//
// The digest depends on the bytes alone, not on how they were handed over:
// Add("ab"); Add("c") gives what Add("abc") gives. It is no guard against
// bytes chosen to collide; a game's save is not.
class ContentDigest {
 public:
  void Add(std::string_view bytes);

  // The digest of every byte added so far.
  std::uint64_t Value() const;
  std::uint64_t length() const { return length_; }

  friend bool operator==(const ContentDigest& a, const ContentDigest& b) {
    return a.length_ == b.length_ && a.Value() == b.Value();
  }

 private:
  static constexpr size_t kLanes = 4;
  static constexpr size_t kStripe = kLanes * sizeof(std::uint64_t);

  void AddStripes(const char* stripes, size_t count);

  std::array<std::uint64_t, kLanes> lanes_ = {
      0x243F6A8885A308D3, 0x13198A2E03707344, 0xA4093822299F31D0,
      0x082EFA98EC4E6C89};
  // The bytes of a stripe not yet whole.
  std::array<char, kStripe> pending_ = {};
  size_t pending_size_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace scoreconv

#endif  // SCORECONV_COMMON_CONTENT_DIGEST_H_
