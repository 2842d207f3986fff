#include "platform/file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cwctype>
#include <string>
#include <thread>

#include "common/run_error.h"
#include "platform/windows/errors.h"
#include "support/file_system_checks.h"
#include "support/windows_process.h"

namespace scoreconv {
namespace {

using ::scoreconv::testing::WindowsTempDir;

// Runs in a fresh folder, so that file names in messages are short.
class WindowsFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetCurrentDirectoryA(sizeof old_dir_, old_dir_);
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.path().c_str()));
  }
  void TearDown() override { SetCurrentDirectoryA(old_dir_); }

  template <typename Action>
  static std::string Failure(Action action) {
    return testing::FailureOf(action);
  }
  void WriteWhole(const std::string& path, std::string_view bytes,
                  const CreateOptions& options = {}) {
    testing::WriteWhole(*files_, path, bytes, options);
  }

  static bool ReadOnly(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }

  WindowsTempDir dir_;
  char old_dir_[MAX_PATH + 1];
  std::unique_ptr<FileSystem> files_ = NewSystemFileSystem();
};

TEST_F(WindowsFileSystemTest, FilesAreBinaryBothWays) {
  const std::string bytes = "A,1\r\nB,2\nC,3\r\r\n\x1A\xFF";
  WriteWhole("GAME.EXP", bytes);
  EXPECT_EQ(dir_.Files().at("GAME.EXP"), bytes);
  const auto file = files_->OpenForReading("GAME.EXP");
  std::string back(64, '\0');
  back.resize(file->Read(back.data(), back.size()));
  EXPECT_EQ(back, bytes);
}

TEST_F(WindowsFileSystemTest, OpenRefusesWhatIsNotAFileOnTheDisk) {
  ASSERT_TRUE(CreateDirectoryA("DIR.SCO", nullptr));
  EXPECT_EQ(Failure([&] { files_->OpenForReading("NONE.SCO"); }),
            "NONE.SCO: cannot open: No such file or directory");
  EXPECT_EQ(Failure([&] { files_->OpenForReading("DIR.SCO"); }),
            "DIR.SCO: cannot open: Is a directory");
  EXPECT_EQ(Failure([&] { files_->OpenForReading("NUL"); }),
            "NUL: cannot open: it is a device, not a regular file; only a "
            "score file on the disk can be converted");
  try {
    files_->OpenForReading("NONE.SCO");
  } catch (const RunError& e) {
    EXPECT_EQ(e.kind(), FailureKind::kNotFound);
  }
}

TEST_F(WindowsFileSystemTest, CreateReplacesAnOldFileAndRefusesAFolder) {
  dir_.Write("GAME.BKP", "old contents");
  SetFileAttributesA("GAME.BKP", FILE_ATTRIBUTE_READONLY);
  WriteWhole("GAME.BKP", "new");
  EXPECT_EQ(dir_.Files().at("GAME.BKP"), "new");
  ASSERT_TRUE(CreateDirectoryA("DIR.BKP", nullptr));
  EXPECT_EQ(Failure([&] { files_->Create("DIR.BKP", {}); }),
            "DIR.BKP: cannot create: Is a directory");
  CreateOptions temporary;
  temporary.reported_name = "DIR.BKP";
  EXPECT_EQ(Failure([&] { files_->Create("DIR.BKP.tmp", temporary); }),
            "DIR.BKP: cannot create: Is a directory");
}

// The score file at every moment the old one or the new one; a read-only
// score file stays read-only, and Windows' refusal to replace a read-only
// file does not stop the run.
TEST_F(WindowsFileSystemTest, ReplaceTakesTheOldFilesPlaceReadOnlyOrNot) {
  for (const bool read_only : {false, true}) {
    SCOPED_TRACE(read_only ? "read-only" : "writable");
    dir_.Write("GAME.SCO", "old");
    if (read_only) SetFileAttributesA("GAME.SCO", FILE_ATTRIBUTE_READONLY);
    FileOwnership like;
    FileIdentity opened;
    {
      const auto input = files_->OpenForReading("GAME.SCO");
      like = input->ownership();
      opened = input->Identity();
    }
    EXPECT_EQ((like.permissions & 0200) == 0, read_only);
    const auto target = files_->ResolveReplaceTarget("GAME.SCO");
    EXPECT_TRUE(target->identity().SameFile(opened));
    CreateOptions options;
    options.like = &like;
    WriteWhole("GAME.EXP", "new", options);
    target->Replace("GAME.EXP");
    const auto files = dir_.Files();
    EXPECT_EQ(files.at("GAME.SCO"), "new");
    EXPECT_EQ(files.count("GAME.EXP"), 0u);
    EXPECT_EQ(ReadOnly("GAME.SCO"), read_only);
    SetFileAttributesA("GAME.SCO", FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ(Failure([&] { files_->Replace("NONE.EXP", "GAME.SCO"); }),
            "GAME.SCO: cannot replace the old file: No such file or "
            "directory");
  EXPECT_EQ(dir_.Files().at("GAME.SCO"), "new");
}

// The backup of a read-only score file is read-only, but only once it has
// the backup's name: a temporary file that never gets it must go, and
// DeleteFileW does not delete a read-only file.
TEST_F(WindowsFileSystemTest, ATemporaryFileTakesItsAttributesWithItsName) {
  dir_.Write("GAME.SCO", "old");
  SetFileAttributesA("GAME.SCO", FILE_ATTRIBUTE_READONLY);
  const FileOwnership like = files_->OpenForReading("GAME.SCO")->ownership();
  CreateOptions options;
  options.like = &like;
  options.permission_mask = 0777;
  options.reported_name = "GAME.BKP";
  WriteWhole("GAME.BKP.tmp", "backup", options);
  EXPECT_FALSE(ReadOnly("GAME.BKP.tmp"));
  files_->Replace("GAME.BKP.tmp", "GAME.BKP");
  EXPECT_TRUE(ReadOnly("GAME.BKP"));
  EXPECT_EQ(dir_.Files().at("GAME.BKP"), "backup");
}

// What a run that stops removes goes, read-only or not; a file that is
// not there is no failure.
TEST_F(WindowsFileSystemTest, RemoveTakesAReadOnlyFileToo) {
  dir_.Write("GAME.EXP", "half");
  ASSERT_TRUE(SetFileAttributesA("GAME.EXP", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(files_->Remove("GAME.EXP"), "");
  EXPECT_EQ(dir_.Files().count("GAME.EXP"), 0u);
  EXPECT_EQ(files_->Remove("GAME.EXP"), "");
}

// A virus scanner or an indexer opens a file just written, for a moment,
// without letting it be deleted: the replace and the removal of a
// temporary file wait it out; held for good, the replace fails as it did.
TEST_F(WindowsFileSystemTest, AProgramHoldingAFileAMomentIsWaitedOut) {
  auto hold = [&](const char* name) {
    return CreateFileA(dir_.File(name).c_str(), GENERIC_READ, FILE_SHARE_READ,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  dir_.Write("GAME.SCO", "old");
  WriteWhole("GAME.EXP", "new");
  const HANDLE scanned = hold("GAME.EXP");
  ASSERT_NE(scanned, INVALID_HANDLE_VALUE);
  std::thread scanner([scanned] {
    Sleep(300);
    CloseHandle(scanned);
  });
  EXPECT_EQ(Failure([&] { files_->Replace("GAME.EXP", "GAME.SCO"); }), "");
  scanner.join();
  EXPECT_EQ(dir_.Files().at("GAME.SCO"), "new");

  // A temporary file's removal too, or it would stay.
  WriteWhole("GAME.BKP.tmp", "half");
  const HANDLE held = hold("GAME.BKP.tmp");
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread remover([held] {
    Sleep(300);
    CloseHandle(held);
  });
  files_->Remove("GAME.BKP.tmp");
  remover.join();
  EXPECT_EQ(dir_.Files().count("GAME.BKP.tmp"), 0u);

  // Held for good: the replace gives up after a few seconds, and says why;
  // with no old file, that its name could not be taken.
  WriteWhole("NEW.EXP", "new");
  const HANDLE kept = hold("NEW.EXP");
  ASSERT_NE(kept, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Failure([&] { files_->Replace("NEW.EXP", "NEW.BKP"); }),
            "NEW.BKP: cannot take its name: it is in use by another program");
  CloseHandle(kept);
}

// A program that opens the old file after the run's checks, and holds it
// when the new file is to take its name: replaced where the volume
// replaces a file held open with delete sharing; else the old file stays,
// and the failure says that another program has it, not "Permission
// denied", which is what Windows answers.
TEST_F(WindowsFileSystemTest, AFileHeldAtTheReplaceIsSaidToBeInUse) {
  dir_.Write("GAME.BKP", "old");
  WriteWhole("GAME.BKP.tmp", "new");
  const HANDLE held =
      CreateFileA(dir_.File("GAME.BKP").c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string failure =
      Failure([&] { files_->Replace("GAME.BKP.tmp", "GAME.BKP"); });
  CloseHandle(held);
  if (testing::ReplacesAnOpenFile(dir_.path())) {
    EXPECT_EQ(failure, "");
    EXPECT_EQ(dir_.Files().at("GAME.BKP"), "new");
    return;
  }
  EXPECT_EQ(failure,
            "GAME.BKP: cannot replace the old file: it is in use by another "
            "program");
  EXPECT_EQ(dir_.Files().at("GAME.BKP"), "old");
  EXPECT_EQ(dir_.Files().at("GAME.BKP.tmp"), "new");
}

// A file the game rewrote between the first read and the replace is left
// as the game left it.
TEST_F(WindowsFileSystemTest, AReplaceNeverLandsOnAFileThatChanged) {
  dir_.Write("GAME.SCO", "old");
  FileIdentity opened;
  {
    const auto input = files_->OpenForReading("GAME.SCO");
    opened = input->Identity();
  }
  const auto target = files_->ResolveReplaceTarget("GAME.SCO");
  dir_.Write("GAME.SCO", "old and a new record");
  WriteWhole("GAME.EXP", "new");
  EXPECT_EQ(Failure([&] { target->Replace("GAME.EXP"); }),
            "GAME.SCO changed during the run");
  EXPECT_EQ(dir_.Files().at("GAME.SCO"), "old and a new record");
}

// A hidden score file stays hidden; its attributes come with the new file.
TEST_F(WindowsFileSystemTest, TheNewFileKeepsTheOldOnesAttributes) {
  dir_.Write("GAME.SCO", "old");
  SetFileAttributesA("GAME.SCO", FILE_ATTRIBUTE_HIDDEN);
  const FileOwnership like = files_->OpenForReading("GAME.SCO")->ownership();
  CreateOptions options;
  options.like = &like;
  WriteWhole("GAME.EXP", "new", options);
  const DWORD attributes = GetFileAttributesA("GAME.EXP");
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
}

TEST_F(WindowsFileSystemTest, TheFolderLockIsExclusive) {
  EXPECT_TRUE(files_->LockCurrentDirectory());
  EXPECT_FALSE(NewSystemFileSystem()->LockCurrentDirectory());
  files_.reset();  // the lock goes with its holder
  EXPECT_TRUE(NewSystemFileSystem()->LockCurrentDirectory());
}

// The same folder reached by another spelling of its path, another drive
// letter here (as subst makes one), meets the same lock.
TEST_F(WindowsFileSystemTest, TheLockBelongsToTheFolderNotToItsPath) {
  wchar_t drive[] = L"M:";
  for (; drive[0] <= L'Z'; ++drive[0]) {
    if (GetDriveTypeW((std::wstring(drive) + L"\\").c_str()) ==
        DRIVE_NO_ROOT_DIR) {
      break;
    }
  }
  if (drive[0] > L'Z') GTEST_SKIP() << "no free drive letter";
  wchar_t here[MAX_PATH + 1];
  GetCurrentDirectoryW(MAX_PATH, here);
  EXPECT_TRUE(files_->LockCurrentDirectory());
  // The path in other letters.
  std::wstring other_case = here;
  for (wchar_t& c : other_case) c = towlower(c);
  ASSERT_TRUE(SetCurrentDirectoryW(other_case.c_str()));
  EXPECT_FALSE(NewSystemFileSystem()->LockCurrentDirectory())
      << "a second run got in through " << Narrow(other_case);
  // Another drive letter for the folder.
  const bool defined = DefineDosDeviceW(
      DDD_RAW_TARGET_PATH, drive, (std::wstring(L"\\??\\") + here).c_str());
  const std::wstring on_drive = std::wstring(drive) + L"\\";
  const bool entered = defined && SetCurrentDirectoryW(on_drive.c_str());
  if (entered) {
    EXPECT_FALSE(NewSystemFileSystem()->LockCurrentDirectory())
        << "a second run got in through " << Narrow(on_drive);
  }
  SetCurrentDirectoryW(here);
  if (defined) {
    DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH, drive,
                     nullptr);
  }
  if (!entered) GTEST_SKIP() << "no second drive letter could be defined here";
}
}  // namespace
}  // namespace scoreconv
