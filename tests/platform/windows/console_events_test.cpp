#include "platform/windows/console_events.h"

#include <gtest/gtest.h>

namespace scoreconv {
namespace {

// Each console control event (wincon.h's numbers) as the stop it asks for,
// and what the handler does with it, first and while a stop is under way.
TEST(ConsoleEvents, EachEventIsAStopAndASecondCtrlCEndsAtOnce) {
  using Action = ConsoleEventAction;
  const struct {
    const char* name;
    unsigned event;
    int stop;
    bool ends_the_session;
    Action first;
    Action again;
  } kCases[] = {
      {"Ctrl-C", 0, kCtrlC, false, Action::kStop, Action::kEndAtOnce},
      {"Ctrl-Break", 1, kCtrlBreak, false, Action::kStop, Action::kEndAtOnce},
      // The process ends when the handler returns: the run cleans up first,
      // whatever came before.
      {"the window's closing", 2, kConsoleClosed, true,
       Action::kStopAndWaitForCleanup, Action::kStopAndWaitForCleanup},
      {"a log-off", 5, kLoggedOff, true, Action::kStopAndWaitForCleanup,
       Action::kStopAndWaitForCleanup},
      {"a shutdown", 6, kShutDown, true, Action::kStopAndWaitForCleanup,
       Action::kStopAndWaitForCleanup},
      {"an event of a later Windows", 9, kConsoleClosed, true,
       Action::kStopAndWaitForCleanup, Action::kStopAndWaitForCleanup},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StopOfConsoleEvent(c.event), c.stop);
    EXPECT_EQ(StopEndsTheSession(c.stop), c.ends_the_session);
    EXPECT_EQ(ActionOnConsoleEvent(c.event, false), c.first);
    EXPECT_EQ(ActionOnConsoleEvent(c.event, true), c.again);
  }
  // Every stop is told from no stop, and from the others.
  EXPECT_NE(kLoggedOff, kShutDown);
  for (const int stop :
       {kCtrlC, kCtrlBreak, kConsoleClosed, kLoggedOff, kShutDown}) {
    EXPECT_NE(stop, 0);
  }
}

}  // namespace
}  // namespace scoreconv
