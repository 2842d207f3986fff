#ifndef SCORECONV_PLATFORM_WINDOWS_CONSOLE_TEXT_H_
#define SCORECONV_PLATFORM_WINDOWS_CONSOLE_TEXT_H_

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace scoreconv {

// The code page of this PC's text, now (TextCodePage of the console's
// output code page and the OEM code page).
UINT SystemTextCodePage();

// Each byte's character in `code_page`, with the pictures of the PC's font
// for bytes 1-31 and 127 (MB_USEGLYPHCHARS); 0 for a byte it has no
// character for.
CodePageCharacters CodePageCharactersOf(UINT code_page);

// `utf8` in the bytes of the single-byte `code_page`, '?' for a character
// it lacks (never a look-alike: a name in a message must not read as
// another file's).
std::string InCodePage(std::string_view utf8, UINT code_page);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_CONSOLE_TEXT_H_
