#include "console/console.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "platform/posix/terminal.h"
#include "support/fake_terminal.h"
#include "support/pty.h"
#include "support/vterm_screen.h"

namespace scoreconv {
namespace {

// The cells the console's screen takes.
constexpr Terminal::Size kScreen = {TextScreen::kRows, TextScreen::kColumns};

using ::scoreconv::testing::ExpectShows;
using ::scoreconv::testing::OutputCapture;
using ::scoreconv::testing::Pty;
using ::scoreconv::testing::VtermScreen;

TEST(DetectConsoleOptions, DrawsOnlyOnATerminalThatCanBeDrawnOfAtLeast80By23) {
  const struct {
    int rows;
    int columns;
    bool can_be_drawn;  // by its description (TERM)
    bool foreground;
    bool drawn;
  } kCases[] = {
      {25, 80, true, true, true},   {50, 200, true, true, true},
      {24, 80, true, true, true},   {23, 80, true, true, true},  // tmux pane
      {22, 80, true, true, false},  {25, 79, true, true, false},
      {0, 0, true, true, false},    {25, 80, false, true, false},
      {25, 80, true, false, false},
  };
  for (const auto& c : kCases) {
    testing::FakeTerminal terminal;
    terminal.is_terminal = true;
    terminal.size = {c.rows, c.columns};
    terminal.can_be_drawn = c.can_be_drawn;
    terminal.foreground = c.foreground;
    const ConsoleOptions options =
        DetectConsoleOptions(terminal, nullptr, nullptr, "C");
    EXPECT_EQ(options.draw_screen, c.drawn)
        << c.columns << "x" << c.rows << (c.can_be_drawn ? "" : " dumb")
        << (c.foreground ? "" : " background");
    EXPECT_EQ(options.drawable_output, c.can_be_drawn);
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  PosixTerminal piped(STDIN_FILENO, fds[1], kScreen);
  const ConsoleOptions options =
      DetectConsoleOptions(piped, nullptr, nullptr, "C.UTF-8");
  EXPECT_FALSE(options.draw_screen);
  EXPECT_FALSE(options.drawable_output);
  EXPECT_TRUE(options.utf8);
  close(fds[0]);
  close(fds[1]);
}

void ShowARun(Console* console, int records) {
  console->Clear();
  console->ShowTitleBlock("GALAXY High Score File Conversion");
  console->SetWindow(5, 23);
  console->ShowLine("Creating Backup File: GALAXY.BKP");
  console->ShowEmptyLine();
  for (int i = 0; i < records; ++i) {
    console->ShowEchoLine("\x82l\xE8ve \x1B[2J" + std::string(20, ' '),
                          NumberText(i), "12-20-2026");
  }
  console->ShowEmptyLine();
  console->ShowLine("GALAXY.SCO Conversion Completed Successfully!");
}

TEST(Console, WithoutATerminalWritesPlainLines) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    PosixTerminal terminal(STDIN_FILENO, fds[1], kScreen);
    Console console(&terminal, ConsoleOptions{});
    ShowARun(&console, 2);
  }
  close(fds[1]);
  const std::string text = testing::ReadToEnd(fds[0]);
  EXPECT_EQ(text, std::string(24, ' ') + "GALAXY High Score File Conversion\n" +
                      std::string(24, ' ') + std::string(33, '_') +
                      "\n"
                      "\n"
                      "Creating Backup File: GALAXY.BKP\n"
                      "\n"
                      "?l?ve ?[2J" +
                      std::string(32, ' ') + " 0" + std::string(12, ' ') +
                      "12-20-2026\n"
                      "?l?ve ?[2J" +
                      std::string(32, ' ') + " 1" + std::string(12, ' ') +
                      "12-20-2026\n"
                      "\n"
                      "GALAXY.SCO Conversion Completed Successfully!\n");
}

TEST(Console, OnATerminalShowsTheScreenAndGivesTheTerminalBack) {
  Pty pty(25, 80);
  struct termios before;
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  testing::CaptureOptions terminal_side;
  terminal_side.answers_status_reports = true;
  OutputCapture capture(pty.master(), terminal_side);
  TextScreen shown;
  {
    PosixTerminal terminal(pty.slave(), pty.slave(), kScreen);
    ConsoleOptions drawn;
    drawn.draw_screen = true;
    drawn.utf8 = true;
    Console console(&terminal, drawn);
    ShowARun(&console, 30);
    struct termios during;
    ASSERT_EQ(tcgetattr(pty.slave(), &during), 0);
    EXPECT_EQ(during.c_lflag & ECHO, 0u) << "typed keys would echo";
    EXPECT_TRUE(console.Finish().GivenBack());
    struct termios after;
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    shown = console.screen();
  }
  pty.CloseSlave();
  VtermScreen terminal_screen(25, 80);
  terminal_screen.Feed(capture.Finish(std::chrono::seconds(10)));
  ExpectShows(terminal_screen, shown, true);
  if (::scoreconv::testing::VtermAvailable()) {
    EXPECT_EQ(terminal_screen.cursor_row(), shown.cursor_row());
    EXPECT_EQ(terminal_screen.cursor_column(), 1);
  }
}

// The console's answers to what happens to the terminal, on a fake one whose
// events are queued: no signal, no pseudo-terminal.
class TerminalEventsTest : public ::testing::Test {
 protected:
  TerminalEventsTest() { terminal_.is_terminal = true; }

  // A console on the fake terminal whose frames are paced by the test's
  // clock (`now_`), which moves only when the test moves it.
  std::unique_ptr<Console> MakeConsole(ConsoleOptions options) {
    return std::make_unique<Console>(&terminal_, options,
                                     [this] { return now_; });
  }
  void Pass(std::chrono::milliseconds time) { now_ += time; }

  ConsoleOptions Drawing() const {
    ConsoleOptions options;
    options.draw_screen = true;
    options.drawable_output = true;
    return options;
  }
  static Terminal::Events Suspend() {
    Terminal::Events events;
    events.suspend = true;
    return events;
  }
  static Terminal::Events Continued() {
    Terminal::Events events;
    events.continued = true;
    return events;
  }
  static Terminal::Events Resized() {
    Terminal::Events events;
    events.resized = true;
    return events;
  }

  testing::FakeTerminal terminal_;
  std::chrono::steady_clock::time_point now_{};
};

TEST_F(TerminalEventsTest, ASuspensionGivesTheTerminalBackThenRedraws) {
  Console console(&terminal_, Drawing());
  ShowARun(&console, 3);
  terminal_.written.clear();
  terminal_.events.push_back(Suspend());
  console.ShowEmptyLine();
  EXPECT_EQ(terminal_.suspensions, 1);
  EXPECT_GE(terminal_.restored, 1) << "modes not given back";
  const size_t given_back = terminal_.written.find("\x1B[r");
  ASSERT_NE(given_back, std::string::npos);
  EXPECT_EQ(terminal_.final_writes, 1);
  EXPECT_NE(terminal_.written.find("\x1B[2J", given_back), std::string::npos)
      << "not redrawn after the suspension";
}

// The redraw goes out at once, whatever the pace of frames.
TEST_F(TerminalEventsTest, AContinueOrAResizeRedrawsTheWholeScreen) {
  for (const Terminal::Events& event : {Continued(), Resized()}) {
    const auto console = MakeConsole(Drawing());
    ShowARun(console.get(), 30);
    terminal_.written.clear();
    terminal_.events.push_back(event);
    console->ServiceEvents();
    VtermScreen shown(25, 80);
    shown.Feed("\x1B[2J");
    shown.Feed(terminal_.written);
    EXPECT_NE(terminal_.written.find("\x1B[2J"), std::string::npos);
    ExpectShows(shown, console->screen(), false);
    console->Finish();
  }
}

// Records go through the model one by one; the terminal gets the model's
// state at most once per interval, and only when it has room for it, but
// always before the wait and when it is given back.
TEST_F(TerminalEventsTest, TheTerminalGetsFramesAtTheirPaceAndTheFinalState) {
  using std::chrono::milliseconds;
  const auto console = MakeConsole(Drawing());
  const std::string name = "PLAYER" + std::string(24, ' ');
  console->Clear();
  EXPECT_NE(terminal_.written.find("\x1B[2J"), std::string::npos)
      << "the first frame goes at once";
  const size_t after_clear = terminal_.written.size();
  console->ShowTitleBlock("GALAXY High Score File Conversion");
  console->SetWindow(5, 23);
  for (int i = 0; i < 100; ++i)
    console->ShowEchoLine(name, NumberText(i), "1220");
  EXPECT_EQ(terminal_.written.size(), after_clear) << "drawn before its time";

  // Due, but no room: no frame, and the terminal is asked once per interval,
  // not once per record.
  terminal_.has_room = false;
  Pass(Console::kFrameInterval);
  const int asked = terminal_.room_asked;
  for (int i = 100; i < 200; ++i)
    console->ShowEchoLine(name, NumberText(i), "1220");
  EXPECT_EQ(terminal_.written.size(), after_clear);
  EXPECT_EQ(terminal_.room_asked, asked + 1);

  // Room at the next moment: the frame, which follows within a few echo
  // lines, shows the model as it is then.
  terminal_.has_room = true;
  Pass(Console::kFrameInterval);
  for (int i = 200; i < 200 + Console::kEchoLinesPerLook &&
                    terminal_.written.size() == after_clear;
       ++i) {
    console->ShowEchoLine(name, NumberText(i), "1220");
  }
  ASSERT_GT(terminal_.written.size(), after_clear) << "no frame";
  VtermScreen shown(25, 80);
  shown.Feed(terminal_.written);
  ExpectShows(shown, console->screen(), false);

  // Within the interval again: held back until the wait.
  Pass(milliseconds(1));
  const size_t drawn = terminal_.written.size();
  console->ShowEmptyLine();
  console->ShowLine("GALAXY.SCO Conversion Completed Successfully!");
  EXPECT_EQ(terminal_.written.size(), drawn);
  terminal_.wait_result = Terminal::WaitResult::kKey;
  EXPECT_TRUE(console->Wait(3));
  shown.Feed(terminal_.written.substr(drawn));
  ExpectShows(shown, console->screen(), false);
}

// A frame is followed by the question whether the terminal has shown it,
// so that on a slow link the next waits for it (through OutputHasRoom), as
// long as the terminal's answers come later than a frame's time; one that
// answers within it keeps up, and its frames go unasked (an answer the run
// has not read when it is stopped from outside would reach the shell). The
// wait asks once the final state is out, and again after a redraw within
// it. Given back, nothing more is asked: nothing waits on it.
TEST_F(TerminalEventsTest, FramesAreAskedAboutUntilTheTerminalKeepsUp) {
  const auto console = MakeConsole(Drawing());
  console->Clear();
  ASSERT_EQ(terminal_.asked_when_shown,
            std::vector<size_t>{terminal_.written.size()})
      << "the first frame was not asked about, or not right after it";
  // A slow link: no answer by the time the next frame is due, then one.
  terminal_.has_room = false;
  Pass(Console::kFrameInterval);
  console->ShowTitleBlock("GALAXY High Score File Conversion");
  EXPECT_EQ(terminal_.asked_when_shown.size(), 1u) << "a frame behind another";
  terminal_.has_room = true;
  Pass(3 * Console::kFrameInterval);
  console->ShowLine("Creating Backup File: GALAXY.BKP");
  ASSERT_EQ(terminal_.asked_when_shown.size(), 2u) << "a late answer is slow";
  EXPECT_EQ(terminal_.asked_when_shown.back(), terminal_.written.size());

  // Answered within a frame's time: the terminal keeps up.
  Pass(Console::kFrameInterval);
  const size_t written = terminal_.written.size();
  console->ShowLine("ANN");
  EXPECT_GT(terminal_.written.size(), written) << "no frame";
  EXPECT_EQ(terminal_.asked_when_shown.size(), 2u);
  Pass(Console::kFrameInterval);
  console->ShowLine("GALAXY.SCO Conversion Completed Successfully!");
  EXPECT_EQ(terminal_.asked_when_shown.size(), 2u);

  // The wait sends the final state whatever the room, then asks.
  terminal_.has_room = false;
  terminal_.wait_result = Terminal::WaitResult::kKey;
  EXPECT_TRUE(console->Wait(3));
  ASSERT_EQ(terminal_.asked_when_shown.size(), 3u);
  EXPECT_EQ(terminal_.asked_when_shown.back(), terminal_.written.size());
  EXPECT_NE(terminal_.written.find("Completed Successfully!"),
            std::string::npos);

  // A resize in the wait redraws; the redraw is asked about before the
  // wait goes on.
  terminal_.events.push_back(Resized());
  terminal_.wait_result = Terminal::WaitResult::kKey;
  EXPECT_TRUE(console->Wait(3));
  EXPECT_GT(terminal_.asked_when_shown.size(), 3u);
  EXPECT_EQ(terminal_.asked_when_shown.back(), terminal_.written.size());

  const size_t asked = terminal_.asked_when_shown.size();
  console->Finish();
  EXPECT_EQ(terminal_.asked_when_shown.size(), asked);
}

// An answer that has come is taken between frames too, as soon as the
// console looks at its clock: not only when the next frame is due.
TEST_F(TerminalEventsTest, AnAnswerIsTakenBetweenFrames) {
  const auto console = MakeConsole(Drawing());
  console->Clear();
  ASSERT_EQ(terminal_.asked_when_shown.size(), 1u);
  const int looks = terminal_.room_asked;
  console->ShowLine("Creating Backup File: GALAXY.BKP");  // no frame due
  EXPECT_GT(terminal_.room_asked, looks) << "the answer was left unread";
  // Taken, it is not looked for again until the next question.
  const int taken = terminal_.room_asked;
  console->ShowEmptyLine();
  EXPECT_EQ(terminal_.room_asked, taken);
}

// In plain lines the terminal is not asked: no frame waits on it.
TEST_F(TerminalEventsTest, PlainLinesAreNotAskedAbout) {
  ConsoleOptions options;
  options.drawable_output = true;
  const auto console = MakeConsole(options);
  ShowARun(console.get(), 3);
  EXPECT_TRUE(console->Wait(3));
  console->Finish();
  EXPECT_TRUE(terminal_.asked_when_shown.empty());
}

TEST_F(TerminalEventsTest, GivenBackItShowsTheFinalStateFirst) {
  for (const bool suspended : {false, true}) {
    SCOPED_TRACE(suspended ? "suspended" : "finished");
    terminal_.written.clear();
    const auto console = MakeConsole(Drawing());
    ShowARun(console.get(), 30);  // within one interval: the clear alone
    if (suspended) {
      terminal_.events.push_back(Suspend());
      console->ServiceEvents();
    } else {
      console->Finish();
    }
    const std::string written = terminal_.written;
    VtermScreen shown(25, 80);
    shown.Feed(written.substr(0, written.rfind("\x1B[r")));
    ExpectShows(shown, console->screen(), false);
    console->Finish();
  }
}

TEST_F(TerminalEventsTest, TooSmallItGoesOnInPlainLinesAndGrownItDrawsAgain) {
  Console console(&terminal_, Drawing());
  ShowARun(&console, 3);
  terminal_.size = {20, 70};
  terminal_.events.push_back(Resized());
  terminal_.written.clear();
  console.ShowLine("PLAIN");
  EXPECT_FALSE(console.drawing());
  EXPECT_NE(terminal_.written.find("\x1B[r"), std::string::npos);
  terminal_.size = {24, 80};
  terminal_.events.push_back(Resized());
  console.ShowLine("DRAWN");
  EXPECT_TRUE(console.drawing());
  EXPECT_NE(terminal_.written.find("\x1B[2J"), std::string::npos);
}

TEST_F(TerminalEventsTest, InTheBackgroundAContinuedRunDoesNotDraw) {
  Console console(&terminal_, Drawing());
  ShowARun(&console, 3);
  terminal_.foreground = false;
  terminal_.events.push_back(Continued());
  terminal_.written.clear();
  console.ShowLine("BACKGROUND");
  EXPECT_FALSE(console.drawing());
  EXPECT_EQ(terminal_.written.find("\x1B[2J"), std::string::npos);
}

// Plain lines on a terminal that cannot be drawn on now (too small, or the
// run in the background) are held back in batches: whatever event arrives
// between two of them, every line goes out once, in order.
TEST_F(TerminalEventsTest, InPlainLinesNoEventLosesALine) {
  const struct {
    const char* state;
    Terminal::Size size;
    bool foreground;
  } kStates[] = {{"too small", {20, 70}, true},
                 {"in the background", {24, 80}, false}};
  for (const auto& state : kStates) {
    const std::pair<const char*, Terminal::Events> kEvents[] = {
        {"continued", Continued()},
        {"resized", Resized()},
        {"suspended", Suspend()}};
    for (const auto& [what, event] : kEvents) {
      SCOPED_TRACE(std::string(state.state) + ", " + what);
      terminal_.written.clear();
      terminal_.size = state.size;
      terminal_.foreground = state.foreground;
      ConsoleOptions options;
      options.drawable_output = true;
      const auto console = MakeConsole(options);
      std::string expected;
      for (int i = 0; i < 6; ++i) {
        if (i == 3) terminal_.events.push_back(event);
        const std::string line = "LINE " + std::to_string(i);
        console->ShowLine(line);
        expected += line + "\n";
      }
      console->Finish();
      EXPECT_FALSE(console->drawing());
      EXPECT_EQ(terminal_.written, expected);
    }
  }
}

// Grown back to a size the screen fits (from plain lines on a terminal too
// small for it), the console draws again; the plain lines it still held
// back go out first, in order, and none of them is lost.
TEST_F(TerminalEventsTest, GrownBackItSendsTheHeldPlainLinesBeforeItDraws) {
  for (const bool started_drawing : {false, true}) {
    SCOPED_TRACE(started_drawing ? "drawn, then shrunk"
                                 : "small from the start");
    terminal_.written.clear();
    terminal_.size = {20, 70};
    ConsoleOptions options;
    options.drawable_output = true;
    if (started_drawing) {
      terminal_.size = {25, 80};
      options = Drawing();
    }
    const auto console = MakeConsole(options);
    if (started_drawing) {
      ShowARun(console.get(), 3);
      terminal_.size = {20, 70};
      terminal_.events.push_back(Resized());
    }
    std::string held;
    for (int i = 0; i < 3; ++i) {
      const std::string line = "HELD " + std::to_string(i);
      console->ShowLine(line);
      held += line + "\n";
    }
    ASSERT_FALSE(console->drawing());
    const size_t plain_from = terminal_.written.size();
    terminal_.size = {23, 80};
    terminal_.events.push_back(Resized());
    console->ShowLine("DRAWN");
    EXPECT_TRUE(console->drawing());
    const std::string after = terminal_.written.substr(plain_from);
    EXPECT_EQ(after.substr(0, held.size()), held);
    const size_t redrawn = after.find("\x1B[2J");
    ASSERT_NE(redrawn, std::string::npos) << "not redrawn";
    EXPECT_GE(redrawn, held.size()) << "the lines came after the redraw";
    console->Finish();
  }
}

// Stopped during the wait, the rest of the wait is still to come: an event
// ends one slice, and the wait goes on.
TEST_F(TerminalEventsTest, TheWaitGoesOnAfterAnEvent) {
  Console console(&terminal_, Drawing());
  ShowARun(&console, 3);
  terminal_.wait_result = Terminal::WaitResult::kTimeout;
  terminal_.events.push_back(Continued());
  EXPECT_TRUE(console.Wait(3));
  // One slice ended by the event, then the whole wait in slices of 100 ms.
  EXPECT_EQ(terminal_.waits, 1 + 30);
}

// Where the system says which code page the PC uses, and how its files
// and pipes take text (Windows), the console shows the records' bytes in
// that code page and writes plain lines in its bytes with CR LF.
TEST(DetectConsoleOptions, TakesTheSystemsCodePageAndPlainText) {
  testing::FakeTerminal terminal;
  CodePageCharacters table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[static_cast<size_t>(byte)] = static_cast<char32_t>(byte);
  }
  table[0xE0] = U'\u00D3';  // Ó, as code page 850 has it
  terminal.code_page = table;
  terminal.plain_text = {true, true};
  const ConsoleOptions options =
      DetectConsoleOptions(terminal, nullptr, nullptr, "C");
  EXPECT_EQ(options.code_page.Character(0xE0), U'\u00D3');
  EXPECT_TRUE(options.plain_text.code_page_bytes);
  EXPECT_TRUE(options.plain_text.crlf);
  {
    Console console(&terminal, options);
    console.ShowLine("JOS\xE0 M\x9BLLER");
    console.ShowEmptyLine();
    console.ShowLine("BELL\x07");
  }
  EXPECT_EQ(terminal.written, "JOS\xE0 M\x9BLLER\r\n\r\nBELL?\r\n");
  // Elsewhere code page 437, and the plain lines of any output.
  const ConsoleOptions posix =
      DetectConsoleOptions(testing::FakeTerminal(), nullptr, nullptr, "C");
  EXPECT_EQ(posix.code_page.Character(0xE0), U'\u03B1');
  EXPECT_FALSE(posix.plain_text.code_page_bytes);
  EXPECT_FALSE(posix.plain_text.crlf);
}

}  // namespace
}  // namespace scoreconv
