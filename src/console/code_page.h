#ifndef SCORECONV_CONSOLE_CODE_PAGE_H_
#define SCORECONV_CONSOLE_CODE_PAGE_H_

#include <array>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace scoreconv {

// The PC's code page: the character each byte of a score file shows on the
// PC's screen, and the bytes that show a text's characters there (the
// game's name in the title). Never a control character: printable ASCII
// is itself in every code page a PC's console uses, and bytes 1-31 and
// 127 are the pictures of the PC's font.
class CodePage {
 public:
  // Code page 437, the IBM PC's own.
  CodePage();
  // The code page of the system's table (Terminal::PcCodePage). A byte
  // the table gives a control character, or none, shows as code page 437
  // shows it where that is a picture of the PC's font (bytes 1-31 and
  // 127, the same in every code page), as '?' elsewhere; byte 0 shows
  // blank.
  explicit CodePage(const CodePageCharacters& characters);

  char32_t Character(unsigned char byte) const { return characters_[byte]; }

  // `text`, UTF-8, in the bytes of the code page that show its characters;
  // a character the code page lacks (or a broken sequence) becomes '?'.
  std::string FromUtf8(std::string_view text) const;

 private:
  CodePageCharacters characters_;
};

// What each byte of a code page is sent as to an output, looked up at the
// cost of an index.
class ByteGlyphs {
 public:
  enum class Form {
    kUtf8,   // its character, in UTF-8
    kAscii,  // printable ASCII as it is, '?' for any other byte
    // The byte itself, for an output that takes the code page's bytes (a
    // file or a pipe on Windows); '?' for a control, blank for byte 0,
    // which a file would keep as a control.
    kBytes,
  };
  ByteGlyphs(const CodePage& code_page, Form form);

  std::string_view operator[](unsigned char byte) const {
    const Glyph& glyph = glyphs_[byte];
    return std::string_view(glyph.bytes, glyph.length);
  }

 private:
  struct Glyph {
    char bytes[4];
    unsigned char length;
  };
  std::array<Glyph, 256> glyphs_{};
};

}  // namespace scoreconv

#endif  // SCORECONV_CONSOLE_CODE_PAGE_H_
