#include "common/letter_case.h"

#include <gtest/gtest.h>

namespace scoreconv {
namespace {

TEST(UpperCase, GivesTheSimpleCapitalOfEveryScript) {
  const struct {
    char32_t small;
    char32_t capital;
  } kCases[] = {
      {U'a', U'A'},
      {U'z', U'Z'},
      {U'A', U'A'},
      {U'1', U'1'},
      {U'\u00E9', U'\u00C9'},
      {U'\u00FF', U'\u0178'},  // é, ÿ
      {U'\u00F7', U'\u00F7'},  // ÷ is no letter
      {U'\u0101', U'\u0100'},
      {U'\u0100', U'\u0100'},  // ā, Ā
      {U'\u0131', U'I'},       // dotless i
      {U'\u00DF', U'\u00DF'},  // ß: SS is two
      {U'\u03C9', U'\u03A9'},
      {U'\u03C2', U'\u03A3'},  // ω, final ς
      {U'\u0436', U'\u0416'},
      {U'\u0451', U'\u0401'},          // ж, ё
      {U'\uFF41', U'\uFF21'},          // fullwidth a
      {U'\u4E2D', U'\u4E2D'},          // 中
      {U'\U00010428', U'\U00010400'},  // Deseret
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(static_cast<std::uint32_t>(UpperCase(c.small)),
              static_cast<std::uint32_t>(c.capital))
        << std::hex << static_cast<std::uint32_t>(c.small);
  }
}

TEST(SameButForCase, FoldsEveryLetterOfTextAndTheAsciiLettersOfBytes) {
  using enum NameEncoding;
  EXPECT_TRUE(SameButForCase("galaxy.sco", "GALAXY.SCO", kBytes));
  EXPECT_FALSE(SameButForCase("galaxy.sco", "GALAXY.SC", kBytes));
  EXPECT_FALSE(SameButForCase("\xE9", "\xC9", kBytes));  // Latin-1 é, É
  EXPECT_FALSE(SameButForCase("[", "{", kBytes));        // 0x5B and 0x7B
  EXPECT_TRUE(SameButForCase("caf\xC3\xA9", "CAF\xC3\x89", kUtf8));
  EXPECT_FALSE(SameButForCase("caf\xC3\xA9", "CAF\xC3\x89", kBytes));
  EXPECT_TRUE(SameButForCase("p\xC4\xB1xel", "PIXEL", kUtf8));
  EXPECT_FALSE(SameButForCase("\xCF\x89mega", "OMEGA", kUtf8));
  // A name that is not UTF-8 is bytes, even where names are text.
  EXPECT_FALSE(SameButForCase("caf\xE9", "CAF\xC9", kUtf8));
  EXPECT_TRUE(SameButForCase("caf\xE9", "CAF\xE9", kUtf8));
}

}  // namespace
}  // namespace scoreconv
