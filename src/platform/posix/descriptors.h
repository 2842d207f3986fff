#ifndef SCORECONV_PLATFORM_POSIX_DESCRIPTORS_H_
#define SCORECONV_PLATFORM_POSIX_DESCRIPTORS_H_

#include <limits.h>
#include <time.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace scoreconv {

// What an output takes in one write, at once, once it says it has room: a
// terminal, and a pipe (PIPE_BUF, which it also keeps whole).
inline constexpr size_t kTerminalPiece = 256;
inline constexpr size_t kPipePiece = PIPE_BUF;

// How often an output without room is looked at again where the system may
// not say when it has room: a terminal (Linux does not always wake a writer
// when its output queue is flushed), a descriptor beyond select()'s reach.
inline constexpr std::chrono::milliseconds kRecheck{50};

// `duration` (not negative) as pselect() takes it.
struct timespec ToTimespec(std::chrono::steady_clock::duration duration);

// Whether `fd` is open for writing.
bool OpenForWriting(int fd);

// Whether `fd` is a pipe or a socket open for writing, whose writes wait
// for a reader to make room. Not a regular file, a device (some, such as
// /dev/kmsg, never say they have room, and take every write), nor a
// descriptor that is not open, or not for writing, whose writes fail at
// once.
bool CanBeFull(int fd);

// Waits until `fd` has room for a write, up to `limit` (without one, until
// it has), unless a signal has come that `stop` says the caller must act on
// first: before the wait (asked with the handled signals blocked), or
// during it, which the signal ends. The handled signals are let in only
// inside the wait, so that one that arrives between the look and the wait
// still ends it at once. True when `fd` has room, is in error (a pipe
// without a reader), or cannot be waited on: the write then says what is
// wrong with it. False when the time passed or a signal came.
bool WaitToWrite(int fd, std::optional<std::chrono::milliseconds> limit,
                 const std::function<bool()>& stop);

// Pauses for `pause`, unless a signal has come that `stop` says the caller
// must act on first: before the pause, or during it, which the signal
// ends, as in WaitToWrite (another signal, a resize, may end it early
// too). Whether the caller may go on: false when such a signal came. For
// a retry that must not spin, nor keep the run from ending while it waits.
bool PauseUnless(std::chrono::milliseconds pause,
                 const std::function<bool()>& stop);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_POSIX_DESCRIPTORS_H_
