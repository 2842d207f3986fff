/*
 * Rewrites Windows path text, builds lock names for folders and sorts error codes and file
 * attributes into yes-or-no answers. Paths gain the long form for system calls and lose it again
 * for messages and comparison. A lock name comes from the folder's volume and file ID, or from a
 * digest of its comparable path when the ID cannot be relied on. The functions here keep no state
 * between calls, so they can be called in any order.
 */
#include "platform/windows/paths.h"

#include "common/content_digest.h"
#include "common/file_messages.h"
#include "common/letter_case.h"
#include "common/utf8.h"

namespace scoreconv {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// `path` without the \\?\ prefix: \\?\C:\x as C:\x, \\?\UNC\server\x as
// \\server\x.
std::wstring PlainPath(std::wstring_view path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    return L"\\\\" + std::wstring(path.substr(8));
  }
  if (path.rfind(L"\\\\?\\", 0) == 0) return std::wstring(path.substr(4));
  return std::wstring(path);
}

// Writes exactly `digits` lowercase digits, highest first, with leading zeros: 0x2A with 4 digits
// starts at shift 12 and gives 002a. Higher bits that do not fit are dropped.
void AppendHex(std::uint64_t value, int digits, std::wstring* text) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    *text += L"0123456789abcdef"[(value >> shift) & 0xF];
  }
}

bool Unknown(const std::array<unsigned char, 16>& id) {
  for (const unsigned char byte : id) {
    if (byte != 0) return false;
  }
  return true;
}

// The path as the system compares it: without the \\?\ prefix
// (PlainPath) or a trailing backslash, in capitals.
std::wstring ComparablePath(std::wstring_view path) {
  std::wstring plain = PlainPath(path);
  while (plain.size() > 1 && IsSeparator(plain.back())) plain.pop_back();
  for (wchar_t& c : plain) {
    if (c == L'/') c = L'\\';
    // Surrogate halves have no capitals of their own and stay.
    c = static_cast<wchar_t>(UpperCase(static_cast<char32_t>(c)));
  }
  return plain;
}

}  // namespace

std::wstring ExtendedLengthPath(std::wstring_view full_path) {
  if (full_path.size() >= 4 && IsSeparator(full_path[0]) &&
      IsSeparator(full_path[1]) &&
      (full_path[2] == L'?' || full_path[2] == L'.') &&
      IsSeparator(full_path[3])) {
    return std::wstring(full_path);
  }
  std::wstring path;
  // A network path's own two separators are replaced by the prefix, hence substr(2).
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
  // "File not found" counts only at the first call; later it means that the listing was cut short.
  constexpr unsigned long kNoMoreFiles = 18;
  return error == kNoMoreFiles || (at_first && error == win32::kFileNotFound);
}

std::wstring FolderLockName(const FolderIdentity& folder) {
  std::wstring name = L"scoreconv-";
  if (Unknown(folder.file_id) || !folder.stable) {
    // The UTF-16 units, lowest byte first, whatever wchar_t is here.
    ContentDigest digest;
    for (const wchar_t c : ComparablePath(folder.final_path)) {
      const auto unit = static_cast<std::uint16_t>(c);
      const char bytes[2] = {static_cast<char>(unit & 0xFF),
                             static_cast<char>(unit >> 8)};
      digest.Add(std::string_view(bytes, 2));
    }
    // The letter p is no hex digit, so a name made from a path cannot equal one made from an ID.
    name += L"path-";
    AppendHex(digest.Value(), 16, &name);
    return name;
  }
  AppendHex(folder.volume_serial, 16, &name);
  name += L'-';
  // The ID is stored lowest byte first, so walking it backwards writes it as one ordinary number.
  // The test comes before the decrement, so the body sees 15 down to 0 and the unsigned index is
  // never used after wrapping.
  for (size_t i = folder.file_id.size(); i-- > 0;) {
    AppendHex(folder.file_id[i], 2, &name);
  }
  return name;
}

LinkTarget TargetOfLink(std::string_view name, std::wstring_view final_path,
                        std::wstring_view target_volume,
                        std::wstring_view current_volume) {
  LinkTarget target;
  target.path = ExtendedLengthPath(final_path);
  const std::wstring shown = PlainPath(final_path);
  target.shown = Utf8FromUtf16(std::u16string(shown.begin(), shown.end()));
  // `shown` is filled before this check because the error names the target.
  if (!SameVolume(target_volume, current_volume)) {
    ThrowOnAnotherFileSystem(name, target.shown);
  }
  return target;
}

bool IsSharingViolation(unsigned long error) {
  constexpr unsigned long kLockViolation = 33;
  return error == win32::kSharingViolation || error == kLockViolation;
}

bool MayBeHeldForAMoment(unsigned long error) {
  return error == win32::kAccessDenied || IsSharingViolation(error);
}

bool ClearReadOnlyForReplace(unsigned long target_attributes) {
  // kNoAttributes has every bit set, the read-only one included, so a missing file must be ruled
  // out first.
  return target_attributes != win32::kNoAttributes &&
         (target_attributes & win32::kReadOnly) != 0;
}

bool SameVolume(std::wstring_view a, std::wstring_view b) {
  while (!a.empty() && IsSeparator(a.back())) a.remove_suffix(1);
  while (!b.empty() && IsSeparator(b.back())) b.remove_suffix(1);
  // An empty volume matches nothing, not even another empty one, so an unknown volume is never
  // taken for the current one.
  if (a.empty() || a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace scoreconv
