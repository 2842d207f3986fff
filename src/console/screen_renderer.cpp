#include "console/screen_renderer.h"

#include <charconv>
#include <cstring>

#include "common/byte_scan.h"
#include "console/cp437.h"

namespace scoreconv {
namespace {

constexpr char kEscape = '\x1B';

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

bool IsPlainAscii(char byte) { return byte >= 0x20 && byte < 0x7F; }

}  // namespace

ScreenRenderer::ScreenRenderer(bool utf8) : utf8_(utf8) {
  for (auto& row : shown_) row.fill(' ');
}

void ScreenRenderer::Render(const std::vector<ScreenChange>& changes,
                            std::string* out) {
  for (const ScreenChange& change : changes) {
    switch (change.kind) {
      case ScreenChange::Kind::kClear:
        out->append("\x1B[0m");
        SetRegion(change.top, change.bottom, out);
        out->append("\x1B[H\x1B[2J");
        for (auto& row : shown_) row.fill(' ');
        cursor_known_ = true;
        cursor_row_ = cursor_column_ = 1;
        started_ = true;
        break;
      case ScreenChange::Kind::kText:
        RenderText(change, out);
        break;
      case ScreenChange::Kind::kScroll:
        RenderScroll(change, out);
        break;
      case ScreenChange::Kind::kWindow:
        SetRegion(change.top, change.bottom, out);
        break;
    }
  }
}

void ScreenRenderer::Redraw(const TextScreen& screen, std::string* out) {
  // Whatever the terminal shows is unknown; start from a cleared one. The
  // region is reset first, so that the clear and the moves reach every row.
  out->append("\x1B[r");
  std::vector<ScreenChange> changes(1);
  changes[0].kind = ScreenChange::Kind::kClear;
  changes[0].top = static_cast<std::uint8_t>(screen.window_top());
  changes[0].bottom = static_cast<std::uint8_t>(screen.window_bottom());
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    const std::string_view cells = screen.Row(row);
    const size_t end = cells.find_last_not_of(' ');
    if (end == std::string_view::npos) continue;
    ScreenChange& text = changes.emplace_back();
    text.kind = ScreenChange::Kind::kText;
    text.row = static_cast<std::uint8_t>(row);
    text.column = 1;
    text.length = static_cast<std::uint8_t>(end + 1);
    std::memcpy(text.text.data(), cells.data(), end + 1);
  }
  Render(changes, out);
  MoveCursor(screen.cursor_row(), screen.cursor_column(), out);
}

void ScreenRenderer::SetRegion(int top, int bottom, std::string* out) {
  AppendControl(top, bottom, 'r', out);
  cursor_known_ = false;  // terminals home the cursor, by various rules
}

void ScreenRenderer::RenderText(const ScreenChange& change, std::string* out) {
  auto& row = shown_[change.row - 1];
  for (int i = 0; i < change.length; ++i) {
    const int column = change.column + i;
    const char byte = change.text[i];
    if (row[column - 1] == byte) continue;  // the terminal shows it already
    MoveCursor(change.row, column, out);
    out->append(Cp437Glyph(static_cast<unsigned char>(byte), utf8_));
    row[column - 1] = byte;
    if (++cursor_column_ > TextScreen::kColumns) {
      // Terminals differ in what the cursor does after the last column.
      cursor_known_ = false;
    }
  }
}

void ScreenRenderer::MoveCursor(int row, int column, std::string* out) {
  if (cursor_known_ && cursor_row_ == row) {
    const int gap = column - cursor_column_;
    if (gap == 0) return;
    if (column == 1) {
      out->push_back('\r');
      cursor_column_ = 1;
      return;
    }
    if (gap > 0) {
      // Re-sending a few plain characters is cheaper than a cursor move.
      const auto& shown = shown_[row - 1];
      bool plain = gap <= 3;
      for (int c = cursor_column_; plain && c < column; ++c) {
        plain = IsPlainAscii(shown[c - 1]);
      }
      if (plain) {
        out->append(shown.data() + cursor_column_ - 1, gap);
      } else {
        AppendControl(gap, 0, 'C', out);
      }
      cursor_column_ = column;
      return;
    }
  }
  AppendControl(row, column == 1 ? 0 : column, 'H', out);
  cursor_known_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

void ScreenRenderer::RenderScroll(const ScreenChange& change,
                                  std::string* out) {
  // IND on the region's bottom row scrolls the region alone; the column
  // stays, so the cursor need only be on the right row.
  if (!cursor_known_ || cursor_row_ != change.bottom) {
    MoveCursor(change.bottom, 1, out);
  }
  out->append(
      "\x1B"
      "D");
  for (int row = change.top; row < change.bottom; ++row) {
    shown_[row - 1] = shown_[row];
  }
  shown_[change.bottom - 1].fill(' ');
}

void ScreenRenderer::Finish(int cursor_row, int cursor_column,
                            std::string* out) {
  if (!started_) return;
  out->append("\x1B[r");
  AppendControl(cursor_row, 0, 'H', out);
  if (cursor_column != 1) out->append("\r\n");
  started_ = false;
  cursor_known_ = false;
}

void RenderPlainLines(std::string_view shown_lines, bool utf8,
                      std::string* out) {
  while (!shown_lines.empty()) {
    const size_t end = shown_lines.find('\n');
    std::string_view line = shown_lines.substr(0, end);
    shown_lines.remove_prefix(end == std::string_view::npos ? shown_lines.size()
                                                            : end + 1);
    const size_t last = line.find_last_not_of(' ');
    line = line.substr(0, last == std::string_view::npos ? 0 : last + 1);
    // Plain ASCII, nearly all of it, goes out a run at a time.
    for (size_t at = 0; at < line.size();) {
      const size_t plain = PlainAsciiPrefix(line.data() + at, line.size() - at);
      out->append(line.data() + at, plain);
      at += plain;
      if (at < line.size()) {
        out->append(Cp437Glyph(static_cast<unsigned char>(line[at]), utf8));
        ++at;
      }
    }
    out->push_back('\n');
  }
}

}  // namespace scoreconv
