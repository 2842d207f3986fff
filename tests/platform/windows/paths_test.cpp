#include "platform/windows/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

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

TEST(FolderLockName, ComesFromTheFoldersIdentityAlone) {
  EXPECT_EQ(FolderLockName(0x1234ABCDUL, 0x0001000000000005ULL),
            L"scoreconv-1234abcd-0001000000000005");
  EXPECT_NE(FolderLockName(1, 5), FolderLockName(2, 5));
  EXPECT_NE(FolderLockName(1, 5), FolderLockName(1, 6));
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
