// Ctrl-C, Ctrl-Break, the closing of the console window, the user's
// logging off and the system's shutting down, which Windows delivers to a
// handler on a thread of its own, in place of signals. There is no
// suspension and no resize signal on Windows. The last two reach only a
// console program that has not loaded user32 (nor gdi32): the program
// splits its own command line rather than call shell32, which loads it.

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
  const int code = StopOfConsoleEvent(event);
  int none = 0;
  const bool first = g_stop_signal.compare_exchange_strong(none, code);
  const ConsoleEventAction action = ActionOnConsoleEvent(event, !first);
  if (action == ConsoleEventAction::kEndAtOnce) {
    // A second Ctrl-C while the first one's cleanup waits: out at once.
    // The console as it was, as far as can be given back at once: the
    // cursor, the input's modes. ExitProcess would run the DLLs' detach
    // code on this thread, which waits for the loader lock that the main
    // thread may hold: the process ends without it.
    if (void (*giveback)() = g_emergency_giveback.load()) giveback();
    TerminateProcess(GetCurrentProcess(), kControlCExit);
    return TRUE;
  }
  ++g_end_count;
  SetEvent(g_end_event);
  // The handler runs on a thread of its own: a write of the main thread
  // that waits (a pipe nobody reads) would not see the stop until it
  // returns. Cancelled, it fails, and the run takes the stop path.
  if (g_main_thread != nullptr) CancelSynchronousIo(g_main_thread);
  if (action == ConsoleEventAction::kStopAndWaitForCleanup) {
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
  // Ctrl-C is a stop even when the run was started with Ctrl-C ignored
  // (start /b, or a parent that turned it off, which its children
  // inherit): the run that owns the console must be stoppable.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int PendingEndSignal() { return g_stop_signal.load(); }

int EndSignalCount() { return g_end_count.load(); }

// Ctrl-C and Ctrl-Break are typed at the console; its closing, a log-off or
// a shutdown leaves no one to wait for.
bool EndRequestedFromElsewhere() {
  return StopEndsTheSession(g_stop_signal.load());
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
    case kLoggedOff:
      return "the user's logging off";
    case kShutDown:
      return "the system's shutting down";
    default:
      return "a console event";
  }
}

}  // namespace scoreconv
