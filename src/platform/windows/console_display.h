#ifndef SCORECONV_PLATFORM_WINDOWS_CONSOLE_DISPLAY_H_
#define SCORECONV_PLATFORM_WINDOWS_CONSOLE_DISPLAY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"

namespace scoreconv {

// A Windows console's screen buffer as the display sees it: its size, the
// visible window in it (srWindow: where it starts, its size), and the
// attributes text has there.
struct ConsoleWindow {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  int buffer_columns = 0;
  int buffer_rows = 0;
  std::uint16_t attributes = 0x07;

  // The sizes, which a user or another program may change under the run;
  // where the window stands may change too (the user scrolls), which
  // leaves what was drawn in place.
  bool SameSizeAs(const ConsoleWindow& other) const {
    return columns == other.columns && rows == other.rows &&
           buffer_columns == other.buffer_columns &&
           buffer_rows == other.buffer_rows;
  }
};

// The calls of the console API the display makes, with buffer coordinates
// counted from 0; the real one goes to kernel32 (GetConsoleScreenBufferInfo,
// SetConsoleCursorPosition, WriteConsoleOutputCharacterW,
// FillConsoleOutputCharacterW and ...Attribute, ScrollConsoleScreenBufferW,
// Get/SetConsoleCursorInfo), a test's keeps cells in memory. Each call that
// changes the buffer says whether the console did all of it: false when
// the call failed or did less (a write that reached the buffer's end).
class ConsoleBuffer {
 public:
  virtual ~ConsoleBuffer() = default;
  virtual std::optional<ConsoleWindow> Window() = 0;
  // As the console does it, a text longer than the rest of its row goes
  // on at the start of the next one: the display never asks for that.
  virtual bool WriteCharacters(int x, int y, std::u16string_view text) = 0;
  virtual bool FillCharacters(int x, int y, int count, char16_t c) = 0;
  virtual bool FillAttributes(int x, int y, int count,
                              std::uint16_t attributes) = 0;
  // Moves the cells of rows top + rows .. bottom, columns left .. right, up
  // `rows` rows (fewer than the rectangle has), nothing outside that
  // rectangle; the `rows` rows at the bottom become blank in `attributes`.
  virtual bool ScrollUp(int left, int top, int right, int bottom, int rows,
                        std::uint16_t attributes) = 0;
  virtual bool SetCursor(int x, int y) = 0;
  virtual bool CursorVisible() = 0;
  virtual bool SetCursorVisible(bool visible) = 0;
};

// A Display on a Windows console, drawn with the console API, which every
// Windows console carries out faithfully (conhost from Windows 7 on,
// Windows Terminal, and wine, which turns the calls into a Linux
// terminal's output): virtual-terminal sequences are not, as some take
// IND for a cursor move. Rows and columns are those of the visible window;
// cells come as UTF-8 and are written as UTF-16. The cursor is hidden
// while the screen is drawn and given back as it was.
//
// It keeps the cells it shows and writes every row it changes whole, once
// per frame (at Present), so that no cell of the console is taken on
// trust. Once per frame it also looks at the buffer's size: a user, or
// another program in the console, may change it at any moment, and no
// input event tells of it when the input is not the console (< nul). After
// such a change, and after a call that failed because of one, it draws
// the whole screen again in the buffer as it is now, within the window
// (a smaller one shows the screen's top left corner), and says so
// (WindowChanged), for the caller to take the screen again or go on in
// plain lines. A call that fails with the buffer's size unchanged loses
// the screen (Lost): nothing more is drawn.
class ConsoleDisplay : public Display {
 public:
  // Draws `columns` x `rows` cells (as many of them as the window shows).
  ConsoleDisplay(ConsoleBuffer* buffer, int columns, int rows);

  void Clear() override;
  void Write(int row, int column, std::string_view text, int cells) override;
  void Scroll(int top, int bottom, int rows) override;
  void PlaceCursor(int row, int column) override;
  void Present() override;
  void Release(int row, int column) override;

  // Whether the buffer's size changed since the screen was taken (Clear)
  // or since the change was last taken.
  bool WindowChanged() const { return window_changed_; }
  // The same, and forgets it.
  bool TakeWindowChange();
  // Whether a console call failed with the buffer as it was.
  bool Lost() const { return lost_; }

 private:
  // The buffer's size, once per frame (the first call that draws after
  // Clear or Present).
  void LookAtTheBuffer();
  // Takes the buffer as `window` shows it: everything is placed from
  // there, the window blank, every row to be written again.
  void Adopt(const ConsoleWindow& window);
  // After a call that did not do what was asked: a resize, or the screen
  // lost.
  void CallFailed();
  void BlankTheWindow();
  // Writes the rows changed since they were last written, each whole.
  void WriteChangedRows();
  bool WriteRow(int row);
  static size_t FromRow(int row) { return static_cast<size_t>(row - 1); }
  bool Visible(int row) const { return row >= 1 && row <= rows_shown_; }
  bool Drawing() const { return started_ && !lost_; }
  char16_t* Row(int row) {
    return &cells_[FromRow(row) * static_cast<size_t>(columns_)];
  }

  ConsoleBuffer* const buffer_;
  const int columns_;
  const int rows_;
  ConsoleWindow window_;
  int rows_shown_ = 0;
  int columns_shown_ = 0;
  bool started_ = false;
  bool looked_ = false;
  bool window_changed_ = false;
  bool lost_ = false;
  // The cells shown, row after row, and the rows not yet written as they
  // are.
  std::vector<char16_t> cells_;
  std::vector<bool> changed_rows_;
  // The cursor, in screen rows and columns.
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  std::optional<bool> cursor_was_visible_;
};

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_CONSOLE_DISPLAY_H_
