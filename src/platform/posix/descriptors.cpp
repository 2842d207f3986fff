#include "platform/posix/descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/signals.h"

namespace scoreconv {

using std::chrono::milliseconds;

struct timespec ToTimespec(std::chrono::steady_clock::duration duration) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(duration);
  struct timespec result;
  result.tv_sec = static_cast<time_t>(seconds.count());
  result.tv_nsec =
      static_cast<long>(std::chrono::nanoseconds(duration - seconds).count());
  return result;
}

bool OpenForWriting(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 &&
         ((flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR);
}

bool CanBeFull(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 &&
         (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) &&
         OpenForWriting(fd);
}

bool WaitToWrite(int fd, std::optional<milliseconds> limit,
                 const std::function<bool()>& stop) {
  const sigset_t handled = HandledSignalSet();
  sigset_t signals_before;
  sigprocmask(SIG_BLOCK, &handled, &signals_before);
  bool room = false;
  if (!stop()) {
    if (fd >= 0 && fd < FD_SETSIZE) {
      fd_set writable;
      FD_ZERO(&writable);
      FD_SET(fd, &writable);
      const struct timespec timeout =
          ToTimespec(limit.value_or(milliseconds{}));
      const int ready = pselect(fd + 1, nullptr, &writable, nullptr,
                                limit ? &timeout : nullptr, &signals_before);
      room = ready == 1 || (ready < 0 && errno != EINTR);
    } else {
      sigprocmask(SIG_SETMASK, &signals_before, nullptr);
      struct pollfd ready = {fd, POLLOUT, 0};
      // Beyond select()'s reach, a signal that arrived just before the wait
      // is seen once a recheck has passed.
      const milliseconds wait = std::min(limit.value_or(kRecheck), kRecheck);
      const int polled = poll(&ready, 1, static_cast<int>(wait.count()));
      // An error or a hang-up is "room" too, as select() has it: the write
      // then says what is wrong, where another look would say the same at
      // once, and for ever.
      room = (polled == 1 && (ready.revents &
                              (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0) ||
             (polled < 0 && errno != EINTR);
    }
  }
  sigprocmask(SIG_SETMASK, &signals_before, nullptr);
  return room;
}

bool PauseUnless(milliseconds pause, const std::function<bool()>& stop) {
  const sigset_t handled = HandledSignalSet();
  sigset_t signals_before;
  sigprocmask(SIG_BLOCK, &handled, &signals_before);
  const bool stopped = stop();
  if (!stopped) {
    const struct timespec timeout = ToTimespec(pause);
    if (pselect(0, nullptr, nullptr, nullptr, &timeout, &signals_before) < 0 &&
        errno != EINTR) {
      // A pselect() that cannot pause (a broken library in front of it): a
      // plain sleep, with the signals let in, still keeps the retry from
      // spinning; a signal that came just before it is seen after it.
      sigprocmask(SIG_SETMASK, &signals_before, nullptr);
      nanosleep(&timeout, nullptr);
    }
  }
  sigprocmask(SIG_SETMASK, &signals_before, nullptr);
  return !stopped && !stop();
}

}  // namespace scoreconv
