#include "platform/windows/console_display.h"

#include <algorithm>
#include <utility>

#include "common/utf8.h"

namespace scoreconv {
namespace {

// A call that fails after the buffer was adopted again fails once more at
// most this often before the screen counts as lost: a user dragging the
// window's edge changes its size many times, but never between every two
// calls.
constexpr int kRetries = 3;

}  // namespace

ConsoleDisplay::ConsoleDisplay(ConsoleBuffer* buffer, int columns, int rows)
    : buffer_(buffer),
      columns_(columns),
      rows_(rows),
      cells_(static_cast<size_t>(columns) * static_cast<size_t>(rows), u' '),
      changed_rows_(static_cast<size_t>(rows), false) {}

void ConsoleDisplay::Clear() {
  if (lost_) return;
  const std::optional<ConsoleWindow> window = buffer_->Window();
  if (!window) {
    lost_ = true;
    return;
  }
  // A screen taken again in a buffer of another size than before: the
  // caller is told, as after a change seen while drawing.
  if (started_ && !window->SameSizeAs(window_)) window_changed_ = true;
  if (!cursor_was_visible_) cursor_was_visible_ = buffer_->CursorVisible();
  started_ = true;
  looked_ = true;
  if (!buffer_->SetCursorVisible(false)) {
    lost_ = true;
    return;
  }
  std::fill(cells_.begin(), cells_.end(), u' ');
  // The window may have moved (the user scrolled the buffer) since the
  // last time: everything is placed from where it is now. The whole
  // visible window is blanked, as a terminal's clear does: cmd and Windows
  // Terminal open at 120 x 30, and the command just typed, beside and
  // below the screen's corner, would stay there under the prompt.
  Adopt(*window);
  std::fill(changed_rows_.begin(), changed_rows_.end(), false);
  cursor_row_ = 1;
  cursor_column_ = 1;
  if (Drawing() && !buffer_->SetCursor(window_.left, window_.top)) {
    CallFailed();
  }
}

void ConsoleDisplay::Adopt(const ConsoleWindow& window) {
  window_ = window;
  rows_shown_ = std::clamp(
      std::min(window.rows, window.buffer_rows - window.top), 0, rows_);
  columns_shown_ =
      std::clamp(std::min(window.columns, window.buffer_columns - window.left),
                 0, columns_);
  std::fill(changed_rows_.begin(), changed_rows_.end(), true);
  BlankTheWindow();
}

void ConsoleDisplay::BlankTheWindow() {
  for (int row = 0; row < window_.rows && !lost_; ++row) {
    const int y = window_.top + row;
    if (!buffer_->FillCharacters(window_.left, y, window_.columns, u' ') ||
        !buffer_->FillAttributes(window_.left, y, window_.columns,
                                 window_.attributes)) {
      // Just after the buffer was looked at: no change of size explains
      // it.
      lost_ = true;
    }
  }
}

void ConsoleDisplay::CallFailed() {
  // The call may have met a buffer made smaller meanwhile (a row beyond
  // its end, a write that went on into the next row): then everything is
  // drawn again in the buffer as it is now. Otherwise the screen is lost,
  // as any output that stops taking it.
  const std::optional<ConsoleWindow> window = buffer_->Window();
  if (!window || window->SameSizeAs(window_)) {
    lost_ = true;
    return;
  }
  window_changed_ = true;
  Adopt(*window);
}

void ConsoleDisplay::LookAtTheBuffer() {
  if (looked_ || !Drawing()) return;
  looked_ = true;
  const std::optional<ConsoleWindow> window = buffer_->Window();
  if (!window) {
    lost_ = true;
  } else if (!window->SameSizeAs(window_)) {
    window_changed_ = true;
    Adopt(*window);
  }
}

bool ConsoleDisplay::TakeWindowChange() {
  return std::exchange(window_changed_, false);
}

void ConsoleDisplay::Write(int row, int column, std::string_view text,
                           int cells) {
  LookAtTheBuffer();
  if (!Drawing() || row < 1 || row > rows_ || column < 1) return;
  char16_t* const shown = Row(row);
  int at_column = column;
  for (size_t at = 0; at < text.size() && at_column <= columns_;) {
    const char32_t code = DecodeUtf8(text, &at);
    // Every glyph of a code page is one UTF-16 unit.
    shown[at_column - 1] = code <= 0xFFFF ? static_cast<char16_t>(code) : u'?';
    ++at_column;
  }
  changed_rows_[FromRow(row)] = true;
  cursor_row_ = row;
  cursor_column_ = std::min(column + cells, columns_);
}

void ConsoleDisplay::Scroll(int top, int bottom, int rows) {
  LookAtTheBuffer();
  if (!Drawing()) return;
  top = std::max(top, 1);
  bottom = std::min(bottom, rows_);
  if (top > bottom) return;
  // The console's rows are as the cells say before they move.
  WriteChangedRows();
  if (!Drawing()) return;
  rows = std::clamp(rows, 1, bottom - top + 1);
  const int shown_bottom = std::min(bottom, rows_shown_);
  // One call moves the rows the window shows; where none of them would
  // stay, they are written again instead.
  const bool moved = top + rows <= shown_bottom;
  if (moved && !buffer_->ScrollUp(window_.left, window_.top + top - 1,
                                  window_.left + columns_shown_ - 1,
                                  window_.top + shown_bottom - 1, rows,
                                  window_.attributes)) {
    CallFailed();
  }
  for (int row = top; row + rows <= bottom; ++row) {
    std::copy_n(Row(row + rows), columns_, Row(row));
    changed_rows_[FromRow(row)] = changed_rows_[FromRow(row + rows)];
  }
  for (int row = bottom - rows + 1; row <= bottom; ++row) {
    std::fill_n(Row(row), columns_, u' ');
    changed_rows_[FromRow(row)] = false;
  }
  // What the console did not move: the rows not scrolled at all, and the
  // last rows the window shows of a region that goes on below it, which
  // take rows from below.
  const int first_unmoved =
      moved
          ? (bottom > rows_shown_ ? shown_bottom - rows + 1 : shown_bottom + 1)
          : top;
  for (int row = first_unmoved; row <= shown_bottom; ++row) {
    changed_rows_[FromRow(row)] = true;
  }
}

void ConsoleDisplay::PlaceCursor(int row, int column) {
  LookAtTheBuffer();
  if (!Drawing()) return;
  cursor_row_ = std::clamp(row, 1, rows_);
  cursor_column_ = std::clamp(column, 1, columns_);
  const int x = window_.left + std::min(cursor_column_, columns_shown_) - 1;
  const int y = window_.top + std::min(cursor_row_, rows_shown_) - 1;
  if (!buffer_->SetCursor(std::max(x, window_.left),
                          std::max(y, window_.top))) {
    CallFailed();
  }
}

void ConsoleDisplay::Present() {
  if (!Drawing()) return;
  LookAtTheBuffer();
  WriteChangedRows();
  // The (hidden) cursor after the last text, as a terminal would have it.
  PlaceCursor(cursor_row_, cursor_column_);
  looked_ = false;
}

void ConsoleDisplay::WriteChangedRows() {
  for (int attempt = 0; attempt < kRetries && Drawing(); ++attempt) {
    bool failed = false;
    for (int row = 1; row <= rows_shown_ && !failed; ++row) {
      if (changed_rows_[FromRow(row)]) failed = !WriteRow(row);
    }
    if (!failed) return;
    // A buffer adopted again has every row to write.
    CallFailed();
  }
  if (Drawing()) lost_ = true;
}

bool ConsoleDisplay::WriteRow(int row) {
  const int y = window_.top + row - 1;
  const std::u16string_view text(Row(row), static_cast<size_t>(columns_shown_));
  if (!buffer_->WriteCharacters(window_.left, y, text) ||
      !buffer_->FillAttributes(window_.left, y, columns_shown_,
                               window_.attributes)) {
    return false;
  }
  changed_rows_[FromRow(row)] = false;
  return true;
}

void ConsoleDisplay::Release(int row, int column) {
  if (!started_) return;
  if (Drawing()) {
    LookAtTheBuffer();
    WriteChangedRows();
  }
  if (Drawing()) {
    // The start of the line after the text, as a terminal's prompt wants
    // it: below a window that shows fewer rows than the screen, the line
    // after the window's last (the console brings it into view), and at
    // the buffer's very end its last row, once the window's rows have
    // moved up one for it.
    const int after =
        std::clamp(column == 1 ? row : row + 1, 1, rows_shown_ + 1);
    int y = window_.top + after - 1;
    if (y >= window_.buffer_rows) {
      y = window_.buffer_rows - 1;
      if (!buffer_->ScrollUp(window_.left, window_.top,
                             window_.left + window_.columns - 1, y, 1,
                             window_.attributes)) {
        lost_ = true;
      }
    }
    if (Drawing() && !buffer_->SetCursor(window_.left, y)) lost_ = true;
  }
  // Given back even when the screen was lost: the prompt needs its cursor.
  if (cursor_was_visible_) buffer_->SetCursorVisible(*cursor_was_visible_);
  cursor_was_visible_.reset();
  started_ = false;
  looked_ = false;
}

}  // namespace scoreconv
