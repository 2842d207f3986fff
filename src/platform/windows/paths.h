#ifndef SCORECONV_PLATFORM_WINDOWS_PATHS_H_
#define SCORECONV_PLATFORM_WINDOWS_PATHS_H_

#include <string>
#include <string_view>

namespace scoreconv {

// The decisions of the Windows file system that need no system to make:
// pure functions, built and tested on every platform, since wine does not
// show what Windows itself would do with them.

// Whether `name` is one of Windows' devices, which any extension leaves a
// device: CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 (and the superscript
// digits Windows counts too), in any case, before the first dot, with or
// without the blanks there, which Windows drops.
bool IsWindowsDeviceName(std::string_view stem);

// A full path (from GetFullPathNameW) in the form that lifts the 260-
// character limit: C:\x gives \\?\C:\x, \\server\share\x gives
// \\?\UNC\server\share\x; a path in that form already, or a device path
// (\\.\), stays as it is.
std::wstring ExtendedLengthPath(std::wstring_view full_path);

// The name of the mutex that keeps two runs out of one folder: from the
// folder's identity (its volume's serial number and its file index), so
// that every spelling of the folder's path (another drive letter, a UNC
// path, a junction, a short name, another case) finds the same lock.
std::wstring FolderLockName(unsigned long volume_serial,
                            unsigned long long file_index);

// Whether a file read-only before the replace must be made writable for
// it and read-only again after: Windows refuses to replace a read-only
// file, and the new one carries the attribute itself.
bool ClearReadOnlyForReplace(unsigned long target_attributes);

// Whether two volume paths (from GetVolumePathNameW) are the same volume,
// as a rename needs: without regard to case or a trailing backslash.
bool SameVolume(std::wstring_view a, std::wstring_view b);

// UTF-8 and UTF-16, both ways; an invalid sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);
std::string Utf8FromUtf16(std::u16string_view text);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_PATHS_H_
