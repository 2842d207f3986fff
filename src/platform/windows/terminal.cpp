// The Windows console as the program's terminal. The screen is drawn with
// the console API (ConsoleDisplay), which every Windows console carries
// out, and text goes to the console with WriteConsoleW, in its characters,
// so that the console's code page is never changed and a crash cannot
// leave it changed. Output to a pipe or a file gets the plain lines in the
// PC's code page, with CR LF, as every Windows program's text there.

#include "platform/terminal.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/signals.h"
#include "platform/windows/console_display.h"
#include "platform/windows/console_input.h"
#include "platform/windows/console_text.h"
#include "platform/windows/errors.h"
#include "platform/windows/signals.h"

namespace scoreconv {
namespace {

// How often a wait looks at a pipe, which cannot be waited on.
constexpr DWORD kPipePollMs = 20;

COORD At(int x, int y) {
  return COORD{static_cast<SHORT>(x), static_cast<SHORT>(y)};
}

// The console API calls of ConsoleDisplay, on the process's console; the
// reason of the last one that failed, for the report.
class SystemConsoleBuffer : public ConsoleBuffer {
 public:
  explicit SystemConsoleBuffer(HANDLE output) : output_(output) {}

  std::optional<ConsoleWindow> Window() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(output_, &info)) {
      Did(FALSE);
      return std::nullopt;
    }
    ConsoleWindow window;
    window.left = info.srWindow.Left;
    window.top = info.srWindow.Top;
    window.columns = info.srWindow.Right - info.srWindow.Left + 1;
    window.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    window.buffer_columns = info.dwSize.X;
    window.buffer_rows = info.dwSize.Y;
    window.attributes = info.wAttributes;
    return window;
  }
  bool WriteCharacters(int x, int y, std::u16string_view text) override {
    DWORD written = 0;
    const BOOL succeeded = WriteConsoleOutputCharacterW(
        output_, reinterpret_cast<const wchar_t*>(text.data()),
        static_cast<DWORD>(text.size()), At(x, y), &written);
    return Did(succeeded, written, text.size());
  }
  bool FillCharacters(int x, int y, int count, char16_t c) override {
    DWORD written = 0;
    const BOOL succeeded = FillConsoleOutputCharacterW(
        output_, static_cast<wchar_t>(c), static_cast<DWORD>(count), At(x, y),
        &written);
    return Did(succeeded, written, static_cast<size_t>(count));
  }
  bool FillAttributes(int x, int y, int count,
                      std::uint16_t attributes) override {
    DWORD written = 0;
    const BOOL succeeded = FillConsoleOutputAttribute(
        output_, attributes, static_cast<DWORD>(count), At(x, y), &written);
    return Did(succeeded, written, static_cast<size_t>(count));
  }
  bool ScrollUp(int left, int top, int right, int bottom, int rows,
                std::uint16_t attributes) override {
    // The rows below the top `rows` move up; the clip keeps everything
    // outside the text window as it is.
    const SMALL_RECT source = {
        static_cast<SHORT>(left), static_cast<SHORT>(top + rows),
        static_cast<SHORT>(right), static_cast<SHORT>(bottom)};
    const SMALL_RECT clip = {static_cast<SHORT>(left), static_cast<SHORT>(top),
                             static_cast<SHORT>(right),
                             static_cast<SHORT>(bottom)};
    CHAR_INFO fill;
    fill.Char.UnicodeChar = L' ';
    fill.Attributes = attributes;
    return Did(ScrollConsoleScreenBufferW(output_, &source, &clip,
                                          At(left, top), &fill));
  }
  bool SetCursor(int x, int y) override {
    return Did(SetConsoleCursorPosition(output_, At(x, y)));
  }
  bool CursorVisible() override {
    CONSOLE_CURSOR_INFO info;
    return !GetConsoleCursorInfo(output_, &info) || info.bVisible != FALSE;
  }
  bool SetCursorVisible(bool visible) override {
    CONSOLE_CURSOR_INFO info;
    if (!Did(GetConsoleCursorInfo(output_, &info))) return false;
    info.bVisible = visible ? TRUE : FALSE;
    return Did(SetConsoleCursorInfo(output_, &info));
  }

  // Why the last call that failed did.
  const std::string& failure() const { return failure_; }

 private:
  // Whether the call succeeded and did all of `asked` (`done`, which the
  // call set: read after it), noting why not.
  bool Did(BOOL succeeded, DWORD done = 0, size_t asked = 0) {
    if (!succeeded) {
      failure_ = SystemReason(GetLastError());
      return false;
    }
    if (done < asked) {
      failure_ = "the console took only part of the screen";
      return false;
    }
    return true;
  }

  const HANDLE output_;
  std::string failure_;
};

// The console's input records, as the decisions of console_input.h take
// them.
ConsoleInputRecord Recorded(const INPUT_RECORD& record) {
  ConsoleInputRecord recorded;
  if (record.EventType == KEY_EVENT) {
    recorded.type = ConsoleInputRecord::Type::kKey;
    recorded.key_down = record.Event.KeyEvent.bKeyDown != FALSE;
    recorded.virtual_key = record.Event.KeyEvent.wVirtualKeyCode;
  } else if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
    recorded.type = ConsoleInputRecord::Type::kWindowSize;
  }
  return recorded;
}

// What the console's modes were before the run, for the Ctrl-C handler to
// give back when a second Ctrl-C ends the process at once, with no time
// for the run's own giveback.
struct Giveback {
  HANDLE input = nullptr;
  DWORD input_mode = 0;
  bool input_silenced = false;
  HANDLE output = nullptr;
  bool cursor_hidden = false;
};
Giveback g_giveback;

void GiveConsoleBack() {
  if (g_giveback.input_silenced) {
    SetConsoleMode(g_giveback.input, g_giveback.input_mode);
  }
  if (g_giveback.cursor_hidden) {
    CONSOLE_CURSOR_INFO info;
    if (GetConsoleCursorInfo(g_giveback.output, &info)) {
      info.bVisible = TRUE;
      SetConsoleCursorInfo(g_giveback.output, &info);
    }
  }
}

// The buffer's calls, and a note of whether the cursor is hidden, for the
// handler's giveback.
class GivebackConsoleBuffer : public SystemConsoleBuffer {
 public:
  using SystemConsoleBuffer::SystemConsoleBuffer;
  bool SetCursorVisible(bool visible) override {
    const bool done = SystemConsoleBuffer::SetCursorVisible(visible);
    g_giveback.cursor_hidden = !visible;
    return done;
  }
};

class WindowsTerminal : public Terminal {
 public:
  explicit WindowsTerminal(Size screen)
      : input_(GetStdHandle(STD_INPUT_HANDLE)),
        output_(GetStdHandle(STD_OUTPUT_HANDLE)),
        buffer_(output_),
        display_(&buffer_, screen.columns, screen.rows),
        code_page_(CodePageCharactersOf(SystemTextCodePage())) {
    input_is_console_ = GetConsoleMode(input_, &input_mode_before_) != 0;
    DWORD output_mode = 0;
    output_is_console_ = GetConsoleMode(output_, &output_mode) != 0;
    if (output_is_console_) size_seen_ = buffer_.Window();
    g_giveback.input = input_;
    g_giveback.output = output_;
    SetEmergencyGiveback(GiveConsoleBack);
  }
  ~WindowsTerminal() override { RestoreModes(); }
  WindowsTerminal(const WindowsTerminal&) = delete;
  WindowsTerminal& operator=(const WindowsTerminal&) = delete;

  // No job control: a console has no suspension. A resize comes as an
  // input record (WINDOW_BUFFER_SIZE_EVENT, with ENABLE_WINDOW_INPUT),
  // looked for at most every kEventLookMs, since reading the input is a
  // call into the console; when the input is not the console (< nul), no
  // record comes, and the size is looked at where the screen is written:
  // by the display once per frame, and after each write of plain lines
  // and at each slice of the final wait.
  bool EventPending() override {
    if (resized_ || display_.WindowChanged()) return true;
    if (!input_is_console_ || !input_silenced_) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_look_ < std::chrono::milliseconds(kEventLookMs)) {
      return false;
    }
    last_look_ = now;
    DWORD count = 0;
    return GetNumberOfConsoleInputEvents(input_, &count) && count > 0 &&
           Classify(PeekRecords()).resized;
  }
  // Takes the records that wait: keys typed during the run are dropped
  // with them, as DiscardTypedKeys() would drop them.
  Events TakeEvents() override {
    Events events;
    if (input_is_console_ && input_silenced_) {
      resized_ = resized_ || Classify(ReadRecords()).resized;
    }
    // Both may have seen the same change: the size seen from now on is
    // the buffer's as it is.
    events.resized = display_.TakeWindowChange() || resized_;
    resized_ = false;
    if (events.resized && output_is_console_) size_seen_ = buffer_.Window();
    return events;
  }
  void Suspend() override {}

  bool OutputIsTerminal() const override { return output_is_console_; }
  // Every console carries out the console API the display draws with.
  bool OutputCanBeDrawn() const override { return output_is_console_; }
  Display* display() override {
    return output_is_console_ ? &display_ : nullptr;
  }
  bool InForeground() const override { return true; }  // no job control

  std::optional<Size> OutputSize() const override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!output_is_console_ || !GetConsoleScreenBufferInfo(output_, &info)) {
      return std::nullopt;
    }
    return Size{info.srWindow.Bottom - info.srWindow.Top + 1,
                info.srWindow.Right - info.srWindow.Left + 1};
  }

  // A console is written in its own characters (WriteConsoleW), which the
  // display and Write() take in UTF-8; a pipe or a file takes the code
  // page's bytes (PlainTextForm).
  std::optional<bool> ShowsUtf8() const override { return true; }
  // The score file's bytes are the PC's, in the code page its console
  // programs show: the console's, else the OEM one.
  std::optional<CodePageCharacters> PcCodePage() const override {
    return code_page_;
  }
  // A file or a pipe gets what `type`, `find` and `more` read: the code
  // page's bytes, and CR LF.
  PlainText PlainTextForm() const override {
    return {!output_is_console_, !output_is_console_};
  }

  void SilenceInput() override {
    if (!input_is_console_ || input_silenced_) return;
    GetConsoleMode(input_, &input_mode_before_);
    input_silenced_ =
        SetConsoleMode(input_, RunInputMode(input_mode_before_)) != 0;
    g_giveback.input_mode = input_mode_before_;
    g_giveback.input_silenced = input_silenced_;
  }

  void RestoreModes() override {
    if (input_silenced_ && !SetConsoleMode(input_, input_mode_before_)) {
      failures_.modes = SystemReason(GetLastError());
    }
    input_silenced_ = false;
    g_giveback.input_silenced = false;
  }

  // The console's calls draw at once; they do not queue behind a reader.
  bool OutputHasRoom() override { return true; }
  // A console's API does not queue: what is written is shown.
  void AskWhenShown() override {}

  void Write(std::string_view bytes) override {
    if (output_failed_ || bytes.empty()) return;
    if (output_is_console_) {
      const std::wstring wide = Wide(bytes);
      std::wstring_view rest = wide;
      while (!rest.empty()) {
        DWORD wrote = 0;
        if (!WriteConsoleW(output_, rest.data(),
                           static_cast<DWORD>(rest.size()), &wrote, nullptr) ||
            wrote == 0) {
          Failed(GetLastError());
          return;
        }
        rest.remove_prefix(wrote);
      }
      NoticeSizeChange();
      return;
    }
    // A pipe that nobody reads must not keep a stopped run alive: Ctrl-C
    // cancels a write that waits (CancelSynchronousIo), and it fails.
    while (!bytes.empty() && !output_failed_) {
      if (PendingEndSignal() != 0) break;
      DWORD wrote = 0;
      if (!WriteFile(output_, bytes.data(), static_cast<DWORD>(bytes.size()),
                     &wrote, nullptr) ||
          wrote == 0) {
        Failed(GetLastError());
        break;
      }
      bytes.remove_prefix(wrote);
    }
  }

  // A console takes what it is given at once; a pipe gets the bytes as
  // any output (nothing is drawn on one).
  void WriteFinal(std::string_view bytes) override { Write(bytes); }

  Failures WhatFailed() const override {
    Failures failures = failures_;
    if (display_.Lost() && failures.output.empty()) {
      failures.output = buffer_.failure();
    }
    return failures;
  }

  void DiscardTypedKeys() override {
    if (input_is_console_) FlushConsoleInputBuffer(input_);
  }

  WaitResult WaitForKey(std::chrono::milliseconds limit) override {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    if (input_is_console_) SilenceInput();
    NoticeSizeChange();
    const DWORD type = input_ == nullptr || input_ == INVALID_HANDLE_VALUE
                           ? FILE_TYPE_UNKNOWN
                           : GetFileType(input_);
    bool input_open = type != FILE_TYPE_UNKNOWN;
    for (;;) {
      if (PendingEndSignal() != 0) return WaitResult::kEndSignal;
      if (resized_) return WaitResult::kTerminalEvent;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      if (left.count() <= 0) return WaitResult::kTimeout;
      const auto left_ms = static_cast<DWORD>(left.count());
      if (!input_open) {
        WaitForSingleObject(EndEvent(), left_ms);
      } else if (input_is_console_) {
        if (WaitForConsoleKey(left_ms)) {
          DropTheRestOfTheKey();
          return WaitResult::kKey;
        }
      } else if (type == FILE_TYPE_PIPE) {
        DWORD available = 0;
        if (!PeekNamedPipe(input_, nullptr, 0, nullptr, &available, nullptr)) {
          input_open = false;  // the writer is gone: the wait lasts its time
        } else if (available > 0) {
          return ReadOneByte() ? WaitResult::kKey : WaitResult::kTimeout;
        } else {
          WaitForSingleObject(EndEvent(), std::min(left_ms, kPipePollMs));
        }
      } else if (ReadOneByte()) {
        return WaitResult::kKey;
      } else {
        input_open = false;  // a file at its end, or NUL
      }
    }
  }

 private:
  static constexpr int kEventLookMs = 50;
  // After the key that ended a wait, what follows it until the input is
  // quiet this long (a paste) is dropped, for at most kDropLimitMs.
  static constexpr DWORD kQuietMs = 40;
  static constexpr DWORD kDropLimitMs = 400;

  // Notes a change of the console buffer's size since it was last seen.
  void NoticeSizeChange() {
    if (!output_is_console_) return;
    const std::optional<ConsoleWindow> size = buffer_.Window();
    if (!size) return;
    if (size_seen_ && !size->SameSizeAs(*size_seen_)) resized_ = true;
    size_seen_ = size;
  }

  std::vector<ConsoleInputRecord> PeekRecords() const {
    INPUT_RECORD records[64];
    DWORD count = 0;
    std::vector<ConsoleInputRecord> recorded;
    if (!PeekConsoleInputW(input_, records, 64, &count)) return recorded;
    for (DWORD i = 0; i < count; ++i) recorded.push_back(Recorded(records[i]));
    return recorded;
  }

  // Reads the records that wait, without waiting for any.
  std::vector<ConsoleInputRecord> ReadRecords() {
    std::vector<ConsoleInputRecord> recorded;
    DWORD count = 0;
    while (GetNumberOfConsoleInputEvents(input_, &count) && count > 0) {
      INPUT_RECORD records[64];
      DWORD got = 0;
      if (!ReadConsoleInputW(input_, records, 64, &got) || got == 0) break;
      for (DWORD i = 0; i < got; ++i) recorded.push_back(Recorded(records[i]));
    }
    return recorded;
  }

  // Waits up to `limit_ms` for a key to go down on the console; the records
  // read (the key among them) are consumed. Others (the mouse, focus, a key
  // let go, a modifier alone) do not count; a change of the window's size
  // is noted for TakeEvents().
  bool WaitForConsoleKey(DWORD limit_ms) {
    const HANDLE handles[2] = {input_, EndEvent()};
    const DWORD ready = WaitForMultipleObjects(2, handles, FALSE, limit_ms);
    if (ready != WAIT_OBJECT_0) return false;
    const ConsoleInput input = Classify(ReadRecords());
    resized_ = resized_ || input.resized;
    return input.key;
  }

  // The rest of a paste, or of a key sent in pieces, after the key that
  // ended the wait.
  void DropTheRestOfTheKey() {
    const ULONGLONG limit = GetTickCount64() + kDropLimitMs;
    for (;;) {
      const ULONGLONG now = GetTickCount64();
      if (now >= limit) return;
      const DWORD wait =
          static_cast<DWORD>(std::min<ULONGLONG>(kQuietMs, limit - now));
      if (WaitForSingleObject(input_, wait) != WAIT_OBJECT_0) return;
      ReadRecords();
    }
  }

  bool ReadOneByte() {
    char byte;
    DWORD got = 0;
    return ReadFile(input_, &byte, 1, &got, nullptr) && got == 1;
  }

  // The output failed: the screen is left, and the run goes on. A pipe its
  // reader closed (more quit early) is one such output, as a full disk is;
  // a write that a stop cancelled is no failure of the output's.
  void Failed(DWORD error) {
    output_failed_ = true;
    if (PendingEndSignal() == 0) failures_.output = SystemReason(error);
  }

  const HANDLE input_;
  const HANDLE output_;
  GivebackConsoleBuffer buffer_;
  ConsoleDisplay display_;
  const CodePageCharacters code_page_;
  bool input_is_console_ = false;
  bool output_is_console_ = false;
  DWORD input_mode_before_ = 0;
  bool input_silenced_ = false;
  bool output_failed_ = false;
  bool resized_ = false;
  std::optional<ConsoleWindow> size_seen_;
  std::chrono::steady_clock::time_point last_look_{};
  Failures failures_;
};

}  // namespace

std::unique_ptr<Terminal> ProcessTerminal(Terminal::Size screen) {
  return std::make_unique<WindowsTerminal>(screen);
}

}  // namespace scoreconv
