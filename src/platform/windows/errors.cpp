#include "platform/windows/errors.h"

#include "common/file_messages.h"
#include "common/run_error.h"
#include "common/utf8.h"

namespace scoreconv {

std::wstring Wide(std::string_view utf8) {
  const std::u16string wide = Utf16FromUtf8(utf8);
  // wchar_t has 16 bits on Windows, so a surrogate pair stays two elements.
  return std::wstring(wide.begin(), wide.end());
}

std::string Narrow(std::wstring_view wide) {
  return Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}

std::string SystemReason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return "No such file or directory";
    case ERROR_ACCESS_DENIED:
      return "Permission denied";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "No space left on device";
    case ERROR_NOT_SAME_DEVICE:
      return "Invalid cross-device link";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "it is in use by another program";
    case ERROR_WRITE_PROTECT:
      return "Read-only file system";
    // A pipe whose reader has closed it, or is closing it (wine says a Unix
    // pipe's EPIPE as not connected): said as POSIX systems say it, so that
    // the run's sentence is the same on both.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return "Broken pipe";
    default:
      break;
  }
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string reason = length > 0 ? Narrow(std::wstring_view(text, length))
                                  : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  // One line, without the sentence's full stop.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  return reason;
}

void ThrowWindowsError(std::string_view path, std::string_view action,
                       DWORD error) {
  // ERROR_INVALID_NAME reads like a missing file but stays kOther.
  FailureKind kind = FailureKind::kOther;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    kind = FailureKind::kNotFound;
  } else if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
    kind = FailureKind::kNoSpace;
  }
  ThrowFileError(path, action, SystemReason(error), kind);
}

}  // namespace scoreconv
