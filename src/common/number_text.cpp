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

// The number text last made or read, and the value it stands for: the
// conversion reads each score and then writes it twice (to the new file and
// to the screen), and the text it read is nearly always the text it writes.
struct LastText {
  std::uint64_t bits = ~std::uint64_t{0};  // a NaN: never a score
  char text[kMaxNumberTextLength];
  size_t length = 0;
};

LastText& Last() {
  thread_local LastText last;
  return last;
}

// The value of `count` (1 to 8) decimal digits at `digits`, or false when
// one of them is not a digit. Eight digits at a time in one 64-bit word,
// where the word's first byte is the text's first.
bool ReadEightDigits(const char* digits, size_t count, std::uint64_t* value) {
  if constexpr (std::endian::native == std::endian::little) {
    // The digits fill the word's last bytes, after leading zero digits.
    std::uint64_t word = 0x3030303030303030;
    std::memcpy(reinterpret_cast<char*>(&word) + (8 - count), digits, count);
    const std::uint64_t high = word & 0xF0F0F0F0F0F0F0F0;
    const std::uint64_t over =
        ((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4;
    if ((high | over) != 0x3333333333333333) return false;
    word -= 0x3030303030303030;
    word = word * 10 + (word >> 8);  // pairs of digits
    word = (((word & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
            (((word >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
           32;
    *value = word;
    return true;
  } else {
    std::uint64_t whole = 0;
    for (size_t i = 0; i < count; ++i) {
      const auto digit = static_cast<unsigned>(digits[i]) - '0';
      if (digit > 9) return false;
      whole = whole * 10 + digit;
    }
    *value = whole;
    return true;
  }
}

// Scores are nearly always a few plain digits: those are read here, exactly,
// since every whole number below 10^15 is a double. Their text, when it is
// the one WriteNumberText would make, is kept for it.
bool ParsePlainDigits(std::string_view text, double* value) {
  const char* digits = text.data();
  const char* const end = digits + text.size();
  const bool negative = digits != end && *digits == '-';
  if (negative) ++digits;
  const auto count = static_cast<size_t>(end - digits);
  if (count == 0 || count > 15) return false;
  std::uint64_t whole = 0;
  const size_t head = count > 8 ? count - 8 : count;
  if (!ReadEightDigits(digits, head, &whole)) return false;
  if (head < count) {
    std::uint64_t tail = 0;
    if (!ReadEightDigits(digits + head, 8, &tail)) return false;
    whole = whole * 100000000 + tail;
  }
  const auto magnitude = static_cast<double>(whole);
  *value = negative ? -magnitude : magnitude;
  // Leading zeros are not written, nor is a zero's text kept.
  if (*digits != '0') {
    LastText& last = Last();
    last.bits = std::bit_cast<std::uint64_t>(*value);
    last.text[0] = negative ? '-' : ' ';
    std::memcpy(last.text + 1, digits, count);
    last.text[count + 1] = ' ';
    last.length = count + 2;
  }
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
  LastText& last = Last();
  const auto bits = std::bit_cast<std::uint64_t>(value);
  if (bits != last.bits) {
    last.bits = bits;
    last.length = FormatNumberText(value, last.text);
  }
  // A copy of known length, which needs no call: the room is there.
  std::memcpy(out, last.text, kMaxNumberTextLength);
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
