#ifndef SCORECONV_COMMON_NUMBER_TEXT_H_
#define SCORECONV_COMMON_NUMBER_TEXT_H_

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
//
// With `own_digits`, says too whether the text is the digits of the value's
// number text (below), as nearly every score is: plain digits without a
// leading zero, at most 15 of them, after a '-' but for zero. Its number
// text is then the text itself between the sign position and the space,
// made without formatting the value again.
NumberParse ParseNumberText(std::string_view text, double* value,
                            bool* own_digits = nullptr);

// A score of plain digits, as nearly every score is, read where it stands:
// ParseNumberText's way for such a text, for a reader that finds the end of
// the field as it reads the digits.
struct PlainDigits {
  // Past the last digit; null when [begin, end) does not start with at
  // most 15 digits (after an optional '-'), which ParseNumberText must
  // then read: fewer than one, more, or a digit at `end` itself.
  const char* stop = nullptr;
  double value = 0;
  // The digits (with the '-') are the value's number text's own (see
  // ParseNumberText).
  bool own_digits = false;
};
// Inline: it is the inner loop of the reader.
inline PlainDigits ReadPlainDigits(const char* begin, const char* end) {
  const char* const first = begin != end && *begin == '-' ? begin + 1 : begin;
  std::uint64_t whole = 0;
  const char* at = first;
  for (; at != end; ++at) {
    const auto digit = static_cast<unsigned>(*at - '0');
    if (digit > 9) break;
    whole = whole * 10 + digit;
  }
  // At most 15 digits are a whole number below 10^15, which a double holds
  // exactly; more are ParseNumberText's to read (and overflowed `whole`).
  const auto count = at - first;
  PlainDigits read;
  if (count == 0 || count > 15) return read;
  const auto magnitude = static_cast<double>(whole);
  read.stop = at;
  read.value = first != begin ? -magnitude : magnitude;
  // Neither a leading zero nor a zero's sign is written.
  read.own_digits = *first != '0' || (count == 1 && first == begin);
  return read;
}

// Appends the number text of `value`: a sign position (a space for zero and
// positive values, '-' for negative ones), the digits, then one space.
// Whole values of magnitude below 10^16 are plain digits (-0 is " 0 ").
// Other values get the shortest text that ParseNumberText reads back as the
// same double, in plain or exponent form. `value` must be finite.
void AppendNumberText(double value, std::string* out);

// The longest number text there is.
inline constexpr size_t kMaxNumberTextLength = 40;

// The same text, written at `out`, which has room for kMaxNumberTextLength
// characters; returns its length.
size_t WriteNumberText(double value, char* out);
// The same for a score read as `own_digits`, which ParseNumberText found
// to be its digits (or "": the value's text is made afresh).
inline size_t WriteNumberText(double value, std::string_view own_digits,
                              char* out) {
  if (own_digits.empty()) return WriteNumberText(value, out);
  // The sign position is the digits' own '-', or a space.
  char* at = out;
  if (own_digits.front() != '-') *at++ = ' ';
  std::memcpy(at, own_digits.data(), own_digits.size());
  at += own_digits.size();
  *at++ = ' ';
  return static_cast<size_t>(at - out);
}

// AppendNumberText into a new string.
std::string NumberText(double value);

}  // namespace scoreconv

#endif  // SCORECONV_COMMON_NUMBER_TEXT_H_
