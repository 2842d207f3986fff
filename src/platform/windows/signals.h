#ifndef SCORECONV_PLATFORM_WINDOWS_SIGNALS_H_
#define SCORECONV_PLATFORM_WINDOWS_SIGNALS_H_

#include <windows.h>

#include "platform/windows/console_events.h"

namespace scoreconv {

// An event set when a stop arrives, so that a wait can wait for it too.
HANDLE EndEvent();

// What the Ctrl-C handler gives back of the console when a second Ctrl-C
// ends the process at once, without the run's own giveback: it must be
// safe to call from the handler's thread.
void SetEmergencyGiveback(void (*giveback)());

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_SIGNALS_H_
