#include "platform/posix/terminal_description.h"

#include <gtest/gtest.h>

namespace scoreconv {
namespace {

// What this build knows of terminals: terminfo's descriptions, or, built
// without it, the fallback that draws on every TERM but an empty one and
// dumb.
#if defined(SCORECONV_HAVE_TERMINFO)
constexpr bool kWithTerminfo = true;
#else
constexpr bool kWithTerminfo = false;
#endif

TEST(DescribesScreenControls, OnlyTerminalsWithCursorAddressingAndARegion) {
  const struct {
    const char* term;
    bool drawn;
    bool drawn_without_terminfo;
  } kCases[] = {
      {"xterm", true, true},
      {"xterm-256color", true, true},
      {"linux", true, true},
      {"screen", true, true},
      {"vt100", true, true},
      {"vt52", false, true},
      {"dumb", false, false},
      {"no-such-terminal", false, true},
      {"", false, false},
      {nullptr, false, false},
      // Not in the database here, but of a family known to draw.
      {"xterm-no-such-variant", true, true},
      {"foot-no-such-variant", true, true},
      {"screen.no-such-terminal", true, true},
      {"vt420-no-such-variant", true, true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DescribesScreenControls(c.term),
              kWithTerminfo ? c.drawn : c.drawn_without_terminfo)
        << (c.term != nullptr ? c.term : "(unset)");
  }
}

TEST(IsKnownAnsiTerminal, KnowsTheFamiliesAndNothingLikeThem) {
  const struct {
    const char* term;
    bool drawn;
  } kCases[] = {
      {"xterm-kitty", true},
      {"alacritty", true},
      {"foot", true},
      {"st-256color", true},
      {"tmux-direct", true},
      {"wezterm", true},
      {"st", true},
      {"linux", true},
      // screen names itself after the terminal it runs in.
      {"screen", true},
      {"screen-256color", true},
      {"screen.xterm-256color", true},
      {"screen.linux", true},
      {"tmux.xterm-256color", true},
      // DEC's from the VT100 on.
      {"vt100", true},
      {"vt102", true},
      {"vt220", true},
      {"vt320", true},
      {"vt420", true},
      {"vt525", true},
      {"vt100-am", true},
      {"vt220-8bit", true},
      {"vt52", false},
      {"vt50", false},
      {"vt5", false},
      {"vt", false},
      {"vt600", false},
      {"vt1000", false},
      {"vt100x", false},
      {"vt10x", false},
      {"vtx00", false},
      // Only a variant's separator after a family's name.
      {"stx", false},
      {"xtermish", false},
      {"xterm.js-like", false},
      {"screenish", false},
      {"tmuxx", false},
      {"no-such-terminal", false},
      {"ansi", false},
      {"sun", false},
      {"", false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(IsKnownAnsiTerminal(c.term), c.drawn) << c.term;
  }
}

}  // namespace
}  // namespace scoreconv
