#include "platform/posix/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/posix/signals.h"
#include "platform/signals.h"

namespace scoreconv {
namespace {

void SetModes(int fd, const struct termios& modes) {
  // A stop signal may interrupt the call; the modes must still be set.
  while (tcsetattr(fd, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

// The terminal modes of a wait for one key: no line collecting, no echo.
struct termios KeyModes(struct termios modes) {
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

struct timespec ToTimespec(std::chrono::steady_clock::duration duration) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(duration);
  struct timespec result;
  result.tv_sec = static_cast<time_t>(seconds.count());
  result.tv_nsec =
      static_cast<long>(std::chrono::nanoseconds(duration - seconds).count());
  return result;
}

}  // namespace

PosixTerminal::PosixTerminal(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {}

PosixTerminal::~PosixTerminal() { RestoreModes(); }

bool PosixTerminal::EventPending() const {
  return suspension_ != 0 || ConsoleEventPending();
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

bool PosixTerminal::OutputIsTerminal() const { return isatty(output_fd_) == 1; }

Display* PosixTerminal::display() {
  return OutputIsTerminal() ? &display_ : nullptr;
}

bool PosixTerminal::InForeground() const {
  const int fd = isatty(input_fd_) == 1 ? input_fd_ : output_fd_;
  if (isatty(fd) != 1) return true;
  // A terminal that is not the process's controlling terminal has no
  // foreground for it (tcgetpgrp fails), and stops no one.
  const pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

std::optional<Terminal::Size> PosixTerminal::OutputSize() const {
  struct winsize size;
  if (ioctl(output_fd_, TIOCGWINSZ, &size) != 0) return std::nullopt;
  return Size{size.ws_row, size.ws_col};
}

int PosixTerminal::ModesFd() const {
  if (isatty(input_fd_) == 1) return input_fd_;
  if (isatty(output_fd_) == 1) return output_fd_;
  return -1;
}

void PosixTerminal::SilenceInput() {
  if (saved_modes_ || !InForeground()) return;
  const int fd = ModesFd();
  struct termios modes;
  if (fd < 0 || tcgetattr(fd, &modes) != 0) return;
  saved_modes_ = modes;
  saved_modes_fd_ = fd;
  SetModes(fd, KeyModes(modes));
}

void PosixTerminal::RestoreModes() {
  if (!saved_modes_) return;
  // From the background, tcsetattr() would stop the process with SIGTTOU;
  // a terminal whose foreground has moved on belongs to the shell anyway.
  if (InForeground()) SetModes(saved_modes_fd_, *saved_modes_);
  saved_modes_.reset();
}

// Once a stop signal is pending, the output gets a moment to take what it
// still can, in pieces it can take without blocking; a reader that never
// reads must not keep a stopped run alive.
constexpr int kStoppedOutputPatienceMs = 100;
constexpr size_t kUnblockedPiece = 4096;  // what a writable pipe takes
// The bytes that give the terminal back get this long of their own.
constexpr int kFinalOutputPatienceMs = 2000;

void PosixTerminal::Write(std::string_view bytes) {
  while (!bytes.empty() && !output_failed_) {
    size_t piece = bytes.size();
    if (PendingStopSignal() != 0) {
      struct pollfd ready = {output_fd_, POLLOUT, 0};
      if (!InForeground() || poll(&ready, 1, kStoppedOutputPatienceMs) != 1 ||
          (ready.revents & POLLOUT) == 0) {
        output_failed_ = true;
        break;
      }
      piece = std::min(piece, kUnblockedPiece);
    }
    const ssize_t wrote = write(output_fd_, bytes.data(), piece);
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<size_t>(wrote));
    } else if (wrote < 0 && errno == EAGAIN) {
      struct pollfd ready = {output_fd_, POLLOUT, 0};
      poll(&ready, 1, -1);  // a signal ends it, and the loop looks
    } else if (wrote < 0 && errno == EINTR) {
      // A stop signal wins: the output is dropped, and the run stops
      // (kill %1 on a job that tostop had stopped).
      if (PendingStopSignal() != 0) continue;
      // A background process writing to a terminal set to tostop is asked
      // to stop (SIGTTOU) and the write fails until it is in the
      // foreground: stop as the signal's default action would, and go on
      // when continued.
      if (!InForeground()) {
        if (const int suspension = TakeSuspendRequest()) {
          SuspendProcess(suspension);
        }
      }
    } else {
      output_failed_ = true;
    }
  }
}

void PosixTerminal::WriteFinal(std::string_view bytes) {
  // From the background the terminal is the shell's, and writing could
  // stop the process (tostop).
  if (isatty(output_fd_) == 1 && !InForeground()) return;
  // What the screen still had queued is of no use to a run that stops,
  // and on a terminal that drains slowly it would keep these bytes out.
  if (PendingStopSignal() != 0 || output_failed_) {
    tcflush(output_fd_, TCOFLUSH);
  }
  // Written only once the output says it has room: these few bytes then
  // go in whole, without turning the terminal, which the shell shares,
  // non-blocking.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kFinalOutputPatienceMs);
  while (!bytes.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd ready = {output_fd_, POLLOUT, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled != 1 || (ready.revents & POLLOUT) == 0) break;
    const ssize_t wrote = write(output_fd_, bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<size_t>(wrote));
    } else if (wrote < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
}

void PosixTerminal::DiscardTypedKeys() {
  if (isatty(input_fd_) == 1 && InForeground()) tcflush(input_fd_, TCIFLUSH);
}

Terminal::WaitResult PosixTerminal::WaitForKey(
    std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;

  struct termios modes_before;
  const bool on_terminal = tcgetattr(input_fd_, &modes_before) == 0;
  // A background process that read its terminal would be stopped.
  const bool readable = !on_terminal || InForeground();
  if (on_terminal && readable) SetModes(input_fd_, KeyModes(modes_before));

  // The handled signals are blocked except inside pselect(), so one that
  // arrives between the check and the wait still ends the wait at once.
  const sigset_t handled = HandledSignalSet();
  sigset_t signals_before;
  sigprocmask(SIG_BLOCK, &handled, &signals_before);

  WaitResult result = WaitResult::kTimeout;
  bool input_open = readable;
  for (;;) {
    if (PendingStopSignal() != 0) {
      result = WaitResult::kStopSignal;
      break;
    }
    if (ConsoleEventPending()) {
      result = WaitResult::kConsoleEvent;
      break;
    }
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    const struct timespec timeout = ToTimespec(left);
    // pselect() rather than ppoll(): POSIX has it, macOS among them.
    fd_set readable_set;
    FD_ZERO(&readable_set);
    const bool watch = input_open && input_fd_ >= 0 && input_fd_ < FD_SETSIZE;
    if (watch) FD_SET(input_fd_, &readable_set);
    const int ready = pselect(watch ? input_fd_ + 1 : 0, &readable_set, nullptr,
                              nullptr, &timeout, &signals_before);
    if (ready < 0) {
      if (errno != EINTR) input_open = false;  // EBADF: a closed input
      continue;
    }
    if (ready == 0) continue;
    // A terminal hands over a whole key (an arrow key is several bytes);
    // other input gives up one byte per key.
    char keys[64];
    const ssize_t got = read(input_fd_, keys, on_terminal ? sizeof keys : 1);
    if (got > 0) {
      result = WaitResult::kKey;
      break;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      input_open = false;  // end of input: the wait lasts its full time
    }
  }

  sigprocmask(SIG_SETMASK, &signals_before, nullptr);
  if (on_terminal && readable) {
    // The rest of the key that ended the wait, still arriving. After a
    // time-out nothing is dropped: the console waits in slices, and a key
    // typed between two of them is the next slice's.
    if (result == WaitResult::kKey) tcflush(input_fd_, TCIFLUSH);
    SetModes(input_fd_, modes_before);
  }
  return result;
}

std::unique_ptr<Terminal> ProcessTerminal() {
  return std::make_unique<PosixTerminal>(STDIN_FILENO, STDOUT_FILENO);
}

}  // namespace scoreconv
