/*
 * Checks the choice of a code page against a table of console and OEM pages, with the single-byte
 * test passed in as a lambda, and the conversion of line ends by comparing whole strings.
 */
#include "platform/windows/code_page.h"

#include <gtest/gtest.h>

#include <set>

namespace scoreconv {
namespace {

// The console's output code page when it has a byte per character, else
// the OEM one, else 437.
TEST(TextCodePage, TheConsolesWhenSingleByteElseTheOemOne) {
  // Pages not listed count as not single-byte: 65001, 932, 936 and also 0, which the cases use for
  // no console.
  const std::set<unsigned> single_byte = {437, 850, 852, 866, 1252};
  const auto is_single_byte = [&](unsigned page) {
    return single_byte.count(page) > 0;
  };
  const struct {
    const char* name;
    unsigned console;
    unsigned oem;
    unsigned chosen;
  } kCases[] = {
      {"chcp 850 on a PC of 437", 850, 437, 850},
      {"the console's own", 437, 850, 437},
      {"chcp 1252", 1252, 850, 1252},
      {"chcp 65001 (UTF-8)", 65001, 850, 850},
      {"a double-byte console", 932, 437, 437},
      {"no console", 0, 866, 866},
      {"neither single-byte", 65001, 932, 437},
      {"no console, a double-byte OEM code page", 0, 936, 437},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TextCodePage(c.console, c.oem, is_single_byte), c.chosen)
        << c.name;
  }
}

TEST(WithCrLf, EndsEveryLineWithCrLf) {
  EXPECT_EQ(WithCrLf("usage\nline two\n"), "usage\r\nline two\r\n");
  // The CR LF already there gains no second CR, the bare line feed after it becomes its own pair,
  // and the unended last line stays unended.
  EXPECT_EQ(WithCrLf("kept\r\n\nlast"), "kept\r\n\r\nlast");
  EXPECT_EQ(WithCrLf("\n"), "\r\n");
  EXPECT_EQ(WithCrLf(""), "");
}

}  // namespace
}  // namespace scoreconv
