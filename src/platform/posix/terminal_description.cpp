#include "platform/posix/terminal_description.h"

#include <cstring>

#if defined(SCORECONV_HAVE_TERMINFO)
// The terminfo library's header defines a macro for every capability
// (lines, columns, clear_screen...): it is included here alone.
#include <term.h>
#endif

namespace scoreconv {

bool IsKnownAnsiTerminal(std::string_view term) {
  // Each a name, and the start of its variants' names (xterm-256color,
  // tmux-direct, st-256color, foot-extra).
  constexpr std::string_view kFamilies[] = {
      "xterm",  "screen",      "tmux",    "rxvt",      "vte",
      "gnome",  "konsole",     "kitty",   "alacritty", "foot",
      "st",     "wezterm",     "ghostty", "contour",   "putty",
      "mintty", "ms-terminal", "iterm",   "linux"};
  for (const std::string_view family : kFamilies) {
    if (term == family) return true;
    if (term.size() > family.size() &&
        term.substr(0, family.size()) == family && term[family.size()] == '-') {
      return true;
    }
  }
  return false;
}

#if defined(SCORECONV_HAVE_TERMINFO)

namespace {

bool IsAnsiControl(const char* capability) {
  return std::strncmp(capability, "\x1B[", 2) == 0;
}

}  // namespace

bool DescribesScreenControls(const char* term) {
  if (term == nullptr || *term == '\0') return false;
  int status = 0;
  // No descriptor: the library would ask a terminal for its modes. With
  // its status asked for, it prints nothing of its own.
  if (setupterm(term, -1, &status) != 0) return IsKnownAnsiTerminal(term);
  char cup_name[] = "cup";
  char csr_name[] = "csr";
  const char* cup = tigetstr(cup_name);
  const char* csr = tigetstr(csr_name);
  // A capability that is absent is null; one that is not a string, -1.
  auto present = [](const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<char*>(-1);
  };
  const bool described =
      present(cup) && present(csr) && IsAnsiControl(cup) && IsAnsiControl(csr);
  del_curterm(cur_term);
  cur_term = nullptr;
  return described;
}

#else

// Built without the terminfo library: every terminal but a dumb one is
// taken to be ANSI, as nearly all are.
bool DescribesScreenControls(const char* term) {
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

#endif

}  // namespace scoreconv
