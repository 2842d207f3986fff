#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "platform/posix/signals.h"
#include "platform/signals.h"
#include "support/pty.h"

namespace scoreconv {
namespace {

using ::scoreconv::testing::Pty;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// The bytes a program on the slave side would read next, after typing a
// newline to complete any line that the terminal is still collecting.
std::string PendingInput(const Pty& pty) {
  pty.Type("\n");
  char buffer[64];
  const ssize_t got = read(pty.slave(), buffer, sizeof buffer);
  return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
}

// Waits until the program's side of `pty` holds `count` typed bytes (the
// input is not collecting lines, so they count as they arrive).
void WaitForTypedBytes(const Pty& pty, int count) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int pending = 0;
  while (ioctl(pty.slave(), FIONREAD, &pending) == 0 && pending < count &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_GE(pending, count) << "the typed keys did not arrive";
}

bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(TerminalWait, AKeyEndsItLongBeforeTheTimeAndIsConsumed) {
  Pty pty(25, 80);
  struct termios before;
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  PosixTerminal terminal(pty.slave(), pty.slave());
  std::thread typist([&pty] {
    std::this_thread::sleep_for(milliseconds(200));
    pty.Type("k");
  });
  const Clock::time_point start = Clock::now();
  const Terminal::WaitResult result = terminal.WaitForKey(milliseconds(10000));
  const Clock::duration waited = Clock::now() - start;
  typist.join();
  EXPECT_EQ(result, Terminal::WaitResult::kKey);
  EXPECT_LT(waited, milliseconds(5000));
  struct termios after;
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  EXPECT_TRUE(SameModes(before, after));
  EXPECT_EQ(PendingInput(pty), "\n");  // the k did not stay behind
}

TEST(TerminalWait, DiscardedKeysDoNotEndItButAKeptOneDoes) {
  Pty pty(25, 80);
  PosixTerminal terminal(pty.slave(), pty.slave());
  terminal.SilenceInput();
  pty.Type("early");
  WaitForTypedBytes(pty, 5);
  terminal.DiscardTypedKeys();
  EXPECT_EQ(terminal.WaitForKey(milliseconds(300)),
            Terminal::WaitResult::kTimeout);
  // A key typed after the discard, even before the wait, counts.
  pty.Type("x");
  WaitForTypedBytes(pty, 1);
  EXPECT_EQ(terminal.WaitForKey(milliseconds(10000)),
            Terminal::WaitResult::kKey);
  terminal.RestoreModes();
  EXPECT_EQ(PendingInput(pty), "\n");
}

TEST(TerminalWait, SilencedInputGetsItsModesBack) {
  Pty pty(25, 80);
  struct termios before;
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  {
    PosixTerminal terminal(pty.slave(), pty.slave());
    terminal.SilenceInput();
    struct termios silenced;
    ASSERT_EQ(tcgetattr(pty.slave(), &silenced), 0);
    EXPECT_EQ(silenced.c_lflag & (ECHO | ICANON), 0u);
    EXPECT_NE(silenced.c_lflag & ISIG, 0u);  // Ctrl-C still interrupts
    EXPECT_EQ(terminal.WaitForKey(milliseconds(1)),
              Terminal::WaitResult::kTimeout);
    // The wait leaves the silenced modes as it found them.
    struct termios after_wait;
    ASSERT_EQ(tcgetattr(pty.slave(), &after_wait), 0);
    EXPECT_TRUE(SameModes(silenced, after_wait));
  }
  struct termios after;
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  EXPECT_TRUE(SameModes(before, after));
}

TEST(TerminalWait, OnOtherInputAByteEndsItAndTheEndOfInputDoesNot) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  {
    PosixTerminal terminal(fds[0], STDOUT_FILENO);
    EXPECT_EQ(terminal.WaitForKey(milliseconds(10000)),
              Terminal::WaitResult::kKey);
    close(fds[1]);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(terminal.WaitForKey(milliseconds(300)),
              Terminal::WaitResult::kTimeout);
    EXPECT_GE(Clock::now() - start, milliseconds(250));
  }
  close(fds[0]);
}

TEST(TerminalWait, AStopSignalEndsIt) {
  struct sigaction old_term;
  sigaction(SIGTERM, nullptr, &old_term);
  struct sigaction old_pipe;
  sigaction(SIGPIPE, nullptr, &old_pipe);
  InstallSignalHandlers();
  Pty pty(25, 80);
  PosixTerminal terminal(pty.slave(), pty.slave());
  const pthread_t waiter = pthread_self();
  std::thread sender([waiter] {
    std::this_thread::sleep_for(milliseconds(100));
    pthread_kill(waiter, SIGTERM);
  });
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(terminal.WaitForKey(milliseconds(10000)),
            Terminal::WaitResult::kStopSignal);
  EXPECT_LT(Clock::now() - start, milliseconds(5000));
  sender.join();
  EXPECT_EQ(PendingStopSignal(), SIGTERM);
  ResetStopSignal();
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGPIPE, &old_pipe, nullptr);
}

TEST(TerminalOutput, WritesEverythingAndSurvivesAClosedReader) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct sigaction old_pipe;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);
  {
    PosixTerminal terminal(STDIN_FILENO, fds[1]);
    terminal.Write("hello");
    char buffer[16];
    ASSERT_EQ(read(fds[0], buffer, sizeof buffer), 5);
    close(fds[0]);
    terminal.Write("nobody reads this");  // EPIPE: dropped, no crash
    terminal.Write("nor this");
  }
  close(fds[1]);
  sigaction(SIGPIPE, &old_pipe, nullptr);
}

}  // namespace
}  // namespace scoreconv
