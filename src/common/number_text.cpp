#include "common/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

namespace scoreconv {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t SkipDigits(std::string_view text, size_t at) {
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at;
}

// True when `text` follows the grammar of ParseNumberText.
bool IsWellFormed(std::string_view text) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const size_t whole_end = SkipDigits(text, at);
  size_t digits = whole_end - at;
  at = whole_end;
  if (at < text.size() && text[at] == '.') {
    const size_t fraction_end = SkipDigits(text, at + 1);
    digits += fraction_end - (at + 1);
    at = fraction_end;
  }
  if (digits == 0) return false;
  if (at < text.size()) {
    const char letter = text[at];
    if (letter != 'E' && letter != 'e' && letter != 'D' && letter != 'd') {
      return false;
    }
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t exponent_end = SkipDigits(text, at);
    if (exponent_end == at) return false;
    at = exponent_end;
  }
  return at == text.size();
}

// Whether the magnitude of a text that follows the grammar is below one:
// the power of ten of its first digit that is not 0 is negative. A text
// that from_chars() finds out of range is either below half the smallest
// subnormal or beyond the largest double, far from one either way, and
// this tells which. An exponent of any length is read, saturated.
bool BelowOne(std::string_view text) {
  size_t at = text[0] == '+' || text[0] == '-' ? 1 : 0;
  const size_t whole_end = SkipDigits(text, at);
  std::int64_t lead = 0;
  bool found = false;
  for (size_t i = at; i < whole_end && !found; ++i) {
    found = text[i] != '0';
    lead = static_cast<std::int64_t>(whole_end - 1 - i);
  }
  at = whole_end;
  if (at < text.size() && text[at] == '.') {
    const size_t fraction_end = SkipDigits(text, at + 1);
    for (size_t i = at + 1; i < fraction_end && !found; ++i) {
      found = text[i] != '0';
      lead = -static_cast<std::int64_t>(i - at);
    }
    at = fraction_end;
  }
  if (!found) return true;  // zero
  if (at == text.size()) return lead < 0;
  ++at;  // the exponent letter
  const bool negative = text[at] == '-';
  if (text[at] == '+' || text[at] == '-') ++at;
  // Far beyond any text's length of digits, and far from overflowing.
  constexpr std::int64_t kSaturated = std::int64_t{1} << 50;
  std::int64_t exponent = 0;
  for (; at < text.size(); ++at) {
    exponent = std::min(kSaturated, exponent * 10 + (text[at] - '0'));
  }
  return lead + (negative ? -exponent : exponent) < 0;
}

// Puts the number text of a value that is not zero into `text`: sign
// position, digits and space together, so that they take one append.
// Returns its length.
size_t FormatNumberText(double value, char* text) {
  text[0] = std::signbit(value) ? '-' : ' ';
  const double magnitude = std::fabs(value);
  char* const digits = text + 1;
  char* const limit = text + kMaxNumberTextLength - 1;
  std::to_chars_result result;
  // A whole value below 10^16 converts to an integer and back unchanged;
  // this test needs no call into the maths library.
  const auto whole = magnitude < 1e16 ? static_cast<std::uint64_t>(magnitude)
                                      : std::uint64_t{0};
  if (magnitude < 1e16 && static_cast<double>(whole) == magnitude) {
    // Most scores fit 32 bits, whose digits come cheaper than 64 bits'.
    if (whole <= UINT32_MAX) {
      result = std::to_chars(digits, limit, static_cast<std::uint32_t>(whole));
    } else {
      result = std::to_chars(digits, limit, whole);
    }
  } else {
    result = std::to_chars(digits, limit, magnitude);
  }
  *result.ptr = ' ';
  return static_cast<size_t>(result.ptr + 1 - text);
}

}  // namespace

NumberParse ParseNumberText(std::string_view text, double* value,
                            bool* own_digits) {
  const char* const end = text.data() + text.size();
  const PlainDigits plain = ReadPlainDigits(text.data(), end);
  if (plain.stop != nullptr && plain.stop == end) {
    *value = plain.value;
    if (own_digits != nullptr) *own_digits = plain.own_digits;
    return NumberParse::kOk;
  }
  if (own_digits != nullptr) *own_digits = false;
  if (!IsWellFormed(text)) return NumberParse::kNotANumber;
  // from_chars is exact and ignores the locale, but knows neither a leading
  // '+' nor the D exponent letter; hand it the equivalent text.
  std::string normal;
  normal.reserve(text.size());
  for (size_t i = text.front() == '+' ? 1 : 0; i < text.size(); ++i) {
    const char c = text[i];
    normal += (c == 'D' || c == 'd') ? 'e' : c;
  }
  double parsed = 0;
  const char* const normal_end = normal.data() + normal.size();
  const auto [stop, error] = std::from_chars(normal.data(), normal_end, parsed);
  if (error == std::errc::result_out_of_range && stop == normal_end &&
      BelowOne(normal)) {
    // Too small for any double but zero, which is then the nearest, as a
    // subnormal is for a text a little larger.
    parsed = normal.front() == '-' ? -0.0 : 0.0;
  } else if (error == std::errc::result_out_of_range) {
    return NumberParse::kOutOfRange;
  } else if (error != std::errc() || stop != normal_end) {
    return NumberParse::kNotANumber;
  }
  *value = parsed;
  return NumberParse::kOk;
}

size_t WriteNumberText(double value, char* out) {
  if (value == 0) {  // both zeros
    std::memcpy(out, " 0 ", 3);
    return 3;
  }
  return FormatNumberText(value, out);
}

void AppendNumberText(double value, std::string* out) {
  char text[kMaxNumberTextLength];
  out->append(text, WriteNumberText(value, text));
}

std::string NumberText(double value) {
  std::string text;
  AppendNumberText(value, &text);
  return text;
}

}  // namespace scoreconv
