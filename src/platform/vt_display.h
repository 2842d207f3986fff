#ifndef SCORECONV_PLATFORM_VT_DISPLAY_H_
#define SCORECONV_PLATFORM_VT_DISPLAY_H_

#include <functional>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/terminal.h"

namespace scoreconv {

// A Display on a terminal that takes VT100 / ECMA-48 control sequences,
// gathered into one call of `send` per Present(). It keeps track of the
// cursor and the scrolling region, so that it sends a cursor move or a
// region only when it changes: an echoed line costs its visible
// characters and a few bytes. It never relies on the terminal's wrapping
// rules: after a character in the last column it places the cursor
// explicitly.
//
// Sequences used: SGR 0 (ESC [ 0 m), SCS G0 ASCII (ESC ( B) and SI, which
// take the terminal (Clear) and give it back (Release) in its default
// rendition and character set; DECSTBM (ESC [ t ; b r and ESC [ r), CUP
// (ESC [ r ; c H), ED 2 (ESC [ 2 J), ED 0 (ESC [ J), CUF (ESC [ n C), IND
// (ESC D), CR and CR LF.
class VtDisplay : public Display {
 public:
  // `send` writes the bytes to the terminal, `final` for those of
  // Release(), which give the terminal back (Terminal::WriteFinal);
  // `columns` is the width of the screen drawn on it.
  VtDisplay(std::function<void(std::string_view bytes, bool final)> send,
            int columns);
  // Sends to `terminal`: Write, and WriteFinal for the bytes of Release().
  VtDisplay(Terminal* terminal, int columns);

  void Clear() override;
  void Write(int row, int column, std::string_view text, int cells) override;
  void Scroll(int top, int bottom, int rows) override;
  void PlaceCursor(int row, int column) override;
  void Present() override;
  void Release(int row, int column) override;

 private:
  void SetRegion(int top, int bottom);

  const std::function<void(std::string_view, bool)> send_;
  const int columns_;
  std::string out_;
  bool started_ = false;
  bool cursor_known_ = false;
  int cursor_row_ = 1;
  int cursor_column_ = 1;  // columns_ + 1: past the last column
  int region_top_ = 0;     // 0: the whole terminal
  int region_bottom_ = 0;
};

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_VT_DISPLAY_H_
