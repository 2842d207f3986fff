#include "platform/windows/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(SameVolume, IgnoresCaseAndTheTrailingBackslash) {
  EXPECT_TRUE(SameVolume(L"C:\\", L"c:\\"));
  EXPECT_TRUE(SameVolume(L"C:\\", L"C:"));
  EXPECT_TRUE(SameVolume(L"\\\\server\\share\\", L"\\\\SERVER\\share"));
  EXPECT_FALSE(SameVolume(L"C:\\", L"D:\\"));
  EXPECT_FALSE(SameVolume(L"", L""));
}

}  // namespace
}  // namespace scoreconv
