/*
 * Checks the mapping between code page 437 bytes and Unicode in both directions. Cp437CodePoint
 * gives the character of a byte, Cp437Glyph the text that shows it, and Cp437FromUtf8 leads back
 * to bytes. Where a character is missing on the other side, a question mark stands in.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace scoreconv {
namespace {

TEST(Cp437, ShowsTheCodePagesCharacters) {
  const struct {
    unsigned char byte;
    char32_t code;
  } kCases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'},
      {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x1A, U'\u2192'},
      {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {'A', U'A'},
      {'~', U'~'},       {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
      {0x82, U'\u00E9'}, {0x9B, U'\u00A2'}, {0xB3, U'\u2502'},
      {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
      {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Cp437CodePoint(c.byte), c.code) << int{c.byte};
  }
  EXPECT_EQ(Cp437Glyph(0x82, true), "\u00E9");
  EXPECT_EQ(Cp437Glyph(0xDB, true), "\u2588");
  EXPECT_EQ(Cp437Glyph(0x82, false), "?");
  EXPECT_EQ(Cp437Glyph('A', false), "A");
}

TEST(Cp437, NoByteIsEverShownAsAControlCharacter) {
  for (bool utf8 : {true, false}) {
    // An unsigned char counter would wrap from 255 to 0 and never end the loop.
    for (int byte = 0; byte < 256; ++byte) {
      const std::string_view glyph =
          Cp437Glyph(static_cast<unsigned char>(byte), utf8);
      ASSERT_FALSE(glyph.empty()) << byte;
      for (char c : glyph) {
        const auto value = static_cast<unsigned char>(c);
        EXPECT_FALSE(value < 0x20 || value == 0x7F) << byte;
        if (!utf8) {
          EXPECT_LT(value, 0x80) << byte;
        }
      }
      // Nor a C1 control, which UTF-8 would carry as U+0080..U+009F.
      const char32_t code = Cp437CodePoint(static_cast<unsigned char>(byte));
      EXPECT_FALSE(code >= 0x80 && code < 0xA0) << byte;
    }
  }
}

TEST(Cp437FromUtf8, ShowsEveryCharacterTheCodePageHasAndQuestionMarks) {
  EXPECT_EQ(Cp437FromUtf8("GALAXY"), "GALAXY");
  EXPECT_EQ(Cp437FromUtf8("\xC3\xA9"
                          "CLAIR"),
            "\x82"
            "CLAIR");  // é
  EXPECT_EQ(Cp437FromUtf8("\xCE\xA9MEGA"),
            "\xEA"
            "MEGA");                                               // Ω
  EXPECT_EQ(Cp437FromUtf8("\xE2\x95\x94"), "\xC9");                // ╔
  // One question mark per character, not per byte: seven bytes give two.
  EXPECT_EQ(Cp437FromUtf8("\xE4\xB8\xAD\xF0\x9F\x8E\xAE"), "??");  // 中🎮
  EXPECT_EQ(Cp437FromUtf8("A\xFF"
                          "B\xC3"),
            "A?B?");  // broken sequences
}

// Every character of the code page's upper half comes back as its byte:
// a name typed in UTF-8 is drawn as the game would have drawn it.
TEST(Cp437FromUtf8, EveryUpperHalfCharacterComesBackAsItsByte) {
  // Below 0x80 the way back is not one to one: 0x00 is shown as a space, which is also the
  // character of 0x20.
  for (int byte = 0x80; byte <= 0xFF; ++byte) {
    const auto b = static_cast<unsigned char>(byte);
    EXPECT_EQ(Cp437FromUtf8(Cp437Glyph(b, true)),
              std::string(1, static_cast<char>(b)))
        << "byte " << byte;
  }
}

}  // namespace
}  // namespace scoreconv
