#ifndef SCORECONV_PLATFORM_WINDOWS_PATHS_H_
#define SCORECONV_PLATFORM_WINDOWS_PATHS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace scoreconv {

// The decisions of the Windows file system that need no system to make:
// pure functions, built and tested on every platform, since wine does not
// show what Windows itself would do with them. Where a decision is a
// sequence of system calls, it takes the calls as a parameter, so that a
// test can give it a model of Windows.

// A full path (from GetFullPathNameW) in the form that lifts the 260-
// character limit: C:\x gives \\?\C:\x, \\server\share\x gives
// \\?\UNC\server\share\x; a path in that form already, or a device path
// (\\.\), stays as it is.
std::wstring ExtendedLengthPath(std::wstring_view full_path);

// `name` in the folder `folder` (a full path, in any form): one backslash
// between them, also where the folder is a drive's root (C:\, \\?\G:\),
// whose path ends in one already. A path in the \\?\ form is taken as it
// is written, so a doubled backslash would name nothing.
std::wstring PathInFolder(std::wstring_view folder, std::wstring_view name);

// Whether a listing that stopped with `error` (GetLastError() after
// FindFirstFileW, `at_first`, or after FindNextFileW) has read every name:
// ERROR_NO_MORE_FILES, or, at the first, ERROR_FILE_NOT_FOUND (an empty
// drive root has not even . and ..). Any other error cut it short.
bool ListingComplete(unsigned long error, bool at_first);

// What names a folder for its lock (FolderLockName).
struct FolderIdentity {
  // The serial number of its volume: the 64 bits of FILE_ID_INFO, or the
  // 32 of BY_HANDLE_FILE_INFORMATION where the system has no FILE_ID_INFO.
  std::uint64_t volume_serial = 0;
  // Its file ID, lowest byte first: the 128 bits of FILE_ID_INFO (ReFS
  // uses them all), or the 64-bit file index in the first eight bytes.
  std::array<unsigned char, 16> file_id = {};
  // Whether a second open of the folder gave the same ID: some network
  // drives and USB file systems make one up for each open.
  bool stable = true;
  // The folder's final path (GetFinalPathNameByHandleW, normalised), or
  // its full path where the system gives none: for a folder whose ID
  // says nothing.
  std::wstring final_path;
};

// The name of the mutex that keeps two runs out of one folder, with no
// backslash (a mutex name holds none past its namespace). From the
// folder's identity, the volume's serial number and the whole file ID, so
// that every spelling of the folder's path (another drive letter, a UNC
// path, a junction, a short name, another case) finds the same lock.
// Where the ID is 0 or changes from one open to the next (network drives,
// some USB file systems), an ID would let unrelated folders meet: then
// from the final path, in capitals, without its \\?\ prefix or a trailing
// backslash, as a digest, so that only the folder itself and the paths
// the system resolves to it meet there.
std::wstring FolderLockName(const FolderIdentity& folder);

// Where the new file goes for a score file `name` that is a link whose
// final target is `final_path` (GetFinalPathNameByHandleW, \\?\ form) on
// the volume `target_volume`, run in a folder on `current_volume` (both
// from GetVolumePathNameW). A target on another volume, or whose volume
// is not known, throws RunError (ThrowOnAnotherFileSystem) before
// anything is written: no rename could put the new file in its place.
struct LinkTarget {
  std::wstring path;  // in the form without the length limit
  std::string shown;  // for messages: C:\x, \\server\share\x
};
LinkTarget TargetOfLink(std::string_view name, std::wstring_view final_path,
                        std::wstring_view target_volume,
                        std::wstring_view current_volume);

// Whether a file read-only before the replace must be made writable for
// it and read-only again after: Windows refuses to replace a read-only
// file, and the new one carries the attribute itself.
bool ClearReadOnlyForReplace(unsigned long target_attributes);

// Whether two volume paths (from GetVolumePathNameW) are the same volume,
// as a rename needs: without regard to case or a trailing backslash.
bool SameVolume(std::wstring_view a, std::wstring_view b);

// Whether a failure with `error` (a GetLastError() value) may be another
// program holding the file for a moment, as virus scanners and indexers
// do with a file just written: a sharing or lock violation, or access
// denied, which Windows also says of a file whose deletion is pending.
bool MayBeHeldForAMoment(unsigned long error);

// Whether `error` is another program's open keeping this one out: a
// sharing or lock violation.
bool IsSharingViolation(unsigned long error);

// How long an operation that such a program holds back is tried again,
// with pauses that grow from kFirstRetryPauseMs to kLongestRetryPauseMs.
inline constexpr unsigned kRetryMs = 5000;
inline constexpr unsigned kFirstRetryPauseMs = 20;
inline constexpr unsigned kLongestRetryPauseMs = 500;

// Calls `attempt`, which returns 0 or the error it met, again while it
// fails with an error that MayBeHeldForAMoment, for kRetryMs of pauses at
// most; `pause(ms)` waits, and returns false to give up at once (a stop
// request). The last error, or 0.
template <typename Attempt, typename Pause>
unsigned long RetryWhileHeld(Attempt attempt, Pause pause) {
  unsigned waited = 0;
  unsigned next = kFirstRetryPauseMs;
  for (;;) {
    const unsigned long error = attempt();
    if (error == 0 || !MayBeHeldForAMoment(error) || waited >= kRetryMs) {
      return error;
    }
    const unsigned wait = next < kRetryMs - waited ? next : kRetryMs - waited;
    if (!pause(wait)) return error;
    waited += wait;
    next = next * 2 < kLongestRetryPauseMs ? next * 2 : kLongestRetryPauseMs;
  }
}

// The values of the Windows API that these decisions use.
namespace win32 {
inline constexpr unsigned long kNoAttributes = 0xFFFFFFFFUL;
inline constexpr unsigned long kReadOnly = 0x1;
inline constexpr unsigned long kFileNotFound = 2;
inline constexpr unsigned long kPathNotFound = 3;
inline constexpr unsigned long kAccessDenied = 5;
inline constexpr unsigned long kSharingViolation = 32;
}  // namespace win32

// Renames the closed file `from` over `to` (which need not exist) in one
// step, waiting out a program that holds either a moment (RetryWhileHeld):
// with POSIX semantics where the system has them, which replace a file
// another program holds open with delete sharing, else by MoveFileExW (a
// POSIX rename that fails for any reason but a program holding a file is
// one the system or its file system does not know: older Windows, FAT,
// network drives, wine). A read-only `to`, which Windows refuses to
// replace, is made writable for it, and given its attributes back when
// the rename fails. 0, or the error; a denied access while another
// program holds `to` open is said as the sharing violation it is. `calls`
// are the system's:
//   unsigned long Attributes(path): kNoAttributes where there is no file
//   void SetAttributes(path, attributes)
//   unsigned long RenamePosix(from, to): 0 or the error of a rename with
//       POSIX semantics that replaces `to`
//   unsigned long Move(from, to): 0 or the error of MoveFileExW's
//       replacing rename
//   bool HeldElsewhere(path): whether another program has the file open
//   bool Pause(ms): as RetryWhileHeld's pause
template <typename Calls>
unsigned long ReplaceByRename(Calls& calls, const std::wstring& from,
                              const std::wstring& to) {
  const unsigned long attributes = calls.Attributes(to);
  const bool cleared = ClearReadOnlyForReplace(attributes);
  if (cleared) calls.SetAttributes(to, attributes & ~win32::kReadOnly);
  bool posix = true;
  const unsigned long error = RetryWhileHeld(
      [&]() -> unsigned long {
        if (posix) {
          const unsigned long posix_error = calls.RenamePosix(from, to);
          if (posix_error == 0 || MayBeHeldForAMoment(posix_error)) {
            return posix_error;
          }
          posix = false;
        }
        return calls.Move(from, to);
      },
      [&](unsigned ms) { return calls.Pause(ms); });
  if (error == 0) return 0;
  if (cleared) calls.SetAttributes(to, attributes);
  if (error == win32::kAccessDenied && calls.HeldElsewhere(to)) {
    return win32::kSharingViolation;
  }
  return error;
}

// Removes the file `path`, waiting out a program that holds it a moment
// (RetryWhileHeld): with POSIX semantics where the system has them, which
// take the name at once, also from a file another program holds open
// with delete sharing, and remove a read-only file too; else (as for
// ReplaceByRename) by DeleteFileW, the read-only attribute, which it
// refuses, cleared first and given back when the file stays. 0 when it
// is gone (or was never there), else the error. `calls` are the system's:
//   unsigned long Attributes(path), void SetAttributes(path, attributes),
//   bool Pause(ms): as for ReplaceByRename
//   unsigned long DeletePosix(path): 0 or the error of a deletion with
//       POSIX semantics that ignores the read-only attribute
//   unsigned long Delete(path): 0 or the error of DeleteFileW
template <typename Calls>
unsigned long RemoveFile(Calls& calls, const std::wstring& path) {
  const unsigned long attributes = calls.Attributes(path);
  if (attributes == win32::kNoAttributes) return 0;
  bool posix = true;
  bool cleared = false;
  const unsigned long error = RetryWhileHeld(
      [&]() -> unsigned long {
        if (posix) {
          const unsigned long posix_error = calls.DeletePosix(path);
          if (posix_error == 0 || MayBeHeldForAMoment(posix_error)) {
            return posix_error;
          }
          posix = false;
          if ((attributes & win32::kReadOnly) != 0) {
            calls.SetAttributes(path, attributes & ~win32::kReadOnly);
            cleared = true;
          }
        }
        return calls.Delete(path);
      },
      [&](unsigned ms) { return calls.Pause(ms); });
  if (error == 0 || error == win32::kFileNotFound ||
      error == win32::kPathNotFound) {
    return 0;
  }
  if (cleared) calls.SetAttributes(path, attributes);
  return error;
}

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_PATHS_H_
