#include "console/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace scoreconv {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void RecordStopSignal(int signal_number) {
  if (g_stop_signal == 0) g_stop_signal = signal_number;
}

sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : kStopSignals) sigaddset(&set, signal_number);
  return set;
}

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

void InstallStopSignalHandlers() {
  struct sigaction action = {};
  action.sa_handler = RecordStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signal_number : kStopSignals) {
    sigaction(signal_number, &action, nullptr);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // A file-size limit is then a write error, reported and cleaned up after,
  // rather than a sudden end with the terminal in its run modes.
  sigaction(SIGXFSZ, &ignore, nullptr);
}

int PendingStopSignal() { return g_stop_signal; }

void ResetStopSignal() { g_stop_signal = 0; }

Terminal::Terminal(int input_fd, int output_fd)
    : input_fd_(input_fd), output_fd_(output_fd) {}

Terminal::~Terminal() { RestoreModes(); }

bool Terminal::OutputIsTerminal() const { return isatty(output_fd_) == 1; }

std::optional<Terminal::Size> Terminal::OutputSize() const {
  struct winsize size;
  if (ioctl(output_fd_, TIOCGWINSZ, &size) != 0) return std::nullopt;
  return Size{size.ws_row, size.ws_col};
}

void Terminal::SilenceInput() {
  if (saved_modes_) return;
  struct termios modes;
  if (tcgetattr(input_fd_, &modes) != 0) return;  // not a terminal
  saved_modes_ = modes;
  SetModes(input_fd_, KeyModes(modes));
}

void Terminal::RestoreModes() {
  if (!saved_modes_) return;
  SetModes(input_fd_, *saved_modes_);
  saved_modes_.reset();
}

void Terminal::Write(std::string_view bytes) {
  while (!bytes.empty() && !output_failed_) {
    const ssize_t wrote = write(output_fd_, bytes.data(), bytes.size());
    if (wrote > 0) {
      bytes.remove_prefix(static_cast<size_t>(wrote));
    } else if (wrote < 0 && errno == EINTR) {
      continue;
    } else if (wrote < 0 && errno == EAGAIN) {
      struct pollfd ready = {output_fd_, POLLOUT, 0};
      poll(&ready, 1, -1);
    } else {
      output_failed_ = true;
    }
  }
}

void Terminal::DiscardTypedKeys() {
  if (isatty(input_fd_) == 1) tcflush(input_fd_, TCIFLUSH);
}

Terminal::WaitResult Terminal::WaitForKey(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;

  struct termios modes_before;
  const bool on_terminal = tcgetattr(input_fd_, &modes_before) == 0;
  if (on_terminal) SetModes(input_fd_, KeyModes(modes_before));

  // Stop signals are blocked except inside ppoll(), so one that arrives
  // between the check and the wait still ends the wait at once.
  const sigset_t stop_signals = StopSignalSet();
  sigset_t signals_before;
  sigprocmask(SIG_BLOCK, &stop_signals, &signals_before);

  WaitResult result = WaitResult::kTimeout;
  bool input_open = true;
  for (;;) {
    if (PendingStopSignal() != 0) {
      result = WaitResult::kStopSignal;
      break;
    }
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    const struct timespec timeout = ToTimespec(left);
    struct pollfd input = {input_fd_, POLLIN, 0};
    const int ready =
        ppoll(&input, input_open ? 1 : 0, &timeout, &signals_before);
    if (ready < 0) {
      if (errno != EINTR) input_open = false;
      continue;
    }
    if (ready == 0) continue;
    if (input.revents & POLLNVAL) {
      input_open = false;
      continue;
    }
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
  if (on_terminal) {
    tcflush(input_fd_, TCIFLUSH);  // the rest of a key still arriving
    SetModes(input_fd_, modes_before);
  }
  return result;
}

}  // namespace scoreconv
