#ifndef SCORECONV_PLATFORM_POSIX_POSIX_SIGNALS_H_
#define SCORECONV_PLATFORM_POSIX_POSIX_SIGNALS_H_

#include <signal.h>

namespace scoreconv {

// Every signal whose handler InstallSignalHandlers() installed: a wait
// blocks them outside its pselect(), so that one arriving just before the
// wait still ends it at once.
sigset_t HandledSignalSet();

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_POSIX_POSIX_SIGNALS_H_
