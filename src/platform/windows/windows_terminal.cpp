// The Windows console as the program's terminal. A console that accepts
// virtual-terminal processing takes the same control sequences as a POSIX
// terminal, so the same renderer draws on both; its output is switched to
// UTF-8, so that code page 437 names show as their characters. An older
// console, or output to a pipe or a file, gets the plain lines.

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/windows/windows_signals.h"

namespace scoreconv {
namespace {

// How often a wait looks at a pipe, which cannot be waited on.
constexpr DWORD kPipePollMs = 20;

// Wine (8.0) accepts virtual-terminal processing on a console backed by a
// Unix terminal, but it keeps the control sequences as text in its own
// screen buffer and draws that buffer again, wrapping it at 80 bytes: cursor
// moves and scrolling come out scrambled. Its console gets the plain lines,
// as an older console does.
bool RunsUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr &&
         GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class WindowsTerminal : public Terminal {
 public:
  WindowsTerminal()
      : input_(GetStdHandle(STD_INPUT_HANDLE)),
        output_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    input_is_console_ = GetConsoleMode(input_, &input_mode_before_) != 0;
    output_is_console_ = GetConsoleMode(output_, &output_mode_before_) != 0;
    if (output_is_console_) {
      code_page_before_ = GetConsoleOutputCP();
      utf8_ = SetConsoleOutputCP(CP_UTF8) != 0;
      control_sequences_ = !RunsUnderWine() && TakeOutputModes();
    }
  }
  ~WindowsTerminal() override { RestoreModes(); }
  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;

  bool OutputIsTerminal() const override { return control_sequences_; }
  bool InForeground() const override { return true; }  // no job control

  std::optional<Size> OutputSize() const override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!output_is_console_ || !GetConsoleScreenBufferInfo(output_, &info)) {
      return std::nullopt;
    }
    return Size{info.srWindow.Bottom - info.srWindow.Top + 1,
                info.srWindow.Right - info.srWindow.Left + 1};
  }

  // A console shows UTF-8 once switched to it; text for a pipe or a file is
  // written in UTF-8 too, as Windows' own tools read it today.
  std::optional<bool> ShowsUtf8() const override {
    return output_is_console_ ? utf8_ : true;
  }

  void SilenceInput() override {
    if (control_sequences_ && !output_modes_taken_) TakeOutputModes();
    if (!input_is_console_ || input_silenced_) return;
    GetConsoleMode(input_, &input_mode_before_);
    // Ctrl-C stays a stop (processed input); keys neither echo nor wait for
    // Enter.
    const DWORD modes =
        (input_mode_before_ & ~(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) |
        ENABLE_PROCESSED_INPUT;
    input_silenced_ = SetConsoleMode(input_, modes) != 0;
  }

  void RestoreModes() override {
    if (input_silenced_) SetConsoleMode(input_, input_mode_before_);
    input_silenced_ = false;
    if (output_modes_taken_) SetConsoleMode(output_, output_mode_before_);
    output_modes_taken_ = false;
    if (output_is_console_ && utf8_) SetConsoleOutputCP(code_page_before_);
  }

  void Write(std::string_view bytes) override {
    // A pipe that nobody reads must not keep a stopped run alive; a console
    // always takes what it is given.
    while (!bytes.empty() && !output_failed_) {
      if (!output_is_console_ && PendingStopSignal() != 0) break;
      DWORD wrote = 0;
      if (!WriteFile(output_, bytes.data(), static_cast<DWORD>(bytes.size()),
                     &wrote, nullptr) ||
          wrote == 0) {
        output_failed_ = true;
        break;
      }
      bytes.remove_prefix(wrote);
    }
  }

  void DiscardTypedKeys() override {
    if (input_is_console_) FlushConsoleInputBuffer(input_);
  }

  WaitResult WaitForKey(std::chrono::milliseconds limit) override {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    if (input_is_console_) SilenceInput();
    const DWORD type = input_ == nullptr || input_ == INVALID_HANDLE_VALUE
                           ? FILE_TYPE_UNKNOWN
                           : GetFileType(input_);
    bool input_open = type != FILE_TYPE_UNKNOWN;
    for (;;) {
      if (PendingStopSignal() != 0) return WaitResult::kStopSignal;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      if (left.count() <= 0) return WaitResult::kTimeout;
      const auto left_ms = static_cast<DWORD>(left.count());
      if (!input_open) {
        WaitForSingleObject(StopEvent(), left_ms);
      } else if (input_is_console_) {
        if (WaitForConsoleKey(left_ms)) return WaitResult::kKey;
      } else if (type == FILE_TYPE_PIPE) {
        DWORD available = 0;
        if (!PeekNamedPipe(input_, nullptr, 0, nullptr, &available, nullptr)) {
          input_open = false;  // the writer is gone: the wait lasts its time
        } else if (available > 0) {
          return ReadOneByte() ? WaitResult::kKey : WaitResult::kTimeout;
        } else {
          WaitForSingleObject(StopEvent(), std::min(left_ms, kPipePollMs));
        }
      } else if (ReadOneByte()) {
        return WaitResult::kKey;
      } else {
        input_open = false;  // a file at its end, or NUL
      }
    }
  }

 private:
  // Virtual-terminal processing; false on a console that does not know it.
  bool TakeOutputModes() {
    output_modes_taken_ =
        SetConsoleMode(output_, output_mode_before_ | ENABLE_PROCESSED_OUTPUT |
                                    ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    return output_modes_taken_;
  }

  // Waits up to `limit_ms` for a key to go down on the console; the events
  // read (the key among them) are consumed. Other events (the mouse, focus,
  // a key let go) do not count.
  bool WaitForConsoleKey(DWORD limit_ms) {
    const HANDLE handles[2] = {input_, StopEvent()};
    const DWORD ready = WaitForMultipleObjects(2, handles, FALSE, limit_ms);
    if (ready != WAIT_OBJECT_0) return false;
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(input_, records, 64, &count)) return false;
    for (DWORD i = 0; i < count; ++i) {
      if (records[i].EventType == KEY_EVENT &&
          records[i].Event.KeyEvent.bKeyDown) {
        return true;
      }
    }
    return false;
  }

  bool ReadOneByte() {
    char byte;
    DWORD got = 0;
    return ReadFile(input_, &byte, 1, &got, nullptr) && got == 1;
  }

  const HANDLE input_;
  const HANDLE output_;
  bool input_is_console_ = false;
  bool output_is_console_ = false;
  DWORD input_mode_before_ = 0;
  DWORD output_mode_before_ = 0;
  UINT code_page_before_ = 0;
  bool utf8_ = false;
  bool control_sequences_ = false;
  bool output_modes_taken_ = false;
  bool input_silenced_ = false;
  bool output_failed_ = false;
};

}  // namespace

std::unique_ptr<Terminal> ProcessTerminal() {
  return std::make_unique<WindowsTerminal>();
}

}  // namespace scoreconv
