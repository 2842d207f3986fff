#ifndef SCORECONV_PLATFORM_WINDOWS_CODE_PAGE_H_
#define SCORECONV_PLATFORM_WINDOWS_CODE_PAGE_H_

#include <functional>
#include <string>
#include <string_view>

namespace scoreconv {

// The code page of text on a Windows PC as its console programs have it:
// the console's output code page (chcp) when it is a single-byte one, else
// the OEM code page when that is, else 437, the IBM PC's. `console` is 0
// where the process has no console (GetConsoleOutputCP's answer then);
// `single_byte` says whether a code page has one byte per character (not
// UTF-8, 65001, nor a double-byte code page of East Asia). Both what the
// score file's bytes show and what redirected output is written in. Pure,
// for tests on every system.
unsigned TextCodePage(unsigned console, unsigned oem,
                      const std::function<bool(unsigned)>& single_byte);

// `text` with each line feed that no carriage return comes before made
// CR LF, as Windows' own tools write text to a file or a pipe.
std::string WithCrLf(std::string_view text);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_CODE_PAGE_H_
