#include "platform/windows/paths.h"

#include <gtest/gtest.h>

namespace scoreconv {
namespace {

TEST(IsWindowsDeviceName, KnowsTheDevicesInAnyCase) {
  for (const char* name :
       {"CON", "con", "Prn", "AUX", "nul", "COM1", "com9", "LPT1", "lpt9",
        "NUL.", "CON  ", "COM\xC2\xB9", "Lpt1.sco", "CON .SCO.SCO"}) {
    EXPECT_TRUE(IsWindowsDeviceName(name)) << name;
  }
  for (const char* name : {"CONSOLE", "COM", "COM0", "COM10", "LPT", "GALAXY",
                           "NULL", "", "AUX1", "XCON", ".CON"}) {
    EXPECT_FALSE(IsWindowsDeviceName(name)) << name;
  }
}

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

TEST(SameVolume, IgnoresCaseAndTheTrailingBackslash) {
  EXPECT_TRUE(SameVolume(L"C:\\", L"c:\\"));
  EXPECT_TRUE(SameVolume(L"C:\\", L"C:"));
  EXPECT_TRUE(SameVolume(L"\\\\server\\share\\", L"\\\\SERVER\\share"));
  EXPECT_FALSE(SameVolume(L"C:\\", L"D:\\"));
  EXPECT_FALSE(SameVolume(L"", L""));
}

TEST(Utf16, RoundTripsEveryPlaneAndReplacesWhatIsBroken) {
  const std::string text =
      "\xCE\xA9mega \xC3\xA9"
      "clair \xF0\x9F\x8E\xAE";
  const std::u16string wide = Utf16FromUtf8(text);
  EXPECT_EQ(wide.size(), 15u);  // the game controller takes two units
  EXPECT_EQ(static_cast<unsigned>(wide[0]), 0x3A9u);
  EXPECT_EQ(Utf8FromUtf16(wide), text);
  EXPECT_EQ(Utf8FromUtf16(Utf16FromUtf8("a\xFF"
                                        "b")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf8FromUtf16(Utf16FromUtf8("\xC0\xAF")),
            "\xEF\xBF\xBD\xEF\xBF\xBD");  // an overlong '/'
}

}  // namespace
}  // namespace scoreconv
