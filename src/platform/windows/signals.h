#ifndef SCORECONV_PLATFORM_WINDOWS_SIGNALS_H_
#define SCORECONV_PLATFORM_WINDOWS_SIGNALS_H_

#include <windows.h>

namespace scoreconv {

// What stands for a signal on Windows: the console's control events.
inline constexpr int kCtrlC = 2;  // SIGINT's number, as the C runtime has it
inline constexpr int kCtrlBreak = 21;     // SIGBREAK's
inline constexpr int kConsoleClosed = 1;  // the window closed, a log-off

// An event set when a stop arrives, so that a wait can wait for it too.
HANDLE EndEvent();

// What the Ctrl-C handler gives back of the console when a second Ctrl-C
// ends the process at once, without the run's own giveback: it must be
// safe to call from the handler's thread.
void SetEmergencyGiveback(void (*giveback)());

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_SIGNALS_H_
