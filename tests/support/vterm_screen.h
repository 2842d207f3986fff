#ifndef SCORECONV_TESTS_SUPPORT_VTERM_SCREEN_H_
#define SCORECONV_TESTS_SUPPORT_VTERM_SCREEN_H_

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace scoreconv {
class TextScreen;
}

namespace scoreconv::testing {

// True when the tests were built with libvterm, a terminal emulator this
// project did not write, which shows what our output bytes do on a real
// terminal.
bool VtermAvailable();

// For a test that checks nothing but what a terminal shows.
#define SKIP_WITHOUT_VTERM()                                        \
  if (!::scoreconv::testing::VtermAvailable())                      \
  GTEST_SKIP() << "libvterm not found: install the Debian package " \
                  "libvterm-dev to run this test"

// A libvterm terminal, UTF-8, fed with bytes. Rows and columns count from 1.
class VtermScreen {
 public:
  VtermScreen(int rows, int columns);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  void Feed(std::string_view bytes);

  // The character in a cell; an empty cell is a space.
  char32_t Cell(int row, int column) const;
  // Columns first..last of a row as UTF-8, for readable expectations.
  std::string Text(int row, int first = 1, int last = 80) const;
  int cursor_row() const;
  int cursor_column() const;
  int rows() const { return rows_; }
  int columns() const { return columns_; }

 private:
  struct Impl;
  Impl* impl_;
  int rows_;
  int columns_;
};

// The ways a terminal may be left in the line-drawing set (DEC special
// graphics), as `cat` of a binary file leaves it: that set designated as
// G0, or as G1 and shifted out to.
struct LeftCharacterSet {
  const char* name;
  const char* bytes;
};
inline constexpr LeftCharacterSet kLineDrawingSets[] = {
    {"line drawing as G0 (ESC ( 0)", "\x1B(0"},
    {"line drawing as G1, shifted out (ESC ) 0, SO)", "\x1B)0\x0E"},
};

// Expects the terminal's top-left 80 x 25 cells to show the model's cells,
// as Cp437Glyph shows them with or without UTF-8. Without libvterm there is
// no terminal to compare with, and it checks nothing: a test calls it for
// the comparison alone and makes its other checks all the same.
void ExpectShows(const VtermScreen& terminal, const TextScreen& screen,
                 bool utf8);

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_VTERM_SCREEN_H_
