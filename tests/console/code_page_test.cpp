#include "console/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "console/cp437.h"
#include "console/screen_renderer.h"

namespace scoreconv {
namespace {

// Code page 850's table as Windows gives it, for the bytes where it
// differs from 437 that the tests use, and what a system's table may hold
// besides: controls, nothing, a character beyond one UTF-16 unit.
CodePageCharacters Cp850Table() {
  CodePageCharacters table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[static_cast<size_t>(byte)] =
        byte < 0x20 ? static_cast<char32_t>(byte)  // without the pictures
                    : Cp437CodePoint(static_cast<unsigned char>(byte));
  }
  table[0x9B] = U'\u00F8';  // ø (437: ¢)
  table[0x9D] = U'\u00D8';  // Ø (437: ¥)
  table[0xE0] = U'\u00D3';  // Ó (437: α)
  table[0x81] = U'\u0081';  // a C1 control
  table[0x90] = U'\0';      // no character
  table[0xF0] = U'\U0001F3AE';
  table[0x41] = U'\u0391';  // Α for A
  return table;
}

TEST(CodePage, ShowsTheSystemsCharactersAndNeverAControl) {
  const CodePage cp850(Cp850Table());
  const struct {
    unsigned char byte;
    char32_t shown;
  } kCases[] = {
      {0x9B, U'\u00F8'},
      {0x9D, U'\u00D8'},
      {0xE0, U'\u00D3'},
      // The PC's font has its pictures at the controls in every code page.
      {0x05, U'\u2663'},
      {0x7F, U'\u2302'},
      {0x00, U' '},
      {0x81, U'?'},
      {0x90, U'?'},
      {0xF0, U'?'},
      // Printable ASCII is itself.
      {0x41, U'A'},
      {0x7E, U'~'},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(cp850.Character(c.byte), c.shown) << int{c.byte};
  }
  // Code page 437 by default.
  EXPECT_EQ(CodePage().Character(0xE0), U'\u03B1');
  EXPECT_EQ(CodePage().Character(0x9B), U'\u00A2');
}

TEST(CodePage, TextTakesTheBytesOfItsCharactersInTheCodePage) {
  const CodePage cp850(Cp850Table());
  EXPECT_EQ(cp850.FromUtf8("\xC3\x98RE"), "\x9DRE");  // ØRE
  EXPECT_EQ(cp850.FromUtf8("JOS\xC3\x93 M\xC3\xB8LLER"),
            "JOS\xE0 M\x9BLLER");  // JOSÓ MøLLER
  // ¢ and α are not in it, and Ø is not in 437.
  EXPECT_EQ(cp850.FromUtf8("\xC2\xA2\xCE\xB1"), "??");
  EXPECT_EQ(CodePage().FromUtf8("\xC3\x98RE"), "?RE");
  EXPECT_EQ(CodePage().FromUtf8("\xC3\x89"), "\x90");  // É
}

TEST(ByteGlyphs, EachFormSendsWhatItsOutputTakes) {
  const CodePage cp850(Cp850Table());
  const ByteGlyphs utf8(cp850, ByteGlyphs::Form::kUtf8);
  const ByteGlyphs ascii(cp850, ByteGlyphs::Form::kAscii);
  const ByteGlyphs bytes(cp850, ByteGlyphs::Form::kBytes);
  EXPECT_EQ(utf8[0xE0], "\xC3\x93");
  EXPECT_EQ(utf8[0x05], "\xE2\x99\xA3");
  EXPECT_EQ(ascii[0xE0], "?");
  EXPECT_EQ(ascii['A'], "A");
  EXPECT_EQ(bytes[0xE0], "\xE0");
  EXPECT_EQ(bytes[0x9B], "\x9B");
  EXPECT_EQ(bytes['A'], "A");
  // A file takes no control: byte 0 is blank as on the screen.
  EXPECT_EQ(bytes[0x00], " ");
  for (const int control : {0x07, 0x0A, 0x0D, 0x1A, 0x1B, 0x7F}) {
    EXPECT_EQ(bytes[static_cast<unsigned char>(control)], "?") << control;
  }
}

// Plain lines for a Windows file or pipe: the records' bytes as they are,
// CR LF, the blanks at a line's end gone.
TEST(RenderPlainLines, InTheCodePagesBytesWithCrLf) {
  const ByteGlyphs bytes(CodePage(Cp850Table()), ByteGlyphs::Form::kBytes);
  std::string out;
  RenderPlainLines("PLAIN LINE\nJOS\xE0 M\x9BLLER    \n\nBELL\x07\n", bytes,
                   true, &out);
  EXPECT_EQ(out, "PLAIN LINE\r\nJOS\xE0 M\x9BLLER\r\n\r\nBELL?\r\n");
  out.clear();
  RenderPlainLines("PLAIN LINE\nJOS\xE0\n", bytes, false, &out);
  EXPECT_EQ(out, "PLAIN LINE\nJOS\xE0\n");
}

}  // namespace
}  // namespace scoreconv
