#include "platform/windows/console_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/number_text.h"
#include "console/cp437.h"
#include "console/screen_renderer.h"
#include "console/text_screen.h"

namespace scoreconv {
namespace {

// A console screen buffer in memory, its window somewhere in it, as a
// console whose user has scrolled: every cell starts as '#'.
class FakeConsoleBuffer : public ConsoleBuffer {
 public:
  static constexpr int kWidth = 120;
  static constexpr int kHeight = 300;

  explicit FakeConsoleBuffer(ConsoleWindow window)
      : window_(window),
        cells_(kWidth * kHeight, u'#'),
        attributes_(kWidth * kHeight, 0) {}

  std::optional<ConsoleWindow> Window() override { return window_; }
  void WriteCharacters(int x, int y, std::u16string_view text) override {
    for (char16_t c : text) At(x++, y) = c;
  }
  void FillCharacters(int x, int y, int count, char16_t c) override {
    for (int i = 0; i < count; ++i) At(x + i, y) = c;
  }
  void FillAttributes(int x, int y, int count,
                      std::uint16_t attributes) override {
    for (int i = 0; i < count; ++i) attributes_[Index(x + i, y)] = attributes;
  }
  void ScrollUp(int left, int top, int right, int bottom,
                std::uint16_t attributes) override {
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x <= right; ++x) At(x, y) = At(x, y + 1);
    }
    FillCharacters(left, bottom, right - left + 1, u' ');
    FillAttributes(left, bottom, right - left + 1, attributes);
  }
  void SetCursor(int x, int y) override {
    cursor_x = x;
    cursor_y = y;
  }
  bool CursorVisible() override { return cursor_visible; }
  void SetCursorVisible(bool visible) override { cursor_visible = visible; }

  char16_t Cell(int x, int y) const { return cells_[Index(x, y)]; }
  std::uint16_t Attributes(int x, int y) const {
    return attributes_[Index(x, y)];
  }

  int cursor_x = 0;
  int cursor_y = 0;
  bool cursor_visible = true;

 private:
  static size_t Index(int x, int y) {
    EXPECT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight)
        << "outside the buffer: " << x << "," << y;
    return static_cast<size_t>(y) * kWidth + static_cast<size_t>(x);
  }
  char16_t& At(int x, int y) { return cells_[Index(x, y)]; }

  ConsoleWindow window_;
  std::vector<char16_t> cells_;
  std::vector<std::uint16_t> attributes_;
};

// A run's screen, with accented and box bytes and enough records to
// scroll, drawn through the renderer onto a console whose window starts at
// row 200, column 7 of its buffer.
TEST(ConsoleDisplay, DrawsTheModelCellForCellInTheVisibleWindow) {
  for (const int window_rows : {25, 24, 40}) {
    SCOPED_TRACE(std::to_string(window_rows) + " rows");
    const ConsoleWindow window{7, 200, 100, window_rows, 0x1F};
    FakeConsoleBuffer buffer(window);
    ConsoleDisplay display(&buffer, TextScreen::kColumns, TextScreen::kRows);
    ScreenRenderer renderer(true);
    TextScreen screen;
    auto draw = [&] {
      renderer.Render(screen, display);
      screen.ClearDamage();
      display.Present();
    };
    screen.Clear();
    screen.ShowTitleBlock("\x82LAN High Score File Conversion");
    screen.SetWindow(5, 23);
    screen.ShowLine("Creating Backup File: \x82LAN.BKP");
    screen.ShowEmptyLine();
    draw();
    EXPECT_FALSE(buffer.cursor_visible) << "the cursor blinks over the screen";
    for (int i = 0; i < 40; ++i) {
      screen.ShowEchoLine("\xC9\xCD\xBB PLAYER " + std::to_string(i) +
                              std::string(i < 10 ? 18 : 17, ' '),
                          NumberText(i * 10.0), "12-20-2026");
      draw();
    }
    screen.ShowEmptyLine();
    screen.ShowLine("\x82LAN.SCO Conversion Completed Successfully!");
    draw();
    const int rows = std::min(window_rows, TextScreen::kRows);
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= TextScreen::kColumns; ++column) {
        const auto shown = static_cast<char32_t>(
            buffer.Cell(window.left + column - 1, window.top + row - 1));
        ASSERT_EQ(shown, Cp437CodePoint(static_cast<unsigned char>(
                             screen.Cell(row, column))))
            << "row " << row << ", column " << column;
        ASSERT_EQ(
            buffer.Attributes(window.left + column - 1, window.top + row - 1),
            0x1F);
      }
      // Right of the 80 columns, the window is blank, and beside it the
      // buffer is as it was.
      for (int x = window.left + 80; x < window.left + window.columns; ++x) {
        ASSERT_EQ(buffer.Cell(x, window.top + row - 1), u' ') << x;
      }
      EXPECT_EQ(buffer.Cell(window.left - 1, window.top + row - 1), u'#');
      EXPECT_EQ(buffer.Cell(window.left + window.columns, window.top + row - 1),
                u'#');
    }
    // Below the 25 rows, the window is blank too; above and below it the
    // buffer is as it was.
    for (int y = window.top + rows; y < window.top + window_rows; ++y) {
      EXPECT_EQ(buffer.Cell(window.left + 90, y), u' ') << y;
    }
    EXPECT_EQ(buffer.Cell(window.left, window.top - 1), u'#');
    EXPECT_EQ(buffer.Cell(window.left, window.top + window_rows), u'#');
    display.Release(screen.cursor_row(), screen.cursor_column());
    EXPECT_TRUE(buffer.cursor_visible);
    EXPECT_EQ(buffer.cursor_x, window.left);
    EXPECT_EQ(buffer.cursor_y, window.top + screen.cursor_row() - 1);
  }
}

// cmd and Windows Terminal open at 120 x 30: the whole window is cleared,
// the command just typed beside and below the screen's corner among it.
TEST(ConsoleDisplay, TheClearBlanksTheWholeWindowOfA120By30Console) {
  const ConsoleWindow window{0, 200, 120, 30, 0x07};
  FakeConsoleBuffer buffer(window);
  ConsoleDisplay display(&buffer, TextScreen::kColumns, TextScreen::kRows);
  display.Clear();
  for (int y = window.top; y < window.top + window.rows; ++y) {
    for (int x = 0; x < window.columns; ++x) {
      ASSERT_EQ(buffer.Cell(x, y), u' ') << x << "," << y;
    }
  }
  EXPECT_EQ(buffer.Cell(0, window.top - 1), u'#');
  EXPECT_EQ(buffer.Cell(0, window.top + window.rows), u'#');
}

TEST(ConsoleDisplay, ReleaseWithoutDrawingTouchesNothing) {
  FakeConsoleBuffer buffer(ConsoleWindow{0, 0, 80, 25, 0x07});
  buffer.cursor_x = 3;
  ConsoleDisplay display(&buffer, 80, 25);
  display.Release(1, 1);
  EXPECT_EQ(buffer.cursor_x, 3);
  EXPECT_EQ(buffer.Cell(0, 0), u'#');
}

}  // namespace
}  // namespace scoreconv
