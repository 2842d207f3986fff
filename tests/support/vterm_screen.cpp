/*
 * Feeds output bytes to a libvterm terminal and compares its cells with a TextScreen as UTF-8
 * strings, row by row. With libvterm the Impl holds the emulator; without it stubs of the same
 * methods keep callers compiling, and ExpectShows returns early. Text is shared by both builds and
 * rests on Cell alone.
 */
#include "support/vterm_screen.h"

#include "console/cp437.h"
#include "console/text_screen.h"

#ifdef SCORECONV_HAVE_VTERM
#include <vterm.h>
#endif

namespace scoreconv::testing {
namespace {

// Writes one to three bytes, so the code must be below 0x10000. For example, 0x2588 becomes E2 96
// 88.
void AppendUtf8(char32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

char32_t ExpectedCharacter(char byte, bool utf8) {
  // Where char is signed, bytes from 0x80 up would be negative without this cast. Without UTF-8
  // they are expected as '?', as are control bytes and 0x7F.
  const auto value = static_cast<unsigned char>(byte);
  if (utf8) return Cp437CodePoint(value);
  return value >= 0x20 && value < 0x7F ? value : U'?';
}

}  // namespace

#ifdef SCORECONV_HAVE_VTERM

// Screen and state belong to vt and go with it in vterm_free, so they are not freed on their own.
struct VtermScreen::Impl {
  VTerm* vt;
  VTermScreen* screen;
  VTermState* state;
};

bool VtermAvailable() { return true; }

VtermScreen::VtermScreen(int rows, int columns)
    : impl_(new Impl), rows_(rows), columns_(columns) {
  impl_->vt = vterm_new(rows, columns);
  vterm_set_utf8(impl_->vt, 1);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  impl_->state = vterm_obtain_state(impl_->vt);
  // The hard reset sets up the screen before any bytes are fed.
  vterm_screen_reset(impl_->screen, 1);
}

VtermScreen::~VtermScreen() {
  vterm_free(impl_->vt);
  delete impl_;
}

void VtermScreen::Feed(std::string_view bytes) {
  // libvterm decodes the text of each write on its stack: a write of some
  // megabytes of plain lines overflows it. Pieces of a few kilobytes read
  // the same, as a terminal reads what comes in pieces.
  constexpr size_t kPiece = 4096;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    // substr cuts the last piece short: 10000 bytes go in as 4096, 4096 and 1808. A sequence split
    // between two pieces is carried on, because vt keeps its parser state.
    const std::string_view piece = bytes.substr(at, kPiece);
    vterm_input_write(impl_->vt, piece.data(), piece.size());
  }
}

char32_t VtermScreen::Cell(int row, int column) const {
  VTermScreenCell cell;
  // libvterm counts from 0, so cell (1, 1) here is its (0, 0).
  vterm_screen_get_cell(impl_->screen, VTermPos{row - 1, column - 1}, &cell);
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

int VtermScreen::cursor_row() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return pos.row + 1;
}

int VtermScreen::cursor_column() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return pos.col + 1;
}

#else  // without libvterm the tests that need it skip themselves

struct VtermScreen::Impl {};

bool VtermAvailable() { return false; }
VtermScreen::VtermScreen(int rows, int columns)
    : impl_(nullptr), rows_(rows), columns_(columns) {}
VtermScreen::~VtermScreen() = default;
void VtermScreen::Feed(std::string_view) {}
char32_t VtermScreen::Cell(int, int) const { return U' '; }
int VtermScreen::cursor_row() const { return 1; }
int VtermScreen::cursor_column() const { return 1; }

#endif

std::string VtermScreen::Text(int row, int first, int last) const {
  std::string text;
  for (int column = first; column <= last; ++column) {
    AppendUtf8(Cell(row, column), &text);
  }
  return text;
}

void ExpectShows(const VtermScreen& terminal, const TextScreen& screen,
                 bool utf8) {
  if (!VtermAvailable()) return;  // nothing to compare with
  for (int row = 1; row <= TextScreen::kRows; ++row) {
    std::string expected;
    for (char byte : screen.Row(row)) {
      AppendUtf8(ExpectedCharacter(byte, utf8), &expected);
    }
    // Text is called with its default columns 1 to 80, so a wider terminal is compared only in
    // that part.
    EXPECT_EQ(terminal.Text(row), expected) << "row " << row;
  }
}

}  // namespace scoreconv::testing
