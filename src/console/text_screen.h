#ifndef SCORECONV_CONSOLE_TEXT_SCREEN_H_
#define SCORECONV_CONSOLE_TEXT_SCREEN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scoreconv {

// One change to the screen's cells, in the order it happened, for a renderer
// that brings a real terminal along. Rows and columns count from 1.
struct ScreenChange {
  enum class Kind : std::uint8_t {
    kClear,   // every cell blank, cursor home; `top`..`bottom` is the window
    kText,    // `length` bytes of `text` now stand at `row`, from `column`
    kScroll,  // rows `top`..`bottom` moved up one; `bottom` is blank
    kWindow,  // the text window is now `top`..`bottom`
  };
  Kind kind;
  std::uint8_t row = 0;
  std::uint8_t column = 0;
  std::uint8_t top = 0;
  std::uint8_t bottom = 0;
  std::uint8_t length = 0;
  std::array<char, 80> text;
};

// The PC text screen as the utility uses it: 25 rows of 80 character cells,
// a cursor, a text window whose rows alone scroll, and print zones 14
// columns wide. It holds bytes of the PC's code page and does no I/O; every
// change is recorded for a renderer (changes()) and every line it ends is
// recorded as text (shown_lines()).
//
// Writing puts each byte in the cell under the cursor and moves the cursor
// right; after column 80 the cursor moves to column 1 of the next row at
// once. Ending a line moves the cursor to column 1 of the next row. When the
// cursor would move below the window's bottom row, the window's rows move up
// one and the cursor stays on the bottom row.
class TextScreen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  static constexpr int kZoneWidth = 14;
  static constexpr size_t kMaxTitleLength = 81;

  // A blank screen, cursor home, the window the whole screen.
  TextScreen();

  // Every cell blank; cursor to row 1, column 1. The window is kept.
  void Clear();

  // The title centered on its line (the indent (80 - length) / 2 rounded
  // half to even), a line of as many underscores under it, and an empty
  // line. A title longer than kMaxTitleLength cannot be indented; it is
  // refused (false) and nothing changes.
  bool ShowTitleBlock(std::string_view title);

  // Writes the text, then ends the line.
  void ShowLine(std::string_view text);
  void ShowEmptyLine();

  // Rows `top`..`bottom` (1 <= top <= bottom <= kRows) become the window;
  // the cursor moves to column 1 of `top`.
  void SetWindow(int top, int bottom);

  // The name, then at the next print zone the number text of the score,
  // then at the next zone the date stamp; then ends the line. The next zone
  // is the first zone start right of the cursor; from column 71 on there is
  // none, and the line ends instead.
  void ShowEchoLine(std::string_view padded_name, double score,
                    std::string_view date_stamp);

  char Cell(int row, int column) const { return Stored(row)[column - 1]; }
  std::string_view Row(int row) const {
    return std::string_view(Stored(row).data(), kColumns);
  }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  int window_top() const { return window_top_; }
  int window_bottom() const { return window_bottom_; }

  // What happened since the last ClearChanges().
  const std::vector<ScreenChange>& changes() const { return changes_; }
  // Every line ended since the last ClearChanges(), each followed by '\n'.
  // The move to the next row after column 80 does not end a line here.
  std::string_view shown_lines() const {
    return std::string_view(lines_).substr(0, ended_lines_length_);
  }
  void ClearChanges();

  // Which of the two records above are kept; both by default. A renderer
  // that reads only one of them spares the model the work of the other.
  void set_recording(bool changes, bool lines) {
    record_changes_ = changes;
    record_lines_ = lines;
  }

 private:
  // Writes `run`, which fits in the rest of the cursor's row.
  void PutRun(std::string_view run);
  void RecordChange(ScreenChange::Kind kind, int top, int bottom);
  void Write(std::string_view text);
  void WriteRepeated(char byte, size_t count);
  void EndLine();
  void MoveToNextZone();
  // Appends to `line`, which is to be written at the cursor, the spaces that
  // take it to the next print zone. False when it would need to move past
  // column 80 or there is no next zone.
  bool PadToNextZone(std::string* line) const;
  void MoveDown();
  void ScrollWindow();

  using RowCells = std::array<char, kColumns>;
  RowCells& Stored(int row) { return cells_[stored_row_[row - 1]]; }
  const RowCells& Stored(int row) const { return cells_[stored_row_[row - 1]]; }

  std::array<RowCells, kRows> cells_;
  // Where each screen row is stored in cells_: scrolling the window moves
  // these indices rather than the rows' characters.
  std::array<std::uint8_t, kRows> stored_row_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  int window_top_ = 1;
  int window_bottom_ = kRows;
  bool record_changes_ = true;
  bool record_lines_ = true;
  std::vector<ScreenChange> changes_;
  // The lines shown, the last one perhaps not yet ended.
  std::string lines_;
  size_t ended_lines_length_ = 0;
  std::string echo_line_;  // kept to save an allocation per echo line
};

// (80 - length) / 2 rounded to the nearest whole number, halves to even.
int TitleIndent(size_t title_length);

}  // namespace scoreconv

#endif  // SCORECONV_CONSOLE_TEXT_SCREEN_H_
