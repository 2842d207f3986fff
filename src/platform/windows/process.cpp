#include "platform/process.h"

#include <windows.h>

#include "platform/signals.h"
#include "platform/windows/windows_text.h"

namespace scoreconv {
namespace {

std::string WriteAll(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "";
  while (!text.empty()) {
    DWORD wrote = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &wrote,
                   nullptr)) {
      return SystemReason(GetLastError());
    }
    if (wrote == 0) return "nothing was written";
    text.remove_prefix(wrote);
  }
  return "";
}

}  // namespace

CalendarDate LocalDate() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return CalendarDate{now.wYear, now.wMonth, now.wDay};
}

// Windows hands out handles, not the lowest free numbers: a file the run
// opens can never become its standard output, closed or not.
void PrepareStandardStreams() {}

std::string WriteToStandardOutput(std::string_view text) {
  return WriteAll(STD_OUTPUT_HANDLE, text);
}

void WriteToStandardError(std::string_view text) {
  WriteAll(STD_ERROR_HANDLE, text);
}

}  // namespace scoreconv
