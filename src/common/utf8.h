#ifndef SCORECONV_COMMON_UTF8_H_
#define SCORECONV_COMMON_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace scoreconv {

// The character that stands for a broken UTF-8 sequence.
inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Decodes the UTF-8 character at `*at` in `text` and moves `*at` past it.
// A broken sequence (a stray byte, one cut short, an overlong form, a
// surrogate, a value beyond U+10FFFF) gives kReplacementCharacter and
// moves one byte on. `*at` must be before the end of `text`.
inline char32_t DecodeUtf8(std::string_view text, size_t* at) {
  const auto lead = static_cast<unsigned char>(text[*at]);
  if (lead < 0x80) {
    ++*at;
    return lead;
  }
  const size_t length = (lead & 0xE0) == 0xC0   ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
  char32_t value = lead & (0x7F >> length);
  bool valid = length != 0 && *at + length <= text.size();
  for (size_t k = 1; valid && k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[*at + k]);
    valid = (next & 0xC0) == 0x80;
    value = (value << 6) | (next & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (!valid || value < kLeast[length] || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    ++*at;
    return kReplacementCharacter;
  }
  *at += length;
  return value;
}

// Appends the UTF-8 bytes of `code` (below U+110000, not a surrogate).
void AppendUtf8(char32_t code, std::string* out);

// Whether `text` is UTF-8 throughout, every sequence whole and in its
// shortest form.
bool IsValidUtf8(std::string_view text);

// UTF-8 and UTF-16 (as Windows names files), both ways; an invalid
// sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

// True when the locale named by LC_ALL, else LC_CTYPE, else LANG (the first
// one set and not empty) uses UTF-8.
bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang);

}  // namespace scoreconv

#endif  // SCORECONV_COMMON_UTF8_H_
