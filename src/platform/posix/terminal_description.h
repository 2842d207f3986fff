#ifndef SCORECONV_PLATFORM_POSIX_TERMINAL_DESCRIPTION_H_
#define SCORECONV_PLATFORM_POSIX_TERMINAL_DESCRIPTION_H_

#include <string_view>

namespace scoreconv {

// Whether the terminal named `term` (the value of TERM) is described, in
// the system's terminfo database, with cursor addressing and a scrolling
// region, both in the ANSI form (ESC [ ...) that the screen is drawn with.
// False for an unset or empty TERM and terminals such as dumb or vt52: they
// get plain lines. A name the database does not know counts only when it
// is of a family of terminal emulators known to take those controls (an
// ssh session from kitty or foot to a machine without their entries);
// others get plain lines. Built without the terminfo library, every TERM
// but an empty one and dumb counts. The terminal itself is not asked
// anything.
bool DescribesScreenControls(const char* term);

// Whether `term` names one of the terminals, or a family of them, that
// take ANSI cursor addressing and scrolling regions: xterm and all that
// call themselves after it, the multiplexers (screen.xterm-256color among
// them), the common emulators that ship their own terminfo entries, and
// DEC's from the VT100 to the VT525 (not the VT52).
bool IsKnownAnsiTerminal(std::string_view term);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_POSIX_TERMINAL_DESCRIPTION_H_
