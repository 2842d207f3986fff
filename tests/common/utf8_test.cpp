/*
 * Checks the UTF-8 functions on well-formed text and on the ways a sequence can be broken.
 * Decoding carries on past a fault and yields kReplacementCharacter for it, while IsValidUtf8
 * refuses the whole text. The encoder and the UTF-16 conversions are checked by converting there
 * and back.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scoreconv {
namespace {

std::vector<char32_t> Decoded(std::string_view text) {
  std::vector<char32_t> codes;
  // The loop has no step of its own: DecodeUtf8 must move `at` forward even over a broken byte, or
  // this would never end.
  for (size_t at = 0; at < text.size();) codes.push_back(DecodeUtf8(text, &at));
  return codes;
}

TEST(DecodeUtf8, ReadsEveryLengthAndReplacesWhatIsBroken) {
  const char32_t kBad = kReplacementCharacter;
  // Each byte of a refused sequence is replaced separately, so F4 90 80 80 gives four
  // replacements, not one.
  const struct {
    std::string text;
    std::vector<char32_t> codes;
  } kCases[] = {
      {"A", {U'A'}},
      {"\xC3\xA9", {U'\u00E9'}},
      {"\xE2\x95\x94", {U'\u2554'}},
      {"\xF0\x9F\x8E\xAE", {U'\U0001F3AE'}},
      {"\xFF"
       "A",
       {kBad, U'A'}},                                  // a stray byte
      {"\xC3", {kBad}},                                // cut short
      {"\xC0\xAF", {kBad, kBad}},                      // an overlong '/'
      {"\xED\xA0\x80", {kBad, kBad, kBad}},            // a surrogate
      {"\xF4\x90\x80\x80", {kBad, kBad, kBad, kBad}},  // past U+10FFFF
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Decoded(c.text), c.codes) << c.text;
  }
}

TEST(LocaleIsUtf8, FollowsTheFirstLocaleVariableSet) {
  // LC_ALL goes before LC_CTYPE, and that before LANG. The first one set decides alone: "C" in
  // LC_ALL gives false even with en_US.UTF-8 in LANG.
  const struct {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  } kCases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "C.utf8", true},
      {nullptr, nullptr, "de_DE.ISO-8859-1", false},
      {nullptr, nullptr, nullptr, false},
      {"C", nullptr, "en_US.UTF-8", false},
      {"", "en_US.UTF-8", "C", true},
      {nullptr, "POSIX", "en_US.UTF-8", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(LocaleIsUtf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-")
        << " " << (c.lang ? c.lang : "-");
  }
}

TEST(IsValidUtf8, TakesOnlyWholeShortestSequences) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("GALAXY"));
  EXPECT_TRUE(IsValidUtf8("CAF\xC3\x89"));       // É
  // Decoding this valid text gives the same code as a broken byte, so comparing the decoded code
  // alone could not tell them apart.
  EXPECT_TRUE(IsValidUtf8("\xEF\xBF\xBD"));      // U+FFFD itself
  EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x8E\xAE"));  // 🎮
  EXPECT_FALSE(IsValidUtf8("CAF\xC9"));          // Latin-1 É
  EXPECT_FALSE(IsValidUtf8("\xC3"));             // cut short
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));         // overlong /
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));     // a surrogate
}

TEST(AppendUtf8, WritesWhatDecodeUtf8Reads) {
  for (const char32_t code : {U'A', U'\u00E9', U'\u20AC', U'\U0001F3AE'}) {
    std::string text;
    AppendUtf8(code, &text);
    size_t at = 0;
    EXPECT_EQ(DecodeUtf8(text, &at), code);
    // The decoder must use up exactly the bytes that were appended.
    EXPECT_EQ(at, text.size());
  }
}

TEST(Utf16, RoundTripsEveryPlaneAndReplacesWhatIsBroken) {
  const std::string text =
      "\xCE\xA9mega \xC3\xA9"
      "clair \xF0\x9F\x8E\xAE";
  const std::u16string wide = Utf16FromUtf8(text);
  // Six units for the first word and its space, seven for the second, two for the last character.
  EXPECT_EQ(wide.size(), 15u);  // the game controller takes two units
  EXPECT_EQ(static_cast<unsigned>(wide[0]), 0x3A9u);
  EXPECT_EQ(Utf8FromUtf16(wide), text);
  EXPECT_EQ(Utf8FromUtf16(Utf16FromUtf8("a\xFF"
                                        "b")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf8FromUtf16(Utf16FromUtf8("\xC0\xAF")),
            "\xEF\xBF\xBD\xEF\xBF\xBD");  // an overlong '/'
}

}  // namespace
}  // namespace scoreconv
