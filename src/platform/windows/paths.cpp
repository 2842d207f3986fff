#include "platform/windows/paths.h"

#include <cwchar>

#include "common/utf8.h"

namespace scoreconv {
namespace {

wchar_t UpperAscii(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring ExtendedLengthPath(std::wstring_view full_path) {
  if (full_path.size() >= 4 && IsSeparator(full_path[0]) &&
      IsSeparator(full_path[1]) &&
      (full_path[2] == L'?' || full_path[2] == L'.') &&
      IsSeparator(full_path[3])) {
    return std::wstring(full_path);
  }
  std::wstring path;
  if (full_path.size() >= 2 && IsSeparator(full_path[0]) &&
      IsSeparator(full_path[1])) {
    path = L"\\\\?\\UNC\\";
    path.append(full_path.substr(2));
  } else {
    path = L"\\\\?\\";
    path.append(full_path);
  }
  // The prefix turns off the system's own clean-up of the path: no '/'.
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

std::wstring FolderLockName(unsigned long volume_serial,
                            unsigned long long file_index) {
  wchar_t name[64];
  std::swprintf(name, 64, L"scoreconv-%08lx-%016llx", volume_serial,
                file_index);
  return name;
}

bool MayBeHeldForAMoment(unsigned long error) {
  constexpr unsigned long kAccessDenied = 5;
  constexpr unsigned long kSharingViolation = 32;
  constexpr unsigned long kLockViolation = 33;
  return error == kAccessDenied || error == kSharingViolation ||
         error == kLockViolation;
}

bool ClearReadOnlyForReplace(unsigned long target_attributes) {
  constexpr unsigned long kNoAttributes = 0xFFFFFFFFUL;
  constexpr unsigned long kReadOnly = 0x1;
  return target_attributes != kNoAttributes &&
         (target_attributes & kReadOnly) != 0;
}

bool SameVolume(std::wstring_view a, std::wstring_view b) {
  while (!a.empty() && IsSeparator(a.back())) a.remove_suffix(1);
  while (!b.empty() && IsSeparator(b.back())) b.remove_suffix(1);
  if (a.empty() || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string wide;
  for (size_t at = 0; at < text.size();) {
    char32_t code = DecodeUtf8(text, &at);
    if (code >= 0x10000) {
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
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    AppendUtf8(code, &narrow);
  }
  return narrow;
}

}  // namespace scoreconv
