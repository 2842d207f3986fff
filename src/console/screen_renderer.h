#ifndef SCORECONV_CONSOLE_SCREEN_RENDERER_H_
#define SCORECONV_CONSOLE_SCREEN_RENDERER_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/text_screen.h"

namespace scoreconv {

// Turns the changes of a TextScreen into the bytes that make a terminal of
// at least 80 x 25 cells show the same 80 x 25 cells in its top-left corner.
//
// It keeps a copy of what the terminal shows, so it sends only cells that
// differ, and it scrolls the text window with the terminal's own scrolling
// region: an echoed line costs its visible characters and a few bytes of
// cursor movement. It never relies on the terminal's wrapping rules: after
// a character in the last column it places the cursor explicitly. Bytes
// reach the terminal only as the glyphs of Cp437Glyph, never as controls.
//
// Sequences used (all VT100/ECMA-48): SGR 0 (ESC [ 0 m), DECSTBM
// (ESC [ t ; b r and ESC [ r), CUP (ESC [ r ; c H), ED 2 (ESC [ 2 J),
// CUF (ESC [ n C), IND (ESC D), and CR.
class ScreenRenderer {
 public:
  explicit ScreenRenderer(bool utf8);

  // Appends the bytes for `changes` to `out`.
  void Render(const std::vector<ScreenChange>& changes, std::string* out);

  // Appends the bytes that make the terminal show `screen` whole, whatever
  // it shows now: clear, the window's scrolling region, every cell that is
  // not blank, and the cursor. For a terminal that was given back (Finish)
  // or changed under the program (a resize, a resumed job).
  void Redraw(const TextScreen& screen, std::string* out);

  // Appends the bytes that give the terminal back after the last update:
  // scrolling over the whole terminal again and the cursor at the start of
  // the line after the last text shown. Nothing when nothing was rendered.
  void Finish(int cursor_row, int cursor_column, std::string* out);

 private:
  void RenderText(const ScreenChange& change, std::string* out);
  void RenderScroll(const ScreenChange& change, std::string* out);
  void SetRegion(int top, int bottom, std::string* out);
  void MoveCursor(int row, int column, std::string* out);

  bool utf8_;
  bool started_ = false;
  std::array<std::array<char, TextScreen::kColumns>, TextScreen::kRows> shown_;
  bool cursor_known_ = false;
  int cursor_row_ = 1;
  int cursor_column_ = 1;  // kColumns + 1 would be past the last column
};

// Appends the lines that a TextScreen ended, as its shown_lines() holds
// them, for output that is not a terminal: each line without the blanks at
// its end and with the glyphs of Cp437Glyph, followed by a line feed.
void RenderPlainLines(std::string_view shown_lines, bool utf8,
                      std::string* out);

}  // namespace scoreconv

#endif  // SCORECONV_CONSOLE_SCREEN_RENDERER_H_
