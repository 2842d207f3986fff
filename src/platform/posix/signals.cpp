#include "platform/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/signals.h"

namespace scoreconv {
namespace {

// Signals whose default action ends the process and that can be caught.
constexpr int kEndSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGPIPE,
                               SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
// Signals whose default action suspends the process and that can be caught.
constexpr int kSuspendSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_end_count = 0;
// Set by an end signal that was not typed at the terminal: sent by another
// process (kill, a service manager), or a hang-up.
volatile sig_atomic_t g_stop_from_elsewhere = 0;
volatile sig_atomic_t g_suspend_signal = 0;
volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_resized = 0;
sigset_t g_handled;

// Whether the terminal's driver sent `signal_number` because its key was
// typed (Ctrl-C, Ctrl-\\): the user is at the terminal then. Linux marks
// what the kernel sends with SI_KERNEL and what a process sends with
// SI_USER or below; elsewhere it cannot be told, and counts as sent.
bool TypedAtTheTerminal(int signal_number, const siginfo_t* info) {
#if defined(__linux__) && defined(SI_KERNEL)
  return (signal_number == SIGINT || signal_number == SIGQUIT) &&
         info != nullptr && info->si_code == SI_KERNEL;
#else
  (void)signal_number;
  (void)info;
  return false;
#endif
}

// Whether `signal_number` is the SIGPIPE of a write of this process's own
// to a pipe or socket whose reader is gone: that write fails with EPIPE,
// and only the screen or the report is lost, which the run says. Linux
// sends it as the process itself would send a signal (SI_USER, with
// si_pid its own id, in its own PID namespace too), which no other process
// can do; a `kill -PIPE` from elsewhere carries the sender's id, and still
// ends the run. Elsewhere the two cannot be told apart, and every SIGPIPE
// counts as a closed output's.
bool RaisedByOwnWrite(int signal_number, const siginfo_t* info) {
  if (signal_number != SIGPIPE) return false;
#if defined(__linux__)
  return info != nullptr && info->si_code == SI_USER &&
         info->si_pid == getpid();
#else
  (void)info;
  return true;
#endif
}

extern "C" void RecordEnd(int signal_number, siginfo_t* info, void*) {
  if (RaisedByOwnWrite(signal_number, info)) return;
  if (g_stop_signal == 0) g_stop_signal = signal_number;
  g_end_count = g_end_count + 1;
  if (!TypedAtTheTerminal(signal_number, info)) g_stop_from_elsewhere = 1;
}
extern "C" void RecordSuspend(int signal_number) {
  g_suspend_signal = signal_number;
}
extern "C" void RecordContinue(int) { g_continued = 1; }
extern "C" void RecordResize(int) { g_resized = 1; }

void Install(int signal_number, struct sigaction action, bool unless_ignored) {
  struct sigaction old_action;
  if (sigaction(signal_number, nullptr, &old_action) != 0) return;
  if (unless_ignored && old_action.sa_handler == SIG_IGN) return;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a blocked call must look at what arrived.
  if (sigaction(signal_number, &action, nullptr) == 0) {
    sigaddset(&g_handled, signal_number);
  }
}

void Handle(int signal_number, void (*handler)(int), bool unless_ignored) {
  struct sigaction action = {};
  action.sa_handler = handler;
  Install(signal_number, action, unless_ignored);
}

// The end signals' handler also learns who sent the signal.
void HandleEnd(int signal_number) {
  struct sigaction action = {};
  action.sa_sigaction = RecordEnd;
  action.sa_flags = SA_SIGINFO;
  Install(signal_number, action, true);
}

void SetDefault(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

void Unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  sigemptyset(&g_handled);
  for (int signal_number : kEndSignals) HandleEnd(signal_number);
  for (int signal_number : kSuspendSignals) {
    Handle(signal_number, RecordSuspend, true);
  }
  Handle(SIGCONT, RecordContinue, false);
  Handle(SIGWINCH, RecordResize, false);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

sigset_t HandledSignalSet() { return g_handled; }

int PendingEndSignal() { return g_stop_signal; }

int EndSignalCount() { return g_end_count; }

bool EndRequestedFromElsewhere() { return g_stop_from_elsewhere != 0; }

void ResetEndSignal() {
  g_stop_signal = 0;
  g_end_count = 0;
  g_stop_from_elsewhere = 0;
}

int TakeSuspendRequest() {
  const int signal_number = g_suspend_signal;
  g_suspend_signal = 0;
  return signal_number;
}

bool SuspendRequested() { return g_suspend_signal != 0; }

bool TakeContinued() {
  const bool continued = g_continued != 0;
  g_continued = 0;
  return continued;
}

bool TakeResized() {
  const bool resized = g_resized != 0;
  g_resized = 0;
  return resized;
}

bool TerminalEventPending() {
  return g_suspend_signal != 0 || g_continued != 0 || g_resized != 0;
}

void SuspendProcess(int signal_number) {
  SetDefault(signal_number);
  Unblock(signal_number);
  raise(signal_number);  // stops here until SIGCONT
  // In an orphaned process group (its leader's parent in another session:
  // a tmux pane's command, ssh -t, docker run -it) the kernel drops the
  // stop, since nothing could ever continue the process: it goes on, as
  // the kernel intends, and the caller takes the terminal again.
  Handle(signal_number, RecordSuspend, false);
}

void DieFromSignal(int signal_number) {
  SetDefault(signal_number);
  Unblock(signal_number);
  raise(signal_number);
  // Only a signal that does not end the process gets here.
  _exit(128 + signal_number);
}

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGALRM:
      return "SIGALRM";
    case SIGVTALRM:
      return "SIGVTALRM";
    case SIGPROF:
      return "SIGPROF";
    default:
      return "a signal";
  }
}

}  // namespace scoreconv
