#include "platform/windows/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/run_error.h"

namespace scoreconv {
namespace {

TEST(ExtendedLengthPath, LiftsTheLengthLimitOfEveryKindOfPath) {
  EXPECT_EQ(ExtendedLengthPath(L"C:\\games\\GALAXY.SCO"),
            L"\\\\?\\C:\\games\\GALAXY.SCO");
  EXPECT_EQ(ExtendedLengthPath(L"\\\\server\\share\\GALAXY.SCO"),
            L"\\\\?\\UNC\\server\\share\\GALAXY.SCO");
  EXPECT_EQ(ExtendedLengthPath(L"C:/games/GALAXY.SCO"),
            L"\\\\?\\C:\\games\\GALAXY.SCO");
  EXPECT_EQ(ExtendedLengthPath(L"\\\\?\\C:\\x"), L"\\\\?\\C:\\x");
  EXPECT_EQ(ExtendedLengthPath(L"\\\\.\\CON"), L"\\\\.\\CON");
}

// A drive's root (a subst drive, G:\) ends in a backslash already; in the
// \\?\ form a second one would name nothing, and the listing would fail.
TEST(PathInFolder, PutsOneBackslashBetween) {
  const struct {
    const wchar_t* folder;
    const wchar_t* name;
    const wchar_t* path;
  } kCases[] = {
      {L"\\\\?\\G:\\", L"*", L"\\\\?\\G:\\*"},
      {L"\\\\?\\C:\\games\\galaxy", L"*", L"\\\\?\\C:\\games\\galaxy\\*"},
      {L"\\\\?\\UNC\\server\\share\\", L"*", L"\\\\?\\UNC\\server\\share\\*"},
      {L"C:\\games\\", L"GALAXY.SCO", L"C:\\games\\GALAXY.SCO"},
      {L"C:/games/", L"GALAXY.SCO", L"C:/games/GALAXY.SCO"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PathInFolder(c.folder, c.name), c.path);
  }
}

// A listing that ends short is a failure, never a shorter list of names:
// the check for names that differ only in case would miss one.
TEST(ListingComplete, OnlyAtTheEndOfTheNames) {
  constexpr unsigned long kNoMoreFiles = 18;
  const struct {
    unsigned long error;
    bool at_first;
    bool complete;
  } kCases[] = {
      {kNoMoreFiles, false, true},
      {kNoMoreFiles, true, true},
      {win32::kFileNotFound, true, true},  // an empty drive root
      {win32::kFileNotFound, false, false},
      {win32::kPathNotFound, true, false},
      {win32::kAccessDenied, true, false},
      {win32::kAccessDenied, false, false},
      {59, false, false},  // an unexpected network error
      {123, true, false},  // the name is wrong: \\?\G:\\*
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ListingComplete(c.error, c.at_first), c.complete)
        << c.error << (c.at_first ? " at the first" : " later");
  }
}

FolderIdentity Folder(std::uint64_t serial, std::uint64_t low,
                      std::uint64_t high = 0,
                      const wchar_t* path = L"\\\\?\\C:\\games") {
  FolderIdentity folder;
  folder.volume_serial = serial;
  for (int i = 0; i < 8; ++i) {
    folder.file_id[static_cast<size_t>(i)] =
        static_cast<unsigned char>(low >> (8 * i));
    folder.file_id[static_cast<size_t>(8 + i)] =
        static_cast<unsigned char>(high >> (8 * i));
  }
  folder.final_path = path;
  return folder;
}

TEST(FolderLockName, ComesFromTheFoldersWholeIdentity) {
  EXPECT_EQ(FolderLockName(Folder(0x1234ABCD, 0x0001000000000005)),
            L"scoreconv-000000001234abcd-00000000000000000001000000000005");
  // Each of these differs from the first only where a shorter identity
  // would be cut: the high half of the 64-bit index, the high 64 bits of
  // ReFS's 128-bit ID, the high half of FILE_ID_INFO's serial number.
  const FolderIdentity kFolders[] = {
      Folder(1, 5),
      Folder(1, 5 | (1ULL << 32)),
      Folder(1, 5 | (1ULL << 63)),
      Folder(1, 5, 1),
      Folder(1, 5, 1ULL << 63),
      Folder(1 | (1ULL << 32), 5),
      Folder(2, 5),
      Folder(1, 6),
  };
  std::vector<std::wstring> names;
  for (const FolderIdentity& folder : kFolders) {
    names.push_back(FolderLockName(folder));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end())
      << "two folders meet one lock";
  // The path does not matter while the ID tells: another spelling of the
  // folder's path finds the same lock.
  EXPECT_EQ(FolderLockName(Folder(1, 5, 0, L"\\\\?\\C:\\games")),
            FolderLockName(Folder(1, 5, 0, L"\\\\?\\G:\\")));
}

// A network drive or a USB file system that gives every folder the ID 0,
// or a new one at each open, would have unrelated folders meet one lock,
// or the same folder escape it: the folder's final path names it instead.
TEST(FolderLockName, ComesFromTheFinalPathWhereTheIdSaysNothing) {
  auto unknown = [](const wchar_t* path, std::uint64_t serial = 1) {
    return FolderLockName(Folder(serial, 0, 0, path));
  };
  auto unstable = [](const wchar_t* path, std::uint64_t id) {
    FolderIdentity folder = Folder(1, id, 0, path);
    folder.stable = false;
    return FolderLockName(folder);
  };
  const std::wstring games = unknown(L"\\\\?\\UNC\\nas\\share\\games");
  EXPECT_NE(games, unknown(L"\\\\?\\UNC\\nas\\share\\other"));
  EXPECT_NE(games, unknown(L"\\\\?\\UNC\\nas\\share"));
  EXPECT_NE(unknown(L"\\\\?\\E:\\games"), unknown(L"\\\\?\\E:\\other"));
  // The same folder, however the path is written.
  EXPECT_EQ(unknown(L"\\\\?\\UNC\\NAS\\Share\\Games"), games);
  EXPECT_EQ(unknown(L"\\\\nas\\share\\games\\"), games);
  EXPECT_EQ(unknown(L"//nas/share/games"), games);
  // An ID that changes from one open to the next says nothing either.
  EXPECT_EQ(unstable(L"\\\\?\\E:\\games", 7), unstable(L"\\\\?\\E:\\games", 8));
  EXPECT_NE(unstable(L"\\\\?\\E:\\games", 7), unstable(L"\\\\?\\E:\\other", 7));
  // Never a backslash past the namespace, and short enough for any path.
  const std::wstring deep =
      unknown((L"\\\\?\\E:\\" + std::wstring(30000, L'x')).c_str());
  EXPECT_EQ(deep.find(L'\\'), std::wstring::npos);
  EXPECT_LT(deep.size(), 64u);
}

// A score file that links into another volume cannot be replaced by a
// rename: refused before anything is written, and only then.
TEST(TargetOfLink, IsRefusedOnAnotherVolumeAlone) {
  const LinkTarget same = TargetOfLink(
      "GALAXY.SCO", L"\\\\?\\C:\\scores\\GALAXY.SCO", L"C:\\", L"c:\\");
  EXPECT_EQ(same.path, L"\\\\?\\C:\\scores\\GALAXY.SCO");
  EXPECT_EQ(same.shown, "C:\\scores\\GALAXY.SCO");
  const LinkTarget share =
      TargetOfLink("GALAXY.SCO", L"\\\\?\\UNC\\nas\\share\\GALAXY.SCO",
                   L"\\\\nas\\share\\", L"\\\\NAS\\share");
  EXPECT_EQ(share.path, L"\\\\?\\UNC\\nas\\share\\GALAXY.SCO");
  EXPECT_EQ(share.shown, "\\\\nas\\share\\GALAXY.SCO");
  for (const wchar_t* volume : {L"D:\\", L""}) {
    try {
      TargetOfLink("GALAXY.SCO", L"\\\\?\\D:\\scores\\GALAXY.SCO", volume,
                   L"C:\\");
      ADD_FAILURE() << "a link into another volume accepted";
    } catch (const RunError& e) {
      EXPECT_EQ(std::string(e.what()),
                "GALAXY.SCO links to D:\\scores\\GALAXY.SCO, which is on "
                "another file system than the current directory: the new "
                "file could not take its place in one step; nothing was "
                "changed");
    }
  }
}

TEST(ClearReadOnlyForReplace, OnlyForAReadOnlyTarget) {
  EXPECT_TRUE(ClearReadOnlyForReplace(0x1));          // read-only
  EXPECT_TRUE(ClearReadOnlyForReplace(0x1 | 0x20));   // and archive
  EXPECT_FALSE(ClearReadOnlyForReplace(0x20));        // archive alone
  EXPECT_FALSE(ClearReadOnlyForReplace(0xFFFFFFFF));  // no such file
}

// A scanner that holds a file for a moment is waited out, with pauses that
// grow, for a few seconds at most; anything else fails at once.
TEST(RetryWhileHeld, WaitsOutAProgramThatHoldsTheFileForAMoment) {
  constexpr unsigned long kSharingViolation = 32;
  constexpr unsigned long kNotFound = 2;
  const struct {
    const char* name;
    int failures;  // before it succeeds; -1: never
    unsigned long error;
    unsigned long result;
    bool waited_all;  // the whole retry time
  } kCases[] = {
      {"at once", 0, kSharingViolation, 0, false},
      {"held for a moment", 5, kSharingViolation, 0, false},
      {"held for good", -1, kSharingViolation, kSharingViolation, true},
      {"access denied for good", -1, 5, 5, true},
      {"another failure", -1, kNotFound, kNotFound, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int attempts = 0;
    std::vector<unsigned> pauses;
    const unsigned long result = RetryWhileHeld(
        [&]() -> unsigned long {
          ++attempts;
          return c.failures < 0 || attempts <= c.failures ? c.error : 0;
        },
        [&](unsigned ms) {
          pauses.push_back(ms);
          return true;
        });
    EXPECT_EQ(result, c.result);
    unsigned waited = 0;
    for (size_t i = 0; i < pauses.size(); ++i) {
      waited += pauses[i];
      // Each pause as long as the one before, but for the last, cut to
      // what is left.
      if (i > 0 && i + 1 < pauses.size()) {
        EXPECT_GE(pauses[i], pauses[i - 1]);
      }
      EXPECT_LE(pauses[i], kLongestRetryPauseMs);
    }
    EXPECT_EQ(waited == kRetryMs, c.waited_all) << waited;
    EXPECT_LE(waited, kRetryMs);
    if (c.failures >= 0 && c.error == kSharingViolation) {
      EXPECT_EQ(attempts, c.failures + 1);
    }
  }
  // A stop request ends the wait at once.
  int attempts = 0;
  EXPECT_EQ(RetryWhileHeld(
                [&]() -> unsigned long {
                  ++attempts;
                  return kSharingViolation;
                },
                [](unsigned) { return false; }),
            kSharingViolation);
  EXPECT_EQ(attempts, 1);
}

// A folder as Windows keeps it, for the sequences of calls that replace
// and remove files: what Windows does that wine does not (it refuses to
// rename over or delete a read-only file; NTFS on Windows 10 replaces and
// removes a file another program holds open with delete sharing).
class WindowsModel {
 public:
  // How another program holds a file open.
  enum class Held { kNot, kKeepingItsName, kWithDeleteSharing };
  struct File {
    std::string bytes;
    unsigned long attributes = 0x20;  // archive
    Held held = Held::kNot;
  };

  std::map<std::wstring, File> files;
  // Whether the volume has POSIX semantics (NTFS on Windows 10), which
  // wine, FAT and network drives lack.
  bool posix = false;
  int pauses = 0;

  unsigned long Attributes(const std::wstring& path) const {
    const auto file = files.find(path);
    return file == files.end() ? win32::kNoAttributes : file->second.attributes;
  }
  void SetAttributes(const std::wstring& path, unsigned long attributes) {
    files.at(path).attributes = attributes;
  }
  unsigned long RenamePosix(const std::wstring& from, const std::wstring& to) {
    if (!posix) return kInvalidParameter;
    return Rename(from, to, Held::kWithDeleteSharing);
  }
  unsigned long Move(const std::wstring& from, const std::wstring& to) {
    return Rename(from, to, Held::kNot);
  }
  unsigned long DeletePosix(const std::wstring& path) {
    if (!posix) return kInvalidParameter;
    const auto file = files.find(path);
    if (file == files.end()) return win32::kFileNotFound;
    if (file->second.held == Held::kKeepingItsName) {
      return win32::kSharingViolation;
    }
    files.erase(file);
    return 0;
  }
  unsigned long Delete(const std::wstring& path) {
    const auto file = files.find(path);
    if (file == files.end()) return win32::kFileNotFound;
    if ((file->second.attributes & win32::kReadOnly) != 0) {
      return win32::kAccessDenied;
    }
    if (file->second.held == Held::kKeepingItsName) {
      return win32::kSharingViolation;
    }
    files.erase(file);
    return 0;
  }
  bool HeldElsewhere(const std::wstring& path) const {
    const auto file = files.find(path);
    return file != files.end() && file->second.held != Held::kNot;
  }
  bool Pause(unsigned) {
    ++pauses;
    return true;
  }

 private:
  static constexpr unsigned long kInvalidParameter = 87;

  // A rename over `to`, which may be held with delete sharing only as
  // `replaceable_while` says.
  unsigned long Rename(const std::wstring& from, const std::wstring& to,
                       Held replaceable_while) {
    if (files.count(from) == 0) return win32::kFileNotFound;
    const auto target = files.find(to);
    if (target != files.end()) {
      if ((target->second.attributes & win32::kReadOnly) != 0) {
        return win32::kAccessDenied;
      }
      if (target->second.held == Held::kKeepingItsName) {
        return win32::kSharingViolation;
      }
      if (target->second.held != replaceable_while &&
          target->second.held != Held::kNot) {
        return win32::kAccessDenied;
      }
    }
    File moved = files.at(from);
    files.erase(from);
    files[to] = moved;
    return 0;
  }
};

// The new file takes the old one's name in every case Windows allows,
// with the old file as it was where it does not.
TEST(ReplaceByRename, ReplacesWhereWindowsLetsItAndKeepsTheOldFileElse) {
  using Held = WindowsModel::Held;
  const std::wstring kNew = L"\\\\?\\C:\\games\\GALAXY.EXP";
  const std::wstring kOld = L"\\\\?\\C:\\games\\GALAXY.SCO";
  constexpr unsigned long kReadOnly = win32::kReadOnly | 0x20;
  const struct {
    const char* name;
    bool old_there;
    unsigned long old_attributes;
    Held held;
    bool posix;
    unsigned long result;
  } kCases[] = {
      {"no old file", false, 0x20, Held::kNot, false, 0},
      {"an old file", true, 0x20, Held::kNot, false, 0},
      {"an old file, POSIX semantics", true, 0x20, Held::kNot, true, 0},
      // Windows refuses to replace a read-only file: the attribute is
      // cleared first, on every kind of volume.
      {"a read-only old file", true, kReadOnly, Held::kNot, false, 0},
      {"a read-only old file, POSIX semantics", true, kReadOnly, Held::kNot,
       true, 0},
      // A program holding it open: replaced only where the system can.
      {"held with delete sharing", true, 0x20, Held::kWithDeleteSharing, false,
       win32::kSharingViolation},
      {"held with delete sharing, POSIX semantics", true, 0x20,
       Held::kWithDeleteSharing, true, 0},
      {"held read-only with delete sharing", true, kReadOnly,
       Held::kWithDeleteSharing, false, win32::kSharingViolation},
      {"held so that it keeps its name", true, kReadOnly, Held::kKeepingItsName,
       true, win32::kSharingViolation},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WindowsModel windows;
    windows.posix = c.posix;
    windows.files[kNew] = {"new", 0x20, Held::kNot};
    if (c.old_there) windows.files[kOld] = {"old", c.old_attributes, c.held};
    EXPECT_EQ(ReplaceByRename(windows, kNew, kOld), c.result);
    if (c.result == 0) {
      EXPECT_EQ(windows.files.size(), 1u);
      EXPECT_EQ(windows.files.at(kOld).bytes, "new");
      // Waited for nothing.
      EXPECT_EQ(windows.pauses, 0);
      continue;
    }
    // Both as they were, the old one's attributes too, after the wait
    // for a program that holds the file a moment.
    EXPECT_EQ(windows.files.at(kNew).bytes, "new");
    EXPECT_EQ(windows.files.at(kOld).bytes, "old");
    EXPECT_EQ(windows.files.at(kOld).attributes, c.old_attributes);
    EXPECT_GT(windows.pauses, 0);
  }
}

// What a run that stops removes (its temporary backup, its staging file)
// goes, read-only or not: the temporary backup of a read-only score file
// is read-only itself.
TEST(RemoveFile, RemovesWhatWindowsLetsGoAndKeepsTheRestAsItWas) {
  using Held = WindowsModel::Held;
  const std::wstring kFile = L"\\\\?\\C:\\games\\GALAXY.BKP.scoreconv-tmp";
  constexpr unsigned long kReadOnly = win32::kReadOnly | 0x20;
  const struct {
    const char* name;
    bool there;
    unsigned long attributes;
    Held held;
    bool posix;
    unsigned long result;
  } kCases[] = {
      {"no file", false, 0x20, Held::kNot, false, 0},
      {"a file", true, 0x20, Held::kNot, false, 0},
      {"a read-only file", true, kReadOnly, Held::kNot, false, 0},
      {"a read-only file, POSIX semantics", true, kReadOnly, Held::kNot, true,
       0},
      {"held with delete sharing, POSIX semantics", true, kReadOnly,
       Held::kWithDeleteSharing, true, 0},
      {"held so that it keeps its name", true, kReadOnly, Held::kKeepingItsName,
       false, win32::kSharingViolation},
      {"held so that it keeps its name, POSIX semantics", true, 0x20,
       Held::kKeepingItsName, true, win32::kSharingViolation},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WindowsModel windows;
    windows.posix = c.posix;
    if (c.there) windows.files[kFile] = {"half", c.attributes, c.held};
    EXPECT_EQ(RemoveFile(windows, kFile), c.result);
    if (c.result == 0) {
      EXPECT_EQ(windows.files.count(kFile), 0u);
      continue;
    }
    EXPECT_EQ(windows.files.at(kFile).attributes, c.attributes);
  }
}

TEST(SameVolume, IgnoresCaseAndTheTrailingBackslash) {
  EXPECT_TRUE(SameVolume(L"C:\\", L"c:\\"));
  EXPECT_TRUE(SameVolume(L"C:\\", L"C:"));
  EXPECT_TRUE(SameVolume(L"\\\\server\\share\\", L"\\\\SERVER\\share"));
  EXPECT_FALSE(SameVolume(L"C:\\", L"D:\\"));
  EXPECT_FALSE(SameVolume(L"", L""));
}

}  // namespace
}  // namespace scoreconv
