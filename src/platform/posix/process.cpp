#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/utf8.h"
#include "platform/posix/descriptors.h"
#include "platform/posix/interruptions.h"
#include "platform/posix/signals.h"
#include "platform/signals.h"

namespace scoreconv {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

System ThisSystem() { return System::kPosix; }

NameEncoding FileNameEncoding() {
  // The locale's character set is what the names typed and listed are in.
  return LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                      std::getenv("LANG"))
             ? NameEncoding::kUtf8
             : NameEncoding::kBytes;
}

CalendarDate LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::chrono::steady_clock::time_point CoarseClockNow() {
#if defined(CLOCK_MONOTONIC_COARSE)
  // The tick the kernel last counted, without reading the hardware clock:
  // a few nanoseconds rather than a few tens.
  constexpr clockid_t kClock = CLOCK_MONOTONIC_COARSE;
#else
  constexpr clockid_t kClock = CLOCK_MONOTONIC;
#endif
  struct timespec now = {};
  clock_gettime(kClock, &now);
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::seconds(now.tv_sec) +
          std::chrono::nanoseconds(now.tv_nsec)));
}

namespace {
bool g_output_was_closed = false;
}  // namespace

void PrepareStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) g_output_was_closed = true;
    // The lowest free number is taken, and the ones below are open by now.
    const int null = open("/dev/null", O_RDWR | O_NOCTTY);
    if (null >= 0 && null != fd) close(null);
  }
}

std::string WriteToStandardOutput(std::string_view text) {
  if (g_output_was_closed) return std::strerror(EBADF);
  for (int interruptions = 0; !text.empty();) {
    const ssize_t wrote = write(STDOUT_FILENO, text.data(), text.size());
    if (wrote > 0) {
      text.remove_prefix(static_cast<size_t>(wrote));
    } else if (wrote < 0 && errno == EINTR && PendingEndSignal() == 0 &&
               ++interruptions < kMaxInterruptions) {
      // Ctrl-Z while the write waits for room (a pager that stopped
      // reading): stopped as the signal's default action would, and
      // written once continued.
      if (const int suspension = TakeSuspendRequest()) {
        SuspendProcess(suspension);
      }
      continue;
    } else if (wrote < 0 && errno == EINTR && PendingEndSignal() != 0) {
      return "";  // the caller acts on the signal
    } else if (wrote < 0 && errno == EPIPE) {
      // The help or version that nobody reads to its end: as the shell
      // expects of `cmd | head`, the process dies from the signal its
      // handler let pass.
      DieFromSignal(SIGPIPE);
    } else {
      return wrote < 0 ? std::strerror(errno) : "nothing was written";
    }
  }
  return "";
}

std::string CloseStandardOutput() {
  if (g_output_was_closed) return "";
  if (close(STDOUT_FILENO) != 0 && errno != EINTR) return std::strerror(errno);
  return "";
}

namespace {

// Writes that may take nothing, right after poll() said there was room,
// before the text is given up: poll() would say so again at once.
constexpr int kStallsAllowed = 4;

// Writes `text` to `fd` only once poll() says it has room, and in pieces
// small enough to go in at once then, for at most `patience`.
void WriteWithPatience(int fd, std::string_view text,
                       std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (int stalls = 0; !text.empty();) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    struct pollfd ready = {fd, POLLOUT, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;  // bound by the deadline
    if (polled != 1 || (ready.revents & POLLOUT) == 0) return;
    const ssize_t wrote =
        write(fd, text.data(), std::min(text.size(), kTerminalPiece));
    if (wrote > 0) {
      text.remove_prefix(static_cast<size_t>(wrote));
      stalls = 0;
    } else if (wrote < 0 && errno == EINTR) {
      // From the background onto a tostop terminal (SIGTTOU) the line
      // would never go: a run that is ending does not wait for that.
      if (TakeSuspendRequest() != 0) return;
    } else if ((wrote < 0 && errno != EAGAIN) || ++stalls == kStallsAllowed) {
      return;
    } else {
      // Another writer may have taken the room: a moment for it, with the
      // signals let in, rather than a spin.
      poll(nullptr, 0, 10 * stalls);
    }
  }
}

}  // namespace

void WriteToStandardError(std::string_view text,
                          std::optional<std::chrono::milliseconds> patience) {
  if (patience) {
    WriteWithPatience(STDERR_FILENO, text, *patience);
    return;
  }
  // An end signal that arrives while the write waits (a full pipe nobody
  // reads) ends it: the user wants out.
  const int ends_before = EndSignalCount();
  const auto ended = [ends_before] { return EndSignalCount() != ends_before; };
  // A pipe, a socket or a terminal is written only once it has room, and
  // with no more than it then takes at once: a write that slept in the
  // kernel would not see a signal that came just before it. A terminal is
  // looked at again now and then, as Linux does not always wake a writer
  // when its output queue is flushed.
  const bool terminal = isatty(STDERR_FILENO) == 1;
  const bool waits = terminal || CanBeFull(STDERR_FILENO);
  for (int interruptions = 0; !text.empty();) {
    size_t piece = text.size();
    if (waits) {
      // A suspension asked for meanwhile (Ctrl-Z with the message in a
      // pager) is carried out, unless the run is ending by a signal: that
      // one does not stop, and its message still goes.
      const auto suspends = [] {
        return SuspendRequested() && PendingEndSignal() == 0;
      };
      const bool room = WaitToWrite(
          STDERR_FILENO, terminal ? std::optional(kRecheck) : std::nullopt,
          [&] { return ended() || suspends(); });
      if (ended()) return;
      if (suspends()) {
        SuspendProcess(TakeSuspendRequest());
        continue;
      }
      if (!room) continue;
      piece = std::min(piece, terminal ? kTerminalPiece : kPipePiece);
    }
    const ssize_t wrote = write(STDERR_FILENO, text.data(), piece);
    if (wrote > 0) {
      text.remove_prefix(static_cast<size_t>(wrote));
    } else if (wrote < 0 && errno == EINTR && !ended() &&
               ++interruptions < kMaxInterruptions) {
      // From the background onto a tostop terminal: stopped, as the
      // default action of SIGTTOU would, and written once continued; but a
      // run that is ending by a signal does not wait for that.
      if (const int suspension = TakeSuspendRequest()) {
        if (PendingEndSignal() != 0) return;
        SuspendProcess(suspension);
      }
      continue;
    } else {
      return;
    }
  }
}

}  // namespace scoreconv
