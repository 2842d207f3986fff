#include "platform/windows/console_display.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "console/cp437.h"
#include "console/screen_renderer.h"
#include "console/text_screen.h"

namespace scoreconv {
namespace {

// A console screen buffer in memory, its window somewhere in it, as a
// console whose user has scrolled: every cell starts as '#'. It does what
// conhost does with a text longer than the rest of its row (it goes on in
// the next row) and with one that reaches the buffer's end (it stops
// there, and says how much it wrote); a call at a place outside the
// buffer fails. Its size can change at any call (`before_call`), as a
// user or another program changes it while the run draws, and any call
// can be made to fail.
class FakeConsoleBuffer : public ConsoleBuffer {
 public:
  static constexpr int kWidth = 120;
  static constexpr int kHeight = 300;

  explicit FakeConsoleBuffer(ConsoleWindow window) : window_(window) {
    if (window_.buffer_columns == 0) window_.buffer_columns = kWidth;
    if (window_.buffer_rows == 0) window_.buffer_rows = kHeight;
    cells_.assign(Size(), u'#');
    attributes_.assign(Size(), 0);
  }

  std::optional<ConsoleWindow> Window() override {
    if (!Call()) return std::nullopt;
    return window_;
  }
  bool WriteCharacters(int x, int y, std::u16string_view text) override {
    if (!Call() || !Inside(x, y)) return false;
    size_t index = Index(x, y);
    size_t written = 0;
    for (; written < text.size() && index < Size(); ++written) {
      cells_[index++] = text[written];
    }
    return written == text.size();
  }
  bool FillCharacters(int x, int y, int count, char16_t c) override {
    if (!Call() || !Inside(x, y)) return false;
    return Fill(&cells_, Index(x, y), count, c);
  }
  bool FillAttributes(int x, int y, int count,
                      std::uint16_t attributes) override {
    if (!Call() || !Inside(x, y)) return false;
    return Fill(&attributes_, Index(x, y), count, attributes);
  }
  bool ScrollUp(int left, int top, int right, int bottom, int rows,
                std::uint16_t attributes) override {
    if (!Call() || !Inside(left, top) || !Inside(right, bottom) || rows < 1 ||
        rows > bottom - top) {
      return false;
    }
    ++scroll_calls;
    for (int y = top; y + rows <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        cells_[Index(x, y)] = cells_[Index(x, y + rows)];
      }
    }
    for (int y = bottom - rows + 1; y <= bottom; ++y) {
      for (int x = left; x <= right; ++x) {
        cells_[Index(x, y)] = u' ';
        attributes_[Index(x, y)] = attributes;
      }
    }
    if (after_scroll) after_scroll(bottom);
    return true;
  }
  bool SetCursor(int x, int y) override {
    if (!Call() || !Inside(x, y)) return false;
    cursor_x = x;
    cursor_y = y;
    return true;
  }
  bool CursorVisible() override { return cursor_visible; }
  bool SetCursorVisible(bool visible) override {
    if (!Call()) return false;
    cursor_visible = visible;
    return true;
  }

  // The buffer made `columns` x `rows`, its window all of it, as a user
  // who makes a console smaller leaves it: what fits keeps its place, the
  // rest is gone.
  void Resize(int columns, int rows) {
    std::vector<char16_t> cells(static_cast<size_t>(columns * rows), u'%');
    std::vector<std::uint16_t> attributes(cells.size(), 0);
    for (int y = 0; y < std::min(rows, window_.buffer_rows); ++y) {
      for (int x = 0; x < std::min(columns, window_.buffer_columns); ++x) {
        cells[static_cast<size_t>(y * columns + x)] = cells_[Index(x, y)];
        attributes[static_cast<size_t>(y * columns + x)] =
            attributes_[Index(x, y)];
      }
    }
    window_ =
        ConsoleWindow{0, 0, columns, rows, columns, rows, window_.attributes};
    cells_ = std::move(cells);
    attributes_ = std::move(attributes);
  }

  char16_t Cell(int x, int y) const { return cells_[Index(x, y)]; }
  void SetCell(int x, int y, char16_t c) { cells_[Index(x, y)] = c; }
  std::uint16_t Attributes(int x, int y) const {
    return attributes_[Index(x, y)];
  }
  const ConsoleWindow& window() const { return window_; }

  int cursor_x = 0;
  int cursor_y = 0;
  bool cursor_visible = true;
  // Calls so far, and what happens before a given one (counted from 1).
  int calls = 0;
  int call_to_fail = 0;
  std::function<void(int call)> before_call;
  // What happens right after a scroll, to the row it blanked.
  std::function<void(int y)> after_scroll;
  // How many scrolls were asked of the console.
  int scroll_calls = 0;

 private:
  bool Call() {
    ++calls;
    if (before_call) before_call(calls);
    return calls != call_to_fail;
  }
  size_t Size() const {
    return static_cast<size_t>(window_.buffer_columns) *
           static_cast<size_t>(window_.buffer_rows);
  }
  bool Inside(int x, int y) const {
    return x >= 0 && x < window_.buffer_columns && y >= 0 &&
           y < window_.buffer_rows;
  }
  size_t Index(int x, int y) const {
    return static_cast<size_t>(y) *
               static_cast<size_t>(window_.buffer_columns) +
           static_cast<size_t>(x);
  }
  template <typename T>
  bool Fill(std::vector<T>* cells, size_t from, int count, T value) {
    int done = 0;
    for (; done < count && from < cells->size(); ++done) {
      (*cells)[from++] = value;
    }
    return done == count;
  }

  ConsoleWindow window_;
  std::vector<char16_t> cells_;
  std::vector<std::uint16_t> attributes_;
};

// A run's screen, drawn frame by frame through the renderer onto a
// console display.
class DrawnRun {
 public:
  explicit DrawnRun(FakeConsoleBuffer* buffer)
      : display(buffer, TextScreen::kColumns, TextScreen::kRows) {}

  void Draw() {
    screen.Settle();
    renderer.Render(screen, display);
    screen.ClearDamage();
    display.Present();
  }
  void Start(const std::string& game) {
    screen.Clear();
    screen.ShowTitleBlock(game + " High Score File Conversion");
    screen.SetWindow(5, 23);
    screen.ShowLine("Creating Backup File: " + game + ".BKP");
    screen.ShowEmptyLine();
    Draw();
  }
  void Echo(int i) {
    std::string name = "\xC9\xCD\xBB PLAYER " + std::to_string(i);
    name.resize(30, ' ');
    screen.ShowEchoLine(name, NumberText(i * 10.0), "12-20-2026");
  }
  void Finish(const std::string& game) {
    screen.ShowEmptyLine();
    screen.ShowLine(game + ".SCO Conversion Completed Successfully!");
    Draw();
  }

  ConsoleDisplay display;
  ScreenRenderer renderer{true};
  TextScreen screen;
};

// What the buffer shows of the model in `columns` x `rows` cells from
// `left`, `top`, against what the model has there: "" when they agree.
std::string Differences(const FakeConsoleBuffer& buffer,
                        const TextScreen& screen, int left, int top,
                        int columns, int rows) {
  std::string differences;
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const auto shown =
          static_cast<char32_t>(buffer.Cell(left + column - 1, top + row - 1));
      const char32_t model =
          Cp437CodePoint(static_cast<unsigned char>(screen.Cell(row, column)));
      if (shown != model) {
        differences += "row " + std::to_string(row) + ", column " +
                       std::to_string(column) + "; ";
        break;
      }
    }
  }
  return differences;
}

// The console calls of a run's start and `echoes` frames of an echo line
// each on an 80 x 25 console, and of `later` frames more.
struct CallCounts {
  int first;
  int later;
};
CallCounts CallsOfARun(int echoes, int later) {
  FakeConsoleBuffer buffer(ConsoleWindow{0, 0, 80, 25, 80, 25, 0x07});
  DrawnRun run(&buffer);
  run.Start("GALAXY");
  for (int i = 0; i < echoes; ++i) {
    run.Echo(i);
    run.Draw();
  }
  const int first = buffer.calls;
  for (int i = echoes; i < echoes + later; ++i) {
    run.Echo(i);
    run.Draw();
  }
  return {first, buffer.calls - first};
}

// A run's screen, with accented and box bytes and enough records to
// scroll, drawn through the renderer onto a console whose window starts at
// row 200, column 7 of its buffer.
TEST(ConsoleDisplay, DrawsTheModelCellForCellInTheVisibleWindow) {
  for (const int window_rows : {25, 24, 40}) {
    SCOPED_TRACE(std::to_string(window_rows) + " rows");
    const ConsoleWindow window{7, 200, 100, window_rows, 0, 0, 0x1F};
    FakeConsoleBuffer buffer(window);
    DrawnRun run(&buffer);
    run.Start("\x82LAN");
    EXPECT_FALSE(buffer.cursor_visible) << "the cursor blinks over the screen";
    for (int i = 0; i < 40; ++i) {
      run.Echo(i);
      run.Draw();
    }
    run.Finish("\x82LAN");
    const TextScreen& screen = run.screen;
    const int rows = std::min(window_rows, TextScreen::kRows);
    EXPECT_EQ(Differences(buffer, screen, window.left, window.top,
                          TextScreen::kColumns, rows),
              "");
    for (int row = 1; row <= rows; ++row) {
      for (int column = 1; column <= TextScreen::kColumns; ++column) {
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
    EXPECT_FALSE(run.display.WindowChanged());
    run.display.Release(screen.cursor_row(), screen.cursor_column());
    EXPECT_TRUE(buffer.cursor_visible);
    EXPECT_EQ(buffer.cursor_x, window.left);
    EXPECT_EQ(buffer.cursor_y, window.top + screen.cursor_row() - 1);
  }
}

// Frames of many echo lines each, as a fast run draws them: the window
// moves its rows with one console call a frame, whatever the number of
// rows (each call redraws the console's window, under wine on its
// terminal), and the buffer shows the model, in a window that shows the
// text window whole and in one that cuts it short (its rows below come
// from below the window).
TEST(ConsoleDisplay, AFrameScrollsTheWindowOnceByAllItsNewRows) {
  for (const int window_rows : {25, 20}) {
    for (const int per_frame : {1, 5, 18, 19, 30}) {
      SCOPED_TRACE(std::to_string(window_rows) + " rows, " +
                   std::to_string(per_frame) + " lines a frame");
      const ConsoleWindow window{0, 50, 80, window_rows, 0, 0, 0x07};
      FakeConsoleBuffer buffer(window);
      DrawnRun run(&buffer);
      run.Start("GALAXY");
      int frames = 0;
      for (int i = 0; i < 120; ++frames) {
        for (int line = 0; line < per_frame; ++line) run.Echo(i++);
        buffer.scroll_calls = 0;
        run.Draw();
        EXPECT_LE(buffer.scroll_calls, 1) << "frame " << frames;
      }
      run.Finish("GALAXY");
      EXPECT_EQ(Differences(buffer, run.screen, window.left, window.top,
                            TextScreen::kColumns,
                            std::min(window_rows, TextScreen::kRows)),
                "");
    }
  }
}

// cmd and Windows Terminal open at 120 x 30: the whole window is cleared,
// the command just typed beside and below the screen's corner among it.
TEST(ConsoleDisplay, TheClearBlanksTheWholeWindowOfA120By30Console) {
  const ConsoleWindow window{0, 200, 120, 30, 0, 0, 0x07};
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
  FakeConsoleBuffer buffer(ConsoleWindow{0, 0, 80, 25, 0, 0, 0x07});
  buffer.cursor_x = 3;
  ConsoleDisplay display(&buffer, 80, 25);
  display.Release(1, 1);
  EXPECT_EQ(buffer.cursor_x, 3);
  EXPECT_EQ(buffer.Cell(0, 0), u'#');
}

// Something else in the console (another program's output in it) may
// leave cells in a row the screen takes for blank, such as the row a
// scroll has just freed for the next echo line (which the next frame's
// scroll moves up and writes the line over): each row the display changes
// is written whole, the gaps between a line's fields among it. The freed
// row itself is written with the next line.
TEST(ConsoleDisplay, EveryRowItChangesIsWrittenWhole) {
  const ConsoleWindow window{0, 0, 80, 25, 80, 25, 0x07};
  FakeConsoleBuffer buffer(window);
  DrawnRun run(&buffer);
  run.Start("GALAXY");
  buffer.after_scroll = [&](int y) {
    for (int x = 0; x < 80; ++x) buffer.SetCell(x, y, u'@');
  };
  for (int i = 0; i < 30; ++i) {
    run.Echo(i);
    run.Draw();
    ASSERT_EQ(Differences(buffer, run.screen, 0, 0, 80, 22), "") << i;
  }
}

// The buffer made 60 x 20 (or larger) by the user or another program at
// any moment of a frame, with no input event to tell of it (< nul): from
// the next frame on the screen is drawn whole again in the buffer as it
// is, its top left corner in a smaller one, nothing written past a row's
// end (where the console would go on in the next row) nor past the
// buffer's, and the change is said once.
TEST(ConsoleDisplay, AfterTheBufferChangesSizeAtAnyCallTheScreenIsWhole) {
  const struct {
    int columns;
    int rows;
  } kSizes[] = {{60, 20}, {79, 25}, {80, 22}, {100, 30}};
  for (const auto& size : kSizes) {
    // Every call of the frames after the change, one after another.
    for (int change_at = 1; change_at <= CallsOfARun(30, 10).later;
         ++change_at) {
      SCOPED_TRACE(std::to_string(size.columns) + " x " +
                   std::to_string(size.rows) + " before call " +
                   std::to_string(change_at));
      FakeConsoleBuffer buffer(ConsoleWindow{0, 0, 80, 25, 80, 25, 0x07});
      DrawnRun run(&buffer);
      run.Start("GALAXY");
      for (int i = 0; i < 30; ++i) {
        run.Echo(i);
        run.Draw();
      }
      const int first = buffer.calls;
      buffer.before_call = [&](int call) {
        if (call == first + change_at) buffer.Resize(size.columns, size.rows);
      };
      for (int i = 30; i < 40; ++i) {
        run.Echo(i);
        run.Draw();
      }
      ASSERT_EQ(buffer.window().columns, size.columns) << "no resize came";
      run.Finish("GALAXY");
      EXPECT_FALSE(run.display.Lost());
      EXPECT_TRUE(run.display.TakeWindowChange());
      EXPECT_FALSE(run.display.WindowChanged()) << "said once";
      const int columns = std::min(size.columns, 80);
      const int rows = std::min(size.rows, 25);
      ASSERT_EQ(Differences(buffer, run.screen, 0, 0, columns, rows), "");
      for (int y = 0; y < size.rows; ++y) {
        for (int x = columns; x < size.columns; ++x) {
          ASSERT_EQ(buffer.Cell(x, y), u' ') << x << "," << y;
        }
      }
      for (int y = rows; y < size.rows; ++y) {
        ASSERT_EQ(buffer.Cell(0, y), u' ') << y;
      }
      // The prompt's line: the buffer's last row, the screen's moved up.
      run.display.Release(run.screen.cursor_row(), run.screen.cursor_column());
      EXPECT_TRUE(buffer.cursor_visible);
      EXPECT_EQ(buffer.cursor_x, 0);
      EXPECT_LT(buffer.cursor_y, size.rows);
    }
  }
}

// A console call that fails with the buffer as it was (the console gone,
// a handle that stopped working) loses the screen: nothing more is
// written, and the cursor is still given back.
TEST(ConsoleDisplay, ACallThatFailsWithTheSizeUnchangedLosesTheScreen) {
  for (int fail_at = 1; fail_at <= CallsOfARun(5, 0).first; ++fail_at) {
    SCOPED_TRACE("call " + std::to_string(fail_at));
    FakeConsoleBuffer buffer(ConsoleWindow{0, 0, 80, 25, 80, 25, 0x07});
    DrawnRun run(&buffer);
    buffer.call_to_fail = fail_at;
    run.Start("GALAXY");
    for (int i = 0; i < 5; ++i) {
      run.Echo(i);
      run.Draw();
    }
    EXPECT_TRUE(run.display.Lost());
    EXPECT_FALSE(run.display.WindowChanged());
    const int calls = buffer.calls;
    run.Echo(5);
    run.Draw();
    EXPECT_EQ(buffer.calls, calls) << "drawn on after the loss";
    buffer.call_to_fail = 0;
    run.display.Release(run.screen.cursor_row(), run.screen.cursor_column());
    EXPECT_TRUE(buffer.cursor_visible);
  }
}

}  // namespace
}  // namespace scoreconv
