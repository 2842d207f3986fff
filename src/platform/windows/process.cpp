#include "platform/process.h"

#include <windows.h>

#include "common/utf8.h"
#include "platform/signals.h"
#include "platform/windows/code_page.h"
#include "platform/windows/command_line_words.h"
#include "platform/windows/console_text.h"
#include "platform/windows/errors.h"
#include "platform/windows/paths.h"

namespace scoreconv {
namespace {

// Text for a console goes through WriteConsoleW, in its characters, so
// that the console's code page never matters and is never changed; text
// for a pipe or a file goes in the PC's code page (the console's, else the
// OEM one) with CR LF, as `type`, `find` and `more` read it.
std::string WriteAll(DWORD which, std::string_view text,
                     DWORD* error = nullptr) {
  DWORD unused = 0;
  if (error == nullptr) error = &unused;
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "";
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide = Wide(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD wrote = 0;
      if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(rest.size()),
                         &wrote, nullptr)) {
        *error = GetLastError();
        return SystemReason(*error);
      }
      if (wrote == 0) return "nothing was written";
      rest.remove_prefix(wrote);
    }
    return "";
  }
  const std::string bytes = InCodePage(WithCrLf(text), SystemTextCodePage());
  text = bytes;
  while (!text.empty()) {
    DWORD wrote = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &wrote,
                   nullptr)) {
      *error = GetLastError();
      return SystemReason(*error);
    }
    if (wrote == 0) return "nothing was written";
    text.remove_prefix(wrote);
  }
  return "";
}

}  // namespace

// The ANSI code page would best-fit a name it cannot hold (Ωmega becomes
// OMEGA, another game's file); the wide command line has every character.
// It is split here, as CommandLineToArgvW would: shell32 loads user32.
std::vector<std::string> CommandLineArguments(int, char**) {
  const std::wstring_view line = GetCommandLineW();
  const std::vector<std::u16string> words =
      SplitCommandLine(std::u16string(line.begin(), line.end()));
  std::vector<std::string> arguments;
  for (size_t i = 1; i < words.size(); ++i) {
    arguments.push_back(Utf8FromUtf16(words[i]));
  }
  return arguments;
}

System ThisSystem() { return System::kWindows; }

NameEncoding FileNameEncoding() { return NameEncoding::kUtf8; }

CalendarDate LocalDate() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return CalendarDate{now.wYear, now.wMonth, now.wDay};
}

std::chrono::steady_clock::time_point CoarseClockNow() {
  // Milliseconds since the system started, at the tick's resolution.
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(GetTickCount64())));
}

// Windows hands out handles, not the lowest free numbers: a file the run
// opens can never become its standard output, closed or not.
void PrepareStandardStreams() {}

std::string WriteToStandardOutput(std::string_view text) {
  DWORD error = 0;
  const std::string problem = WriteAll(STD_OUTPUT_HANDLE, text, &error);
  // The help that nobody reads to its end (`scoreconv /? | more`, quit
  // early): the program ends quietly, as a pipe's writer does.
  if (!problem.empty() &&
      (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA ||
       error == ERROR_PIPE_NOT_CONNECTED)) {
    constexpr UINT kPipeBrokenExit = 0xC000014BU;  // STATUS_PIPE_BROKEN
    ExitProcess(kPipeBrokenExit);
  }
  return problem;
}

std::string CloseStandardOutput() {
  const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "";
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return "";
  if (GetFileType(handle) == FILE_TYPE_DISK && !FlushFileBuffers(handle)) {
    return SystemReason(GetLastError());
  }
  return "";
}

// A console takes text at once, and a pipe's write is cancelled by the
// Ctrl-C handler; there is nothing to wait out.
void WriteToStandardError(std::string_view text,
                          std::optional<std::chrono::milliseconds>) {
  WriteAll(STD_ERROR_HANDLE, text);
}

}  // namespace scoreconv
