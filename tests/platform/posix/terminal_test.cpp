#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "console/text_screen.h"
#include "platform/posix/signals.h"
#include "platform/signals.h"
#include "support/pty.h"

namespace scoreconv {
namespace {

// The cells the console's screen takes.
constexpr Terminal::Size kScreen = {TextScreen::kRows, TextScreen::kColumns};

using ::scoreconv::testing::OutputCapture;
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

// The run's signal handlers, for as long as it lives; SIGTERM's and
// SIGPIPE's actions as they were, and no end signal recorded, after it.
class HandledSignals {
 public:
  HandledSignals() {
    sigaction(SIGTERM, nullptr, &old_term_);
    sigaction(SIGPIPE, nullptr, &old_pipe_);
    InstallSignalHandlers();
  }
  ~HandledSignals() {
    ResetEndSignal();
    sigaction(SIGTERM, &old_term_, nullptr);
    sigaction(SIGPIPE, &old_pipe_, nullptr);
  }
  HandledSignals(const HandledSignals&) = delete;
  HandledSignals& operator=(const HandledSignals&) = delete;

 private:
  struct sigaction old_term_;
  struct sigaction old_pipe_;
};

bool SameModes(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
         a.c_cc[VTIME] == b.c_cc[VTIME];
}

TEST(TerminalWait, AKeyEndsItLongBeforeTheTimeAndIsConsumed) {
  Pty pty(25, 80);
  struct termios before;
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  PosixTerminal terminal(pty.slave(), pty.slave(), kScreen);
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
  PosixTerminal terminal(pty.slave(), pty.slave(), kScreen);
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
    PosixTerminal terminal(pty.slave(), pty.slave(), kScreen);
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
    PosixTerminal terminal(fds[0], STDOUT_FILENO, kScreen);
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
  const HandledSignals handled;
  Pty pty(25, 80);
  PosixTerminal terminal(pty.slave(), pty.slave(), kScreen);
  const pthread_t waiter = pthread_self();
  std::thread sender([waiter] {
    std::this_thread::sleep_for(milliseconds(100));
    pthread_kill(waiter, SIGTERM);
  });
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(terminal.WaitForKey(milliseconds(10000)),
            Terminal::WaitResult::kEndSignal);
  EXPECT_LT(Clock::now() - start, milliseconds(5000));
  sender.join();
  EXPECT_EQ(PendingEndSignal(), SIGTERM);
}

// What the run set back, flag by flag: what it changed and finds as it set
// it, nothing that another program (a pager) has changed since.
TEST(ModesToRestore, SetsBackOnlyWhatTheRunChangedAndFindsAsItSetIt) {
  struct termios saved = {};
  saved.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  saved.c_iflag = ICRNL | IXON;
  saved.c_cc[VMIN] = 1;
  saved.c_cc[VTIME] = 0;
  const struct termios ours = KeyModes(saved);
  EXPECT_EQ(ours.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(ours.c_lflag & NOFLSH, 0u) << "Ctrl-C would flush the output";
  EXPECT_NE(ours.c_lflag & ISIG, 0u) << "Ctrl-C would not interrupt";

  // Untouched since: everything the run changed goes back.
  std::optional<struct termios> back = ModesToRestore(saved, ours, ours);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->c_lflag, saved.c_lflag);
  EXPECT_EQ(back->c_iflag, saved.c_iflag);

  // Already as before (the run's own change failed): nothing to set.
  EXPECT_FALSE(ModesToRestore(saved, ours, saved).has_value());

  // A pager took the terminal and set its own modes (no echo, no
  // collecting lines, no ICRNL); it will give them back itself. Only what
  // is still the run's (NOFLSH) goes back.
  struct termios pager = ours;
  pager.c_lflag &= ~static_cast<tcflag_t>(NOFLSH | ECHOE);
  pager.c_lflag |= NOFLSH;
  pager.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
  back = ModesToRestore(saved, ours, pager);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->c_iflag & ICRNL, 0u) << "the pager's change was undone";
  EXPECT_EQ(back->c_lflag & NOFLSH, 0u);

  // Echo turned on again by someone else stays on; the rest goes back.
  struct termios echoing = ours;
  echoing.c_lflag |= ECHO;
  back = ModesToRestore(saved, ours, echoing);
  ASSERT_TRUE(back.has_value());
  EXPECT_NE(back->c_lflag & ECHO, 0u);
  EXPECT_NE(back->c_lflag & ICANON, 0u);
}

// VMIN and VTIME as the flags: set back where the run finds them as it set
// them, left as another program set them since (a pager's, a game's
// raw reads), one apart from the other.
TEST(ModesToRestore, SetsBackVminAndVtimeOnlyWhereTheyAreStillTheRuns) {
  struct termios saved = {};
  saved.c_lflag = ICANON | ECHO | ISIG;
  saved.c_cc[VMIN] = 0;
  saved.c_cc[VTIME] = 5;
  const struct termios ours = KeyModes(saved);
  ASSERT_EQ(ours.c_cc[VMIN], 1);
  ASSERT_EQ(ours.c_cc[VTIME], 0);
  const struct {
    const char* name;
    cc_t min_now;
    cc_t time_now;
    cc_t min_back;
    cc_t time_back;
  } kCases[] = {
      {"both still the run's", 1, 0, 0, 5},
      {"both changed since", 4, 2, 4, 2},
      {"VMIN changed since", 4, 0, 4, 5},
      {"VTIME changed since", 1, 2, 0, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    struct termios now = ours;
    now.c_cc[VMIN] = c.min_now;
    now.c_cc[VTIME] = c.time_now;
    // The flags the run changed are still its own: they go back in every
    // case, so there is always something to set.
    const std::optional<struct termios> back = ModesToRestore(saved, ours, now);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->c_lflag, saved.c_lflag);
    EXPECT_EQ(back->c_cc[VMIN], c.min_back);
    EXPECT_EQ(back->c_cc[VTIME], c.time_back);
  }
}

// A paused terminal (Ctrl-S) is still there: the bytes that give it back
// wait for it, however long, unless the run is ended from elsewhere.
TEST(TerminalOutput,
     TheRestoreWaitsForAPausedTerminalUnlessEndedFromElsewhere) {
  const HandledSignals handled;
  for (const bool ended_from_elsewhere : {false, true}) {
    SCOPED_TRACE(ended_from_elsewhere ? "SIGTERM" : "no signal");
    Pty pty(25, 80);
    OutputCapture capture(pty.master());
    TerminalTiming timing;
    timing.final_patience = milliseconds(200);
    PosixTerminal terminal(pty.slave(), pty.slave(), kScreen, timing);
    ASSERT_EQ(tcflow(pty.slave(), TCOOFF), 0);
    if (ended_from_elsewhere) pthread_kill(pthread_self(), SIGTERM);
    // Resumed well after the patience: a restore that gave up by then
    // does not arrive.
    std::thread resume([&pty] {
      std::this_thread::sleep_for(milliseconds(800));
      tcflow(pty.slave(), TCOON);
    });
    terminal.WriteFinal("\x1B[r");
    resume.join();
    const bool arrived =
        capture.WaitFor("\x1B[r", ended_from_elsewhere ? milliseconds(300)
                                                       : milliseconds(10000));
    EXPECT_EQ(arrived, !ended_from_elsewhere);
    EXPECT_EQ(terminal.WhatFailed().screen.empty(), !ended_from_elsewhere);
    if (ended_from_elsewhere) {
      // Given up, the restore was never written: resumed, the terminal
      // does not get it late.
      EXPECT_EQ(capture.Received().find("\x1B[r"), std::string::npos);
    }
    ResetEndSignal();
  }
}

// A run that stops lets the terminal show its last frame, the screen's
// final state, before the bytes that give it back; screen output that was
// given up (the terminal took nothing while the run was ending) is dropped
// first, and CAN ends whatever control sequence the drop cut in two.
TEST(TerminalOutput, AStoppingRunKeepsItsLastFrameAndDropsWhatWasGivenUp) {
  const HandledSignals handled;
  for (const bool given_up : {false, true}) {
    SCOPED_TRACE(given_up ? "output given up" : "a last frame");
    Pty pty(25, 80);
    OutputCapture capture(pty.master());
    TerminalTiming timing;
    timing.stopping_patience = milliseconds(50);
    {
      PosixTerminal terminal(pty.slave(), pty.slave(), kScreen, timing);
      pthread_kill(pthread_self(), SIGTERM);
      if (given_up) {
        // Paused, the terminal takes nothing for longer than the patience.
        ASSERT_EQ(tcflow(pty.slave(), TCOOFF), 0);
        terminal.Write(std::string(64 * 1024, 'x'));
        ASSERT_EQ(tcflow(pty.slave(), TCOON), 0);
      } else {
        terminal.Write("\x1B[22;1HFRAME");
      }
      terminal.WriteFinal("\x1B[r");
    }
    if (given_up) {
      EXPECT_TRUE(capture.WaitFor("\x18\x1B[r", milliseconds(10000)))
          << capture.Received().size() << " bytes: "
          << ::testing::PrintToString(capture.Received().substr(0, 40));
    } else {
      EXPECT_TRUE(capture.WaitFor("\x1B[22;1HFRAME\x1B[r", milliseconds(10000)))
          << capture.Received();
    }
    ResetEndSignal();
  }
}

// Waits until the program's side of `pty` has read everything typed.
void WaitUntilRead(const Pty& pty) {
  int pending = 1;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (ioctl(pty.slave(), FIONREAD, &pending) == 0 && pending > 0 &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_EQ(pending, 0) << "the first piece was never read";
}

// A key's pause for its rest far longer than the typing here takes: a
// wait that waited for it where it need not would end late.
constexpr milliseconds kLongQuiet{20000};
TerminalTiming WithALongQuiet() {
  TerminalTiming timing;
  timing.key_quiet = kLongQuiet;
  timing.key_rest_limit = kLongQuiet;
  return timing;
}

// A key that cannot go on (a letter, Enter, a whole arrow key or UTF-8
// character) ends the wait as it comes, and is consumed: nothing waits for
// a moment of quiet after it.
TEST(TerminalWait, AWholeKeyEndsItAtOnce) {
  for (const char* key : {"k", "\r", " ", "\x01", "\xC3\xA9", "\x1B[A",
                          "\x1B[1;5C", "\x1BOP", "\x1B[<0;12;5M", "\x1Bk"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(key)));
    Pty pty(25, 80);
    PosixTerminal terminal(pty.slave(), pty.slave(), kScreen, WithALongQuiet());
    terminal.SilenceInput();
    pty.Type(key);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(terminal.WaitForKey(std::chrono::minutes(5)),
              Terminal::WaitResult::kKey);
    EXPECT_LT(Clock::now() - start, kLongQuiet / 2)
        << "waited for more of a whole key";
    terminal.RestoreModes();
    EXPECT_EQ(PendingInput(pty), "\n");
  }
}

// An arrow key over ssh or tmux, or a UTF-8 character, may arrive in
// pieces. The first piece does not end the wait: the key is read whole,
// and nothing of it is left for the shell.
TEST(TerminalWait, AKeyThatArrivesInPiecesIsTakenWhole) {
  const struct {
    const char* first;
    const char* rest;
  } kKeys[] = {{"\x1B", "[A"},
               {"\x1B[", "A"},
               {"\x1B[1;", "5C"},
               {"\x1B", "OP"},
               {"\xE2", "\x82\xAC"},
               {"\x1B", "k"},
               {"\x1B[<0;1", "2;5M"},
               {"\x1B[M", " !!"},
               // A key ends the wait, and one begun behind it is read whole.
               {"k\x1B", "[A"}};
  for (const auto& key : kKeys) {
    SCOPED_TRACE(::testing::PrintToString(std::string(key.first) + key.rest));
    Pty pty(25, 80);
    PosixTerminal terminal(pty.slave(), pty.slave(), kScreen, WithALongQuiet());
    terminal.SilenceInput();
    // The first piece has come before the wait starts: once it is no
    // longer there to read, the wait has read it.
    pty.Type(key.first);
    WaitForTypedBytes(pty, static_cast<int>(std::strlen(key.first)));
    std::thread typist([&pty, &key] {
      WaitUntilRead(pty);
      pty.Type(key.rest);
    });
    EXPECT_EQ(terminal.WaitForKey(std::chrono::minutes(5)),
              Terminal::WaitResult::kKey);
    typist.join();
    EXPECT_EQ(PendingInput(pty), "\n") << "a piece of the key was left";
  }
}

// A lone Esc may be the start of a longer key: it ends the wait once
// nothing more has come for a moment.
TEST(TerminalWait, ALoneEscEndsItAfterAMomentsQuiet) {
  Pty pty(25, 80);
  TerminalTiming timing;
  timing.key_quiet = milliseconds(200);
  PosixTerminal terminal(pty.slave(), pty.slave(), kScreen, timing);
  terminal.SilenceInput();
  pty.Type("\x1B");
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(terminal.WaitForKey(std::chrono::minutes(5)),
            Terminal::WaitResult::kKey);
  EXPECT_GE(Clock::now() - start, timing.key_quiet) << "not waited for";
  terminal.RestoreModes();
  EXPECT_EQ(PendingInput(pty), "\n");
}

// The terminal hangs up (its window closed) while the wait reads the rest
// of a key: the wait ends all the same, rather than look at a keyboard
// that says it can be read, and gives nothing, for ever.
TEST(TerminalWait, ATerminalThatHangsUpInsideAKeyEndsItAllTheSame) {
  for (const char* first : {"\x1B", "k\x1B"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(first)));
    Pty pty(25, 80);
    PosixTerminal terminal(pty.slave(), pty.slave(), kScreen, WithALongQuiet());
    terminal.SilenceInput();
    pty.Type(first);
    WaitForTypedBytes(pty, static_cast<int>(std::strlen(first)));
    std::thread window_closed([&pty] {
      WaitUntilRead(pty);
      pty.CloseMaster();
    });
    const Clock::time_point start = Clock::now();
    terminal.WaitForKey(std::chrono::seconds(1));
    window_closed.join();
    terminal.RestoreModes();
    EXPECT_LT(Clock::now() - start, kLongQuiet / 2);
  }
}

// A paste that has come by the time its first key is read goes with it:
// the rest of it is not left for the shell to run.
TEST(TerminalWait, ALongPasteIsDroppedWholeAndEndlessTypingDoesNotKeepIt) {
  Pty pty(25, 80);
  {
    PosixTerminal terminal(pty.slave(), pty.slave(), kScreen);
    terminal.SilenceInput();
    pty.Type(std::string(3000, 'p'));
    WaitForTypedBytes(pty, 3000);
    EXPECT_EQ(terminal.WaitForKey(milliseconds(10000)),
              Terminal::WaitResult::kKey);
    EXPECT_EQ(terminal.WaitForKey(milliseconds(100)),
              Terminal::WaitResult::kTimeout)
        << "the rest of the paste ended the next wait";
    EXPECT_EQ(PendingInput(pty), "\n");
    // Keys that never stop coming: the drop ends all the same.
    std::atomic<bool> done = false;
    std::thread typist([&] {
      while (!done) {
        pty.Type("x");
        std::this_thread::sleep_for(milliseconds(1));
      }
    });
    EXPECT_EQ(terminal.WaitForKey(milliseconds(10000)),
              Terminal::WaitResult::kKey);
    done = true;
    typist.join();
  }
}

// A terminal on a pseudo-terminal that answers its fences late, or never:
// the program's side silenced as for a screen, the terminal's side read by
// an OutputCapture that answers only once told to.
class TerminalFence : public ::testing::Test {
 protected:
  explicit TerminalFence(milliseconds patience = std::chrono::minutes(2)) {
    TerminalTiming timing;
    timing.fence_patience = patience;
    terminal_ = std::make_unique<PosixTerminal>(pty_.slave(), pty_.slave(),
                                                kScreen, timing);
    terminal_->SilenceInput();
  }
  ~TerminalFence() override {
    // Nothing is left awaited: the giveback would wait for it.
    capture_.AnswerStatusReports();
  }

  // Waits until the terminal's side has received `count` fences.
  void WaitForFences(int count) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (capture_.StatusReports() < count && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(1));
    }
    ASSERT_EQ(capture_.StatusReports(), count) << "the fences never came";
  }

  Pty pty_{25, 80};
  OutputCapture capture_{pty_.master()};
  std::unique_ptr<PosixTerminal> terminal_;
};

// The terminal takes a while to show what it was sent: the wait's time
// counts from its answer, not from when the screen was written.
TEST_F(TerminalFence, TheWaitCountsFromTheAnswer) {
  terminal_->Write("COMPLETED");
  terminal_->AskWhenShown();
  std::atomic<bool> answered = false;
  std::thread slow_terminal([this, &answered] {
    WaitForFences(1);
    std::this_thread::sleep_for(milliseconds(300));  // showing it
    answered = true;
    capture_.AnswerStatusReports();
  });
  EXPECT_EQ(terminal_->WaitForKey(milliseconds(1)),
            Terminal::WaitResult::kTimeout);
  EXPECT_TRUE(answered) << "the wait ended before the terminal showed it";
  slow_terminal.join();
  EXPECT_EQ(capture_.Received(), "COMPLETED\x1B[5n");
  terminal_->RestoreModes();
  EXPECT_EQ(PendingInput(pty_), "\n") << "the answer was left for the shell";
}

// The answer is never taken for a key, alone or among keys, and a key
// pressed before it comes still ends the wait.
TEST_F(TerminalFence, AnAnswerIsNoKeyAndAKeyBeforeItEndsTheWait) {
  capture_.AnswerStatusReports();
  terminal_->AskWhenShown();
  EXPECT_EQ(terminal_->WaitForKey(milliseconds(200)),
            Terminal::WaitResult::kTimeout);

  TerminalTiming timing;
  Pty pty(25, 80);
  OutputCapture never_answers(pty.master());
  PosixTerminal terminal(pty.slave(), pty.slave(), kScreen, timing);
  terminal.SilenceInput();
  terminal.AskWhenShown();
  pty.Type("k");
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(terminal.WaitForKey(std::chrono::minutes(5)),
            Terminal::WaitResult::kKey);
  EXPECT_LT(Clock::now() - start, timing.fence_patience / 2);
  // The answer comes after the key, as the terminal is given back: it is
  // read first, not left for the shell.
  std::thread late_answer([&never_answers] {
    std::this_thread::sleep_for(milliseconds(200));
    never_answers.AnswerStatusReports();
  });
  terminal.RestoreModes();
  late_answer.join();
  EXPECT_EQ(PendingInput(pty), "\n");
}

// Keys typed before the answer came are dropped, and the answer among them
// still counts: the next wait starts at once, not after the patience.
TEST_F(TerminalFence, DiscardedKeysDoNotTakeTheAnswerWithThem) {
  terminal_->AskWhenShown();
  WaitForFences(1);
  pty_.Type("xy");
  capture_.AnswerStatusReports();
  WaitForTypedBytes(pty_, 2 + 4);
  terminal_->DiscardTypedKeys();
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(terminal_->WaitForKey(milliseconds(1)),
            Terminal::WaitResult::kTimeout);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(60))
      << "the answer was thrown away with the keys";
}

// A frame waits until the terminal has shown the last one.
TEST_F(TerminalFence, TheOutputHasNoRoomUntilTheFrameIsShown) {
  terminal_->Write("FRAME");
  terminal_->AskWhenShown();
  WaitForFences(1);
  EXPECT_FALSE(terminal_->OutputHasRoom());
  capture_.AnswerStatusReports();
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!terminal_->OutputHasRoom() && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  EXPECT_TRUE(terminal_->OutputHasRoom()) << "the answer was not seen";
}

class UnansweredFence : public TerminalFence {
 protected:
  static constexpr milliseconds kPatience{300};
  UnansweredFence() : TerminalFence(kPatience) {}
};

// A terminal that never answers is given up on after the patience: the
// wait then counts its time, and frames go on; it is asked no more, so
// that no later frame or wait waits for it again.
TEST_F(UnansweredFence, ATerminalThatNeverAnswersIsGivenUpOn) {
  const Clock::time_point start = Clock::now();
  terminal_->AskWhenShown();
  WaitForFences(1);
  EXPECT_FALSE(terminal_->OutputHasRoom());
  EXPECT_EQ(terminal_->WaitForKey(milliseconds(1)),
            Terminal::WaitResult::kTimeout);
  EXPECT_GE(Clock::now() - start, kPatience);
  EXPECT_TRUE(terminal_->OutputHasRoom());

  terminal_->Write("FRAME");
  terminal_->AskWhenShown();
  EXPECT_TRUE(terminal_->OutputHasRoom()) << "asked again";
  // Nor after it was given back and taken again (Ctrl-Z, fg).
  terminal_->RestoreModes();
  terminal_->SilenceInput();
  terminal_->AskWhenShown();
  EXPECT_TRUE(terminal_->OutputHasRoom()) << "asked again once taken again";
  terminal_->Write("END");
  ASSERT_TRUE(capture_.WaitFor("END", std::chrono::seconds(10)));
  EXPECT_EQ(capture_.StatusReports(), 1);
}

// A terminal paused (Ctrl-S) cannot even be asked: it is given up on
// after the patience all the same, and resumed later, it is not asked
// then, when nothing would wait for its answer.
TEST_F(UnansweredFence, APausedTerminalIsGivenUpOnAndNotAskedLate) {
  ASSERT_EQ(tcflow(pty_.slave(), TCOOFF), 0);
  const Clock::time_point start = Clock::now();
  terminal_->AskWhenShown();
  EXPECT_FALSE(terminal_->OutputHasRoom());
  EXPECT_EQ(terminal_->WaitForKey(milliseconds(1)),
            Terminal::WaitResult::kTimeout);
  EXPECT_GE(Clock::now() - start, kPatience);
  ASSERT_EQ(tcflow(pty_.slave(), TCOON), 0);
  EXPECT_TRUE(terminal_->OutputHasRoom());
  terminal_->Write("END");
  ASSERT_TRUE(capture_.WaitFor("END", std::chrono::seconds(10)));
  EXPECT_EQ(capture_.Received(), "END") << "asked once nothing waited";
}

// Only the keyboard of the output's terminal, silenced, gets a fence: on
// any other, the answer would reach another program, or echo.
TEST(TerminalFenceElsewhere, NothingIsAskedWhereTheAnswerCouldNotBeRead) {
  for (const bool silenced : {false, true}) {
    SCOPED_TRACE(silenced ? "output in a pipe" : "not silenced");
    Pty pty(25, 80);
    OutputCapture capture(pty.master());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
      PosixTerminal terminal(pty.slave(), silenced ? fds[1] : pty.slave(),
                             kScreen);
      if (silenced) terminal.SilenceInput();
      terminal.AskWhenShown();
      EXPECT_TRUE(terminal.OutputHasRoom());
      const Clock::time_point start = Clock::now();
      EXPECT_EQ(terminal.WaitForKey(milliseconds(1)),
                Terminal::WaitResult::kTimeout);
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    }
    close(fds[1]);
    EXPECT_EQ(testing::ReadToEnd(fds[0]), "");
    EXPECT_EQ(capture.ReceivedOnceDrained(std::chrono::seconds(5)), "");
  }
}

// With the output in a pipe or a file (a pager, a log), the terminal's
// keys are not the program's: its modes stay, the wait lasts its time,
// and what was typed is left for whoever reads the terminal next.
TEST(TerminalWait, TheKeyboardOfATerminalTheOutputIsNotOnIsLeftAlone) {
  Pty pty(25, 80);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct termios before;
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  {
    PosixTerminal terminal(pty.slave(), fds[1], kScreen);
    terminal.SilenceInput();
    struct termios during;
    ASSERT_EQ(tcgetattr(pty.slave(), &during), 0);
    EXPECT_TRUE(SameModes(before, during));
    pty.Type("q");
    terminal.DiscardTypedKeys();
    EXPECT_EQ(terminal.WaitForKey(milliseconds(200)),
              Terminal::WaitResult::kTimeout);
  }
  struct termios after;
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  EXPECT_TRUE(SameModes(before, after));
  EXPECT_EQ(PendingInput(pty), "q\n");
  close(fds[0]);
  close(fds[1]);
}

// A terminal that knows no size (a serial line) is as large as LINES and
// COLUMNS say.
TEST(TerminalSize, ATerminalWithoutASizeTakesLinesAndColumns) {
  Pty pty(0, 0);
  PosixTerminal terminal(pty.slave(), pty.slave(), kScreen);
  const char* lines = std::getenv("LINES");
  const char* columns = std::getenv("COLUMNS");
  const std::string lines_before = lines != nullptr ? lines : "";
  const std::string columns_before = columns != nullptr ? columns : "";
  unsetenv("LINES");
  unsetenv("COLUMNS");
  EXPECT_FALSE(terminal.OutputSize().has_value());
  setenv("LINES", "24", 1);
  setenv("COLUMNS", "80", 1);
  const std::optional<Terminal::Size> size = terminal.OutputSize();
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->rows, 24);
  EXPECT_EQ(size->columns, 80);
  // One that knows its size keeps it.
  Pty sized(30, 100);
  PosixTerminal known(sized.slave(), sized.slave(), kScreen);
  EXPECT_EQ(known.OutputSize()->columns, 100);
  for (const auto& [name, value] : {std::pair{"LINES", lines_before},
                                    std::pair{"COLUMNS", columns_before}}) {
    if (value.empty()) {
      unsetenv(name);
    } else {
      setenv(name, value.c_str(), 1);
    }
  }
}

// An output that cannot be written (the shell closed it, >&-, or gave the
// program a pipe's end that reads, >&0) fails the screen at once, rather
// than being waited on for room or opened again for writing.
TEST(TerminalOutput, AnOutputThatCannotBeWrittenFailsAtOnce) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "the end of a pipe that reads");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    if (closed) {
      close(fds[0]);
      close(fds[1]);  // a descriptor that is open no longer
    }
    const int output = fds[closed ? 1 : 0];
    {
      PosixTerminal terminal(STDIN_FILENO, output, kScreen);
      terminal.Write("nobody gets this");
      EXPECT_EQ(terminal.WhatFailed().output, std::strerror(EBADF));
    }
    if (!closed) {
      int unread = -1;
      ASSERT_EQ(ioctl(fds[0], FIONREAD, &unread), 0);
      EXPECT_EQ(unread, 0) << "written into the pipe";
      close(fds[0]);
      close(fds[1]);
    }
  }
}

// A device that never says it has room, though it takes every write (as
// /dev/random and /dev/kmsg are on Linux), is written without a wait.
TEST(TerminalOutput, ADeviceIsWrittenWithoutAWaitForRoom) {
  const int device = open("/dev/random", O_WRONLY | O_CLOEXEC);
  if (device < 0) GTEST_SKIP() << "no /dev/random to write to";
  {
    PosixTerminal terminal(STDIN_FILENO, device, kScreen);
    terminal.Write("mixed into the pool, harmlessly");
    EXPECT_EQ(terminal.WhatFailed().output, "");
  }
  close(device);
}

TEST(TerminalOutput, WritesEverythingAndSurvivesAClosedReader) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct sigaction old_pipe;
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);
  {
    PosixTerminal terminal(STDIN_FILENO, fds[1], kScreen);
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

// Written faster than it is read, a pipe fills again and again: every byte
// arrives, in order, and the pipe's shared open file, which the reader (a
// pager) and the shell see, stays as blocking as it was. A socket, which
// cannot be opened again, is written in pieces that fit once it has room.
TEST(TerminalOutput, AFullPipeOrSocketGetsEverythingInOrder) {
  std::string bytes;
  for (int line = 0; bytes.size() < (4u << 20); ++line) {
    bytes += "line " + std::to_string(line) + "\n";
  }
  for (const bool socket : {false, true}) {
    SCOPED_TRACE(socket ? "socket" : "pipe");
    int fds[2];
    ASSERT_EQ(socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : pipe(fds), 0);
    std::string received;
    std::thread reader([&] {
      char buffer[1000];  // less than a write: the writer waits for room
      for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<size_t>(got));
      }
    });
    {
      PosixTerminal terminal(STDIN_FILENO, fds[1], kScreen);
      for (size_t at = 0; at < bytes.size(); at += 300'000) {
        terminal.Write(std::string_view(bytes).substr(at, 300'000));
      }
      EXPECT_EQ(terminal.WhatFailed().output, "");
    }
    EXPECT_EQ(fcntl(fds[1], F_GETFL) & O_NONBLOCK, 0);
    close(fds[1]);
    reader.join();
    close(fds[0]);
    EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size();
  }
}

}  // namespace
}  // namespace scoreconv
