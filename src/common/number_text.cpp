#include "common/number_text.h"

#include <algorithm>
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

using number_text_internal::LastText;

// The `count` (at most 8) bytes at `text` in one word, the first byte in
// the lowest lane and zero lanes after the last; in registers, byte by
// byte, rather than through memory.
[[gnu::always_inline]] inline std::uint64_t LoadBytes(const char* text,
                                                      size_t count) {
  std::uint64_t word = 0;
  for (size_t i = 0; i < count; ++i) {
    word |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
  }
  return word;
}

// The value of `count` (1 to 8) decimal digits held as LoadBytes holds
// them, or false when one of them is not a digit: all eight at once.
[[gnu::always_inline]] inline bool ReadDigitWord(std::uint64_t digits,
                                                 size_t count,
                                                 std::uint64_t* value) {
  // The digits move to the word's top lanes, after leading zero digits, so
  // that the number reads from the lowest lane up.
  constexpr std::uint64_t kZeros = 0x3030303030303030;
  const auto shift = static_cast<unsigned>(8 * (8 - count));  // below 64
  std::uint64_t word =
      (digits << shift) | (kZeros & ((std::uint64_t{1} << shift) - 1));
  // A lane is a digit when its high half is 3 and adding 6 keeps it 3. A
  // carry out of a lane comes only from a lane that is no digit.
  const std::uint64_t high = word & 0xF0F0F0F0F0F0F0F0;
  const std::uint64_t over =
      ((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4;
  if ((high | over) != 0x3333333333333333) return false;
  word -= kZeros;
  word = word * 10 + (word >> 8);  // pairs of digits
  word = (((word & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
          (((word >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
         32;
  *value = word;
  return true;
}

// Keeps the number text made of the sign position `sign`, the `count`
// digits held in `head` (the first eight) and `tail` (the rest) as
// LoadBytes holds them, and a space, for the value `value`.
[[gnu::always_inline]] inline void KeepDigitText(double value, char sign,
                                                 std::uint64_t head,
                                                 std::uint64_t tail,
                                                 size_t count) {
  LastText& last = number_text_internal::last_text;
  last.bits = std::bit_cast<std::uint64_t>(value);
  const std::uint64_t space = std::uint64_t{' '} << (8 * ((count + 1) % 8));
  std::uint64_t words[3] = {
      static_cast<unsigned char>(sign) | (head << 8),
      (head >> 56) | (tail << 8),
      tail >> 56,
  };
  words[(count + 1) / 8] |= space;
  for (size_t i = 0; i < 3; ++i) last.words[i] = words[i];
  last.length = count + 2;
}

// The `count` (1 to 15) digits held in `head` (the first eight) and `tail`
// (the rest) as LoadBytes holds them, after a '-' when `negative`: their
// value exactly (every whole number below 10^15 is a double), and their
// text kept for WriteNumberText when it is the one it would make. False
// when one of them is not a digit.
[[gnu::always_inline]] inline bool ReadDigitWords(std::uint64_t head,
                                                  std::uint64_t tail,
                                                  size_t count, bool negative,
                                                  double* value) {
  const size_t head_count = count < 8 ? count : 8;
  std::uint64_t whole = 0;
  if (!ReadDigitWord(head, head_count, &whole)) return false;
  if (count > 8) {
    std::uint64_t rest = 0;
    if (!ReadDigitWord(tail, count - 8, &rest)) return false;
    std::uint64_t scale = 1;
    for (size_t i = 8; i < count; ++i) scale *= 10;
    whole = whole * scale + rest;
  }
  const auto magnitude = static_cast<double>(whole);
  *value = negative ? -magnitude : magnitude;
  // Leading zeros are not written, nor is a zero's text kept.
  if ((head & 0xFF) != '0') {
    KeepDigitText(*value, negative ? '-' : ' ', head, tail, count);
  }
  return true;
}

// Scores are nearly always a few plain digits, optionally after a '-': the
// digits of `text` without its sign, when it is so, and how many.
bool PlainDigits(std::string_view text, const char** digits, size_t* count,
                 bool* negative) {
  *negative = !text.empty() && text.front() == '-';
  if (*negative) text.remove_prefix(1);
  *digits = text.data();
  *count = text.size();
  return std::endian::native == std::endian::little && *count >= 1 &&
         *count <= 15;
}

bool ParsePlainDigits(std::string_view text, double* value) {
  const char* digits = nullptr;
  size_t count = 0;
  bool negative = false;
  if (!PlainDigits(text, &digits, &count, &negative)) return false;
  const size_t head_count = count < 8 ? count : 8;
  return ReadDigitWords(LoadBytes(digits, head_count),
                        LoadBytes(digits + head_count, count - head_count),
                        count, negative, value);
}

// The first `count` (at most 8) lanes of `word`, the others zero.
[[gnu::always_inline]] inline std::uint64_t FirstLanes(std::uint64_t word,
                                                       size_t count) {
  return count >= 8 ? word : word & ((std::uint64_t{1} << (8 * count)) - 1);
}

[[gnu::always_inline]] inline std::uint64_t LoadWord(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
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
  if (error == std::errc::result_out_of_range && stop == end &&
      BelowOne(normal)) {
    // Too small for any double but zero, which is then the nearest, as a
    // subnormal is for a text a little larger.
    parsed = normal.front() == '-' ? -0.0 : 0.0;
  } else if (error == std::errc::result_out_of_range) {
    return NumberParse::kOutOfRange;
  } else if (error != std::errc() || stop != end) {
    return NumberParse::kNotANumber;
  }
  *value = parsed;
  return NumberParse::kOk;
}

NumberParse ParseNumberTextInBuffer(std::string_view text, double* value) {
  const char* digits = nullptr;
  size_t count = 0;
  bool negative = false;
  if (PlainDigits(text, &digits, &count, &negative)) {
    // Whole words straight from the buffer: the bytes are there.
    const std::uint64_t head = FirstLanes(LoadWord(digits), count);
    const std::uint64_t tail =
        count > 8 ? FirstLanes(LoadWord(digits + 8), count - 8) : 0;
    if (ReadDigitWords(head, tail, count, negative, value)) {
      return NumberParse::kOk;
    }
  }
  return ParseNumberText(text, value);
}

size_t number_text_internal::WriteAfresh(double value, char* out) {
  if (value == 0) {  // both zeros
    std::memcpy(out, " 0 ", 3);
    return 3;
  }
  LastText& last = number_text_internal::last_text;
  char text[kMaxNumberTextLength];
  last.bits = std::bit_cast<std::uint64_t>(value);
  last.length = FormatNumberText(value, text);
  std::memcpy(last.words, text, sizeof last.words);
  return WriteNumberText(value, out);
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
