#include "console/text_screen.h"

#include <cassert>

#include "conversion/number_text.h"

namespace scoreconv {
namespace {

constexpr int kLastZoneStart = 71;

}  // namespace

int TitleIndent(size_t title_length) {
  const int twice = TextScreen::kColumns - static_cast<int>(title_length);
  if (twice % 2 == 0) return twice / 2;
  // A half: of the two neighbours, take the even one. twice - 1 is even, so
  // the division is exact for the negative halves of long titles too.
  const int below = (twice - 1) / 2;
  return below % 2 == 0 ? below : below + 1;
}

TextScreen::TextScreen() {
  for (auto& row : cells_) row.fill(' ');
}

void TextScreen::ClearChanges() {
  changes_.clear();
  shown_lines_.clear();
}

void TextScreen::Clear() {
  for (auto& row : cells_) row.fill(' ');
  cursor_row_ = 1;
  cursor_column_ = 1;
  ScreenChange& change = changes_.emplace_back();
  change.kind = ScreenChange::Kind::kClear;
  change.top = static_cast<std::uint8_t>(window_top_);
  change.bottom = static_cast<std::uint8_t>(window_bottom_);
}

void TextScreen::Put(char byte) {
  cells_[cursor_row_ - 1][cursor_column_ - 1] = byte;
  current_line_ += byte;
  // Bytes written one after another on a row make one text change.
  ScreenChange* text = changes_.empty() ? nullptr : &changes_.back();
  if (text == nullptr || text->kind != ScreenChange::Kind::kText ||
      text->row != cursor_row_ ||
      text->column + text->length != cursor_column_) {
    text = &changes_.emplace_back();
    text->kind = ScreenChange::Kind::kText;
    text->row = static_cast<std::uint8_t>(cursor_row_);
    text->column = static_cast<std::uint8_t>(cursor_column_);
  }
  text->text[text->length++] = byte;
  if (++cursor_column_ > kColumns) {
    cursor_column_ = 1;
    MoveDown();
  }
}

void TextScreen::Write(std::string_view text) {
  for (char byte : text) Put(byte);
}

void TextScreen::WriteRepeated(char byte, size_t count) {
  for (size_t i = 0; i < count; ++i) Put(byte);
}

void TextScreen::MoveDown() {
  if (cursor_row_ == window_bottom_) {
    ScrollWindow();
  } else {
    ++cursor_row_;
  }
}

void TextScreen::ScrollWindow() {
  for (int row = window_top_; row < window_bottom_; ++row) {
    cells_[row - 1] = cells_[row];
  }
  cells_[window_bottom_ - 1].fill(' ');
  ScreenChange& change = changes_.emplace_back();
  change.kind = ScreenChange::Kind::kScroll;
  change.top = static_cast<std::uint8_t>(window_top_);
  change.bottom = static_cast<std::uint8_t>(window_bottom_);
}

void TextScreen::EndLine() {
  shown_lines_ += current_line_;
  shown_lines_ += '\n';
  current_line_.clear();
  cursor_column_ = 1;
  MoveDown();
}

void TextScreen::MoveToNextZone() {
  if (cursor_column_ >= kLastZoneStart) {
    EndLine();
    return;
  }
  const int zone = (cursor_column_ - 1) / kZoneWidth + 1;  // zones from 0
  const int next_start = zone * kZoneWidth + 1;
  WriteRepeated(' ', static_cast<size_t>(next_start - cursor_column_));
}

bool TextScreen::ShowTitleBlock(std::string_view title) {
  if (title.size() > kMaxTitleLength) return false;
  const auto indent = static_cast<size_t>(TitleIndent(title.size()));
  WriteRepeated(' ', indent);
  Write(title);
  EndLine();
  WriteRepeated(' ', indent);
  WriteRepeated('_', title.size());
  EndLine();
  EndLine();
  return true;
}

void TextScreen::ShowLine(std::string_view text) {
  Write(text);
  EndLine();
}

void TextScreen::ShowEmptyLine() { EndLine(); }

void TextScreen::SetWindow(int top, int bottom) {
  assert(1 <= top && top <= bottom && bottom <= kRows);
  window_top_ = top;
  window_bottom_ = bottom;
  cursor_row_ = top;
  cursor_column_ = 1;
  ScreenChange& change = changes_.emplace_back();
  change.kind = ScreenChange::Kind::kWindow;
  change.top = static_cast<std::uint8_t>(top);
  change.bottom = static_cast<std::uint8_t>(bottom);
}

void TextScreen::ShowEchoLine(std::string_view padded_name, double score,
                              std::string_view date_stamp) {
  Write(padded_name);
  MoveToNextZone();
  number_text_.clear();
  AppendNumberText(score, &number_text_);
  Write(number_text_);
  MoveToNextZone();
  Write(date_stamp);
  EndLine();
}

}  // namespace scoreconv
