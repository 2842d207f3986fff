#ifndef SCORECONV_PLATFORM_POSIX_SIGNALS_H_
#define SCORECONV_PLATFORM_POSIX_SIGNALS_H_

#include <signal.h>

namespace scoreconv {

// Every signal whose handler InstallSignalHandlers() installed: a wait
// blocks them outside its pselect(), so that one arriving just before the
// wait still ends it at once.
sigset_t HandledSignalSet();

// The suspension requested (SIGTSTP, or SIGTTIN/SIGTTOU), or 0; forgotten
// once taken.
int TakeSuspendRequest();
// Whether a suspension is requested, without taking it.
bool SuspendRequested();
// Whether the process was continued (SIGCONT) since the last call.
bool TakeContinued();
// Whether the terminal's size changed (SIGWINCH) since the last call.
bool TakeResized();
// Whether any of the three above waits to be taken.
bool TerminalEventPending();

// Stops the process with `signal_number`'s default action, as an uncaught
// SIGTSTP would; returns once the process is continued, or at once when
// the kernel drops the stop (an orphaned process group).
void SuspendProcess(int signal_number);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_POSIX_SIGNALS_H_
