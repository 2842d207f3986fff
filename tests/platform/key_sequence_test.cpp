#include "platform/key_sequence.h"

#include <gtest/gtest.h>

#include <string>

namespace scoreconv {
namespace {

// Each case: what the keyboard sent so far, and the key it begins with.
// `length` is the key's when it is whole; a key that may go on takes all
// the bytes.
struct KeyCase {
  const char* what;
  std::string bytes;
  size_t length;
  bool whole;
};

const KeyCase kKeys[] = {
    // A byte that starts no longer key is a key of its own at once.
    {"a letter", "k", 1, true},
    {"a letter, the next key behind it", "kx", 1, true},
    {"Enter", "\r", 1, true},
    {"Space", " ", 1, true},
    {"Ctrl-A", "\x01", 1, true},
    {"Backspace (DEL)", "\x7F", 1, true},
    {"a stray continuation byte", "\x80k", 1, true},
    {"a byte no UTF-8 character starts with", "\xFFk", 1, true},
    // A UTF-8 character: its lead byte and its continuation bytes.
    {"a two-byte character", "\xC3\xA9", 2, true},
    {"a three-byte character", "\xE2\x82\xAC", 3, true},
    {"a four-byte character", "\xF0\x9F\x8E\xAE", 4, true},
    {"a character cut short", "\xE2\x82", 2, false},
    {"a lead byte alone", "\xF0", 1, false},
    {"a lead byte broken by a letter", "\xE2k", 1, true},
    {"a character, the next key behind it", "\xC3\xA9k", 2, true},
    // A lone Esc may be the start of any Esc-led key.
    {"a lone Esc", "\x1B", 1, false},
    // Control sequences, up to their final byte.
    {"an arrow key", "\x1B[A", 3, true},
    {"an arrow key, the next key behind it", "\x1B[Ak", 3, true},
    {"an arrow key cut after ESC [", "\x1B[", 2, false},
    {"Ctrl and an arrow key", "\x1B[1;5C", 6, true},
    {"Ctrl and an arrow key cut short", "\x1B[1;5", 5, false},
    {"Delete", "\x1B[3~", 4, true},
    {"F5", "\x1B[15~", 5, true},
    {"Ctrl-Delete", "\x1B[3;5~", 6, true},
    {"an intermediate byte before the final one", "\x1B[1 q", 5, true},
    {"focus in", "\x1B[I", 3, true},
    {"a sequence broken by a control byte", "\x1B[1\r", 3, true},
    {"a sequence broken by a parameter after an intermediate", "\x1B[ 1", 3,
     true},
    {"a sequence longer than any key", "\x1B[" + std::string(kLongestKey, '1'),
     kLongestKey, true},
    {"the answer to a status report", "\x1B[0n", 4, true},
    // Mouse reports.
    {"an SGR mouse press", "\x1B[<0;12;5M", 10, true},
    {"an SGR mouse release", "\x1B[<0;12;5m", 10, true},
    {"an SGR mouse report cut short", "\x1B[<0;12", 7, false},
    {"an X10 mouse report", "\x1B[M !!", 6, true},
    {"an X10 mouse report, whatever its bytes", "\x1B[MA[A", 6, true},
    {"an X10 mouse report cut short", "\x1B[M !", 5, false},
    // The Linux console's F1 to F5.
    {"the Linux console's F1", "\x1B[[A", 4, true},
    {"the Linux console's F1 cut short", "\x1B[[", 3, false},
    // SS3: ESC O and one byte.
    {"an arrow key in application mode", "\x1BOA", 3, true},
    {"F1", "\x1BOP", 3, true},
    {"the keypad's Enter", "\x1BOM", 3, true},
    {"SS3 with a modifier", "\x1BO5P", 4, true},
    {"SS3 cut short", "\x1BO", 2, false},
    // Alt and a key.
    {"Alt and a letter", "\x1Bk", 2, true},
    {"Alt and a letter, the next key behind it", "\x1Bkx", 2, true},
    {"Alt and Enter", "\x1B\r", 2, true},
    {"Alt and a character", "\x1B\xC3\xA9", 3, true},
    {"Alt and a character cut short", "\x1B\xC3", 2, false},
    {"Alt and an arrow key", "\x1B\x1B[A", 4, true},
    {"Alt and an arrow key cut short", "\x1B\x1B[", 3, false},
    {"Alt and Esc, a letter behind it", "\x1B\x1Bk", 2, true},
    {"Esc twice, which may go on", "\x1B\x1B", 2, false},
};

TEST(ScanKey, FindsWhereEachKeyEnds) {
  for (const KeyCase& c : kKeys) {
    const KeyScan scan = ScanKey(c.bytes);
    EXPECT_EQ(scan.length, c.length) << c.what;
    EXPECT_EQ(scan.whole, c.whole) << c.what;
  }
}

// Fed one byte more at a time, a key that may go on takes every byte so
// far, until it is whole: nothing of it is ever taken for the next key.
TEST(ScanKey, AKeyArrivingByteByByteIsWholeOnlyAtItsEnd) {
  for (const std::string key :
       {"\x1B[1;5C", "\x1B[<0;12;5M", "\x1B[M !!", "\x1BOA", "\x1B\x1B[A",
        "\xF0\x9F\x8E\xAE", "\x1B\xC3\xA9", "\x1B[[A"}) {
    for (size_t size = 1; size < key.size(); ++size) {
      const KeyScan scan = ScanKey(key.substr(0, size));
      EXPECT_FALSE(scan.whole) << ::testing::PrintToString(key) << " " << size;
      EXPECT_EQ(scan.length, size);
    }
    const KeyScan scan = ScanKey(key);
    EXPECT_TRUE(scan.whole) << ::testing::PrintToString(key);
    EXPECT_EQ(scan.length, key.size());
  }
}

TEST(IsStatusReport, KnowsTheAnswersToADeviceStatusReport) {
  EXPECT_TRUE(IsStatusReport("\x1B[0n"));
  EXPECT_TRUE(IsStatusReport("\x1B[3n"));
  for (const char* key : {"\x1B[5n", "\x1B[6n", "\x1B[1;1R", "\x1B[A", "n",
                          "\x1B[?0n", "\x1B[00n"}) {
    EXPECT_FALSE(IsStatusReport(key)) << ::testing::PrintToString(key);
  }
}

TEST(TakeWholeKeys, CountsKeysAndAnswersAndKeepsAKeyThatMayGoOn) {
  const struct {
    const char* what;
    std::string pending;
    int keys;
    int status_reports;
    std::string left;
  } kCases[] = {
      {"nothing", "", 0, 0, ""},
      {"a letter", "k", 1, 0, ""},
      {"a paste", "hello", 5, 0, ""},
      {"an answer", "\x1B[0n", 0, 1, ""},
      {"a key before an answer", "k\x1B[0n", 1, 1, ""},
      {"an answer before a key", "\x1B[0nk", 1, 1, ""},
      {"two answers and an arrow key", "\x1B[0n\x1B[A\x1B[0n", 1, 2, ""},
      {"an answer cut short", "\x1B[0", 0, 0, "\x1B[0"},
      {"a key, then an Esc", "k\x1B", 1, 0, "\x1B"},
      {"an answer, then half a character", "\x1B[0n\xC3", 0, 1, "\xC3"},
  };
  for (const auto& c : kCases) {
    std::string pending = c.pending;
    const KeysTaken taken = TakeWholeKeys(&pending);
    EXPECT_EQ(taken.keys, c.keys) << c.what;
    EXPECT_EQ(taken.status_reports, c.status_reports) << c.what;
    EXPECT_EQ(pending, c.left) << c.what;
  }
}

}  // namespace
}  // namespace scoreconv
