#include "console/screen_renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "console/cp437.h"

namespace scoreconv {
namespace {

// Unchanged plain cells between two changed ones that are sent again
// rather than skipped: a display's cursor move costs about as much as a
// few cells (on a terminal, a control sequence of 4 bytes or more).
constexpr int kMaxResentGap = 3;

}  // namespace

ScreenRenderer::ScreenRenderer(bool utf8)
    : ScreenRenderer(ByteGlyphs(CodePage(), utf8 ? ByteGlyphs::Form::kUtf8
                                                 : ByteGlyphs::Form::kAscii)) {}

ScreenRenderer::ScreenRenderer(const ByteGlyphs& glyphs)
    : glyphs_of_bytes_(glyphs) {
  for (auto& row : shown_) row.fill(' ');
  for (size_t row = 0; row < TextScreen::kRows; ++row) {
    shown_row_[row] = static_cast<std::uint8_t>(row);
  }
}

void ScreenRenderer::Render(const TextScreen& screen, Display& display) {
  const ScreenDamage& damage = screen.damage();
  // After a clear, what scrolled before it is gone and what scrolled after
  // it was blank: the rows are compared with a blank display.
  if (damage.cleared) {
    ClearShown(display);
  } else {
    RenderScrolls(damage, display);
  }
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    RenderRow(row, screen.Row(row), display);
  }
}

void ScreenRenderer::Redraw(const TextScreen& screen, Display& display) {
  ClearShown(display);
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    RenderRow(row, screen.Row(row), display);
  }
  display.PlaceCursor(screen.cursor_row(), screen.cursor_column());
}

void ScreenRenderer::ClearShown(Display& display) {
  display.Clear();
  for (auto& row : shown_) row.fill(' ');
}

void ScreenRenderer::RenderScrolls(const ScreenDamage& damage,
                                   Display& display) {
  // A window scrolled as far as its height or further shows only new rows:
  // sending them costs no more than scrolling first would.
  const int height = damage.bottom - damage.top + 1;
  if (damage.scrolls == 0 || damage.scrolls >= height) return;
  // One call for every row the window moved: on a console each is a call
  // of its own, which redraws the window.
  display.Scroll(damage.top, damage.bottom, damage.scrolls);
  // The rows that left at the top are reused, blank, for those that came
  // in at the bottom.
  const auto first =
      shown_row_.begin() + static_cast<std::ptrdiff_t>(FromOne(damage.top));
  const auto end = shown_row_.begin() +
                   static_cast<std::ptrdiff_t>(FromOne(damage.bottom)) + 1;
  std::rotate(first, first + damage.scrolls, end);
  for (int row = damage.bottom - damage.scrolls + 1; row <= damage.bottom;
       ++row) {
    Shown(row).fill(' ');
  }
}

void ScreenRenderer::RenderRow(int row, std::string_view cells,
                               Display& display) {
  char* const shown = Shown(row).data();
  const char* const text = cells.data();
  const size_t length = cells.size();
  auto first_differing = [&](size_t from) {
    while (from < length && shown[from] == text[from]) ++from;
    return from;
  };
  auto first_same = [&](size_t from) {
    while (from < length && shown[from] != text[from]) ++from;
    return from;
  };
  for (size_t first = first_differing(0); first < length;) {
    // The run of cells that differ from what is shown, taking along short
    // gaps of plain characters that are shown already.
    size_t end = first_same(first);
    while (end < length) {
      const size_t next = first_differing(end);
      if (next == length || next - end > kMaxResentGap ||
          PlainAsciiPrefix(std::string_view(text + end, next - end)) !=
              next - end) {
        break;
      }
      end = first_same(next);
    }
    const size_t count = end - first;
    std::memcpy(shown + first, text + first, count);
    // Plain ASCII, nearly all of it, is its own glyph.
    if (PlainAsciiPrefix(std::string_view(text + first, count)) == count) {
      glyphs_.assign(text + first, count);
    } else {
      glyphs_.clear();
      for (size_t j = first; j < end; ++j) {
        glyphs_.append(glyphs_of_bytes_[static_cast<unsigned char>(text[j])]);
      }
    }
    display.Write(row, 1 + static_cast<int>(first), glyphs_,
                  static_cast<int>(count));
    first = end < length ? first_differing(end) : length;
  }
}

void RenderPlainLines(std::string_view shown_lines, bool utf8,
                      std::string* out) {
  static const ByteGlyphs kUtf8(CodePage(), ByteGlyphs::Form::kUtf8);
  static const ByteGlyphs kAscii(CodePage(), ByteGlyphs::Form::kAscii);
  RenderPlainLines(shown_lines, utf8 ? kUtf8 : kAscii, false, out);
}

void RenderPlainLines(std::string_view shown_lines, const ByteGlyphs& glyphs,
                      bool crlf, std::string* out) {
  while (!shown_lines.empty()) {
    const size_t end = shown_lines.find('\n');
    std::string_view line = shown_lines.substr(0, end);
    shown_lines.remove_prefix(end == std::string_view::npos ? shown_lines.size()
                                                            : end + 1);
    const size_t last = line.find_last_not_of(' ');
    line = line.substr(0, last == std::string_view::npos ? 0 : last + 1);
    // Plain ASCII, nearly all of it, goes out a run at a time.
    while (!line.empty()) {
      const size_t run = PlainAsciiPrefix(line);
      out->append(line.data(), run);
      line.remove_prefix(run);
      if (!line.empty()) {
        out->append(glyphs[static_cast<unsigned char>(line.front())]);
        line.remove_prefix(1);
      }
    }
    if (crlf) out->push_back('\r');
    out->push_back('\n');
  }
}

}  // namespace scoreconv
