/*
 * Converts text between UTF-8 and UTF-16 and tells whether a text or a locale is UTF-8. UTF-8 is
 * read through DecodeUtf8, which moves the index on by at least one byte, so the loops end on
 * broken input too. It is written through AppendUtf8, which does not check its argument.
 */
#include "common/utf8.h"

#include <cctype>

namespace scoreconv {

void AppendUtf8(char32_t code, std::string* out) {
  // U+20AC takes the three-byte branch and gives E2 82 AC.
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool IsValidUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const size_t from = at;
    // The replacement character itself is three bytes; a broken sequence
    // gives it for one.
    if (DecodeUtf8(text, &at) == kReplacementCharacter && at - from != 3) {
      return false;
    }
  }
  return true;
}

bool LocaleIsUtf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* name = nullptr;
  for (const char* candidate : {lc_all, lc_ctype, lang}) {
    // A variable set but empty counts as unset, and the next one is tried.
    if (candidate != nullptr && *candidate != '\0') {
      name = candidate;
      break;
    }
  }
  if (name == nullptr) return false;
  std::string folded;
  for (const char* c = name; *c; ++c) {
    // Without hyphens and in lower case, "en_US.UTF-8" and "en_US.utf8" both contain "utf8".
    if (*c != '-')
      folded += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  return folded.find("utf8") != std::string::npos;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string wide;
  for (size_t at = 0; at < text.size();) {
    char32_t code = DecodeUtf8(text, &at);
    if (code >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits give D83D and whose low ten bits give DE00.
      code -= 0x10000;
      wide += static_cast<char16_t>(0xD800 + (code >> 10));
      wide += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      wide += static_cast<char16_t>(code);
    }
  }
  return wide;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string narrow;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // The low half is used up here; the loop's own step passes the high one.
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      // A half without its partner must not reach AppendUtf8, which would write bytes that
      // DecodeUtf8 rejects.
      code = 0xFFFD;
    }
    AppendUtf8(code, &narrow);
  }
  return narrow;
}

}  // namespace scoreconv
