#ifndef SCORECONV_COMMON_NUMBER_TEXT_H_
#define SCORECONV_COMMON_NUMBER_TEXT_H_

#include <string>
#include <string_view>

namespace scoreconv {

// The form in which a score is read from and written to a score file.

enum class NumberParse {
  kOk,
  kNotANumber,  // the text breaks the grammar below
  kOutOfRange,  // well formed, but beyond what a double holds
};

// Reads a score. The grammar, independent of the locale:
//   [+|-] ( digits [. [digits]] | . digits ) [ (E|e|D|d) [+|-] digits ]
// D and d are the double-precision exponent letters of older programs.
// Nothing else is accepted: no blanks, no inf or nan, no hexadecimal. The
// value is the double nearest to the decimal text. On anything but kOk,
// `*value` is left as it was.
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

// The same text, written at `out`, which has room for kMaxNumberTextLength
// characters; returns its length. The characters after the text, to
// kMaxNumberTextLength, may be overwritten too.
size_t WriteNumberText(double value, char* out);

// AppendNumberText into a new string.
std::string NumberText(double value);

}  // namespace scoreconv

#endif  // SCORECONV_COMMON_NUMBER_TEXT_H_
