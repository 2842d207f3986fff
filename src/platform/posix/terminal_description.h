#ifndef SCORECONV_PLATFORM_POSIX_TERMINAL_DESCRIPTION_H_
#define SCORECONV_PLATFORM_POSIX_TERMINAL_DESCRIPTION_H_

namespace scoreconv {

// Whether the terminal named `term` (the value of TERM) is described, in
// the system's terminfo database, with cursor addressing and a scrolling
// region, both in the ANSI form (ESC [ ...) that the screen is drawn with.
// False for an unset or empty TERM, a name the database does not know, and
// terminals such as dumb or vt52: they get plain lines. The terminal itself
// is not asked anything.
bool DescribesScreenControls(const char* term);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_POSIX_TERMINAL_DESCRIPTION_H_
