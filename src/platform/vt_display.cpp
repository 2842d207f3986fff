#include "platform/vt_display.h"

#include <charconv>

namespace scoreconv {
namespace {

constexpr char kEscape = '\x1B';

// The terminal's default rendition and character set: SGR 0, ASCII
// designated as G0 (ESC ( B) and G0 invoked (SI). A terminal that `cat` of
// a binary file left in the line-drawing set would show letters as glyphs.
constexpr char kDefaultRendition[] = "\x1B[0m\x1B(B\x0F";

void AppendNumber(int value, std::string* out) {
  char digits[12];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out->append(digits, result.ptr);
}

// ESC [ a ; b FINAL, or ESC [ a FINAL when b is 0.
void AppendControl(int a, int b, char final, std::string* out) {
  out->push_back(kEscape);
  out->push_back('[');
  AppendNumber(a, out);
  if (b != 0) {
    out->push_back(';');
    AppendNumber(b, out);
  }
  out->push_back(final);
}

}  // namespace

VtDisplay::VtDisplay(std::function<void(std::string_view, bool)> send,
                     int columns)
    : send_(std::move(send)), columns_(columns) {}

VtDisplay::VtDisplay(Terminal* terminal, int columns)
    : VtDisplay(
          [terminal](std::string_view bytes, bool final) {
            if (final) {
              terminal->WriteFinal(bytes);
            } else {
              terminal->Write(bytes);
            }
          },
          columns) {}

void VtDisplay::Clear() {
  // Whatever the terminal shows or was set to is unknown; the region is
  // reset first, so that the clear and the moves reach every row.
  out_.append(kDefaultRendition);
  out_.append("\x1B[r\x1B[H\x1B[2J");
  region_top_ = region_bottom_ = 0;
  cursor_known_ = true;
  cursor_row_ = cursor_column_ = 1;
  started_ = true;
}

void VtDisplay::SetRegion(int top, int bottom) {
  if (top == region_top_ && bottom == region_bottom_) return;
  AppendControl(top, bottom, 'r', &out_);
  region_top_ = top;
  region_bottom_ = bottom;
  cursor_known_ = false;  // terminals home the cursor, by various rules
}

void VtDisplay::PlaceCursor(int row, int column) {
  if (cursor_known_ && cursor_row_ == row) {
    const int gap = column - cursor_column_;
    if (gap == 0) return;
    if (column == 1) {
      out_.push_back('\r');
      cursor_column_ = 1;
      return;
    }
    if (gap > 0) {
      AppendControl(gap, 0, 'C', &out_);
      cursor_column_ = column;
      return;
    }
  }
  AppendControl(row, column == 1 ? 0 : column, 'H', &out_);
  cursor_known_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

void VtDisplay::Write(int row, int column, std::string_view text, int cells) {
  PlaceCursor(row, column);
  out_.append(text);
  cursor_column_ += cells;
  // Terminals differ in what the cursor does after the last column.
  if (cursor_column_ > columns_) cursor_known_ = false;
}

void VtDisplay::Scroll(int top, int bottom, int rows) {
  SetRegion(top, bottom);
  // IND on the region's bottom row scrolls the region alone; the column
  // stays, so the cursor need only be on the right row. One IND a row: a
  // count (CSI S) is not known to every terminal that has a region.
  if (!cursor_known_ || cursor_row_ != bottom) PlaceCursor(bottom, 1);
  for (int row = 0; row < rows; ++row) {
    out_.append(
        "\x1B"
        "D");
  }
}

void VtDisplay::Present() {
  if (out_.empty()) return;
  send_(out_, false);
  out_.clear();
}

void VtDisplay::Release(int row, int column) {
  if (started_) {
    // The shell's lines come in the terminal's defaults, whatever another
    // program on the terminal set meanwhile.
    out_.append(kDefaultRendition);
    out_.append("\x1B[r");
    AppendControl(row, 0, 'H', &out_);
    if (column != 1) out_.append("\r\n");
    // Below the cursor the screen is blank, but for what a frame cut short
    // (output dropped as the run ended) may have left: the shell's lines
    // come there.
    out_.append("\x1B[J");
    started_ = false;
    cursor_known_ = false;
    region_top_ = region_bottom_ = 0;
    send_(out_, true);
    out_.clear();
  }
  Present();
}

}  // namespace scoreconv
