#ifndef SCORECONV_CONSOLE_CP437_H_
#define SCORECONV_CONSOLE_CP437_H_

#include <string>
#include <string_view>

namespace scoreconv {

// The character that a byte of code page 437 shows on the PC screen, as a
// Unicode code point: the pictures for bytes 1-31 and 127, the accented
// letters, box drawing and symbols for bytes 128-255. Byte 0 shows blank.
char32_t Cp437CodePoint(unsigned char byte);

// The bytes to send to a terminal so that it shows `byte`: its code page
// 437 character in UTF-8 when `utf8`, otherwise the byte itself when it is
// printable ASCII and "?" when it is not. Never a control character.
std::string_view Cp437Glyph(unsigned char byte, bool utf8);

// Whether `c` is printable ASCII (0x20 to 0x7E): its own glyph in every
// code page and on every terminal.
inline bool IsPlainAscii(char c) {
  return static_cast<unsigned char>(c) - 0x20u < 0x5Fu;
}

// The length of the longest start of `text` that is printable ASCII.
size_t PlainAsciiPrefix(std::string_view text);

// `text`, UTF-8, in the bytes of code page 437 that show its characters;
// a character the code page lacks (or a broken sequence) becomes '?'.
std::string Cp437FromUtf8(std::string_view text);

}  // namespace scoreconv

#endif  // SCORECONV_CONSOLE_CP437_H_
