#ifndef SCORECONV_COMMON_NUMBER_TEXT_H_
#define SCORECONV_COMMON_NUMBER_TEXT_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace scoreconv {

// The form in which a score is read from and written to a score file.

enum class NumberParse {
  kOk,
  kNotANumber,  // the text breaks the grammar below
  kOutOfRange,  // well formed, but larger than the largest double
};

// Reads a score. The grammar, independent of the locale:
//   [+|-] ( digits [. [digits]] | . digits ) [ (E|e|D|d) [+|-] digits ]
// D and d are the double-precision exponent letters of older programs.
// Nothing else is accepted: no blanks, no inf or nan, no hexadecimal. The
// value is the double nearest to the decimal text: a subnormal one for a
// tiny text, zero for one that is tinier still (-0 after a '-', which is
// written as zero). A text beyond the largest double is kOutOfRange. On
// anything but kOk, `*value` is left as it was.
NumberParse ParseNumberText(std::string_view text, double* value);

// How many bytes from its first ParseNumberTextInBuffer may read.
inline constexpr size_t kNumberReadAhead = 24;

// ParseNumberText for text in a buffer that holds at least kNumberReadAhead
// readable bytes from text.data() on, however short the text: a score of
// plain digits is then read in whole words.
NumberParse ParseNumberTextInBuffer(std::string_view text, double* value);

// Appends the number text of `value`: a sign position (a space for zero and
// positive values, '-' for negative ones), the digits, then one space.
// Whole values of magnitude below 10^16 are plain digits (-0 is " 0 ").
// Other values get the shortest text that ParseNumberText reads back as the
// same double, in plain or exponent form. `value` must be finite.
void AppendNumberText(double value, std::string* out);

// The longest number text there is.
inline constexpr size_t kMaxNumberTextLength = 40;

namespace number_text_internal {

// The number text last made or read, and the value it stands for: the
// conversion reads each score and then writes it twice (to the new file and
// to the screen), and the text it read is nearly always the text it writes.
// The text is kept, and copied out, in whole 64-bit words: a copy that
// reads what was just stored in pieces of other sizes waits on the stores.
struct LastText {
  static constexpr size_t kWords = kMaxNumberTextLength / 8;
  std::uint64_t bits = ~std::uint64_t{0};  // a NaN: never a score; nor zero
  std::uint64_t words[kWords] = {};
  size_t length = 0;
};
static_assert(kMaxNumberTextLength % 8 == 0);

inline thread_local LastText last_text;

// WriteNumberText for a value other than the one last kept.
size_t WriteAfresh(double value, char* out);

}  // namespace number_text_internal

// The same text, written at `out`, which has room for kMaxNumberTextLength
// characters; returns its length. The characters after the text, to
// kMaxNumberTextLength, may be overwritten too.
inline size_t WriteNumberText(double value, char* out) {
  // Inline for the text kept, which is nearly every time.
  const number_text_internal::LastText& last = number_text_internal::last_text;
  if (std::bit_cast<std::uint64_t>(value) != last.bits) {
    return number_text_internal::WriteAfresh(value, out);
  }
  // Word by word, as the text was kept, all of them: the room is there,
  // and a copy of fixed length needs no test of the text's; written out,
  // as the compiler does not unroll the loop of five.
  static_assert(number_text_internal::LastText::kWords == 5);
  std::memcpy(out, &last.words[0], 8);
  std::memcpy(out + 8, &last.words[1], 8);
  std::memcpy(out + 16, &last.words[2], 8);
  std::memcpy(out + 24, &last.words[3], 8);
  std::memcpy(out + 32, &last.words[4], 8);
  return last.length;
}

// AppendNumberText into a new string.
std::string NumberText(double value);

}  // namespace scoreconv

#endif  // SCORECONV_COMMON_NUMBER_TEXT_H_
