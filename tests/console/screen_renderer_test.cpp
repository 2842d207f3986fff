#include "console/screen_renderer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "console/text_screen.h"
#include "platform/vt_display.h"
#include "support/vterm_screen.h"

namespace scoreconv {
namespace {

using ::scoreconv::testing::ExpectShows;
using ::scoreconv::testing::VtermAvailable;
using ::scoreconv::testing::VtermScreen;

using Step = std::function<void(TextScreen&)>;

std::string Padded(std::string name) {
  name.resize(30, ' ');
  return name;
}

// The screen operations of a conversion run, with `names` and `scores`
// echoed in turn `records` times.
std::vector<Step> RunSteps(std::string game, int records,
                           std::vector<std::string> names,
                           std::vector<double> scores, std::string stamp) {
  std::vector<Step> steps = {
      [](TextScreen& s) { s.Clear(); },
      [game](TextScreen& s) {
        s.ShowTitleBlock(game + " High Score File Conversion");
      },
      [](TextScreen& s) { s.SetWindow(5, 23); },
      [game](TextScreen& s) {
        s.ShowLine("Creating Backup File: " + game + ".BKP");
      },
      [](TextScreen& s) { s.ShowEmptyLine(); },
  };
  for (size_t i = 0; i < static_cast<size_t>(records); ++i) {
    const std::string name = Padded(names[i % names.size()]);
    const double score = scores[i % scores.size()];
    steps.push_back(
        [=](TextScreen& s) { s.ShowEchoLine(name, NumberText(score), stamp); });
  }
  steps.push_back([](TextScreen& s) { s.ShowEmptyLine(); });
  steps.push_back([game](TextScreen& s) {
    s.ShowLine(game + ".SCO Conversion Completed Successfully!");
  });
  return steps;
}

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

std::vector<Scenario> Scenarios() {
  return {
      {"a run that scrolls the window",
       RunSteps("KELDRIM", 40, {"ANN", "BOB SMITH", "", "X"},
                {250, 0, -5, 1200, 0.5}, "1220")},
      {"lines that fill all 80 columns",
       RunSteps(std::string(54, 'G'), 30, {std::string(30, 'N'), "A"},
                {-1.2345678901234567e+300, 7}, "12-20-2026")},
      {"control and code-page bytes in names",
       RunSteps("G\x1B[H", 25,
                {"\x1B[2J\x1B[31mRED", "BELL\x07\x07", "CR\rLF\nTAB\t",
                 std::string("\x9B\x82\xDB\x00\x7F\x01", 6), "\xC3\xA9"},
                {1, 2}, "1220")},
  };
}

// ASCII chosen as G0, and G0 shifted in (SI).
constexpr std::string_view kCharacterSetReset = "\x1B(B\x0F";

// A VT display whose bytes gather in `out`.
struct VtOutput {
  std::string out;
  VtDisplay display{[this](std::string_view bytes, bool) { out.append(bytes); },
                    TextScreen::kColumns};

  void Render(ScreenRenderer& renderer, TextScreen& screen) {
    renderer.Render(screen, display);
    screen.ClearDamage();
    display.Present();
  }
  void Finish(const TextScreen& screen) {
    display.Release(screen.cursor_row(), screen.cursor_column());
  }
  void Redraw(ScreenRenderer& renderer, const TextScreen& screen) {
    renderer.Redraw(screen, display);
    display.Present();
  }
};

// Draws a frame after every `every` steps and after the last, feeds it to
// the terminal and compares the cells.
void ExpectEveryFrameShown(const Scenario& scenario, bool utf8, int rows,
                           int columns, size_t every) {
  SCOPED_TRACE(std::string(scenario.name) + (utf8 ? ", UTF-8, " : ", ASCII, ") +
               std::to_string(columns) + "x" + std::to_string(rows) +
               ", a frame every " + std::to_string(every) + " steps");
  VtermScreen terminal(rows, columns);
  // Whatever the terminal showed before must go.
  for (int row = 1; row <= rows; ++row) {
    terminal.Feed("\x1B[" + std::to_string(row) + "H" +
                  std::string(static_cast<size_t>(columns), '#'));
  }
  TextScreen screen;
  ScreenRenderer renderer(utf8);
  VtOutput vt;
  std::string& out = vt.out;
  for (size_t i = 0; i < scenario.steps.size(); ++i) {
    scenario.steps[i](screen);
    if ((i + 1) % every != 0 && i + 1 != scenario.steps.size()) continue;
    out.clear();
    vt.Render(renderer, screen);
    // The display's own controls are ESC's, CR, and the SI that follows
    // its choice of the character set: none of a name's bytes.
    std::string sent = out;
    for (size_t at;
         (at = sent.find(kCharacterSetReset)) != std::string::npos;) {
      sent.erase(at + kCharacterSetReset.size() - 1, 1);
    }
    for (char byte : sent) {
      const auto value = static_cast<unsigned char>(byte);
      ASSERT_TRUE(value >= 0x20 || byte == '\x1B' || byte == '\r')
          << "control byte " << int{value} << " sent in step " << i;
    }
    terminal.Feed(out);
    ExpectShows(terminal, screen, utf8);
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "after step " << i;
      return;
    }
  }
  for (int row = 1; row <= rows && VtermAvailable(); ++row) {
    const int first = row <= TextScreen::kRows ? TextScreen::kColumns + 1 : 1;
    if (first > columns) continue;
    EXPECT_EQ(terminal.Text(row, first, columns),
              std::string(static_cast<size_t>(columns - first + 1), ' '))
        << "outside the 80 x 25 cells, row " << row;
  }
}

// Without libvterm only the comparison of cells is skipped; the control
// bytes are checked all the same. Frames far apart see the window scrolled
// a few rows, more rows than it has, or the whole run with its clear.
TEST(ScreenRenderer, TerminalShowsTheModelCellForCell) {
  for (const Scenario& scenario : Scenarios()) {
    for (bool utf8 : {true, false}) {
      for (size_t every : {size_t{1}, size_t{4}, size_t{25}, size_t{1000}}) {
        ExpectEveryFrameShown(scenario, utf8, 25, 80, every);
        ExpectEveryFrameShown(scenario, utf8, 30, 100, every);
      }
    }
  }
}

TEST(ScreenRenderer, AnEchoedRecordCostsLessThanALine) {
  const int kRecords = 3000;
  const std::vector<Step> steps =
      RunSteps("GALAXY", kRecords,
               {"ANN", "BARTHOLOMEW HIGGINBOTTOM", "ZOE", "SMITH, JOHN"},
               {250, 1200, -5, 31415.5, 99999999}, "12-20-2026");
  TextScreen screen;
  ScreenRenderer renderer(true);
  VtOutput vt;
  std::string& out = vt.out;
  size_t echo_bytes = 0;
  for (size_t i = 0; i < steps.size(); ++i) {
    steps[i](screen);
    out.clear();
    vt.Render(renderer, screen);
    if (i >= 5 && i < 5 + kRecords) echo_bytes += out.size();
  }
  EXPECT_LE(echo_bytes / kRecords, 80u);
}

TEST(ScreenRenderer, FinishGivesBackTheWholeTerminalBelowTheText) {
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{30, 100}}) {
    for (int records : {3, 40}) {
      VtermScreen terminal(rows, columns);
      TextScreen screen;
      ScreenRenderer renderer(true);
      VtOutput vt;
      std::string& out = vt.out;
      for (const Step& step :
           RunSteps("GALAXY", records, {"ANN"}, {1}, "1220")) {
        step(screen);
        vt.Render(renderer, screen);
      }
      vt.Finish(screen);
      // The region reset to the whole terminal, whatever shows it.
      const size_t region = out.rfind("\x1B[5;23r");
      EXPECT_NE(out.find("\x1B[r", region == std::string::npos ? 0 : region),
                std::string::npos);
      if (!VtermAvailable()) continue;
      terminal.Feed(out);
      // The completion message is the last text; the cursor starts the line
      // after it.
      const int message_row = records == 3 ? 5 + 2 + records + 1 : 22;
      EXPECT_EQ(terminal.Text(message_row, 1, 6), "GALAXY");
      EXPECT_EQ(terminal.cursor_row(), message_row + 1);
      EXPECT_EQ(terminal.cursor_column(), 1);
      // A line feed on the terminal's last row scrolls the whole terminal
      // again, title and all.
      terminal.Feed("\x1B[" + std::to_string(rows) + "H\n");
      EXPECT_EQ(terminal.Text(1, 1, 40),
                std::string(static_cast<size_t>(TitleIndent(33)), ' ') +
                    std::string(static_cast<size_t>(40 - TitleIndent(33)), '_'))
          << records << " records, " << rows << " rows";
    }
  }
}

// After the terminal was given back and scribbled on (a shell while the run
// was suspended, a resize), one redraw shows the model again, and drawing
// goes on from there with the window scrolling as before.
TEST(ScreenRenderer, ARedrawShowsTheWholeModelWhateverTheTerminalShowed) {
  SKIP_WITHOUT_VTERM();
  for (const Scenario& scenario : Scenarios()) {
    SCOPED_TRACE(scenario.name);
    VtermScreen terminal(30, 100);
    TextScreen screen;
    ScreenRenderer renderer(true);
    VtOutput vt;
    std::string& out = vt.out;
    const size_t half = scenario.steps.size() / 2;
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
      scenario.steps[i](screen);
      vt.Render(renderer, screen);
      if (i != half) continue;
      vt.Finish(screen);
      out += "\x1B[3;7r\x1B[5;5H$ fg\r\n[1]+ Stopped  \x1B[2;20H###";
      vt.Redraw(renderer, screen);
      terminal.Feed(out);
      out.clear();
      ExpectShows(terminal, screen, true);
      EXPECT_EQ(terminal.cursor_row(), screen.cursor_row());
      EXPECT_EQ(terminal.cursor_column(), screen.cursor_column());
    }
    terminal.Feed(out);
    ExpectShows(terminal, screen, true);
  }
}

TEST(ScreenRenderer, FinishSendsNothingWhenNothingWasShown) {
  VtOutput vt;
  vt.display.Release(1, 1);
  EXPECT_EQ(vt.out, "");
}

TEST(RenderPlainLines, WritesLinesWithoutTrailingBlanksOrControls) {
  const struct {
    bool utf8;
    std::string lines;
    std::string text;
  } kCases[] = {
      {true, "  TITLE  \n\nANN   250   \n", "  TITLE\n\nANN   250\n"},
      {true, "\x1B[2J\x82\xDB\x01\x7F\n",
       "\u2190[2J\u00E9\u2588\u263A\u2302\n"},
      {false, "\x1B[2J\x82\xDB\x07\n", "?[2J???\n"},
      {true, "   \n", "\n"},
      {true, "", ""},
      // Lines that go out as they are, around the ones that do not.
      {true, "ANN 1\nBOB  \nCAT 3\n\xDB\nDAN\n \n\n",
       "ANN 1\nBOB\nCAT 3\n\u2588\nDAN\n\n\n"},
      {false, "ANN 1\nBOB 2", "ANN 1\nBOB 2\n"},
      {false, "ANN 1\nBOB 2\n", "ANN 1\nBOB 2\n"},
  };
  for (const auto& c : kCases) {
    std::string out;
    RenderPlainLines(c.lines, c.utf8, &out);
    EXPECT_EQ(out, c.text) << c.lines;
    // Lines that would go out unchanged are known to the screen that shows
    // them, and go out without the rendering.
    TextScreen screen;
    std::string_view lines = c.lines;
    for (size_t end; (end = lines.find('\n')) != std::string_view::npos;
         lines.remove_prefix(end + 1)) {
      screen.ShowLine(lines.substr(0, end));
    }
    EXPECT_EQ(screen.shown_lines_plain(), c.text == c.lines || !lines.empty())
        << c.lines;
  }
}

}  // namespace
}  // namespace scoreconv
