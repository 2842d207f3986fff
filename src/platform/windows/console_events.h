#ifndef SCORECONV_PLATFORM_WINDOWS_CONSOLE_EVENTS_H_
#define SCORECONV_PLATFORM_WINDOWS_CONSOLE_EVENTS_H_

namespace scoreconv {

// What stands for a signal on Windows: the console's control events, each
// as the stop it asks for. Pure, for tests on every system.
inline constexpr int kCtrlC = 2;  // SIGINT's number, as the C runtime has it
inline constexpr int kCtrlBreak = 21;     // SIGBREAK's
inline constexpr int kConsoleClosed = 1;  // the window closed
// The events' own numbers (CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT).
inline constexpr int kLoggedOff = 5;
inline constexpr int kShutDown = 6;

// The stop that console control event `event` (CTRL_C_EVENT ...
// CTRL_SHUTDOWN_EVENT) asks for; a kind Windows may add later ends the run
// as the window's closing does.
int StopOfConsoleEvent(unsigned event);

// Whether a stop leaves no one at the console to wait for: the window
// closed, the user logged off, the system shuts down. Windows ends the
// process a few seconds after the handler is called, and at once when it
// returns.
bool StopEndsTheSession(int stop);

// What the handler does with an event.
enum class ConsoleEventAction {
  kStop,  // the run stops at its next step, and the handler returns
  // The same, and the handler returns only once the run has cleaned up (or
  // Windows' few seconds are nearly gone): it ends the process on return.
  kStopAndWaitForCleanup,
  // A second Ctrl-C or Ctrl-Break while the first one's cleanup goes on:
  // the console given back as far as can be at once, and the process
  // ended from the handler's thread without waiting for anything.
  kEndAtOnce,
};
// For event `event` when a stop has (`already_stopping`) or has not been
// asked for before.
ConsoleEventAction ActionOnConsoleEvent(unsigned event, bool already_stopping);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_CONSOLE_EVENTS_H_
