#ifndef SCORECONV_PLATFORM_DISPLAY_H_
#define SCORECONV_PLATFORM_DISPLAY_H_

#include <string_view>

namespace scoreconv {

// The operations that draw a screen of character cells on a real output,
// each of which a terminal does with control sequences and a Windows
// console with its own calls. Rows and columns count from 1, from the top
// left of what the user sees; the display does not know what is shown.
class Display {
 public:
  virtual ~Display() = default;

  // Takes the output for drawing: every cell of the screen blank, the
  // whole screen scrolling, the cursor home.
  virtual void Clear() = 0;

  // Shows `text`, UTF-8 of `cells` characters each one cell wide and none
  // a control, from `row`, `column` on, within that row.
  virtual void Write(int row, int column, std::string_view text, int cells) = 0;

  // Moves rows `top`..`bottom` up `rows` (1 to bottom - top); the `rows`
  // rows at the bottom become blank and the rows outside stay as they are.
  virtual void Scroll(int top, int bottom, int rows) = 0;

  // Puts the cursor on `row`, `column`.
  virtual void PlaceCursor(int row, int column) = 0;

  // Sends what was drawn since the last call, in one write where the output
  // takes writes.
  virtual void Present() = 0;

  // Gives the output back as it was before Clear(): the whole screen
  // scrolling, the cursor as it was (visible) on the line after the text
  // of the screen, whose cursor stands at `row`, `column`, and the
  // attributes. Nothing when nothing was drawn. Presents.
  virtual void Release(int row, int column) = 0;
};

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_DISPLAY_H_
