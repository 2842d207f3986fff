#include "platform/posix/terminal_description.h"

#include <gtest/gtest.h>

namespace scoreconv {
namespace {

TEST(DescribesScreenControls, OnlyTerminalsWithCursorAddressingAndARegion) {
  const struct {
    const char* term;
    bool drawn;
  } kCases[] = {
      {"xterm", true}, {"xterm-256color", true},
      {"linux", true}, {"screen", true},
      {"vt100", true}, {"vt52", false},
      {"dumb", false}, {"no-such-terminal", false},
      {"", false},     {nullptr, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(DescribesScreenControls(c.term), c.drawn)
        << (c.term != nullptr ? c.term : "(unset)");
  }
}

}  // namespace
}  // namespace scoreconv
