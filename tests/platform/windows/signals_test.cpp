// The console's control events as the run takes them, in a console of the
// test's own (each test runs in a process of its own).

#include "platform/signals.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/windows/signals.h"

namespace scoreconv {
namespace {

// Started with Ctrl-C ignored (start /b, or a parent that turned it off,
// which its children inherit), the run still takes Ctrl-C as a stop.
TEST(WindowsSignals, CtrlCStopsARunStartedWithCtrlCIgnored) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
  InstallSignalHandlers();
  ResetEndSignal();
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  EXPECT_EQ(WaitForSingleObject(EndEvent(), 30'000), WAIT_OBJECT_0);
  EXPECT_EQ(PendingEndSignal(), kCtrlC);
  EXPECT_FALSE(EndRequestedFromElsewhere());
  ResetEndSignal();
  FreeConsole();
}

}  // namespace
}  // namespace scoreconv
