#ifndef SCORECONV_PLATFORM_POSIX_INTERRUPTIONS_H_
#define SCORECONV_PLATFORM_POSIX_INTERRUPTIONS_H_

#include <cerrno>
#include <type_traits>

namespace scoreconv {

// The signal handlers do not restart interrupted calls (a blocked call
// must look at what arrived), so every call that may be interrupted is
// tried again; but only so often in a row: the kernel interrupts a call
// only when a signal arrives, no run sees this many during one call, and a
// call that says EINTR for ever (a broken library in front of it) must not
// keep the run from ending.
inline constexpr int kMaxInterruptions = 1000;

// Calls `call` again while it fails with EINTR, at most kMaxInterruptions
// times in a row; its last result, and errno as it left it. A call fails
// by returning -1, or, one that returns a pointer (readdir, realpath), a
// null pointer with errno set: a call that may return null without a
// failure (readdir at the end) must set errno to 0 itself before it calls.
template <typename Call>
auto CallUninterrupted(Call call) -> decltype(call()) {
  using Result = decltype(call());
  for (int interruptions = 0;; ++interruptions) {
    const Result result = call();
    bool failed = false;
    if constexpr (std::is_pointer_v<Result>) {
      failed = result == nullptr;
    } else {
      failed = result == -1;
    }
    if (!failed || errno != EINTR || interruptions == kMaxInterruptions) {
      return result;
    }
  }
}

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_POSIX_INTERRUPTIONS_H_
