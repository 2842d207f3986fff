#include "console/screen_renderer.h"

#include <cstring>

#include "common/byte_scan.h"
#include "console/cp437.h"

namespace scoreconv {
namespace {

// Unchanged plain cells between two changed ones that are sent again
// rather than skipped with a cursor move (CUF costs 4 bytes).
constexpr int kMaxResentGap = 3;

}  // namespace

ScreenRenderer::ScreenRenderer(bool utf8) : utf8_(utf8) {
  for (auto& row : shown_) row.fill(' ');
  for (int row = 0; row < TextScreen::kRows; ++row) {
    shown_row_[row] = static_cast<std::uint8_t>(row);
  }
}

void ScreenRenderer::Render(const std::vector<ScreenChange>& changes,
                            Display& display) {
  for (const ScreenChange& change : changes) {
    switch (change.kind) {
      case ScreenChange::Kind::kClear:
        display.Clear();
        for (auto& row : shown_) row.fill(' ');
        break;
      case ScreenChange::Kind::kText:
        RenderText(change, display);
        break;
      case ScreenChange::Kind::kScroll:
        RenderScroll(change, display);
        break;
      case ScreenChange::Kind::kWindow:
        break;  // the display scrolls the rows it is told to
    }
  }
}

void ScreenRenderer::Redraw(const TextScreen& screen, Display& display) {
  std::vector<ScreenChange> changes(1);
  changes[0].kind = ScreenChange::Kind::kClear;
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
  Render(changes, display);
  display.PlaceCursor(screen.cursor_row(), screen.cursor_column());
}

void ScreenRenderer::RenderText(const ScreenChange& change, Display& display) {
  RowCells& row = Shown(change.row);
  char* const shown = row.data() + change.column - 1;
  const char* const text = change.text.data();
  const size_t length = change.length;
  auto first_differing = [&](size_t from) {
    return from + FirstWhere<false>(shown + from, text + from, length - from);
  };
  auto first_same = [&](size_t from) {
    return from + FirstWhere<true>(shown + from, text + from, length - from);
  };
  for (size_t first = first_differing(0); first < length;) {
    // The run of cells that differ from what is shown, taking along short
    // gaps of plain characters that are shown already.
    size_t end = first_same(first);
    while (end < length) {
      const size_t next = first_differing(end);
      if (next == length || next - end > kMaxResentGap ||
          PlainAsciiPrefix(text + end, next - end) != next - end) {
        break;
      }
      end = first_same(next);
    }
    const size_t count = end - first;
    std::memcpy(shown + first, text + first, count);
    // Plain ASCII, nearly all of it, is its own glyph.
    if (PlainAsciiPrefix(text + first, count) == count) {
      glyphs_.assign(text + first, count);
    } else {
      glyphs_.clear();
      for (size_t j = first; j < end; ++j) {
        glyphs_.append(Cp437Glyph(static_cast<unsigned char>(text[j]), utf8_));
      }
    }
    display.Write(change.row, change.column + static_cast<int>(first), glyphs_,
                  static_cast<int>(count));
    first = end < length ? first_differing(end) : length;
  }
}

void ScreenRenderer::RenderScroll(const ScreenChange& change,
                                  Display& display) {
  display.Scroll(change.top, change.bottom);
  const std::uint8_t top_storage = shown_row_[change.top - 1];
  std::memmove(&shown_row_[change.top - 1], &shown_row_[change.top],
               static_cast<size_t>(change.bottom - change.top));
  shown_row_[change.bottom - 1] = top_storage;  // the lost row, reused
  Shown(change.bottom).fill(' ');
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
