#include "platform/vt_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vterm_screen.h"

namespace scoreconv {
namespace {

using ::scoreconv::testing::VtermScreen;

constexpr int kColumns = 80;

// A display whose every send is kept, with whether it was the final one.
struct Sent {
  std::vector<std::string> writes;
  std::vector<bool> finals;
  VtDisplay display{[this](std::string_view bytes, bool final) {
                      writes.emplace_back(bytes);
                      finals.push_back(final);
                    },
                    kColumns};

  std::string All() const {
    std::string all;
    for (const std::string& write : writes) all += write;
    return all;
  }
};

// A terminal 80 x 25 showing '#' in every cell, the cursor somewhere, and
// a scrolling region of its own: what a display must not rely on.
void Dirty(VtermScreen* terminal) {
  for (int row = 1; row <= 25; ++row) {
    terminal->Feed("\x1B[" + std::to_string(row) + "H" +
                   std::string(kColumns, '#'));
  }
  terminal->Feed("\x1B[3;9r\x1B[7;7H");
}

TEST(VtDisplay, SendsNothingUntilPresentThenOneWritePerPresent) {
  Sent sent;
  sent.display.Clear();
  sent.display.Write(3, 5, "ABC", 3);
  sent.display.Scroll(2, 20, 1);
  EXPECT_TRUE(sent.writes.empty());
  sent.display.Present();
  EXPECT_EQ(sent.writes.size(), 1u);
  sent.display.Present();  // nothing new: nothing sent
  EXPECT_EQ(sent.writes.size(), 1u);
  sent.display.Write(4, 1, "D", 1);
  sent.display.Present();
  EXPECT_EQ(sent.writes.size(), 2u);
  EXPECT_EQ(sent.finals, (std::vector<bool>{false, false}));
}

TEST(VtDisplay, ReleaseIsOneFinalWriteAndOnlyAfterDrawing) {
  Sent untouched;
  untouched.display.Release(1, 1);
  EXPECT_TRUE(untouched.writes.empty()) << "nothing drawn, nothing to undo";

  Sent sent;
  sent.display.Clear();
  sent.display.Write(1, 1, "A", 1);
  sent.display.Release(1, 2);
  ASSERT_EQ(sent.finals, (std::vector<bool>{true}));
  // What was drawn goes with the giveback, which resets the region.
  EXPECT_EQ(sent.writes[0].find('A') != std::string::npos, true);
  EXPECT_NE(sent.writes[0].find("\x1B[r"), std::string::npos);
  sent.display.Release(1, 2);  // given back already
  EXPECT_EQ(sent.writes.size(), 1u);
}

// Cursor moves are sent only where the cursor is not already: text that
// continues where the last ended needs none, and a move along the row is
// shorter than an absolute one.
TEST(VtDisplay, MovesTheCursorOnlyWhereItIsNot) {
  Sent sent;
  sent.display.Clear();
  sent.display.Present();
  sent.display.Write(5, 1, "AB", 2);
  sent.display.Write(5, 3, "CD", 2);
  sent.display.Write(5, 10, "E", 1);
  sent.display.Write(5, 1, "F", 1);
  sent.display.Present();
  EXPECT_EQ(sent.writes.back(), "\x1B[5HABCD\x1B[5CE\rF");
}

// Past the last column terminals differ (some wrap at once, some at the
// next character): the next write places the cursor itself.
TEST(VtDisplay, NeverReliesOnWrappingAfterTheLastColumn) {
  Sent sent;
  sent.display.Clear();
  sent.display.Write(1, kColumns, "Z", 1);
  sent.display.Write(2, 1, "Y", 1);
  sent.display.Present();
  EXPECT_NE(sent.All().find("Z\x1B[2HY"), std::string::npos) << sent.All();
}

TEST(VtDisplay, DrawsWhatItIsToldOnAnyTerminalState) {
  SKIP_WITHOUT_VTERM();
  for (const bool drawn_before : {false, true}) {
    SCOPED_TRACE(drawn_before ? "cleared twice" : "cleared once");
    VtermScreen terminal(25, kColumns);
    Dirty(&terminal);
    Sent sent;
    if (drawn_before) {
      sent.display.Clear();
      sent.display.Scroll(4, 6, 1);
    }
    sent.display.Clear();
    sent.display.Write(1, 1, "TOP", 3);
    sent.display.Write(25, kColumns - 2, "END", 3);
    for (int row = 5; row <= 8; ++row) {
      sent.display.Write(row, 2, "ROW" + std::to_string(row), 4);
    }
    sent.display.PlaceCursor(12, 7);
    sent.display.Present();
    terminal.Feed(sent.All());
    EXPECT_EQ(terminal.Text(1), "TOP" + std::string(kColumns - 3, ' '));
    EXPECT_EQ(terminal.Text(25, kColumns - 2), "END");
    EXPECT_EQ(terminal.Text(6, 1, 6), " ROW6 ");
    EXPECT_EQ(terminal.Text(2), std::string(kColumns, ' '))
        << "the clear reaches every row, whatever region was set";
    EXPECT_EQ(terminal.cursor_row(), 12);
    EXPECT_EQ(terminal.cursor_column(), 7);
  }
}

// Taken, the terminal shows the screen's letters as letters; given back,
// it shows the shell's so too, whatever another program set meanwhile.
TEST(VtDisplay, TakesAndGivesBackTheTerminalInItsDefaultCharacterSet) {
  SKIP_WITHOUT_VTERM();
  for (const auto& set : testing::kLineDrawingSets) {
    SCOPED_TRACE(set.name);
    VtermScreen terminal(25, kColumns);
    terminal.Feed(set.bytes);
    terminal.Feed("\x1B[25Hqx");
    ASSERT_NE(terminal.Text(25, 1, 2), "qx") << "no line drawing to undo";
    Sent sent;
    sent.display.Clear();
    sent.display.Write(3, 1, "Score qx", 8);
    sent.display.Present();
    terminal.Feed(sent.All());
    EXPECT_EQ(terminal.Text(3, 1, 8), "Score qx");
    // A job in the background (cat of a binary file) sets it again.
    terminal.Feed(set.bytes);
    sent.display.Release(4, 1);
    terminal.Feed(sent.writes.back());
    terminal.Feed("shell $ ls");
    EXPECT_EQ(terminal.Text(terminal.cursor_row(), 1, 10), "shell $ ls");
  }
}

TEST(VtDisplay, ScrollsTheRowsOfTheRegionAlone) {
  SKIP_WITHOUT_VTERM();
  VtermScreen terminal(25, kColumns);
  Sent sent;
  sent.display.Clear();
  // The last write ends on the region's bottom row. Setting a region homes
  // the cursor on most terminals (not on libvterm), so the scroll places
  // it again rather than count on it staying there.
  for (const int row : {6, 1, 2, 3, 4, 5}) {
    sent.display.Write(row, 1, std::string(1, static_cast<char>('0' + row)), 1);
  }
  sent.display.Scroll(2, 5, 1);
  sent.display.Scroll(2, 5, 1);
  sent.display.Present();
  EXPECT_NE(sent.All().find("\x1B[2;5r\x1B[5H\x1B"
                            "D"),
            std::string::npos);
  terminal.Feed(sent.All());
  std::string column;
  for (int row = 1; row <= 6; ++row) column += terminal.Text(row, 1, 1);
  EXPECT_EQ(column, "145  6");
}

// Given back, the terminal scrolls whole again and the shell's next line
// comes under the screen's text, on a line cleared of what a frame cut
// short may have left there.
TEST(VtDisplay, ReleaseLeavesTheCursorUnderTheTextAndTheWholeScreenScrolling) {
  SKIP_WITHOUT_VTERM();
  // The screen's cursor at the start of the line after the text, or just
  // after the text on its line.
  for (const int column : {1, 10}) {
    SCOPED_TRACE("cursor at column " + std::to_string(column));
    const int text_row = column == 1 ? 9 : 10;
    VtermScreen terminal(25, kColumns);
    Sent sent;
    sent.display.Clear();
    sent.display.Scroll(3, 12, 1);
    sent.display.Write(text_row, 1, "LAST LINE", 9);
    sent.display.Write(text_row + 1, 1, "LEFT OVER", 9);
    sent.display.Present();
    sent.display.Release(10, column);
    terminal.Feed(sent.All());
    EXPECT_EQ(terminal.cursor_row(), text_row + 1);
    EXPECT_EQ(terminal.cursor_column(), 1);
    EXPECT_EQ(terminal.Text(text_row, 1, 9), "LAST LINE");
    EXPECT_EQ(terminal.Text(text_row + 1), std::string(kColumns, ' '));
    // A line feed on the last row scrolls the first row away.
    terminal.Feed("\x1B[1HFIRST\x1B[25H\n");
    EXPECT_EQ(terminal.Text(1, 1, 5), "     ") << "region not reset";
  }
}

}  // namespace
}  // namespace scoreconv
