/*
 * Two table-driven tests check how terminal names are judged. DescribesScreenControls is compared
 * with the answer listed beside each name, and IsKnownAnsiTerminal must accept every name in one
 * list and refuse every name in another.
 */
#include "platform/posix/terminal_description.h"

#include <gtest/gtest.h>

namespace scoreconv {
namespace {

TEST(DescribesScreenControls, OnlyTerminalsWithCursorAddressingAndARegion) {
  const struct {
    const char* term;
    bool drawn;
  } kCases[] = {
      {"xterm", true},
      {"xterm-256color", true},
      {"linux", true},
      {"screen", true},
      {"vt100", true},
      {"vt52", false},
      {"dumb", false},
      {"no-such-terminal", false},
      {"", false},
      {nullptr, false},
      // Not in the database here, but of a family known to draw.
      {"xterm-no-such-variant", true},
      {"foot-no-such-variant", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DescribesScreenControls(c.term), c.drawn)
        << (c.term != nullptr ? c.term : "(unset)");
  }
}

TEST(IsKnownAnsiTerminal, KnowsTheFamiliesAndNothingLikeThem) {
  for (const char* term : {"xterm-kitty", "alacritty", "foot", "st-256color",
                           "tmux-direct", "wezterm", "st"}) {
    EXPECT_TRUE(IsKnownAnsiTerminal(term)) << term;
  }
  // "stx" begins like the accepted "st" and "xtermish" like "xterm-kitty", but neither has a
  // hyphen after the family name, so a match on the bare prefix would fail here.
  for (const char* term :
       {"stx", "xtermish", "vt52", "no-such-terminal", "ansi", "sun", ""}) {
    EXPECT_FALSE(IsKnownAnsiTerminal(term)) << term;
  }
}

}  // namespace
}  // namespace scoreconv
