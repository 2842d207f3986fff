/*
 * Builds a table giving the character of each of the 256 byte values, and reads it both ways.
 * FromUtf8 searches it for the byte that shows a character, while ByteGlyphs turns every entry
 * once into the bytes an output is sent, so that drawing needs no conversion.
 */
#include "console/code_page.h"

#include "common/utf8.h"
#include "console/cp437.h"

namespace scoreconv {
namespace {

bool IsControl(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0);
}

bool IsPrintableAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F;
}

}  // namespace

CodePage::CodePage() {
  for (int byte = 0; byte < 256; ++byte) {
    characters_[static_cast<size_t>(byte)] =
        Cp437CodePoint(static_cast<unsigned char>(byte));
  }
}

CodePage::CodePage(const CodePageCharacters& characters) {
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<unsigned char>(value);
    char32_t code = characters[byte];
    // One UTF-16 unit and no control: what a console's cell holds.
    if (IsPrintableAscii(byte)) {
      // Whatever the system's table says here is ignored: FromUtf8 passes ASCII through without a
      // search, and both directions must agree.
      code = byte;
    } else if (IsControl(code) || code > 0xFFFF ||
               (code >= 0xD800 && code <= 0xDFFF)) {
      // Given U+0007, byte 0x07 takes its code page 437 picture; given U+0081, byte 0x81 becomes
      // '?'.
      code = byte < 0x20 || byte == 0x7F ? Cp437CodePoint(byte) : U'?';
    }
    characters_[byte] = code;
  }
}

std::string CodePage::FromUtf8(std::string_view text) const {
  std::string bytes;
  for (size_t at = 0; at < text.size();) {
    const char32_t code = DecodeUtf8(text, &at);
    char shown = '?';
    if (code >= 0x20 && code < 0x7F) {
      shown = static_cast<char>(code);
    } else {
      // The lowest matching byte wins. Bytes below 0x80 are not searched, so a character found
      // only among the pictures of bytes 1-31 gives '?'.
      for (int byte = 0x80; byte < 0x100; ++byte) {
        if (characters_[static_cast<size_t>(byte)] == code) {
          shown = static_cast<char>(byte);
          break;
        }
      }
    }
    bytes += shown;
  }
  return bytes;
}

ByteGlyphs::ByteGlyphs(const CodePage& code_page, Form form) {
  for (int value = 0; value < 256; ++value) {
    const auto byte = static_cast<unsigned char>(value);
    std::string bytes;
    switch (form) {
      case Form::kUtf8:
        // Entries kept to U+FFFF at most take up to three bytes, within the glyph's four.
        AppendUtf8(code_page.Character(byte), &bytes);
        break;
      case Form::kAscii:
        bytes = IsPrintableAscii(byte) ? static_cast<char>(byte) : '?';
        break;
      case Form::kBytes:
        bytes = byte == 0                     ? ' '
                : byte < 0x20 || byte == 0x7F ? '?'
                                              : static_cast<char>(byte);
        break;
    }
    Glyph& glyph = glyphs_[byte];
    // copy() adds no terminating null, so the length must be stored beside the bytes.
    bytes.copy(glyph.bytes, sizeof glyph.bytes);
    glyph.length = static_cast<unsigned char>(bytes.size());
  }
}

}  // namespace scoreconv
