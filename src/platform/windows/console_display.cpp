#include "platform/windows/console_display.h"

#include <algorithm>

#include "common/utf8.h"

namespace scoreconv {

ConsoleDisplay::ConsoleDisplay(ConsoleBuffer* buffer, int columns, int rows)
    : buffer_(buffer), columns_(columns), rows_(rows) {}

void ConsoleDisplay::Clear() {
  // The window may have moved (the user scrolled the buffer) since the
  // last time: everything is placed from where it is now.
  if (const std::optional<ConsoleWindow> window = buffer_->Window()) {
    window_ = *window;
  }
  rows_shown_ = std::min(rows_, window_.rows);
  if (!cursor_was_visible_) cursor_was_visible_ = buffer_->CursorVisible();
  buffer_->SetCursorVisible(false);
  // The whole visible window, as a terminal's clear does: cmd and Windows
  // Terminal open at 120 x 30, and the command just typed, beside and
  // below the screen's corner, would stay there under the prompt.
  for (int row = 0; row < window_.rows; ++row) {
    buffer_->FillCharacters(window_.left, window_.top + row, window_.columns,
                            u' ');
    buffer_->FillAttributes(window_.left, window_.top + row, window_.columns,
                            window_.attributes);
  }
  cursor_x_ = window_.left;
  cursor_y_ = window_.top;
  buffer_->SetCursor(cursor_x_, cursor_y_);
  started_ = true;
}

void ConsoleDisplay::Write(int row, int column, std::string_view text,
                           int cells) {
  if (!Visible(row)) return;
  text_ = Utf16FromUtf8(text);
  const int x = window_.left + column - 1;
  const int y = window_.top + row - 1;
  buffer_->WriteCharacters(x, y, text_);
  buffer_->FillAttributes(x, y, cells, window_.attributes);
  cursor_x_ = std::min(x + cells, window_.left + columns_ - 1);
  cursor_y_ = y;
}

void ConsoleDisplay::Present() {
  // The (hidden) cursor after the last text, as a terminal would have it.
  if (started_) buffer_->SetCursor(cursor_x_, cursor_y_);
}

void ConsoleDisplay::Scroll(int top, int bottom) {
  bottom = std::min(bottom, rows_shown_);
  if (top >= bottom) {
    if (Visible(top)) {
      buffer_->FillCharacters(window_.left, window_.top + top - 1, columns_,
                              u' ');
    }
    return;
  }
  const int width = std::min(columns_, window_.columns);
  buffer_->ScrollUp(window_.left, window_.top + top - 1,
                    window_.left + width - 1, window_.top + bottom - 1,
                    window_.attributes);
}

void ConsoleDisplay::PlaceCursor(int row, int column) {
  row = std::clamp(row, 1, std::max(rows_shown_, 1));
  cursor_x_ = window_.left + column - 1;
  cursor_y_ = window_.top + row - 1;
  buffer_->SetCursor(cursor_x_, cursor_y_);
}

void ConsoleDisplay::Release(int row, int column) {
  if (!started_) return;
  // The start of the line after the text, as a terminal's prompt wants it.
  PlaceCursor(column == 1 ? row : row + 1, 1);
  if (cursor_was_visible_) buffer_->SetCursorVisible(*cursor_was_visible_);
  cursor_was_visible_.reset();
  started_ = false;
}

}  // namespace scoreconv
