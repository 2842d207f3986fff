#ifndef SCORECONV_PLATFORM_SIGNALS_H_
#define SCORECONV_PLATFORM_SIGNALS_H_

namespace scoreconv {

// What the process is told from outside while it runs: a request to stop
// (Ctrl-C, SIGTERM, a hang-up, ...). What happens to its terminal (a
// suspension, a continuation, a resize) the terminal reports
// (Terminal::TakeEvents).
//
// The handlers only record what arrived; the program looks at the records
// between steps and whenever a blocking call is interrupted. Handlers do
// not restart interrupted calls.

// Installs the handlers. A signal that was ignored when the process started
// stays ignored (nohup, trap '' INT). A closed output (a pipe whose reader
// quit) is a write error and no end signal: the SIGPIPE that a write of
// the process's own raises is not recorded; where the system cannot tell
// it from one that another process sent (anywhere but Linux), no SIGPIPE
// is.
// SIGXFSZ is ignored, so that a file-size limit is a write error too.
void InstallSignalHandlers();

// The first signal received that ends the process by default (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE sent by another process, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF), or 0.
int PendingEndSignal();

// How many of those have been received: a blocking call may give up when
// one more arrives while it waits.
int EndSignalCount();

// Whether an end signal has come from elsewhere than the keyboard of the
// terminal (Ctrl-C and Ctrl-\ typed there): sent by another process, or a
// hang-up, which means the terminal is gone. Where the system cannot tell,
// every end signal counts as from elsewhere. A terminal that does not take
// output (paused with Ctrl-S) is waited for while the user who typed the
// stop is at it, and only for a while otherwise.
bool EndRequestedFromElsewhere();

// Forgets received end signals; for tests that send one.
void ResetEndSignal();

// Ends the process by `signal_number` with its default action, so that its
// parent sees it killed by that signal; never returns.
[[noreturn]] void DieFromSignal(int signal_number);

// The signal's name, such as "SIGTERM".
const char* SignalName(int signal_number);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_SIGNALS_H_
