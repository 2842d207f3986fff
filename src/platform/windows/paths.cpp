#include "platform/windows/paths.h"

#include <cwchar>

#include "common/letter_case.h"
#include "common/utf8.h"

namespace scoreconv {
namespace {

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

std::wstring PathInFolder(std::wstring_view folder, std::wstring_view name) {
  std::wstring path(folder);
  if (path.empty() || !IsSeparator(path.back())) path += L'\\';
  path.append(name);
  return path;
}

bool ListingComplete(unsigned long error, bool at_first) {
  constexpr unsigned long kNoMoreFiles = 18;
  return error == kNoMoreFiles || (at_first && error == win32::kFileNotFound);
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
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace scoreconv
