#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/signals.h"
#include "support/process_facts.h"
#include "support/pty.h"

namespace scoreconv {
namespace {

using ::scoreconv::testing::Pty;

// Whether `pid` ends within `limit`; its exit status, or -1.
int WaitEnded(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -2;
}

// The frames' clock: never back, and no more than a tick (10 ms at the
// coarsest kernel setting) apart from the precise clock over a stretch.
// Each coarse reading stands between two precise ones, so the bounds hold
// however the test is scheduled.
TEST(CoarseClockNow, NeverGoesBackAndKeepsPace) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  constexpr milliseconds kTick{10};
  const steady_clock::time_point outer_start = steady_clock::now();
  const steady_clock::time_point coarse_start = CoarseClockNow();
  const steady_clock::time_point inner_start = steady_clock::now();
  steady_clock::time_point last = coarse_start;
  while (steady_clock::now() - inner_start < milliseconds(50)) {
    const steady_clock::time_point now = CoarseClockNow();
    ASSERT_GE(now, last);
    last = now;
  }
  const steady_clock::time_point inner_end = steady_clock::now();
  const steady_clock::time_point coarse_end = CoarseClockNow();
  const steady_clock::time_point outer_end = steady_clock::now();
  EXPECT_GE(coarse_end, last);
  EXPECT_GE(coarse_end - coarse_start, inner_end - inner_start - kTick);
  EXPECT_LE(coarse_end - coarse_start, outer_end - outer_start + kTick);
}

// In the background of a terminal set to tostop, a message can never be
// written there: a run ending from elsewhere gives it up at once, rather
// than trying for as long as its patience would let it.
TEST(WriteToStandardError, FromTheBackgroundOfATostopTerminalItGivesUpAtOnce) {
  Pty pty(25, 80);
  const pid_t leader = fork();
  if (leader == 0) {
    // A session on the terminal, as a shell has it, with tostop set.
    setsid();
    ioctl(pty.slave(), TIOCSCTTY, 0);
    struct termios modes;
    tcgetattr(pty.slave(), &modes);
    modes.c_lflag |= TOSTOP;
    tcsetattr(pty.slave(), TCSANOW, &modes);
    const pid_t writer = fork();
    if (writer == 0) {
      setpgid(0, 0);  // a job of its own, in the background
      dup2(pty.slave(), STDERR_FILENO);
      InstallSignalHandlers();
      raise(SIGTERM);  // the run is ending, from elsewhere
      WriteToStandardError("scoreconv: a message\n", std::chrono::seconds(60));
      _exit(0);
    }
    setpgid(writer, writer);
    // Its patience is a minute; the test waits far less.
    _exit(WaitEnded(writer, std::chrono::seconds(20)) == 0 ? 0 : 1);
  }
  EXPECT_EQ(WaitEnded(leader, std::chrono::seconds(30)), 0)
      << "the message was tried for as long as the patience lasted";
}

// A message to a standard error that is a full pipe nobody reads (the
// pager on its first page) waits for room: an end signal that comes
// meanwhile gives it up, so that the run ends; a Ctrl-Z stops the run,
// and continued, it writes the message whole once the pipe is read.
TEST(WriteToStandardError, OnAFullPipeASignalEndsOrSuspendsTheWait) {
  const std::string message = "scoreconv: " + std::string(300, 'm') + "\n";
  for (const int signal_number : {SIGTERM, SIGTSTP}) {
    SCOPED_TRACE(signal_number == SIGTERM ? "SIGTERM" : "SIGTSTP");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Full to the brim, so that the message must wait.
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::string filled;
    for (char block[4096] = {}; write(fds[1], block, sizeof block) > 0;) {
      filled.append(block, sizeof block);
    }
    while (write(fds[1], "", 1) > 0) filled += '\0';
    fcntl(fds[1], F_SETFL, 0);
    const pid_t writer = fork();
    if (writer == 0) {
      // A job of its own, whose parent is in the session: the system
      // stops it on SIGTSTP (it drops the stop of an orphaned group).
      setpgid(0, 0);
      close(fds[0]);
      dup2(fds[1], STDERR_FILENO);
      InstallSignalHandlers();
      WriteToStandardError(message);
      _exit(0);
    }
    close(fds[1]);
    // Once it waits for room, the signal.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!testing::DescribeProcess(writer).WaitsForRoom() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(writer, signal_number);
    std::string received;
    if (signal_number == SIGTSTP) {
      int status = 0;
      for (const auto until =
               std::chrono::steady_clock::now() + std::chrono::seconds(30);
           waitpid(writer, &status, WNOHANG | WUNTRACED) != writer &&
           std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      EXPECT_TRUE(WIFSTOPPED(status)) << "not stopped";
      kill(writer, SIGCONT);
    }
    // Read as a pager would, from here on.
    char buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    EXPECT_EQ(WaitEnded(writer, std::chrono::seconds(30)), 0);
    EXPECT_EQ(received.size() - filled.size(),
              signal_number == SIGTERM ? 0 : message.size());
  }
}

}  // namespace
}  // namespace scoreconv
