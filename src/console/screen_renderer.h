#ifndef SCORECONV_CONSOLE_SCREEN_RENDERER_H_
#define SCORECONV_CONSOLE_SCREEN_RENDERER_H_

#include <array>
#include <string>
#include <string_view>

#include "console/code_page.h"
#include "console/text_screen.h"
#include "platform/display.h"

namespace scoreconv {

// Brings a Display along with a TextScreen, so that it shows the same
// 80 x 25 cells in its top-left corner.
//
// It keeps a copy of what the display shows and sends only the cells that
// differ from the model (a short run of unchanged plain characters between
// two changes goes with them, as it costs less than a cursor move). Scrolls
// of the text window since the last frame are repeated with the display's
// own scrolling, so that the rows that moved need not be sent again. Cells
// reach the display only as the glyphs of a code page (ByteGlyphs), never
// as controls.
class ScreenRenderer {
 public:
  // The glyphs of code page 437, as Cp437Glyph has them.
  explicit ScreenRenderer(bool utf8);
  // `glyphs` in UTF-8 or ASCII (not the code page's bytes: a display
  // takes text).
  explicit ScreenRenderer(const ByteGlyphs& glyphs);

  // Draws on `display` what changed in `screen` since the last frame (as
  // its damage() tells, which the caller then clears), whatever happened in
  // between: the display then shows the model's cells.
  void Render(const TextScreen& screen, Display& display);

  // Draws `screen` whole on `display`, whatever it shows now, and places
  // the cursor: for a display that was given back (Finish) or changed
  // under the program (a resize, a resumed job).
  void Redraw(const TextScreen& screen, Display& display);

 private:
  void ClearShown(Display& display);
  void RenderScrolls(const ScreenDamage& damage, Display& display);
  void RenderRow(int row, std::string_view cells, Display& display);

  using RowCells = std::array<char, TextScreen::kColumns>;
  RowCells& Shown(int row) { return shown_[shown_row_[FromOne(row)]]; }

  ByteGlyphs glyphs_of_bytes_;
  std::array<RowCells, TextScreen::kRows> shown_;
  // Where each screen row is kept in shown_: a scroll moves these, not the
  // rows' cells.
  std::array<std::uint8_t, TextScreen::kRows> shown_row_;
  std::string glyphs_;  // kept to save an allocation per run
};

// Appends the lines that a TextScreen ended, as its shown_lines() holds
// them, for output that is not a terminal: each line without the blanks at
// its end and with the `glyphs` of its bytes, followed by a line feed (CR
// LF with `crlf`).
void RenderPlainLines(std::string_view shown_lines, const ByteGlyphs& glyphs,
                      bool crlf, std::string* out);
// The same with the glyphs of Cp437Glyph, each line ended by a line feed.
void RenderPlainLines(std::string_view shown_lines, bool utf8,
                      std::string* out);

}  // namespace scoreconv

#endif  // SCORECONV_CONSOLE_SCREEN_RENDERER_H_
