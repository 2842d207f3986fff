#ifndef SCORECONV_PLATFORM_WINDOWS_ERRORS_H_
#define SCORECONV_PLATFORM_WINDOWS_ERRORS_H_

#include <windows.h>

#include <string>
#include <string_view>

namespace scoreconv {

// A UTF-8 text as the wide API takes it, and back.
std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The system's reason for `error` (a GetLastError() value), in the words
// the POSIX build uses for the common ones, so that a message reads the
// same on both, and in Windows' own words for the rest.
std::string SystemReason(DWORD error);

// Throws "PATH: cannot ACTION: REASON" for `error`, with
// FailureKind::kNotFound for a missing file or folder.
[[noreturn]] void ThrowWindowsError(std::string_view path,
                                    std::string_view action, DWORD error);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_ERRORS_H_
