#ifndef SCORECONV_PLATFORM_SIGNALS_H_
#define SCORECONV_PLATFORM_SIGNALS_H_

namespace scoreconv {

// What the process is told from outside while it runs: a request to stop
// (Ctrl-C, SIGTERM, a hang-up, ...), to suspend (Ctrl-Z), that it was
// continued after a suspension, and that its terminal changed size.
//
// The handlers only record what arrived; the program looks at the records
// between steps and whenever a blocking call is interrupted. Handlers do
// not restart interrupted calls.

// Installs the handlers. A signal that was ignored when the process started
// stays ignored (nohup, trap '' INT), SIGPIPE among them: a closed output
// is then a write error. SIGXFSZ is ignored, so that a file-size limit is a
// write error too.
void InstallSignalHandlers();

// The first signal received that ends the process by default (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF), or 0.
int PendingStopSignal();

// How many of those have been received: a blocking call may give up when
// one more arrives while it waits.
int StopSignalCount();

// Forgets received stop signals; for tests that send one.
void ResetStopSignal();

// The suspension requested (SIGTSTP, or SIGTTIN/SIGTTOU), or 0; forgotten
// once taken.
int TakeSuspendRequest();
// Whether the process was continued (SIGCONT) since the last call.
bool TakeContinued();
// Whether the terminal's size changed (SIGWINCH) since the last call.
bool TakeResized();
// Whether any of the three above waits to be taken.
bool ConsoleEventPending();

// Stops the process with `signal_number`'s default action, as an
// uncaught SIGTSTP would; returns once the process is continued.
void SuspendProcess(int signal_number);

// Ends the process by `signal_number` with its default action, so that its
// parent sees it killed by that signal; never returns.
[[noreturn]] void DieFromSignal(int signal_number);

// The signal's name, such as "SIGTERM".
const char* SignalName(int signal_number);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_SIGNALS_H_
