/*
 * Runs the POSIX file system against real files, links, pipes and size limits, and checks both the
 * exact error text and what is left on the disk. The fixture enters a fresh directory before each
 * test and leaves it afterwards, so the tests can use short relative names. Failure turns a thrown
 * error into its text, and WriteWhole writes through the object under test, while WriteFile
 * prepares files without it. Limits, signal handlers and the umask belong to the whole process, so
 * whatever changes them also puts them back.
 */
#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "common/run_error.h"
#include "conversion/score_file.h"
#include "support/file_system_checks.h"
#include "support/temp_dir.h"

namespace scoreconv {
namespace {

using ::scoreconv::testing::Exists;
using ::scoreconv::testing::ReadFile;
using ::scoreconv::testing::TempDir;
using ::scoreconv::testing::WriteFile;

// RLIMIT_FSIZE lowered, with SIGXFSZ ignored as the utility ignores it, for
// as long as it lives: a write past the limit then fails with EFBIG.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered; the hard limit keeps its old value, because an unprivileged
  // process could not raise that again. The signal is ignored before the limit takes effect, so
  // that no write can meet the new limit while SIGXFSZ still ends the process.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    struct rlimit small = old_limit_;
    small.rlim_cur = bytes;
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
  }
  // The limit is lifted first, while the signal is still ignored, the reverse of the constructor's
  // order.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_limit_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_limit_;
  void (*old_handler_)(int);
};

// Runs in a fresh directory, so that file names in messages are short.
class PosixFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // On success getcwd() returns the buffer it was given and on failure null, so this comparison
    // is the error check. It has to come before the chdir(), which would lose the old directory.
    ASSERT_EQ(getcwd(old_dir_, sizeof old_dir_), old_dir_);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  // TearDown runs before the fixture's members are destroyed, so the process has left the
  // directory by the time dir_ goes.
  void TearDown() override { ASSERT_EQ(chdir(old_dir_), 0); }

  template <typename Action>
  static std::string Failure(Action action) {
    return testing::FailureOf(action);
  }
  void WriteWhole(const std::string& path, std::string_view bytes,
                  const CreateOptions& options = {}) {
    testing::WriteWhole(*files_, path, bytes, options);
  }

  TempDir dir_;
  char old_dir_[4096];
  std::unique_ptr<FileSystem> files_ = NewPosixFileSystem();
};

TEST_F(PosixFileSystemTest, OpenRefusesWhatIsNotARegularFileWithoutBlocking) {
  ASSERT_EQ(mkdir("DIR.SCO", 0755), 0);
  ASSERT_EQ(mkfifo("FIFO.SCO", 0644), 0);
  const struct {
    const char* path;
    const char* error;
  } kCases[] = {
      {"NONE.SCO", "NONE.SCO: cannot open: No such file or directory"},
      {"DIR.SCO", "DIR.SCO: cannot open: Is a directory"},
      // A named pipe without a writer would block open() and read() for ever.
      {"FIFO.SCO",
       "FIFO.SCO: cannot open: it is a named pipe, not a regular file; only a "
       "score file on the disk can be converted"},
      {"/dev/null",
       "/dev/null: cannot open: it is a device, not a regular file; only a "
       "score file on the disk can be converted"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Failure([&] { files_->OpenForReading(c.path); }), c.error);
  }
  // The messages above do not show the error's kind, so the exception itself is caught here. The
  // first case of the loop already requires this same open to fail.
  try {
    files_->OpenForReading("NONE.SCO");
  } catch (const RunError& e) {
    EXPECT_EQ(e.kind(), FailureKind::kNotFound);
  }
}

TEST_F(PosixFileSystemTest, OpenReportsPermissionsOwnerAndGroup) {
  WriteFile("GAME.SCO", "A,1\r\n");
  ASSERT_EQ(chmod("GAME.SCO", 0640), 0);
  const auto file = files_->OpenForReading("GAME.SCO");
  EXPECT_EQ(file->ownership().permissions, 0640u);
  EXPECT_EQ(file->ownership().owner, static_cast<std::int64_t>(getuid()));
  EXPECT_EQ(file->ownership().group, static_cast<std::int64_t>(getgid()));
  char bytes[16];
  // "A,1\r\n" is 5 bytes: a read that asks for 16 returns what there is, and the next returns 0
  // for the end of the file.
  EXPECT_EQ(file->Read(bytes, sizeof bytes), 5u);
  EXPECT_EQ(file->Read(bytes, sizeof bytes), 0u);
}

TEST_F(PosixFileSystemTest, CreateReplacesAFileOrALinkWithANewFile) {
  WriteFile("GAME.BKP", "old contents\r\n");
  // A hard link gives the old file a second name. Truncating GAME.BKP in place would change OTHER
  // too, while a new file under the name leaves it alone.
  ASSERT_EQ(link("GAME.BKP", "OTHER"), 0);
  WriteFile("TARGET", "keep me");
  ASSERT_EQ(symlink("TARGET", "GAME.EXP"), 0);
  ASSERT_EQ(symlink("MISSING", "DANGLING"), 0);
  for (const char* name : {"GAME.BKP", "GAME.EXP", "DANGLING"}) {
    WriteWhole(name, "new");
    struct stat info;
    // lstat() looks at the name itself. stat() would follow a link that was still there and report
    // its target as a regular file.
    ASSERT_EQ(lstat(name, &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(ReadFile(name), "new");
  }
  // Nothing was written through a link or into a file shared by names.
  EXPECT_EQ(ReadFile("OTHER"), "old contents\r\n");
  EXPECT_EQ(ReadFile("TARGET"), "keep me");
  EXPECT_FALSE(Exists("MISSING"));
}

TEST_F(PosixFileSystemTest, CreateFailsOnADirectoryOrAMissingFolder) {
  ASSERT_EQ(mkdir("GAME.BKP", 0755), 0);
  EXPECT_EQ(Failure([&] { files_->Create("GAME.BKP", {}); }),
            "GAME.BKP: cannot create: Is a directory");
  EXPECT_EQ(Failure([&] { files_->Create("NO/SUCH/GAME.BKP", {}); }),
            "NO/SUCH/GAME.BKP: cannot create: No such file or directory");
}

TEST_F(PosixFileSystemTest, CreateTakesOverExactPermissionsOnlyWhenAsked) {
  // With this umask a file created in the usual way gets 0666 & ~077 = 0600, so 0664 can only come
  // from permissions set explicitly. Both option sets carry the same `like`, and only
  // same_permissions tells them apart.
  const mode_t old_mask = umask(077);
  const FileOwnership like = {0664, getuid(), getgid()};
  CreateOptions same;
  same.like = &like;
  same.same_permissions = true;
  CreateOptions own;
  own.like = &like;
  WriteWhole("SAME", "", same);
  WriteWhole("OWN", "", own);
  // Put back before the first assertion, since a failing ASSERT leaves the test at once and later
  // tests would inherit the mask.
  umask(old_mask);
  struct stat info;
  ASSERT_EQ(stat("SAME", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  ASSERT_EQ(stat("OWN", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);  // the umask's, as for any file
}

TEST_F(PosixFileSystemTest, CreateTakesOverOwnerAndGroupAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give files away";
  const FileOwnership like = {0664, 65534, 60};  // nobody:games
  CreateOptions options;
  options.like = &like;
  options.same_permissions = true;
  WriteWhole("GAME.EXP", "", options);
  struct stat info;
  ASSERT_EQ(stat("GAME.EXP", &info), 0);
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_gid, 60u);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
}

TEST_F(PosixFileSystemTest, ErrorsOfATemporaryFileNameTheFileItBecomes) {
  std::string error;
  {
    // The inner scope lifts the limit before the results are checked.
    FileSizeLimit limit(10);
    error = Failure([&] {
      CreateOptions options;
      options.reported_name = "GAME.BKP";
      auto file = files_->Create("GAME.BKP.tmp", options);
      file->Write(std::string(100, 'x'));  // 10 bytes go in, then no more
    });
  }
  EXPECT_EQ(error, "GAME.BKP: cannot write: File too large");
  // The part that fitted stays under the temporary name; only the message uses the reported one.
  EXPECT_EQ(ReadFile("GAME.BKP.tmp"), std::string(10, 'x'));
}

TEST_F(PosixFileSystemTest, ReplaceRenamesOverTheTargetInOneStep) {
  WriteFile("GAME.SCO", "old");
  WriteWhole("GAME.EXP", "new");
  EXPECT_EQ(files_->Replace("GAME.EXP", "GAME.SCO"), "");
  EXPECT_EQ(ReadFile("GAME.SCO"), "new");
  EXPECT_FALSE(Exists("GAME.EXP"));
  // The first Replace moved GAME.EXP away, so there is nothing left to rename, and the failed
  // attempt must leave the target's contents as they were.
  EXPECT_EQ(Failure([&] { files_->Replace("GAME.EXP", "GAME.SCO"); }),
            "GAME.EXP: cannot take the name GAME.SCO: No such file or "
            "directory");
  EXPECT_EQ(ReadFile("GAME.SCO"), "new");
  // The directory of the target is opened before the rename: when it
  // cannot be, nothing has changed.
  WriteWhole("GAME.EXP", "newer");
  EXPECT_EQ(Failure([&] { files_->Replace("GAME.EXP", "NONE/GAME.SCO"); }),
            "NONE: cannot open: No such file or directory");
  EXPECT_EQ(ReadFile("GAME.EXP"), "newer");
}

TEST_F(PosixFileSystemTest, TheTargetOfALinkIsWhereTheNewFileGoes) {
  ASSERT_EQ(mkdir("shared", 0755), 0);
  WriteFile("shared/G.SCO", "shared");
  ASSERT_EQ(symlink("shared/G.SCO", "LINK1"), 0);
  ASSERT_EQ(symlink("LINK1", "G.SCO"), 0);  // a chain of two
  WriteFile("PLAIN.SCO", "plain");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  // G.SCO leads to LINK1 and that to shared/G.SCO, so following a single link would stop at LINK1.
  // A resolved link comes back as an absolute path, whereas a plain or missing name is returned
  // just as it was given.
  EXPECT_EQ(files_->ReplaceTarget("G.SCO"),
            std::string(here) + "/shared/G.SCO");
  EXPECT_EQ(files_->ReplaceTarget("PLAIN.SCO"), "PLAIN.SCO");
  EXPECT_EQ(files_->ReplaceTarget("NONE.SCO"), "NONE.SCO");
}

TEST_F(PosixFileSystemTest, ALinkToAnotherFileSystemIsRefused) {
  struct stat here;
  struct stat there;
  ASSERT_EQ(stat(".", &here), 0);
  // Two paths are on different file systems when their st_dev differs. Without /proc, or with both
  // on one device, the refusal cannot be provoked.
  if (stat("/proc/self", &there) != 0 || there.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system to link to";
  }
  ASSERT_EQ(symlink("/proc/self/status", "G.SCO"), 0);
  EXPECT_NE(Failure([&] {
              files_->ReplaceTarget("G.SCO");
            }).find("which is on another file system"),
            std::string::npos);
}

TEST_F(PosixFileSystemTest, TheDirectoryLockIsExclusive) {
  EXPECT_TRUE(files_->LockCurrentDirectory());
  // Another holder, as another process would be: flock() locks belong to
  // open files, so a second open of the directory competes for it.
  const int other = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  // LOCK_NB makes flock() fail at once when the lock is held; without it the test would wait for
  // ever on a lock it holds itself.
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  files_.reset();  // the lock goes with its holder
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  // Now `other` holds the lock, so a new file system object must report false.
  EXPECT_FALSE(NewPosixFileSystem()->LockCurrentDirectory());
  close(other);
}

// A writer on the real disk: short writes, then the limit's error.
TEST_F(PosixFileSystemTest, AFileSizeLimitStopsAWriterWithTheSystemsReason) {
  std::string error;
  {
    FileSizeLimit limit(100);
    // Declared after the limit, the writer is destroyed before it, so anything it does on the way
    // out still happens under the limit.
    ScoreLineWriter writer(*files_);
    try {
      writer.Create("GAME.BKP");
      // Each name is 3 + 27 = 30 characters, so ten of them come to 300 bytes, well past the limit
      // of 100. Close() is inside the try as well, so the error is caught whether it shows at a
      // line or at the close.
      for (int i = 0; i < 10; ++i) {
        ScoreRecord record{"ANN" + std::string(27, ' '), 1.0 * i};
        writer.WriteBackupLine(record);
      }
      writer.Close();
    } catch (const RunError& e) {
      error = e.what();
    }
  }
  EXPECT_EQ(error, "GAME.BKP: cannot write: File too large");
  // Exactly 100 bytes means that the last write was cut at the limit, not refused whole, and that
  // the partial file stays on the disk after the failure.
  EXPECT_EQ(ReadFile("GAME.BKP").size(), 100u);
}

}  // namespace
}  // namespace scoreconv
