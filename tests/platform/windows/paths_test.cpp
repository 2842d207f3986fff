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
