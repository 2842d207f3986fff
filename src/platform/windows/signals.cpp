// Ctrl-C, Ctrl-Break and the closing of the console window, which Windows
// delivers to a handler on a thread of its own, in place of signals. There
// is no suspension and no resize signal on Windows.

#include "platform/signals.h"

#include <windows.h>

#include <atomic>

#include "platform/windows/signals.h"

namespace scoreconv {
namespace {

// What cmd.exe and PowerShell see from a program that Ctrl-C ended.
constexpr UINT kControlCExit = 0xC000013AU;
// Windows ends the process a few seconds after a close event's handler is
// called; the handler waits at most this long for the cleanup.
constexpr DWORD kCloseCleanupMs = 4000;

std::atomic<int> g_stop_signal{0};
std::atomic<int> g_end_count{0};
HANDLE g_end_event = nullptr;
HANDLE g_cleaned_up = nullptr;
HANDLE g_main_thread = nullptr;
std::atomic<void (*)()> g_emergency_giveback{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event) {
  int code = kConsoleClosed;
  if (event == CTRL_C_EVENT) code = kCtrlC;
  if (event == CTRL_BREAK_EVENT) code = kCtrlBreak;
  int none = 0;
  // A second Ctrl-C while the first one's cleanup waits: out at once.
  if (!g_stop_signal.compare_exchange_strong(none, code) &&
      code != kConsoleClosed) {
    // The console as it was, as far as can be given back at once: the
    // cursor, the input's modes.
    if (void (*giveback)() = g_emergency_giveback.load()) giveback();
    ExitProcess(kControlCExit);
  }
  ++g_end_count;
  SetEvent(g_end_event);
  // The handler runs on a thread of its own: a write of the main thread
  // that waits (a pipe nobody reads) would not see the stop until it
  // returns. Cancelled, it fails, and the run takes the stop path.
  if (g_main_thread != nullptr) CancelSynchronousIo(g_main_thread);
  if (code == kConsoleClosed) {
    // The process ends when this returns: let the run clean up first.
    WaitForSingleObject(g_cleaned_up, kCloseCleanupMs);
  }
  return TRUE;
}

}  // namespace

HANDLE EndEvent() { return g_end_event; }

void SetEmergencyGiveback(void (*giveback)()) {
  g_emergency_giveback = giveback;
}

void InstallSignalHandlers() {
  if (g_end_event == nullptr) {
    g_end_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_cleaned_up = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(),
                    GetCurrentProcess(), &g_main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
  }
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int PendingEndSignal() { return g_stop_signal.load(); }

int EndSignalCount() { return g_end_count.load(); }

// Ctrl-C and Ctrl-Break are typed at the console; its closing leaves no one
// to wait for.
bool EndRequestedFromElsewhere() {
  return g_stop_signal.load() == kConsoleClosed;
}

void ResetEndSignal() {
  g_stop_signal = 0;
  g_end_count = 0;
  if (g_end_event != nullptr) ResetEvent(g_end_event);
}

// Every stop is a console event, and ends as Ctrl-C does.
void DieFromSignal(int) {
  if (g_cleaned_up != nullptr) SetEvent(g_cleaned_up);
  ExitProcess(kControlCExit);
}

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case kCtrlC:
      return "Ctrl-C";
    case kCtrlBreak:
      return "Ctrl-Break";
    case kConsoleClosed:
      return "the console window's closing";
    default:
      return "a console event";
  }
}

}  // namespace scoreconv
