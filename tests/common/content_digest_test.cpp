#include "common/content_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace scoreconv {
namespace {

ContentDigest DigestOf(std::string_view bytes) {
  ContentDigest digest;
  digest.Add(bytes);
  return digest;
}

// Longer than a few of its stripes, with a tail that is not whole.
std::string Sample() {
  std::string bytes;
  for (int i = 0; i < 101; ++i) bytes += static_cast<char>('A' + i % 26);
  return bytes;
}

// A file is read in pieces of whatever size the system hands over: the
// digest is that of the bytes, however they were cut.
TEST(ContentDigest, DependsOnTheBytesNotOnHowTheyCame) {
  const std::string bytes = Sample();
  const ContentDigest whole = DigestOf(bytes);
  for (size_t first = 0; first <= bytes.size(); ++first) {
    for (size_t second = first; second <= bytes.size(); second += 7) {
      ContentDigest pieces;
      pieces.Add(std::string_view(bytes).substr(0, first));
      pieces.Add(std::string_view(bytes).substr(first, second - first));
      pieces.Add(std::string_view(bytes).substr(second));
      EXPECT_EQ(pieces, whole) << first << " " << second;
    }
  }
  EXPECT_EQ(whole.length(), bytes.size());
}

// A save of as many bytes changes one or a few of them, anywhere.
TEST(ContentDigest, ChangesWithAnyByteAndWithTheLength) {
  const std::string bytes = Sample();
  const ContentDigest original = DigestOf(bytes);
  for (size_t at = 0; at < bytes.size(); ++at) {
    for (const char bit : {'\x01', '\x80'}) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ bit);
      EXPECT_FALSE(DigestOf(changed) == original) << at;
    }
  }
  // Two bytes swapped: the same bytes, in another order.
  std::string swapped = bytes;
  std::swap(swapped[3], swapped[40]);
  EXPECT_FALSE(DigestOf(swapped) == original);
  // Zero bytes at the end are bytes too.
  EXPECT_FALSE(DigestOf("") == DigestOf(std::string(1, '\0')));
  EXPECT_FALSE(DigestOf("a") == DigestOf(std::string("a\0", 2)));
  EXPECT_FALSE(DigestOf(std::string(32, '\0')) ==
               DigestOf(std::string(33, '\0')));
}

}  // namespace
}  // namespace scoreconv
