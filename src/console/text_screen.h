#ifndef SCORECONV_CONSOLE_TEXT_SCREEN_H_
#define SCORECONV_CONSOLE_TEXT_SCREEN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/number_text.h"

namespace scoreconv {

// What changed on a screen since a renderer last caught up with it, beyond
// its cells (which the renderer compares): enough to bring a terminal along
// with fewer bytes than a redraw of every row that differs.
struct ScreenDamage {
  bool cleared = false;  // every cell was blanked
  // How many times the window `top`..`bottom` scrolled; kRows or more when
  // a window of other rows scrolled too, so that the scrolls cannot be
  // repeated on the terminal.
  int scrolls = 0;
  int top = 0;
  int bottom = 0;
};

// Where row or column `n`, counted from 1, stands in an array of them.
constexpr size_t FromOne(int n) { return static_cast<size_t>(n - 1); }

// The PC text screen as the utility uses it: 25 rows of 80 character cells,
// a cursor, a text window whose rows alone scroll, and print zones 14
// columns wide. It holds bytes of the PC's code page and does no I/O; what a
// renderer needs beyond the cells is kept in damage(), and every line it
// ends is recorded as text (shown_lines()).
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
  // The width of an echo line's padded name, columns 1 to 30.
  static constexpr size_t kEchoNameWidth = 30;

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

  // The name, then at the next print zone the number text of the score
  // (WriteNumberText), then at the next zone the date stamp; then ends the
  // line. The next zone is the first zone start right of the cursor; from
  // column 71 on there is none, and the line ends instead.
  //
  // While lines are not recorded, echo lines shown in a row are held, and
  // written into the cells only by Settle() or the next change of another
  // kind: a drawn screen is looked at a hundred times a second, and lines
  // come far faster; of a long row of them, only the last few can still be
  // in the window, and the others are never laid out.
  // The number text and the date stamp are printable ASCII.
  // `plain_name`: the caller knows the name is printable ASCII, and it is
  // not looked at again for plain lines.
  void ShowEchoLine(std::string_view padded_name, std::string_view number_text,
                    std::string_view date_stamp, bool plain_name = false);

  // Writes the echo lines held, if any: the screen is then as if each had
  // been written as it came. What the accessors below show is the screen
  // as written: held lines are not in it until they are settled.
  void Settle();
  bool settled() const { return held_count_ == 0; }

  char Cell(int row, int column) const { return Stored(row)[FromOne(column)]; }
  std::string_view Row(int row) const {
    return std::string_view(Stored(row).data(), kColumns);
  }
  int cursor_row() const { return cursor_row_; }
  int cursor_column() const { return cursor_column_; }
  int window_top() const { return window_top_; }
  int window_bottom() const { return window_bottom_; }

  // What happened since the last ClearDamage(), for a renderer that brings
  // a terminal along; its memory does not grow with what was shown.
  const ScreenDamage& damage() const { return damage_; }
  void ClearDamage() { damage_ = ScreenDamage{}; }

  // Every line ended since the last ClearShownLines(), each followed by
  // '\n', while lines are recorded (from the start, and after
  // StartRecordingLines()). The move to the next row after column 80 does
  // not end a line here.
  std::string_view shown_lines() const {
    return std::string_view(lines_.data(), ended_lines_length_);
  }
  // Whether those lines can go out as they are: printable ASCII, and none
  // ends in a blank. Known as they are written (of an echo line, the name
  // is what may not be: its number text and date stamp are).
  bool shown_lines_plain() const { return ended_lines_plain_; }
  void ClearShownLines();
  // Output that is drawn needs no lines; the model is spared the work.
  void StopRecordingLines() { record_lines_ = false; }
  void StartRecordingLines() {
    Settle();
    record_lines_ = true;
  }
  // Output that is never drawn needs no cells either: from here on text
  // and scrolls reach neither the cells nor the damage; the cursor and the
  // recorded lines go on as before.
  void StopKeepingCells() {
    Settle();
    keep_cells_ = false;
  }

 private:
  // Writes `run`, which fits in the rest of the cursor's row; `plain`: it
  // is printable ASCII.
  void PutRun(std::string_view run, bool plain);
  // Room at the end of the lines for `bytes` more.
  char* LinesRoom(size_t bytes) {
    return lines_length_ + bytes <= lines_.size()
               ? lines_.data() + lines_length_
               : GrowLines(bytes);
  }
  char* GrowLines(size_t bytes);
  void Write(std::string_view text);
  void WriteRepeated(char byte, size_t count);
  void EndLine();
  void MoveToNextZone();
  // Adds to the `*length` characters of `line`, which is to be written at
  // the cursor, the spaces that take it to the next print zone. False when
  // there is no next zone.
  bool PadToNextZone(char* line, size_t* length) const;
  // The room an echo line may take.
  static constexpr size_t kEchoLineRoom = 2 * kColumns;
  struct EchoLine {
    char text[kEchoLineRoom];
    size_t length = 0;
  };
  // The echo line as it is written from the cursor, when it fits in the
  // rest of the cursor's row; otherwise false.
  bool LayOutEchoLine(std::string_view padded_name,
                      std::string_view number_text, std::string_view date_stamp,
                      char* text, size_t* length) const;
  void MoveDown();
  void ScrollWindow();

  // An echo line as ShowEchoLine was given it, held.
  static constexpr size_t kHeldStampLength = 16;
  struct HeldEchoLine {
    char name[kColumns];
    char number_text[kMaxNumberTextLength];
    char stamp[kHeldStampLength];
    std::uint8_t name_length;
    std::uint8_t number_text_length;
    std::uint8_t stamp_length;
  };
  // The last kHeldEchoLines lines held are kept; once more have been held,
  // only the last kReplayedEchoLines are written. Enough rows came before
  // those to leave the cursor on the window's bottom row, and they are
  // enough to scroll every row the window had before them out of it, and
  // to make the scrolls as many as damage() counts at most.
  static constexpr std::uint64_t kHeldEchoLines = 64;
  static constexpr std::uint64_t kReplayedEchoLines = 32;
  static_assert(kReplayedEchoLines > kRows &&
                kHeldEchoLines - kReplayedEchoLines >= kRows);
  // Whether this echo line may be held: lines are not recorded, the cells
  // are kept, the line's parts fit their places, and the cursor is in the
  // window (where each line moves it down, or scrolls).
  bool CanHold(std::string_view padded_name, std::string_view number_text,
               std::string_view date_stamp) const;
  void WriteEchoLine(std::string_view padded_name, std::string_view number_text,
                     std::string_view date_stamp, bool plain_name);

  using RowCells = std::array<char, kColumns>;
  RowCells& Stored(int row) { return cells_[stored_row_[FromOne(row)]]; }
  const RowCells& Stored(int row) const {
    return cells_[stored_row_[FromOne(row)]];
  }

  std::array<RowCells, kRows> cells_;
  // Where each screen row is stored in cells_: scrolling the window moves
  // these indices rather than the rows' characters.
  std::array<std::uint8_t, kRows> stored_row_;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  int window_top_ = 1;
  int window_bottom_ = kRows;
  bool record_lines_ = true;
  bool keep_cells_ = true;
  ScreenDamage damage_;
  std::array<HeldEchoLine, kHeldEchoLines> held_;
  std::uint64_t held_count_ = 0;  // held since they were last written
  // The lines shown, the last one perhaps not yet ended, in a buffer that
  // grows as they come, and whether they are plain (shown_lines_plain()),
  // the last one so far.
  std::vector<char> lines_;
  size_t lines_length_ = 0;
  size_t ended_lines_length_ = 0;
  bool ended_lines_plain_ = true;
  bool line_plain_ = true;
};

// (80 - length) / 2 rounded to the nearest whole number, halves to even.
int TitleIndent(size_t title_length);

}  // namespace scoreconv

#endif  // SCORECONV_CONSOLE_TEXT_SCREEN_H_
