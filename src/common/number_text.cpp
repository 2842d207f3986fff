#include "common/number_text.h"

#include <bit>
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

// Scores are nearly always a few plain digits: those are read here, exactly,
// since every whole number below 10^15 is a double.
bool ParsePlainDigits(std::string_view text, double* value) {
  const char* at = text.data();
  const char* const end = at + text.size();
  const bool negative = at != end && *at == '-';
  if (negative) ++at;
  if (at == end || end - at > 15) return false;
  std::uint64_t whole = 0;
  for (; at != end; ++at) {
    const auto digit = static_cast<unsigned>(*at) - '0';
    if (digit > 9) return false;
    whole = whole * 10 + digit;
  }
  const auto magnitude = static_cast<double>(whole);
  *value = negative ? -magnitude : magnitude;
  return true;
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

NumberParse ParseNumberText(std::string_view text, double* value) {
  if (ParsePlainDigits(text, value)) return NumberParse::kOk;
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
  const char* const end = normal.data() + normal.size();
  const auto [stop, error] = std::from_chars(normal.data(), end, parsed);
  if (error == std::errc::result_out_of_range) return NumberParse::kOutOfRange;
  if (error != std::errc() || stop != end) return NumberParse::kNotANumber;
  *value = parsed;
  return NumberParse::kOk;
}

size_t WriteNumberText(double value, char* out) {
  if (value == 0) {  // both zeros
    std::memcpy(out, " 0 ", 3);
    return 3;
  }
  // The conversion writes each score to the new file and then echoes it:
  // the second time, the text just made is the one wanted.
  struct LastText {
    std::uint64_t bits = ~std::uint64_t{0};  // a NaN: never a score
    char text[kMaxNumberTextLength];
    size_t length = 0;
  };
  thread_local LastText last;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (bits != last.bits) {
    last.bits = bits;
    last.length = FormatNumberText(value, last.text);
  }
  std::memcpy(out, last.text, last.length);
  return last.length;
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
