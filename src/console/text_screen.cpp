#include "console/text_screen.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "common/number_text.h"
#include "console/cp437.h"

namespace scoreconv {
namespace {

constexpr int kLastZoneStart = 71;

// The first print zone start right of `column`, or 0 from the last zone
// start on, where there is none.
constexpr int NextZoneStart(int column) {
  if (column >= kLastZoneStart) return 0;
  const int zone = (column - 1) / TextScreen::kZoneWidth;  // zones from 0
  return (zone + 1) * TextScreen::kZoneWidth + 1;
}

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
  for (size_t row = 0; row < kRows; ++row) {
    stored_row_[row] = static_cast<std::uint8_t>(row);
  }
}

void TextScreen::ClearShownLines() {
  // Held lines are not recorded: nothing of them is in the lines. The line
  // not yet ended stays.
  lines_length_ -= ended_lines_length_;
  if (lines_length_ > 0) {
    std::memmove(lines_.data(), lines_.data() + ended_lines_length_,
                 lines_length_);
  }
  ended_lines_length_ = 0;
  ended_lines_plain_ = true;
}

char* TextScreen::GrowLines(size_t bytes) {
  lines_.resize(std::max(lines_length_ + bytes,
                         std::max<size_t>(4096, 2 * lines_.size())));
  return lines_.data() + lines_length_;
}

void TextScreen::Clear() {
  Settle();
  for (auto& row : cells_) row.fill(' ');
  cursor_row_ = 1;
  cursor_column_ = 1;
  damage_.cleared = true;
}

void TextScreen::PutRun(std::string_view run, bool plain) {
  const size_t length = run.size();
  if (keep_cells_) {
    std::memcpy(&Stored(cursor_row_)[FromOne(cursor_column_)], run.data(),
                length);
  }
  if (record_lines_) {
    std::memcpy(LinesRoom(length), run.data(), length);
    lines_length_ += length;
    line_plain_ = line_plain_ && plain;
  }
  cursor_column_ += static_cast<int>(length);
  if (cursor_column_ > kColumns) {
    cursor_column_ = 1;
    MoveDown();
  }
}

void TextScreen::Write(std::string_view text) {
  // Whole runs at a time, each as far as the end of the cursor's row.
  while (!text.empty()) {
    const auto room = static_cast<size_t>(kColumns - cursor_column_ + 1);
    const size_t length = text.size() < room ? text.size() : room;
    const std::string_view run = text.substr(0, length);
    PutRun(run, !record_lines_ || PlainAsciiPrefix(run) == run.size());
    text.remove_prefix(length);
  }
}

void TextScreen::WriteRepeated(char byte, size_t count) {
  char run[kColumns];
  std::memset(run, byte, sizeof run);
  while (count > 0) {
    const size_t length = count < sizeof run ? count : sizeof run;
    Write(std::string_view(run, length));
    count -= length;
  }
}

void TextScreen::MoveDown() {
  if (cursor_row_ == window_bottom_) {
    ScrollWindow();
  } else {
    ++cursor_row_;
  }
}

void TextScreen::ScrollWindow() {
  if (!keep_cells_) return;
  const std::uint8_t top_storage = stored_row_[FromOne(window_top_)];
  std::memmove(&stored_row_[FromOne(window_top_)],
               &stored_row_[FromOne(window_top_ + 1)],
               static_cast<size_t>(window_bottom_ - window_top_));
  stored_row_[FromOne(window_bottom_)] = top_storage;  // the lost row, reused
  Stored(window_bottom_).fill(' ');
  // Scrolls of one window can be repeated on the terminal; once another
  // window has scrolled too, the renderer compares rows instead.
  if (damage_.scrolls == 0 ||
      (damage_.top == window_top_ && damage_.bottom == window_bottom_)) {
    damage_.top = window_top_;
    damage_.bottom = window_bottom_;
    if (damage_.scrolls < kRows) ++damage_.scrolls;
  } else {
    damage_.scrolls = kRows;
  }
}

void TextScreen::EndLine() {
  if (record_lines_) {
    // A line that ends in a blank goes out without it.
    char* const end = LinesRoom(1);
    const bool ends_in_blank =
        lines_length_ > ended_lines_length_ && end[-1] == ' ';
    ended_lines_plain_ = ended_lines_plain_ && line_plain_ && !ends_in_blank;
    line_plain_ = true;
    *end = '\n';
    ended_lines_length_ = ++lines_length_;
  }
  cursor_column_ = 1;
  MoveDown();
}

void TextScreen::MoveToNextZone() {
  const int next_start = NextZoneStart(cursor_column_);
  if (next_start == 0) {
    EndLine();
    return;
  }
  WriteRepeated(' ', static_cast<size_t>(next_start - cursor_column_));
}

bool TextScreen::ShowTitleBlock(std::string_view title) {
  if (title.size() > kMaxTitleLength) return false;
  Settle();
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
  Settle();
  Write(text);
  EndLine();
}

void TextScreen::ShowEmptyLine() {
  Settle();
  EndLine();
}

void TextScreen::SetWindow(int top, int bottom) {
  assert(1 <= top && top <= bottom && bottom <= kRows);
  Settle();
  window_top_ = top;
  window_bottom_ = bottom;
  cursor_row_ = top;
  cursor_column_ = 1;
}

bool TextScreen::PadToNextZone(char* line, size_t* length) const {
  const int column = cursor_column_ + static_cast<int>(*length);
  const int next_start = NextZoneStart(column);
  if (next_start == 0) return false;
  // A zone's width of spaces at once, of which those up to the zone start
  // count; the line's room holds them.
  static_assert(kZoneWidth <= 16);
  std::memset(line + *length, ' ', 16);
  *length += static_cast<size_t>(next_start - column);
  return true;
}

bool TextScreen::LayOutEchoLine(std::string_view padded_name,
                                std::string_view number_text,
                                std::string_view date_stamp, char* text,
                                size_t* length) const {
  // Each step starts left of column 80, and a number text is at most
  // kMaxNumberTextLength long: the line's room is never passed.
  static_assert(kEchoLineRoom >= kColumns + kMaxNumberTextLength &&
                kEchoLineRoom >= kColumns + 16);
  if (padded_name.size() >= kColumns ||
      number_text.size() > kMaxNumberTextLength) {
    return false;
  }
  // The run's names come filled to their width: a copy of that size needs
  // no call.
  if (padded_name.size() == kEchoNameWidth) {
    std::memcpy(text, padded_name.data(), kEchoNameWidth);
  } else {
    std::memcpy(text, padded_name.data(), padded_name.size());
  }
  *length = padded_name.size();
  if (padded_name.size() == kEchoNameWidth && cursor_column_ == 1) {
    // The usual line: its score at the zone after column 30.
    constexpr auto kScoreColumn = static_cast<size_t>(
        NextZoneStart(static_cast<int>(kEchoNameWidth) + 1));
    std::memset(text + kEchoNameWidth, ' ', kScoreColumn - 1 - kEchoNameWidth);
    *length = kScoreColumn - 1;
  } else if (!PadToNextZone(text, length)) {
    return false;
  }
  std::memcpy(text + *length, number_text.data(), number_text.size());
  *length += number_text.size();
  if (!PadToNextZone(text, length)) return false;
  const size_t columns_left =
      static_cast<size_t>(kColumns - cursor_column_ + 1);
  if (*length + date_stamp.size() > columns_left) return false;
  std::memcpy(text + *length, date_stamp.data(), date_stamp.size());
  *length += date_stamp.size();
  return true;
}

bool TextScreen::CanHold(std::string_view padded_name,
                         std::string_view number_text,
                         std::string_view date_stamp) const {
  return !record_lines_ && keep_cells_ && padded_name.size() < kColumns &&
         number_text.size() <= kMaxNumberTextLength &&
         date_stamp.size() <= kHeldStampLength &&
         (held_count_ != 0 ||
          (window_top_ <= cursor_row_ && cursor_row_ <= window_bottom_));
}

void TextScreen::ShowEchoLine(std::string_view padded_name,
                              std::string_view number_text,
                              std::string_view date_stamp, bool plain_name) {
  if (!CanHold(padded_name, number_text, date_stamp)) {
    Settle();
    WriteEchoLine(padded_name, number_text, date_stamp, plain_name);
    return;
  }
  HeldEchoLine& held = held_[held_count_ % kHeldEchoLines];
  std::memcpy(held.name, padded_name.data(), padded_name.size());
  std::memcpy(held.number_text, number_text.data(), number_text.size());
  std::memcpy(held.stamp, date_stamp.data(), date_stamp.size());
  held.name_length = static_cast<std::uint8_t>(padded_name.size());
  held.number_text_length = static_cast<std::uint8_t>(number_text.size());
  held.stamp_length = static_cast<std::uint8_t>(date_stamp.size());
  ++held_count_;
}

void TextScreen::Settle() {
  if (held_count_ == 0) return;
  const std::uint64_t count = held_count_;
  held_count_ = 0;
  std::uint64_t first = 0;
  if (count > kHeldEchoLines) {
    // The lines before these left the cursor at the start of the bottom
    // row, and what these scroll out of the window is all they left there.
    first = count - kReplayedEchoLines;
    cursor_row_ = window_bottom_;
    cursor_column_ = 1;
  }
  for (std::uint64_t i = first; i < count; ++i) {
    const HeldEchoLine& held = held_[i % kHeldEchoLines];
    // Held lines are never recorded: their plainness does not matter.
    WriteEchoLine(std::string_view(held.name, held.name_length),
                  std::string_view(held.number_text, held.number_text_length),
                  std::string_view(held.stamp, held.stamp_length), false);
  }
}

void TextScreen::WriteEchoLine(std::string_view padded_name,
                               std::string_view number_text,
                               std::string_view date_stamp, bool plain_name) {
  const auto plain = [&] {
    return plain_name || PlainAsciiPrefix(padded_name) == padded_name.size();
  };
  if (record_lines_ && !keep_cells_) {
    // Lines alone, as a pipe takes them: the line laid out where it is
    // kept.
    size_t length = 0;
    if (LayOutEchoLine(padded_name, number_text, date_stamp,
                       LinesRoom(kEchoLineRoom), &length)) {
      lines_length_ += length;
      line_plain_ = line_plain_ && plain();
      cursor_column_ += static_cast<int>(length);
      EndLine();
      return;
    }
  }
  // Nearly always the whole line fits in the cursor's row: lay it out and
  // write it at once. Otherwise write it part by part, which handles the
  // move past column 80 and a missing zone.
  EchoLine line;
  if (LayOutEchoLine(padded_name, number_text, date_stamp, line.text,
                     &line.length)) {
    PutRun(std::string_view(line.text, line.length), !record_lines_ || plain());
  } else {
    Write(padded_name);
    MoveToNextZone();
    Write(number_text);
    MoveToNextZone();
    Write(date_stamp);
  }
  EndLine();
}

}  // namespace scoreconv
