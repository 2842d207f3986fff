#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/key_sequence.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/interruptions.h"
#include "platform/posix/signals.h"
#include "platform/posix/terminal_description.h"
#include "platform/signals.h"

namespace scoreconv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A failed call that gives the terminal back is tried this many times
// before it counts as failed: a moment's EIO or EAGAIN must not leave the
// shell without its modes.
constexpr int kGivebackAttempts = 4;
constexpr milliseconds kGivebackPause{10};
// A frame of the screen's window rows, which a run that stops lets the
// terminal show: at 9600 baud, two seconds.
constexpr size_t kKeptFrame = 2048;

// A device status report: a terminal answers it (ESC [ 0 n) once it has
// taken everything sent before it.
constexpr std::string_view kFence = "\x1B[5n";

bool IsTerminal(int fd) { return fd >= 0 && isatty(fd) == 1; }

// Whether the descriptors are the same terminal: the same device, or each
// the controlling terminal of one session (/dev/tty is a device of its own
// that stands for the controlling terminal, as in `scoreconv g </dev/tty`).
bool SameTerminal(int a, int b) {
  struct stat first;
  struct stat second;
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0 ||
      !S_ISCHR(first.st_mode) || !S_ISCHR(second.st_mode)) {
    return false;
  }
  if (first.st_rdev == second.st_rdev) return true;
  const pid_t session = tcgetsid(a);
  return session >= 0 && session == tcgetsid(b);
}

int OpenNonBlocking(const char* name) {
  return CallUninterrupted([name] {
    return open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  });
}

// The terminal of `fd` opened again for writing, non-blocking, as an open
// file of this process's own: O_NONBLOCK on the shared one would be seen by
// the shell and every other program on the terminal. Through its name, or,
// where that may not be opened (another user's terminal, after su) but it
// is the controlling terminal, through /dev/tty. -1 when it cannot be.
int OpenOwnWriter(int fd) {
  char name[256];
  const char* const named =
      ttyname_r(fd, name, sizeof name) == 0 ? name : nullptr;
  for (const char* candidate : {named, "/dev/tty"}) {
    if (candidate == nullptr) continue;
    const int own = OpenNonBlocking(candidate);
    if (own < 0) continue;
    if (SameTerminal(own, fd)) return own;
    close(own);
  }
  return -1;
}

// The pipe (or FIFO) of `fd` opened again for writing, non-blocking, as an
// open file of this process's own, as OpenOwnWriter does for a terminal:
// the reader (a pager) and any other writer share the pipe's open file.
// Linux opens a pipe anew through its name in /proc; -1 where it cannot be
// (no /proc, a pipe of another user's), or where the name gave back the
// shared open file itself (as /dev/fd does on some systems).
int OpenOwnPipeWriter(int fd) {
  struct stat shared;
  if (fstat(fd, &shared) != 0 || !S_ISFIFO(shared.st_mode)) return -1;
  // A pipe's end opened for reading only is no output; its writes fail.
  if (!OpenForWriting(fd)) return -1;
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  const int own = OpenNonBlocking(name.c_str());
  if (own < 0) return -1;
  struct stat opened;
  const int own_flags = fcntl(own, F_GETFL);
  const int shared_flags = fcntl(fd, F_GETFL);
  if (fstat(own, &opened) == 0 && opened.st_dev == shared.st_dev &&
      opened.st_ino == shared.st_ino && own_flags >= 0 &&
      (own_flags & O_NONBLOCK) != 0 && shared_flags >= 0 &&
      (shared_flags & O_NONBLOCK) == 0) {
    return own;
  }
  close(own);
  return -1;
}

// The milliseconds from now to `deadline`, at least 0.
milliseconds Left(Clock::time_point deadline) {
  return std::max(milliseconds(0),
                  std::chrono::ceil<milliseconds>(deadline - Clock::now()));
}

// Sleeps for `pause` with the signals as they were before the caller
// blocked the handled ones (`signals_before`), and blocks them again: a
// signal ends the sleep; one that was pending runs its handler first.
void PauseLettingSignalsIn(Clock::duration pause,
                           const sigset_t& signals_before) {
  sigset_t blocked;
  sigprocmask(SIG_SETMASK, &signals_before, &blocked);
  const struct timespec timeout = ToTimespec(pause);
  nanosleep(&timeout, nullptr);
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
}

int EnvironmentNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value > 0 && value < 10000
             ? static_cast<int>(value)
             : 0;
}

// The modes the program sets (KeyModes) and sets back.
constexpr tcflag_t kOwnLocalModes = ICANON | ECHO | NOFLSH;

bool SameOwnModes(const struct termios& a, const struct termios& b) {
  return (a.c_lflag & kOwnLocalModes) == (b.c_lflag & kOwnLocalModes) &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

}  // namespace

struct termios KeyModes(struct termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  // Without NOFLSH, Ctrl-C and Ctrl-Z flush the output queue, and Linux
  // does not always wake a writer waiting for room then.
  modes.c_lflag |= NOFLSH;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

std::optional<struct termios> ModesToRestore(const struct termios& saved,
                                             const struct termios& ours,
                                             const struct termios& now) {
  struct termios modes = now;
  bool changed = false;
  using Flags = tcflag_t termios::*;
  auto restore_flags = [&](Flags field) {
    // The bits the run changed, and of them those still as it set them.
    const tcflag_t ours_changed = saved.*field ^ ours.*field;
    const tcflag_t still_ours = ~(now.*field ^ ours.*field);
    const tcflag_t back = ours_changed & still_ours;
    if (back == 0) return;
    modes.*field = (modes.*field & ~back) | (saved.*field & back);
    changed = true;
  };
  restore_flags(&termios::c_iflag);
  restore_flags(&termios::c_oflag);
  restore_flags(&termios::c_cflag);
  restore_flags(&termios::c_lflag);
  for (const int character : {VMIN, VTIME}) {
    if (saved.c_cc[character] != ours.c_cc[character] &&
        now.c_cc[character] == ours.c_cc[character]) {
      modes.c_cc[character] = saved.c_cc[character];
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  return modes;
}

PosixTerminal::PosixTerminal(int input_fd, int output_fd, Size screen,
                             TerminalTiming timing)
    : input_fd_(input_fd),
      output_fd_(output_fd),
      timing_(timing),
      input_is_terminal_(IsTerminal(input_fd)),
      output_is_terminal_(IsTerminal(output_fd)),
      keyboard_is_output_(input_is_terminal_ && output_is_terminal_ &&
                          SameTerminal(input_fd, output_fd)),
      errors_follow_output_(output_is_terminal_ && IsTerminal(STDERR_FILENO) &&
                            SameTerminal(STDERR_FILENO, output_fd)),
      output_can_be_full_(CanBeFull(output_fd)),
      display_(this, screen.columns) {
  write_fd_ = output_is_terminal_ ? OpenOwnWriter(output_fd)
                                  : OpenOwnPipeWriter(output_fd);
}

PosixTerminal::~PosixTerminal() {
  RestoreModes();
  if (write_fd_ >= 0) close(write_fd_);
}

bool PosixTerminal::EventPending() {
  return suspension_ != 0 || TerminalEventPending();
}

Terminal::Events PosixTerminal::TakeEvents() {
  Events events;
  if (const int suspension = TakeSuspendRequest()) suspension_ = suspension;
  events.suspend = suspension_ != 0;
  events.continued = TakeContinued();
  events.resized = TakeResized();
  return events;
}

void PosixTerminal::Suspend() {
  const int suspension = suspension_ != 0 ? suspension_ : SIGTSTP;
  suspension_ = 0;
  SuspendProcess(suspension);
}

bool PosixTerminal::OutputCanBeDrawn() const {
  return output_is_terminal_ && DescribesScreenControls(std::getenv("TERM"));
}

Display* PosixTerminal::display() {
  return output_is_terminal_ ? &display_ : nullptr;
}

bool PosixTerminal::InForeground() const {
  const int fd = output_is_terminal_  ? output_fd_
                 : input_is_terminal_ ? input_fd_
                                      : -1;
  if (fd < 0) return true;
  // A terminal that is not the process's controlling terminal has no
  // foreground for it (tcgetpgrp fails), and stops no one.
  const pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

bool PosixTerminal::ReadsKeyboard() const {
  return keyboard_is_output_ && InForeground();
}

std::optional<Terminal::Size> PosixTerminal::OutputSize() const {
  if (!output_is_terminal_) return std::nullopt;
  struct winsize size;
  if (ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 &&
      size.ws_col > 0) {
    return Size{size.ws_row, size.ws_col};
  }
  // A terminal that does not know its size (a serial line, some
  // emulators) is as large as LINES and COLUMNS say, as curses takes it.
  const int rows = EnvironmentNumber("LINES");
  const int columns = EnvironmentNumber("COLUMNS");
  if (rows > 0 && columns > 0) return Size{rows, columns};
  return std::nullopt;
}

std::string PosixTerminal::SetModesChecked(const struct termios& modes) {
  int error = 0;
  for (int attempt = 0; attempt < kGivebackAttempts;) {
    // A signal that interrupts the call does not count as a failure.
    if (CallUninterrupted(
            [&] { return tcsetattr(output_fd_, TCSANOW, &modes); }) == 0) {
      // tcsetattr() succeeds when any of the changes could be made.
      struct termios now;
      if (tcgetattr(output_fd_, &now) == 0 && SameOwnModes(now, modes))
        return "";
      error = 0;
    } else {
      error = errno;
    }
    if (++attempt < kGivebackAttempts) {
      std::this_thread::sleep_for(kGivebackPause * attempt);
    }
  }
  return error != 0 ? std::strerror(error) : "the terminal kept other modes";
}

void PosixTerminal::SilenceInput() {
  if (saved_modes_ || !output_is_terminal_ || !InForeground()) return;
  struct termios modes;
  if (tcgetattr(output_fd_, &modes) != 0) return;
  saved_modes_ = modes;
  own_modes_ = KeyModes(modes);
  // Failing, keys only echo over the screen, and no fence is asked: its
  // answer would echo too, and wait in a line for the shell.
  input_silenced_ = SetModesChecked(own_modes_).empty();
}

void PosixTerminal::RestoreModes() {
  if (!saved_modes_) return;
  // Read while no answer can echo or wait in a line for the shell.
  AwaitAnswers();
  const struct termios saved = *saved_modes_;
  saved_modes_.reset();
  input_silenced_ = false;
  // From the background, tcsetattr() would stop the process with SIGTTOU;
  // a terminal whose foreground has moved on belongs to the shell anyway.
  if (!InForeground()) return;
  struct termios now;
  for (int attempts = 0;
       CallUninterrupted([&] { return tcgetattr(output_fd_, &now); }) != 0;) {
    if (++attempts == kGivebackAttempts) {
      failures_.modes = std::strerror(errno);
      return;
    }
    std::this_thread::sleep_for(kGivebackPause * attempts);
  }
  const std::optional<struct termios> modes =
      ModesToRestore(saved, own_modes_, now);
  if (!modes) return;
  const std::string problem = SetModesChecked(*modes);
  if (!problem.empty()) failures_.modes = problem;
}

bool PosixTerminal::OutputHasRoom() {
  if (fence_unsent_ != 0 || answers_awaited_ > 0) {
    if (ReadsKeyboard()) {
      ReadTypedInput();
      if (!begun_key_.empty() && Clock::now() >= BegunKeyQuietEnd()) {
        EndBegunKey();
      }
      SendFenceOnceDrained();
    }
    // The next frame waits until the terminal has shown the last.
    if (FenceOutstanding()) return false;
  }
  const int fd = write_fd_ >= 0 ? write_fd_ : output_fd_;
  struct pollfd ready = {fd, POLLOUT, 0};
  return poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0;
}

bool PosixTerminal::MustStopWaiting(bool ending) const {
  // On a terminal the console carries out a suspension between frames,
  // once the write is done; on a pipe the write does (see Write).
  return (!ending && PendingEndSignal() != 0) ||
         (!output_is_terminal_ && SuspendRequested());
}

bool PosixTerminal::WaitForRoom(std::optional<milliseconds> limit,
                                bool ending) const {
  return WaitToWrite(write_fd_ >= 0 ? write_fd_ : output_fd_, limit,
                     [this, ending] { return MustStopWaiting(ending); });
}

void PosixTerminal::PauseBeforeRetry(milliseconds pause, bool ending) const {
  PauseUnless(pause, [this, ending] { return MustStopWaiting(ending); });
}

void PosixTerminal::Write(std::string_view bytes) {
  const int fd = write_fd_ >= 0 ? write_fd_ : output_fd_;
  std::optional<Clock::time_point> give_up_at;
  // Failures in a row; a moment's EIO does not end the screen.
  int failed_attempts = 0;
  int interruptions = 0;
  bool room_said = false;  // the wait said there is room since the last write
  // Writes in a row that took nothing right after the wait said there was
  // room, and when the first of them was.
  int stalls = 0;
  Clock::time_point stalled_since;
  while (!bytes.empty() && !output_failed_) {
    if (!output_is_terminal_) {
      // Nothing of a terminal to give back: a suspension asked for while a
      // pipe is full (Ctrl-Z with the output in a pager), which ends the
      // wait for room, is carried out here, or the job would not stop
      // until the pipe had room.
      if (const int suspension = TakeSuspendRequest()) {
        SuspendProcess(suspension);
      }
    }
    if (PendingEndSignal() != 0 && !give_up_at) {
      // A run that is ending gives the output a moment to take what it
      // still can; a reader that never reads must not keep it alive, and
      // from the background the terminal is the shell's.
      if (!InForeground()) {
        output_failed_ = true;
        break;
      }
      give_up_at = Clock::now() + timing_.stopping_patience;
    }
    const bool ending = give_up_at.has_value();
    const milliseconds patience =
        ending ? std::min(timing_.recheck, Left(*give_up_at)) : timing_.recheck;
    if (ending && patience.count() == 0) {
      output_failed_ = true;
      break;
    }
    // A pipe wakes its writer once it has room, and a signal ends the wait
    // at once: until the run is ending, it is waited on without a limit. A
    // terminal is looked at again after each recheck.
    const std::optional<milliseconds> wait_limit =
        ending || output_is_terminal_ ? std::optional(patience) : std::nullopt;
    size_t piece = bytes.size();
    if (write_fd_ < 0 && (output_is_terminal_ || output_can_be_full_)) {
      // A descriptor that blocks is written only once it has room, and
      // with no more than it then takes at once: a write that slept in
      // the kernel would not see a signal that came just before it.
      if (!WaitForRoom(wait_limit, ending)) continue;
      room_said = true;
      piece =
          std::min(piece, output_is_terminal_ ? kTerminalPiece : kPipePiece);
    }
    const ssize_t wrote = write(fd, bytes.data(), piece);
    const int error = wrote < 0 ? errno : 0;
    if (wrote > 0) {
      if (errors_follow_output_) {
        failures_.inside_a_line = bytes[static_cast<size_t>(wrote) - 1] != '\n';
      }
      bytes.remove_prefix(static_cast<size_t>(wrote));
      failed_attempts = 0;
      stalls = 0;
      room_said = false;
      continue;
    }
    if (error == EINTR && ++interruptions < kMaxInterruptions) {
      // An end signal wins: the output is dropped, and the run stops
      // (kill %1 on a job that tostop had stopped).
      if (PendingEndSignal() != 0) continue;
      // A background process writing to a terminal set to tostop is asked
      // to stop (SIGTTOU) and the write fails until it is in the
      // foreground: stop as the signal's default action would, and go on
      // when continued.
      if (!InForeground()) {
        if (const int suspension = TakeSuspendRequest()) {
          SuspendProcess(suspension);
        }
      }
      continue;
    }
    if (error == EAGAIN && !room_said) {
      // Looked at again after a short pause, even if the kernel says
      // nothing: a writer it should wake when the queue is flushed
      // (Ctrl-C typed with SIGINT ignored) is not always woken.
      room_said = WaitForRoom(wait_limit, ending);
      continue;
    }
    room_said = false;
    if (error == EAGAIN || error == 0) {
      // No room, or nothing taken, where the wait said there was room: the
      // wait would say so again at once, so the write is tried again after
      // a pause. A pipe may have had another writer, who took the room,
      // and gets a while; a terminal a few tries. A run that is ending
      // gives up at once: the output takes nothing more.
      if (stalls++ == 0) stalled_since = Clock::now();
      if (ending || (stalls >= kGivebackAttempts &&
                     (output_is_terminal_ || Clock::now() - stalled_since >=
                                                 timing_.stall_patience))) {
        output_failed_ = true;
        if (!ending) failures_.output = std::strerror(error != 0 ? error : EIO);
        break;
      }
      PauseBeforeRetry(std::min(kGivebackPause * stalls, timing_.recheck),
                       ending);
      continue;
    }
    // A failure: tried again a few times, then the screen is given up; a
    // pipe whose reader is gone (EPIPE) at once, as it never reads again.
    if (error == EPIPE || ++failed_attempts == kGivebackAttempts) {
      output_failed_ = true;
      failures_.output = std::strerror(error);
      break;
    }
    PauseBeforeRetry(kGivebackPause * failed_attempts, ending);
  }
}

void PosixTerminal::WriteFinal(std::string_view bytes) {
  // From the background the terminal is the shell's, and writing could
  // stop the process (tostop).
  if (output_is_terminal_ && !InForeground()) return;
  std::string flushed;
  // What the screen still had queued beyond its last frame is of no use to
  // a run that stops, and on a terminal that drains slowly it would keep
  // these bytes out. The last frame itself, the screen's final state, is
  // kept (and a pseudo-terminal, which says nothing is queued, would drop
  // the bytes it was just given).
  int queued = 0;
  if (output_failed_ ||
      (PendingEndSignal() != 0 && (ioctl(output_fd_, TIOCOUTQ, &queued) != 0 ||
                                   static_cast<size_t>(queued) > kKeptFrame))) {
    tcflush(output_fd_, TCOFLUSH);
    // The flush may cut a control sequence in two, and some terminals
    // would read these bytes as its end: CAN ends a sequence in progress
    // on every one.
    flushed = "\x18";
    flushed += bytes;
    bytes = flushed;
  }
  const int fd = write_fd_ >= 0 ? write_fd_ : output_fd_;
  std::optional<Clock::time_point> give_up_at;
  int failed_attempts = 0;
  int interruptions = 0;
  while (!bytes.empty()) {
    // A paused terminal (Ctrl-S) is waited for while its user is there;
    // once the run is ended from elsewhere, only for a while.
    if (!give_up_at && EndRequestedFromElsewhere()) {
      give_up_at = Clock::now() + timing_.final_patience;
    }
    const milliseconds patience =
        give_up_at ? std::min(timing_.recheck, Left(*give_up_at))
                   : timing_.recheck;
    if (give_up_at && patience.count() == 0) {
      failures_.screen = "the terminal did not take them";
      return;
    }
    struct pollfd ready = {fd, POLLOUT, 0};
    const int polled = poll(&ready, 1, static_cast<int>(patience.count()));
    int error = 0;
    if (polled == 1 && (ready.revents & POLLOUT) != 0) {
      // These few bytes go in whole once there is room, even on a
      // descriptor that blocks.
      const ssize_t wrote = write(fd, bytes.data(), bytes.size());
      if (wrote > 0) {
        bytes.remove_prefix(static_cast<size_t>(wrote));
        failed_attempts = 0;
        continue;
      }
      // No room where poll() said there was counts as a failure too, and
      // so does a write that took nothing: tried again, it would loop.
      error = wrote < 0 ? errno : EIO;
    } else if (polled == 1) {
      error = EIO;  // POLLERR, POLLHUP: the terminal is gone
    } else if (polled < 0) {
      error = errno;
    }
    if (error == EINTR && ++interruptions < kMaxInterruptions) continue;
    if (error == 0) continue;
    if (++failed_attempts == kGivebackAttempts) {
      failures_.screen = std::strerror(error);
      return;
    }
    std::this_thread::sleep_for(kGivebackPause * failed_attempts);
  }
  // Given back, the cursor is at the start of a line below the screen.
  failures_.inside_a_line = false;
}

bool PosixTerminal::CanAskWhenShown() const {
  return write_fd_ >= 0 && input_silenced_ && !output_failed_ &&
         !keyboard_failed_ && !fences_given_up_ && ReadsKeyboard();
}

void PosixTerminal::AskWhenShown() {
  if (!CanAskWhenShown()) return;
  const Clock::time_point now = Clock::now();
  if ((fence_unsent_ != 0 || answers_awaited_ > 0) &&
      now >= fence_given_up_at_) {
    // A terminal that let the last fence go unanswered does not answer
    // (or not in time): the run goes on as it would without them, rather
    // than hold each frame, and each giveback, for the patience again.
    fences_given_up_ = true;
    if (fence_unsent_ == kFence.size()) fence_unsent_ = 0;
    return;
  }
  fence_given_up_at_ = now + timing_.fence_patience;
  // A fence still to be sent goes after everything written so far, and
  // answers for this question too.
  if (fence_unsent_ == 0) fence_unsent_ = kFence.size();
  SendFenceOnceDrained();
}

void PosixTerminal::SendFenceOnceDrained() {
  if (fence_unsent_ == 0) return;
  // Given up on (a terminal paused all the while), it is not sent late:
  // its answer would come when nothing waits for it any more. (One begun
  // is finished: the terminal would take what follows for its end.)
  if (fence_unsent_ == kFence.size() && Clock::now() >= fence_given_up_at_) {
    fence_unsent_ = 0;
    return;
  }
  // On a serial line the kernel still holds what the terminal has not
  // taken; the fence goes once that has gone out, behind nothing.
  int queued = 0;
  if (ioctl(write_fd_, TIOCOUTQ, &queued) == 0 && queued > 0) return;
  const std::string_view rest = kFence.substr(kFence.size() - fence_unsent_);
  const ssize_t wrote = write(write_fd_, rest.data(), rest.size());
  if (wrote > 0) {
    fence_unsent_ -= static_cast<size_t>(wrote);
    if (fence_unsent_ == 0) ++answers_awaited_;
    return;
  }
  // No room (a paused terminal): tried again later.
  if (wrote < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // A terminal that takes no fence is shown as far as anyone can tell.
  fence_unsent_ = 0;
}

bool PosixTerminal::FenceOutstanding() const {
  return (fence_unsent_ != 0 || answers_awaited_ > 0) && !keyboard_failed_ &&
         !output_failed_ && Clock::now() < fence_given_up_at_;
}

void PosixTerminal::TakeAnswers(int answers) {
  answers_awaited_ = std::max(0, answers_awaited_ - answers);
}

void PosixTerminal::TakeInput(std::string_view bytes) {
  const Clock::time_point now = Clock::now();
  if (begun_key_.empty()) begun_key_at_ = now;
  begun_key_last_byte_at_ = now;
  begun_key_ += bytes;
  if (begun_key_discarded_) {
    const KeyScan first = ScanKey(begun_key_);
    if (!first.whole) return;
    // Begun before the keys were discarded, it is dropped with them; an
    // answer counts all the same.
    if (IsStatusReport(std::string_view(begun_key_).substr(0, first.length))) {
      TakeAnswers(1);
    }
    begun_key_.erase(0, first.length);
    begun_key_discarded_ = false;
    begun_key_at_ = now;
  }
  const size_t before = begun_key_.size();
  const KeysTaken taken = TakeWholeKeys(&begun_key_);
  keys_typed_ += taken.keys;
  TakeAnswers(taken.status_reports);
  // A key that may go on and began in these bytes began now.
  if (begun_key_.size() != before) begun_key_at_ = now;
}

bool PosixTerminal::ReadTypedInput(bool said_readable) {
  if (keyboard_failed_) return false;
  // Only what has come is read: a read that waited would not see a
  // signal, and the next key is left where it is. Where the input said it
  // could be read and holds no byte, a read returns at once: the end of a
  // hung-up terminal, or its failure.
  bool readable = said_readable;
  int failures = 0;
  int interruptions = 0;
  for (;;) {
    int available = 0;
    if (ioctl(input_fd_, FIONREAD, &available) != 0) available = 0;
    if (available <= 0 && !readable) return true;
    char bytes[256];
    const size_t size =
        available > 0 ? std::min(sizeof bytes, static_cast<size_t>(available))
                      : 1;
    const ssize_t got = read(input_fd_, bytes, size);
    if (got > 0) {
      TakeInput(std::string_view(bytes, static_cast<size_t>(got)));
      readable = false;
      failures = 0;
      continue;
    }
    if (got < 0 && errno == EINTR && ++interruptions < kMaxInterruptions) {
      continue;
    }
    // Nothing read where the terminal says something waits, time and
    // again (it would say so again at once), or a terminal at its end.
    if (got == 0 || ++failures == kGivebackAttempts) {
      keyboard_failed_ = true;
      return false;
    }
  }
}

PosixTerminal::Clock::time_point PosixTerminal::BegunKeyQuietEnd() const {
  return std::min(begun_key_last_byte_at_ + timing_.key_quiet,
                  begun_key_at_ + timing_.key_rest_limit);
}

void PosixTerminal::EndBegunKey() {
  if (!begun_key_discarded_) ++keys_typed_;
  begun_key_.clear();
  begun_key_discarded_ = false;
}

int PosixTerminal::WaitForInput(Clock::time_point until) const {
  struct pollfd ready = {input_fd_, POLLIN, 0};
  return poll(&ready, 1, static_cast<int>(Left(until).count()));
}

void PosixTerminal::FinishBegunKey() {
  while (!begun_key_.empty()) {
    const int ready =
        PendingEndSignal() != 0 ? 0 : WaitForInput(BegunKeyQuietEnd());
    if (ready > 0) {
      if (!ReadTypedInput(true)) EndBegunKey();
    } else if (ready == 0 || errno != EINTR || PendingEndSignal() != 0) {
      // Quiet, or the run is ending: the key is taken as it stands.
      EndBegunKey();
    }
  }
}

void PosixTerminal::DropWhatCameWithTheKey() {
  ReadTypedInput();
  FinishBegunKey();
  keys_typed_ = 0;
}

void PosixTerminal::AwaitAnswers() {
  fence_unsent_ = 0;  // nothing waits for it now
  if (!ReadsKeyboard() || keyboard_failed_) {
    answers_awaited_ = 0;
    return;
  }
  if (answers_awaited_ > 0) {
    Clock::time_point until = fence_given_up_at_;
    if (PendingEndSignal() != 0 || output_failed_) {
      until = std::min(until, Clock::now() + timing_.final_patience);
    }
    ReadTypedInput();
    while (answers_awaited_ > 0 && !keyboard_failed_ && Clock::now() < until) {
      if (PendingEndSignal() != 0) {
        until = std::min(until, Clock::now() + timing_.final_patience);
      }
      struct pollfd ready = {input_fd_, POLLIN, 0};
      const int polled = poll(
          &ready, 1, static_cast<int>(std::min(Left(until), kRecheck).count()));
      if (polled < 0 && errno != EINTR) break;
      if (polled == 1 && !ReadTypedInput(true)) break;
    }
  }
  // Nor is a piece of a key left for the shell.
  FinishBegunKey();
  answers_awaited_ = 0;
}

void PosixTerminal::DiscardTypedKeys() {
  if (!ReadsKeyboard()) return;
  if (input_silenced_ && !keyboard_failed_) {
    ReadTypedInput();
    if (!begun_key_.empty()) begun_key_discarded_ = true;
  } else {
    // No fence is asked here: there is no answer to keep.
    tcflush(input_fd_, TCIFLUSH);
    begun_key_.clear();
  }
  keys_typed_ = 0;
}

Terminal::WaitResult PosixTerminal::WaitForKey(milliseconds limit) {
  // The keyboard of the terminal the output shows on, or input that is no
  // terminal at all; another terminal's keys are not this program's.
  const bool reads = input_is_terminal_ ? ReadsKeyboard() : input_fd_ >= 0;
  const bool keyboard = reads && input_is_terminal_;
  const bool silenced_here = keyboard && !saved_modes_;
  if (silenced_here) SilenceInput();

  // The handled signals are blocked except inside pselect(), so one that
  // arrives between the check and the wait still ends the wait at once.
  const sigset_t handled = HandledSignalSet();
  sigset_t signals_before;
  sigprocmask(SIG_BLOCK, &handled, &signals_before);

  WaitResult result = WaitResult::kTimeout;
  bool input_open = reads && !(keyboard && keyboard_failed_);
  // Reads in a row that found nothing where pselect() said there was input.
  int empty_reads = 0;
  // The time of the wait counts from when the terminal has shown what it
  // was sent (its answer to the last fence), or was given up on.
  std::optional<Clock::time_point> deadline;
  for (;;) {
    if (PendingEndSignal() != 0) {
      result = WaitResult::kEndSignal;
      break;
    }
    if (TerminalEventPending()) {
      result = WaitResult::kTerminalEvent;
      break;
    }
    if (keyboard) {
      SendFenceOnceDrained();
      if (!begun_key_.empty() && Clock::now() >= BegunKeyQuietEnd()) {
        EndBegunKey();
      }
      if (keys_typed_ > 0) {
        result = WaitResult::kKey;
        break;
      }
    }
    const Clock::time_point now = Clock::now();
    if (!deadline && !(keyboard && FenceOutstanding())) deadline = now + limit;
    if (deadline && now >= *deadline) break;
    Clock::time_point wake = deadline ? *deadline : fence_given_up_at_;
    // A fence that waits for the queue to drain is looked at again soon.
    if (keyboard && fence_unsent_ != 0) {
      wake = std::min(wake, now + timing_.recheck);
    }
    if (keyboard && !begun_key_.empty()) {
      wake = std::min(wake, BegunKeyQuietEnd());
    }
    const bool watch = input_open && input_fd_ >= 0 && input_fd_ < FD_SETSIZE;
    if (watch && keyboard && !begun_key_.empty()) {
      // The rest of a key that may go on: a short wait in poll(), with the
      // signals let in; one that comes just before it is seen when the
      // quiet is over.
      sigprocmask(SIG_SETMASK, &signals_before, nullptr);
      const int more = WaitForInput(wake);
      const int error = errno;
      sigprocmask(SIG_BLOCK, &handled, nullptr);
      if (more > 0 && !ReadTypedInput(true)) input_open = false;
      // A keyboard that cannot be watched does not finish the key.
      if (more < 0 && error != EINTR) EndBegunKey();
      continue;
    }
    const struct timespec timeout = ToTimespec(wake - now);
    // pselect() rather than ppoll(): POSIX has it, macOS among them.
    fd_set readable_set;
    FD_ZERO(&readable_set);
    if (watch) FD_SET(input_fd_, &readable_set);
    const int ready = pselect(watch ? input_fd_ + 1 : 0, &readable_set, nullptr,
                              nullptr, &timeout, &signals_before);
    if (ready < 0 && errno != EINTR) {
      if (watch) {
        input_open = false;  // EBADF: a closed input
        continue;
      }
      // With nothing to watch, pselect() could not even pause (a broken
      // library in front of it): the rest of the wait is slept away in
      // rechecks, with the signals let in, rather than spun through.
      PauseLettingSignalsIn(std::min<Clock::duration>(wake - now, kRecheck),
                            signals_before);
      continue;
    }
    if (ready <= 0) continue;
    if (keyboard) {
      // The keys and answers that have come; the loop then looks at them.
      if (!ReadTypedInput(true)) input_open = false;
      continue;
    }
    // Other input gives up one byte per key: what follows is another
    // program's (a script's next lines, a file read on by cat).
    char key;
    const ssize_t got = read(input_fd_, &key, 1);
    if (got > 0) {
      result = WaitResult::kKey;
      break;
    }
    // End of input, a failure, or nothing to read time and again where
    // pselect() says there is (it would say so again at once): the input
    // is left alone, and the wait lasts its full time.
    if (got == 0 || (errno != EINTR && errno != EAGAIN) ||
        ++empty_reads == kGivebackAttempts) {
      input_open = false;
    }
  }

  sigprocmask(SIG_SETMASK, &signals_before, nullptr);
  // No piece of the key is left for the shell. After a time-out nothing is
  // dropped: the console waits in slices, and a key typed between two of
  // them is the next slice's.
  if (result == WaitResult::kKey && keyboard) DropWhatCameWithTheKey();
  if (silenced_here) RestoreModes();
  return result;
}

std::unique_ptr<Terminal> ProcessTerminal(Terminal::Size screen) {
  return std::make_unique<PosixTerminal>(STDIN_FILENO, STDOUT_FILENO, screen);
}

}  // namespace scoreconv
