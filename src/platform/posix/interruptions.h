#ifndef SCORECONV_PLATFORM_POSIX_INTERRUPTIONS_H_
#define SCORECONV_PLATFORM_POSIX_INTERRUPTIONS_H_

#include <cerrno>

namespace scoreconv {

// The signal handlers do not restart interrupted calls (a blocked call
// must look at what arrived), so every call that may be interrupted is
// tried again; but only so often in a row: the kernel interrupts a call
// only when a signal arrives, no run sees this many during one call, and a
// call that says EINTR for ever (a broken library in front of it) must not
// keep the run from ending.
inline constexpr int kMaxInterruptions = 1000;

// Calls `call` again while it fails with EINTR, at most kMaxInterruptions
// times in a row; its last result, and errno as it left it.
template <typename Call>
auto CallUninterrupted(Call call) -> decltype(call()) {
  for (int interruptions = 0;; ++interruptions) {
    const auto result = call();
    if (result != -1 || errno != EINTR || interruptions == kMaxInterruptions) {
      return result;
    }
  }
}

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_POSIX_INTERRUPTIONS_H_
