#include "console/text_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "common/number_text.h"

namespace scoreconv {
namespace {

std::string Blank() { return std::string(TextScreen::kColumns, ' '); }

// `text` at `column` of an otherwise blank row.
std::string RowWith(int column, const std::string& text) {
  std::string row = Blank();
  row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

std::string Padded(std::string name) {
  name.resize(30, ' ');
  return name;
}

TEST(TitleIndent, RoundsHalvesToEven) {
  const struct {
    size_t length;
    int indent;
  } kCases[] = {{34, 23}, {35, 22}, {33, 24}, {27, 26}, {0, 40},
                {1, 40},  {3, 38},  {80, 0},  {81, 0}};
  for (const auto& c : kCases) {
    EXPECT_EQ(TitleIndent(c.length), c.indent) << "length " << c.length;
  }
}

TEST(TextScreen, TitleBlockIsCenteredAndUnderlined) {
  const struct {
    std::string title;
    int indent;
    int underline_row;
    int cursor_row;
  } kCases[] = {
      {"KELDRIM High Score File Conversion", 23, 2, 4},
      {std::string(35, 'T'), 22, 2, 4},
      {std::string(33, 'T'), 24, 2, 4},
      // 79 characters end in the last column but one: the row is not full
      // (a game name of 52 characters), and the underline follows at once.
      {std::string(79, 'T'), 0, 2, 4},
      // 80 characters fill the row; the cursor is on the next row before
      // each line ends.
      {std::string(80, 'T'), 0, 3, 6},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.title.size());
    TextScreen screen;
    screen.Clear();
    ASSERT_TRUE(screen.ShowTitleBlock(c.title));
    EXPECT_EQ(screen.Row(1), RowWith(c.indent + 1, c.title));
    EXPECT_EQ(screen.Row(c.underline_row),
              RowWith(c.indent + 1, std::string(c.title.size(), '_')));
    EXPECT_EQ(screen.cursor_row(), c.cursor_row);
    EXPECT_EQ(screen.cursor_column(), 1);
    for (int row = 2; row <= TextScreen::kRows; ++row) {
      if (row != c.underline_row) {
        EXPECT_EQ(screen.Row(row), Blank()) << "row " << row;
      }
    }
  }
}

TEST(TextScreen, TitleOf81CharactersWrapsAnd82IsRefused) {
  TextScreen screen;
  const std::string title81(81, 'T');
  ASSERT_TRUE(screen.ShowTitleBlock(title81));
  EXPECT_EQ(screen.Row(1), std::string(80, 'T'));
  EXPECT_EQ(screen.Row(2), RowWith(1, "T"));
  EXPECT_EQ(screen.Row(3), std::string(80, '_'));
  EXPECT_EQ(screen.Row(4), RowWith(1, "_"));
  EXPECT_EQ(screen.cursor_row(), 6);
  EXPECT_EQ(screen.shown_lines(),
            title81 + "\n" + std::string(81, '_') + "\n\n");

  TextScreen refused;
  EXPECT_FALSE(refused.ShowTitleBlock(std::string(82, 'T')));
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    EXPECT_EQ(refused.Row(row), Blank());
  }
  EXPECT_TRUE(refused.shown_lines().empty());
  EXPECT_EQ(refused.cursor_row(), 1);
}

TEST(TextScreen, ALineOfExactly80CharactersMovesOnTwice) {
  TextScreen screen;
  const std::string line(80, 'L');
  screen.ShowLine(line);
  screen.ShowLine("NEXT");
  EXPECT_EQ(screen.Row(1), line);
  EXPECT_EQ(screen.Row(2), Blank());
  EXPECT_EQ(screen.Row(3), RowWith(1, "NEXT"));
  EXPECT_EQ(screen.shown_lines(), line + "\nNEXT\n");
}

// Only a row filled to column 80 moves the cursor on by itself: a line that
// ends short of it, in the first row or a later one, moves on once.
TEST(TextScreen, ALineMovesOnTwiceOnlyWhenItFillsItsLastRow) {
  const struct {
    size_t length;
    int next_row;  // where the next line goes
  } kCases[] = {{78, 2},  {79, 2},  {80, 3}, {81, 3},
                {159, 3}, {160, 4}, {161, 4}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.length);
    TextScreen screen;
    const std::string line(c.length, 'L');
    screen.ShowLine(line);
    screen.ShowLine("NEXT");
    EXPECT_EQ(screen.Row(c.next_row), RowWith(1, "NEXT"));
    for (int row = 1; row < c.next_row; ++row) {
      const size_t from = static_cast<size_t>(row - 1) * TextScreen::kColumns;
      const std::string part =
          from < line.size() ? line.substr(from, TextScreen::kColumns) : "";
      EXPECT_EQ(screen.Row(row), RowWith(1, part)) << "row " << row;
    }
    EXPECT_EQ(screen.shown_lines(), line + "\nNEXT\n");
  }
}

TEST(TextScreen, EchoLinePutsScoreAndStampInTheirZones) {
  const std::string ann = Padded("ANN");
  const struct {
    std::string name;
    double score;
    std::string stamp;
    std::string row;
    std::string next_row;
  } kCases[] = {
      // The example of an ANN record: score at 43, stamp at 57.
      {ann, 250, "1220",
       RowWith(1, ann).replace(42, 5, " 250 ").replace(56, 4, "1220"), Blank()},
      {ann, -5, "12-20-2026",
       RowWith(1, ann).replace(42, 3, "-5 ").replace(56, 10, "12-20-2026"),
       Blank()},
      // The longest number text that still leaves the stamp in column 57:
      // 13 characters end in column 55.
      {ann, 12345678901, "12-20-2026",
       RowWith(1, ann)
           .replace(42, 13, " 12345678901 ")
           .replace(56, 10, "12-20-2026"),
       Blank()},
      // A 14-character number text ends on the zone start 57; the stamp
      // goes to the zone after it.
      {ann, -1234567890123, "1220",
       RowWith(1, ann)
           .replace(42, 15, "-1234567890123 ")
           .replace(70, 4, "1220"),
       Blank()},
      // The longest number texts still leave the last zone for the stamp,
      // which then ends in column 80.
      {ann, -1.2345678901234567e+300, "12-20-2026",
       RowWith(1, ann)
           .replace(42, 25, "-1.2345678901234567e+300 ")
           .replace(70, 10, "12-20-2026"),
       Blank()},
      // From column 71 on there is no zone: the line ends instead.
      {std::string(70, 'N'), 7, "1220", std::string(70, 'N') + "          ",
       RowWith(1, " 7").replace(14, 4, "1220")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.score);
    TextScreen screen;
    screen.ShowEchoLine(c.name, NumberText(c.score), c.stamp);
    EXPECT_EQ(screen.Row(1), c.row);
    EXPECT_EQ(screen.Row(2), c.next_row);
  }
}

// A screen that keeps no cells records the same lines, with the cursor in
// the same place, as one that does, through every kind of step; its cells
// are never written.
TEST(TextScreen, WithoutItsCellsItRecordsTheSameLinesAndCursor) {
  TextScreen full;
  TextScreen lines_only;
  lines_only.StopKeepingCells();
  const auto both = [&](auto step) {
    step(full);
    step(lines_only);
    EXPECT_EQ(lines_only.shown_lines(), full.shown_lines());
    EXPECT_EQ(lines_only.cursor_row(), full.cursor_row());
    EXPECT_EQ(lines_only.cursor_column(), full.cursor_column());
  };
  both([](TextScreen& s) { s.ShowTitleBlock("GALAXY High Score File"); });
  both([](TextScreen& s) { s.ShowLine(std::string(85, 'L')); });
  both([](TextScreen& s) { s.SetWindow(5, 7); });
  const std::string kNames[] = {Padded("ANN"), std::string(70, 'N'),
                                std::string(79, 'N'), std::string(90, 'N')};
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    both([&](TextScreen& s) {
      s.ShowEchoLine(kNames[i % 4], NumberText(i % 3 == 0 ? -1.25e300 : i),
                     "1220");
    });
  }
  both([](TextScreen& s) { s.ShowEmptyLine(); });
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    EXPECT_EQ(lines_only.Row(row), Blank()) << "row " << row;
  }
}

// Every cell, the cursor and the damage of `held` as of `written`.
void ExpectSameScreen(const TextScreen& held, const TextScreen& written) {
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    ASSERT_EQ(held.Row(row), written.Row(row)) << "row " << row;
  }
  EXPECT_EQ(held.cursor_row(), written.cursor_row());
  EXPECT_EQ(held.cursor_column(), written.cursor_column());
  const ScreenDamage& a = held.damage();
  const ScreenDamage& b = written.damage();
  EXPECT_EQ(a.cleared, b.cleared);
  EXPECT_EQ(a.scrolls, b.scrolls);
  EXPECT_EQ(a.top, b.top);
  EXPECT_EQ(a.bottom, b.bottom);
}

// A drawn screen holds its echo lines until it is settled or changed
// otherwise, and of a long row of them writes only the last: whatever the
// window, where the cursor stood, how many lines came, what they held and
// when the screen was settled and looked at, it shows what a screen that
// wrote each line at once shows.
TEST(TextScreen, HeldEchoLinesShowWhatWritingEachWouldHave) {
  const std::string kStamp = "12-21-2026";
  const std::string kLongStamp(20, 'S');  // longer than a line held keeps
  // The lines of a run: nearly all alike; or, now and then, a name that
  // runs past column 80, a score whose text is past its zone, a name too
  // long to hold, a stamp too long to hold.
  const struct {
    const char* name;
    std::string (*name_of)(int);
    double (*score_of)(int);
    const std::string* stamp;
  } kLines[] = {
      {"plain", [](int i) { return Padded("P" + std::to_string(i)); },
       [](int i) { return i * 7.0; }, &kStamp},
      {"odd ones among them",
       [](int i) {
         return i % 11 == 3   ? std::string(70, 'W')
                : i % 13 == 5 ? std::string(90, 'L')
                              : Padded("Q" + std::to_string(i));
       },
       [](int i) { return i % 7 == 2 ? -1.25e300 : i; }, &kStamp},
      {"a long stamp", [](int i) { return Padded("R" + std::to_string(i)); },
       [](int i) { return i * 1.0; }, &kLongStamp},
  };
  const std::pair<int, int> kWindows[] = {{1, 25}, {5, 23}, {9, 9}, {24, 25}};
  // Where the cursor starts: the window's top, its middle, its bottom, or
  // above the window (a clear), where lines are not held.
  const int kStarts[] = {0, 4, 40, -1};
  const int kCounts[] = {0,  1,  18, 19, 20, 31, 32,  33,  45, 63,
                         64, 65, 88, 89, 90, 97, 128, 129, 200};
  const int kLooksEvery[] = {0, 7, 40};  // 0: not while they come
  // What comes after the lines, before the screen is looked at.
  const struct {
    const char* name;
    void (*step)(TextScreen&);
  } kAfter[] = {
      {"nothing", [](TextScreen&) {}},
      // As after a frame: settled, drawn, and its damage cleared.
      {"a clear of the damage",
       [](TextScreen& s) {
         s.Settle();
         s.ClearDamage();
       }},
      {"a line", [](TextScreen& s) { s.ShowLine("Completed"); }},
      {"an empty line", [](TextScreen& s) { s.ShowEmptyLine(); }},
      {"a clear", [](TextScreen& s) { s.Clear(); }},
      {"another window", [](TextScreen& s) { s.SetWindow(3, 4); }},
      {"a title", [](TextScreen& s) { s.ShowTitleBlock("T"); }},
      {"lines recorded",
       [](TextScreen& s) {
         s.ClearShownLines();
         s.StartRecordingLines();
         s.ShowEchoLine(Padded("LAST"), NumberText(1), "1220");
       }},
  };
  // A line held while lines were not recorded is not recorded when it is
  // written: the recorded lines are the last one's alone.
  const auto& kRecorded = kAfter[std::size(kAfter) - 1];
  for (const auto& lines : kLines) {
    for (const auto& window : kWindows) {
      // Named apart: clang 14 lets no lambda take a structured binding.
      const int top = window.first;
      const int bottom = window.second;
      for (const int start : kStarts) {
        for (const int count : kCounts) {
          for (const int every : kLooksEvery) {
            for (const auto& after : kAfter) {
              // Once settled, held lines are all written.
              if (every != 0 && after.step != kAfter[0].step) continue;
              SCOPED_TRACE(std::string(lines.name) + ", window " +
                           std::to_string(top) + ".." + std::to_string(bottom) +
                           ", start " + std::to_string(start) + ", " +
                           std::to_string(count) + " lines, looked at every " +
                           std::to_string(every) + ", then " + after.name);
              TextScreen written;  // records lines: never holds one
              TextScreen held;
              held.StopRecordingLines();
              const auto both = [&](auto step) {
                step(written);
                step(held);
              };
              both([&](TextScreen& s) {
                s.ShowTitleBlock("GALAXY High Score File Conversion");
                s.SetWindow(top, bottom);
                if (start < 0) s.Clear();
                for (int i = 0; i < start; ++i) s.ShowLine("before");
              });
              for (int i = 0; i < count; ++i) {
                both([&](TextScreen& s) {
                  s.ShowEchoLine(lines.name_of(i),
                                 NumberText(lines.score_of(i)), *lines.stamp);
                });
                if (every != 0 && (i + 1) % every == 0) {
                  held.Settle();
                  ExpectSameScreen(held, written);
                  if (::testing::Test::HasFailure()) return;
                }
              }
              both(after.step);
              held.Settle();
              ExpectSameScreen(held, written);
              if (&after == &kRecorded) {
                EXPECT_EQ(held.shown_lines(), written.shown_lines());
              }
              if (::testing::Test::HasFailure()) return;
            }
          }
        }
      }
    }
  }
}

// Echo lines are known plain, or not, by their names alone: the number
// text and the stamp are ASCII. Known for the lines since the last clear of
// them, the one not yet ended going on into the next lot.
TEST(TextScreen, KnowsWhetherItsLinesCanGoOutAsTheyAre) {
  TextScreen screen;
  screen.ShowEchoLine(Padded("ANN"), " 250 ", "12-21-2026");
  EXPECT_TRUE(screen.shown_lines_plain());
  screen.ShowEchoLine(Padded("\x82l\xE8ve"), " 1 ", "12-21-2026");
  EXPECT_FALSE(screen.shown_lines_plain());
  screen.ClearShownLines();
  EXPECT_TRUE(screen.shown_lines_plain());
  screen.ShowEchoLine(Padded("BOB"), "-5 ", "1221");
  EXPECT_TRUE(screen.shown_lines_plain());
  screen.ShowLine("ends in a blank ");
  EXPECT_FALSE(screen.shown_lines_plain());
  screen.ClearShownLines();
  screen.ShowEmptyLine();
  EXPECT_TRUE(screen.shown_lines_plain());
}

TEST(TextScreen, WindowScrollsOnlyItsOwnRows) {
  TextScreen screen;
  screen.Clear();
  screen.ShowTitleBlock("KELDRIM High Score File Conversion");
  for (int row = 24; row <= 25; ++row) {
    // Rows below the window, which nothing may overwrite or scroll.
    ASSERT_EQ(screen.Row(row), Blank());
  }
  screen.SetWindow(5, 23);
  EXPECT_EQ(screen.cursor_row(), 5);
  EXPECT_EQ(screen.cursor_column(), 1);
  screen.ShowLine("Creating Backup File: KELDRIM.BKP");
  screen.ShowEmptyLine();
  const int kRecords = 40;
  for (int i = 1; i <= kRecords; ++i) {
    screen.ShowEchoLine(Padded("P" + std::to_string(i)), NumberText(i), "1220");
  }
  EXPECT_EQ(screen.Row(1), RowWith(24, "KELDRIM High Score File Conversion"));
  EXPECT_EQ(screen.Row(2), RowWith(24, std::string(34, '_')));
  EXPECT_EQ(screen.Row(3), Blank());
  EXPECT_EQ(screen.Row(4), Blank());
  EXPECT_EQ(screen.Row(24), Blank());
  EXPECT_EQ(screen.Row(25), Blank());
  // The last record stands on row 22; the cursor waits on the blank row 23.
  for (int row = 5; row <= 22; ++row) {
    const int record = kRecords - (22 - row);
    EXPECT_EQ(screen.Row(row).substr(0, 30),
              Padded("P" + std::to_string(record)))
        << "row " << row;
  }
  EXPECT_EQ(screen.Row(23), Blank());
  EXPECT_EQ(screen.cursor_row(), 23);
}

TEST(TextScreen, BeforeSetWindowTheWholeScreenScrolls) {
  TextScreen screen;
  for (int i = 1; i <= 30; ++i) screen.ShowLine("L" + std::to_string(i));
  EXPECT_EQ(screen.Row(1), RowWith(1, "L7"));
  EXPECT_EQ(screen.Row(24), RowWith(1, "L30"));
  EXPECT_EQ(screen.Row(25), Blank());
  EXPECT_EQ(screen.cursor_row(), 25);
}

TEST(TextScreen, ClearBlanksEveryCellAndKeepsTheWindow) {
  TextScreen screen;
  screen.SetWindow(5, 23);
  screen.ShowLine("TEXT");
  screen.Clear();
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    EXPECT_EQ(screen.Row(row), Blank());
  }
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.window_top(), 5);
  EXPECT_EQ(screen.window_bottom(), 23);
}

TEST(TextScreen, HoldsTheBytesItIsGiven) {
  TextScreen screen;
  const std::string bytes("\x1B[2J\x07\r\n\x82\xDB\0", 10);
  screen.ShowLine(bytes);
  EXPECT_EQ(screen.Row(1), RowWith(1, bytes));
  EXPECT_EQ(screen.cursor_row(), 2);
}

// A renderer repeats on the terminal the scrolls of one window; once
// another window scrolled as well, or as many times as any window has rows,
// it can only compare rows.
TEST(TextScreen, DamageCountsTheScrollsOfOneWindow) {
  const struct {
    const char* name;
    void (*steps)(TextScreen&);
    ScreenDamage damage;
  } kCases[] = {
      {"nothing", [](TextScreen&) {}, {false, 0, 0, 0}},
      {"lines that stay inside the window",
       [](TextScreen& s) {
         s.SetWindow(5, 23);
         // The cursor ends on the bottom row, still inside.
         for (int i = 0; i < 18; ++i) s.ShowLine("X");
       },
       {false, 0, 0, 0}},
      {"three lines past the bottom",
       [](TextScreen& s) {
         s.SetWindow(5, 23);
         for (int i = 0; i < 21; ++i) s.ShowLine("X");
       },
       {false, 3, 5, 23}},
      {"more scrolls than any window has rows",
       [](TextScreen& s) {
         s.SetWindow(5, 23);
         for (int i = 0; i < 1000; ++i) s.ShowLine("X");
       },
       {false, TextScreen::kRows, 5, 23}},
      {"two windows",
       [](TextScreen& s) {
         s.SetWindow(5, 6);
         for (int i = 0; i < 3; ++i) s.ShowLine("X");
         s.SetWindow(5, 23);
         for (int i = 0; i < 20; ++i) s.ShowLine("X");
       },
       {false, TextScreen::kRows, 5, 6}},
      {"a clear",
       [](TextScreen& s) {
         s.ShowLine("X");
         s.Clear();
       },
       {true, 0, 0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TextScreen screen;
    c.steps(screen);
    const ScreenDamage& damage = screen.damage();
    EXPECT_EQ(damage.cleared, c.damage.cleared);
    EXPECT_EQ(damage.scrolls, c.damage.scrolls);
    if (c.damage.scrolls > 0 && c.damage.scrolls < TextScreen::kRows) {
      EXPECT_EQ(damage.top, c.damage.top);
      EXPECT_EQ(damage.bottom, c.damage.bottom);
    }
    screen.ClearDamage();
    EXPECT_FALSE(screen.damage().cleared);
    EXPECT_EQ(screen.damage().scrolls, 0);
  }
}

}  // namespace
}  // namespace scoreconv
