/*
 * Checks the fast byte scanners and short copies against plain versions that are easy to verify by
 * eye. The searches run over random strings from a fixed seed, and each result must equal that of
 * a naive byte-by-byte loop over the same bytes. The copies write into a buffer of dots, so a byte
 * written outside the requested range shows up as a missing dot.
 */
#include "common/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace scoreconv {
namespace {

size_t NaiveFind(const std::string& bytes, const std::string& set) {
  const size_t at = bytes.find_first_of(set);
  return at == std::string::npos ? bytes.size() : at;
}

size_t NaivePlainPrefix(const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) >= 0x20 &&
         static_cast<unsigned char>(bytes[at]) < 0x7F) {
    ++at;
  }
  return at;
}

// A newline counts as plain unless a blank stands right before it, and the result is then the
// newline's position, not the blank's: "AB \nA" gives 3. A newline at index 0 has nothing before
// it and passes, as does a blank at the very end.
size_t NaivePlainLinesPrefix(const std::string& bytes) {
  for (size_t at = 0; at < bytes.size(); ++at) {
    const auto c = static_cast<unsigned char>(bytes[at]);
    if (c == '\n') {
      if (at > 0 && bytes[at - 1] == ' ') return at;
    } else if (c < 0x20 || c >= 0x7F) {
      return at;
    }
  }
  return bytes.size();
}

// Every length up to a few words, every position of the sought byte, and
// the neighbours of each boundary value (0x1F/0x20, 0x7E/0x7F/0x80, 0xFF)
// around it, where the eight-at-a-time arithmetic could carry or borrow.
TEST(ByteScan, AgreesWithAByteByByteSearch) {
  std::mt19937 random(3);
  const unsigned char kTricky[] = {0x00, 0x01, 0x0A, 0x0D, 0x1F, 0x20, 0x21,
                                   0x2B, 0x2C, 0x2D, 0x7E, 0x7F, 0x80, 0x81,
                                   0xAC, 0xFE, 0xFF, '"',  'A',  ' '};
  for (int trial = 0; trial < 20000; ++trial) {
    std::string bytes(random() % 40, 'x');
    for (char& c : bytes)
      c = static_cast<char>(kTricky[random() % sizeof kTricky]);
    if (trial % 3 == 0) {
      // Mostly plain text, as in real files.
      for (char& c : bytes) c = static_cast<char>('A' + random() % 26);
      if (!bytes.empty()) {
        bytes[random() % bytes.size()] =
            static_cast<char>(kTricky[random() % sizeof kTricky]);
      }
    } else if (trial % 3 == 1) {
      // Lines of text, some ending in blanks.
      for (char& c : bytes) c = "AB \n"[random() % 4];
    }
    // The offset may equal the size, which gives an empty tail. The tail is a copy, so the naive
    // searches cannot see what precedes it: for "AB \nA" at offset 3 the expected plain-lines
    // prefix is 2, and a scanner that looked back at the blank before its start would fail.
    const size_t offset = bytes.empty() ? 0 : random() % (bytes.size() + 1);
    const std::string tail = bytes.substr(offset);
    const char* data = bytes.data() + offset;
    // The extra parentheses keep the commas between the template arguments from splitting the
    // macro's arguments.
    ASSERT_EQ((FindFirstOf<',', '\r', '\n'>(data, tail.size())),
              NaiveFind(tail, ",\r\n"));
    ASSERT_EQ((FindFirstOf<',', '\r', '\n', ' ', '\t'>(data, tail.size())),
              NaiveFind(tail, ",\r\n \t"));
    // The set is built with a length because a "\0" literal would convert to an empty string.
    ASSERT_EQ((FindFirstOf<'\0'>(data, tail.size())),
              NaiveFind(tail, std::string(1, '\0')));
    ASSERT_EQ(PlainAsciiPrefix(data, tail.size()), NaivePlainPrefix(tail));
    ASSERT_EQ(PlainLinesPrefix(data, tail.size()), NaivePlainLinesPrefix(tail))
        << testing::PrintToString(tail);
  }
}

TEST(FirstDifferenceAndFirstSame, FindTheFirstMismatchOrMatchAtAnyOffset) {
  for (size_t size : {0u, 1u, 7u, 15u, 16u, 17u, 40u, 80u}) {
    // The last pass, with at equal to size, plants nothing: the expected result is then the size
    // itself.
    for (size_t at = 0; at <= size; ++at) {
      std::string a(size, 'x');
      std::string b = a;
      if (at < size) b[at] = 'y';
      EXPECT_EQ(FirstDifference(a.data(), b.data(), size), at) << size;
      std::string c(size, 'y');
      if (at < size) c[at] = 'x';
      EXPECT_EQ(FirstSame(a.data(), c.data(), size), at) << size;
    }
  }
}

TEST(MarksOf, MarksEveryByteOfTheSetInTheWindow) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 200; ++trial) {
    std::string window(kMarkWindow, ' ');
    for (char& c : window) c = ",\r\nAB \t\"\x80\xFF"[random() % 10];
    std::uint64_t expected = 0;
    for (size_t i = 0; i < kMarkWindow; ++i) {
      if (window[i] == '\r' || window[i] == '\n') {
        // Bit i stands for byte i, so a CR at 0 and an LF at 3 give 1 + 8 = 9. The one must be 64
        // bits wide before the shift.
        expected |= std::uint64_t{1} << i;
      }
    }
    EXPECT_EQ((MarksOf<'\r', '\n'>(window.data())), expected) << window;
  }
}

TEST(CopyShort, CopiesExactlyTheBytesAskedForAtEveryLength) {
  const std::string from =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The bound leaves at least one dot after the longest copy. Source and target start at different
  // offsets, 2 and 1.
  for (size_t size = 0; size + 2 <= from.size(); ++size) {
    std::string to(from.size(), '.');
    CopyShort(to.data() + 1, from.data() + 2, size);
    EXPECT_EQ(to, "." + from.substr(2, size) +
                      std::string(from.size() - 1 - size, '.'))
        << size;
  }
}

// What follows the copied bytes in `from` (here bytes of every kind) must
// not show through the filling, nor may anything past the width change.
template <size_t kWidth>
void ExpectCopyPaddedAtEveryLength() {
  std::string from(kWidth, '\0');
  for (size_t i = 0; i < from.size(); ++i) {
    // The step of 37 gives distinct bytes on both sides of 0x80, none of them a blank at the
    // widths used, so a leftover source byte cannot pass for filling.
    from[i] = static_cast<char>(0x41 + 37 * i);
  }
  for (size_t size = 0; size <= kWidth; ++size) {
    std::string to(kWidth + 8, '.');
    CopyPadded<kWidth>(to.data() + 1, from.data(), size);
    EXPECT_EQ(to, "." + from.substr(0, size) + std::string(kWidth - size, ' ') +
                      std::string(7, '.'))
        << kWidth << " " << size;
  }
}

TEST(CopyPadded, CopiesTheBytesAskedForAndFillsTheRestOfTheWidth) {
  ExpectCopyPaddedAtEveryLength<16>();
  ExpectCopyPaddedAtEveryLength<30>();
  ExpectCopyPaddedAtEveryLength<32>();
}

}  // namespace
}  // namespace scoreconv
