#include "platform/posix/terminal_description.h"

#include <cstring>

#if defined(SCORECONV_HAVE_TERMINFO)
// The terminfo library's header defines a macro for every capability
// (lines, columns, clear_screen...): it is included here alone.
#include <term.h>
#endif

namespace scoreconv {

namespace {

// Whether `term` is `family` itself, or `family` followed by one of
// `separators` and its variant's name.
bool OfFamily(std::string_view term, std::string_view family,
              std::string_view separators) {
  if (term == family) return true;
  return term.size() > family.size() &&
         term.substr(0, family.size()) == family &&
         separators.find(term[family.size()]) != std::string_view::npos;
}

// The DEC terminals from the VT100 on (vt100, vt102, vt220, vt320, vt420,
// vt525) and their variants (vt100-am, vt220-8bit): the ANSI controls came
// with the VT100. The VT52 before it had controls of its own.
bool IsDecAnsiTerminal(std::string_view term) {
  const auto digit = [term](size_t at, char low) {
    return term[at] >= low && term[at] <= '9';
  };
  return term.size() >= 5 && term.substr(0, 2) == "vt" && digit(2, '1') &&
         term[2] <= '5' && digit(3, '0') && digit(4, '0') &&
         (term.size() == 5 || term[5] == '-');
}

}  // namespace

bool IsKnownAnsiTerminal(std::string_view term) {
  // Each a name, and the start of its variants' names (xterm-256color,
  // tmux-direct, st-256color, foot-extra).
  constexpr std::string_view kFamilies[] = {
      "xterm",     "rxvt",   "vte",         "gnome",   "konsole", "kitty",
      "alacritty", "foot",   "st",          "wezterm", "ghostty", "contour",
      "putty",     "mintty", "ms-terminal", "iterm",   "linux"};
  // The multiplexers draw with their own controls whatever terminal they
  // run in, which screen names after a dot (screen.xterm-256color,
  // screen.linux), and tmux may be told to.
  constexpr std::string_view kMultiplexers[] = {"screen", "tmux"};
  for (const std::string_view family : kFamilies) {
    if (OfFamily(term, family, "-")) return true;
  }
  for (const std::string_view multiplexer : kMultiplexers) {
    if (OfFamily(term, multiplexer, "-.")) return true;
  }
  return IsDecAnsiTerminal(term);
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
