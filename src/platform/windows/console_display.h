#ifndef SCORECONV_PLATFORM_WINDOWS_CONSOLE_DISPLAY_H_
#define SCORECONV_PLATFORM_WINDOWS_CONSOLE_DISPLAY_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display.h"

namespace scoreconv {

// The visible window of a Windows console's screen buffer: where it starts
// in the buffer (srWindow), its size, and the attributes text has there.
struct ConsoleWindow {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  std::uint16_t attributes = 0x07;
};

// The calls of the console API the display makes, with buffer coordinates
// counted from 0; the real one goes to kernel32 (SetConsoleCursorPosition,
// WriteConsoleOutputCharacterW, FillConsoleOutputCharacterW and
// ...AttributeW, ScrollConsoleScreenBufferW, Get/SetConsoleCursorInfo), a
// test's keeps cells in memory.
class ConsoleBuffer {
 public:
  virtual ~ConsoleBuffer() = default;
  virtual std::optional<ConsoleWindow> Window() = 0;
  virtual void WriteCharacters(int x, int y, std::u16string_view text) = 0;
  virtual void FillCharacters(int x, int y, int count, char16_t c) = 0;
  virtual void FillAttributes(int x, int y, int count,
                              std::uint16_t attributes) = 0;
  // Moves the cells of rows top + 1 .. bottom, columns left .. right, up
  // one row, nothing outside that rectangle; the bottom row becomes blank
  // in `attributes`.
  virtual void ScrollUp(int left, int top, int right, int bottom,
                        std::uint16_t attributes) = 0;
  virtual void SetCursor(int x, int y) = 0;
  virtual bool CursorVisible() = 0;
  virtual void SetCursorVisible(bool visible) = 0;
};

// A Display on a Windows console, drawn with the console API, which every
// Windows console carries out faithfully (conhost from Windows 7 on,
// Windows Terminal, and wine, which turns the calls into a Linux
// terminal's output): virtual-terminal sequences are not, as some take
// IND for a cursor move. Rows and columns are those of the visible window;
// cells come as UTF-8 and are written as UTF-16. The cursor is hidden
// while the screen is drawn and given back as it was.
class ConsoleDisplay : public Display {
 public:
  // Draws `columns` x `rows` cells (as many of them as the window shows).
  ConsoleDisplay(ConsoleBuffer* buffer, int columns, int rows);

  void Clear() override;
  void Write(int row, int column, std::string_view text, int cells) override;
  void Scroll(int top, int bottom) override;
  void PlaceCursor(int row, int column) override;
  void Present() override;
  void Release(int row, int column) override;

 private:
  bool Visible(int row) const { return row >= 1 && row <= rows_shown_; }

  ConsoleBuffer* const buffer_;
  const int columns_;
  const int rows_;
  ConsoleWindow window_;
  int rows_shown_ = 0;
  bool started_ = false;
  // Where the last write ended, in the buffer.
  int cursor_x_ = 0;
  int cursor_y_ = 0;
  std::optional<bool> cursor_was_visible_;
  std::u16string text_;
};

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_CONSOLE_DISPLAY_H_
