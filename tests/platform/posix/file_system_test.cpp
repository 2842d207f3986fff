#include "platform/file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "conversion/score_file.h"
#include "support/file_system_checks.h"
#include "support/pty.h"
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
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_limit_);
    struct rlimit small = old_limit_;
    small.rlim_cur = bytes;
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
  }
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

using PosixFileSystemTest = testing::FileSystemTest<TempDir>;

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
  // In a child with a time limit of its own: the open of a named pipe
  // without a writer would otherwise hang the whole suite.
  for (const auto& c : kCases) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
      alarm(10);
      const std::string error =
          Failure([&] { NewSystemFileSystem()->OpenForReading(c.path); });
      (void)!write(report[1], error.data(), error.size());
      _exit(0);
    }
    close(report[1]);
    const std::string error = testing::ReadToEnd(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << c.path << ": hung, or died";
    EXPECT_EQ(error, c.error);
  }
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
  EXPECT_EQ(file->Read(bytes, sizeof bytes), 5u);
  EXPECT_EQ(file->Read(bytes, sizeof bytes), 0u);
}

TEST_F(PosixFileSystemTest, CreateReplacesAFileOrALinkWithANewFile) {
  WriteFile("GAME.BKP", "old contents\r\n");
  ASSERT_EQ(link("GAME.BKP", "OTHER"), 0);
  WriteFile("TARGET", "keep me");
  ASSERT_EQ(symlink("TARGET", "GAME.EXP"), 0);
  ASSERT_EQ(symlink("MISSING", "DANGLING"), 0);
  for (const char* name : {"GAME.BKP", "GAME.EXP", "DANGLING"}) {
    WriteWhole(name, "new");
    struct stat info;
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

// A new file is never more open than the file it stands for, whatever the
// umask, and the backup carries no set-id bit.
TEST_F(PosixFileSystemTest, CreateTakesOverThePermissionBits) {
  const struct {
    std::uint32_t bits;
    std::uint32_t mask;
    mode_t umask;
    std::uint32_t expected;
  } kCases[] = {
      {0600, 07777, 000, 0600},   {0664, 07777, 077, 0664},
      {0640, 0777, 022, 0640},    {02664, 0777, 022, 0664},
      {02664, 07777, 022, 02664},
  };
  for (const auto& c : kCases) {
    FileOwnership like;
    like.permissions = c.bits;
    like.owner = getuid();
    like.group = getgid();
    CreateOptions options;
    options.like = &like;
    options.permission_mask = c.mask;
    const mode_t old_mask = umask(c.umask);
    auto file = files_->Create("NEW", options);
    umask(old_mask);
    struct stat info;
    ASSERT_EQ(stat("NEW", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected) << std::oct << c.bits;
    file->Close();
  }
  // Without a file to be like, the umask's.
  const mode_t old_mask = umask(077);
  WriteWhole("OWN", "");
  umask(old_mask);
  struct stat info;
  ASSERT_EQ(stat("OWN", &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// An ACL that lets the game's user write, and the user's own attributes,
// survive the replace.
TEST_F(PosixFileSystemTest, CreateTakesOverExtendedAttributesAndAcls) {
  WriteFile("GAME.SCO", "A,1\r\n");
  if (setxattr("GAME.SCO", "user.origin", "dosbox", 6, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes on this file system";
  }
  // An access ACL: the owner, a named user 12345 with write access, the
  // group, the mask and the others, in the kernel's own form.
  const unsigned char acl[] = {
      2,    0, 0, 0,                           // version
      1,    0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // user::rw-
      2,    0, 6, 0, 0x39, 0x30, 0,    0,      // user:12345:rw-
      4,    0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // group::r--
      0x10, 0, 6, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // mask::rw-
      0x20, 0, 4, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // other::r--
  const bool has_acls =
      setxattr("GAME.SCO", "system.posix_acl_access", acl, sizeof acl, 0) == 0;
  const FileOwnership like = files_->OpenForReading("GAME.SCO")->ownership();
  CreateOptions options;
  options.like = &like;
  WriteWhole("GAME.EXP", "B,2\r\n", options);
  char value[64] = {};
  EXPECT_EQ(getxattr("GAME.EXP", "user.origin", value, sizeof value), 6);
  EXPECT_STREQ(value, "dosbox");
  if (!has_acls) {
    GTEST_SKIP() << "no POSIX ACLs on this file system";
  }
  unsigned char copied[64];
  const ssize_t length =
      getxattr("GAME.EXP", "system.posix_acl_access", copied, sizeof copied);
  ASSERT_EQ(length, static_cast<ssize_t>(sizeof acl));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(copied), sizeof acl),
            std::string(reinterpret_cast<const char*>(acl), sizeof acl));
}

// A folder's default ACL gives every new file in it an ACL of its own;
// the files that stand for a score file without one must not keep it:
// their permissions are the score file's, exactly.
TEST_F(PosixFileSystemTest, ANewFileDoesNotKeepTheAclOfItsFolder) {
  // A default ACL giving user 2002 read access, in the kernel's form.
  const unsigned char default_acl[] = {
      2,    0, 0, 0,                           // version
      1,    0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // user::rwx
      2,    0, 4, 0, 0xD2, 0x07, 0,    0,      // user:2002:r--
      4,    0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // group::rwx
      0x10, 0, 7, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // mask::rwx
      0x20, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};  // other::---
  if (setxattr(".", "system.posix_acl_default", default_acl, sizeof default_acl,
               0) != 0) {
    GTEST_SKIP() << "no POSIX ACLs on this file system";
  }
  WriteFile("GAME.SCO", "A,1\r\n");
  ASSERT_EQ(removexattr("GAME.SCO", "system.posix_acl_access"), 0);
  ASSERT_EQ(chmod("GAME.SCO", 0660), 0);
  const FileOwnership like = files_->OpenForReading("GAME.SCO")->ownership();
  for (const std::uint32_t mask : {07777u, 0777u}) {
    CreateOptions options;
    options.like = &like;
    options.permission_mask = mask;
    WriteWhole("GAME.EXP", "B,2\r\n", options);
    char acl[128];
    EXPECT_LT(getxattr("GAME.EXP", "system.posix_acl_access", acl, sizeof acl),
              0)
        << "the folder's ACL stayed";
    EXPECT_EQ(errno, ENODATA);
    struct stat info;
    ASSERT_EQ(stat("GAME.EXP", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0660u);
  }
}

// Whether this process may take a read lease on a file of `folder` that no
// one holds open: leases work there. The system's own answer, not the
// code's under test.
bool LeasesWorkIn(const std::string& folder) {
  const std::string path = folder + "/lease-probe";
  WriteFile(path, "");
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool works = fd >= 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  if (works) fcntl(fd, F_SETLEASE, F_UNLCK);
  if (fd >= 0) close(fd);
  unlink(path.c_str());
  return works;
}

// A game that holds its file open for writing: Linux refuses a read lease
// then, and the file is said to be in use before anything is written. In
// a folder where leases work (the test's own, else tmpfs, else the build
// folder), found without the code under test.
TEST_F(PosixFileSystemTest, AFileOpenForWritingElsewhereIsInUse) {
  std::unique_ptr<TempDir> elsewhere;
  if (!LeasesWorkIn(".")) {
    for (const std::string& base :
         {std::string("/dev/shm"), std::string(old_dir_)}) {
      if (access(base.c_str(), W_OK) != 0 || !LeasesWorkIn(base)) continue;
      elsewhere = std::make_unique<TempDir>(base);
      ASSERT_EQ(chdir(elsewhere->path().c_str()), 0);
      break;
    }
    if (elsewhere == nullptr) {
      GTEST_SKIP() << "no folder here takes a lease (fs.leases-enable, or "
                      "no file system with leases)";
    }
  }
  WriteFile("GAME.SCO", "A,1\r\n");
  const int game = open("GAME.SCO", O_WRONLY | O_APPEND);
  ASSERT_GE(game, 0);
  std::string error;
  FailureKind kind = FailureKind::kOther;
  try {
    files_->OpenForReading("GAME.SCO");
  } catch (const RunError& e) {
    error = e.what();
    kind = e.kind();
  }
  close(game);
  EXPECT_EQ(error,
            "GAME.SCO: cannot open: it is in use by another program; close "
            "the game and run again (nothing was changed)");
  EXPECT_EQ(kind, FailureKind::kInUse);
  // Closed, the file is the run's to take; opened again for writing before
  // the replace, it is not.
  const auto input = files_->OpenForReading("GAME.SCO");
  const auto target = files_->ResolveReplaceTarget("GAME.SCO");
  WriteWhole("GAME.EXP", "B,2\r\n");
  const int again = open("GAME.SCO", O_WRONLY | O_APPEND);
  ASSERT_GE(again, 0);
  EXPECT_EQ(Failure([&] { target->Replace("GAME.EXP"); }),
            "GAME.SCO is open for writing in another program");
  close(again);
  EXPECT_EQ(ReadFile("GAME.SCO"), "A,1\r\n");
  EXPECT_EQ(Failure([&] { target->Replace("GAME.EXP"); }), "");
  EXPECT_EQ(ReadFile("GAME.SCO"), "B,2\r\n");
}

// What `probe` says in a child with a mount namespace of its own, where
// `from` is bind-mounted on `onto`, so that the mount goes with the child
// whatever happens; "skip: " and the reason where no mount could be made.
std::string WithBindMount(const char* from, const char* onto,
                          const std::function<std::string()>& probe) {
  int report[2];
  if (pipe(report) != 0) return "skip: no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    std::string said = "skip: ";
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(from, onto, nullptr, MS_BIND, nullptr) != 0) {
      said += std::strerror(errno);
    } else {
      said = probe();
    }
    (void)!write(report[1], said.data(), said.size());
    _exit(0);
  }
  close(report[1]);
  const std::string said = testing::ReadToEnd(report[0]);
  waitpid(child, nullptr, 0);
  return said;
}

constexpr char kNoBindMount[] = "needs root and a mount namespace";

// A link whose target is reached through a bind mount of the same disk
// (the same device, another mount) cannot be renamed onto from here: it is
// refused when the target is resolved, before anything is written.
TEST_F(PosixFileSystemTest,
       ALinkIntoABindMountIsRefusedBeforeAnythingIsWritten) {
  ASSERT_EQ(mkdir("disk", 0755), 0);
  ASSERT_EQ(mkdir("mounted", 0755), 0);
  WriteFile("disk/GAME.SCO", "A,1\r\n");
  ASSERT_EQ(symlink("mounted/GAME.SCO", "GAME.SCO"), 0);
  const std::string said = WithBindMount("disk", "mounted", [] {
    return Failure(
        [] { NewSystemFileSystem()->ResolveReplaceTarget("GAME.SCO"); });
  });
  if (said.rfind("skip: ", 0) == 0)
    GTEST_SKIP() << said << ": " << kNoBindMount;
  EXPECT_NE(said.find("which is on another file system than the current "
                      "directory"),
            std::string::npos)
      << said;
}

// A file with another mounted over it cannot be renamed over (EBUSY): said
// before anything is written, for the score file and for the run's own.
TEST_F(PosixFileSystemTest, AFileMountedOverIsSaidToBeNotReplaceable) {
  WriteFile("GAME.SCO", "A,1\r\n");
  WriteFile("ELSEWHERE", "B,2\r\n");
  const std::string said = WithBindMount("ELSEWHERE", "GAME.SCO", [] {
    const auto files = NewSystemFileSystem();
    return files->WhyNotReplaceable("GAME.SCO") + "|" +
           files->WhyNotReplaceable("ELSEWHERE") + "|" +
           Failure([&] { files->ResolveReplaceTarget("GAME.SCO"); });
  });
  if (said.rfind("skip: ", 0) == 0)
    GTEST_SKIP() << said << ": " << kNoBindMount;
  EXPECT_EQ(said,
            "a file is mounted over it||GAME.SCO cannot be replaced: a file is "
            "mounted over it; nothing was changed");
}

// A group of the system that lists a member whose primary group it is
// not, with that member's uid; and an account that is in it neither way.
struct ListedMembership {
  gid_t group;
  uid_t member;
  uid_t outsider;
};

std::optional<ListedMembership> FindListedMembership() {
  std::vector<std::pair<gid_t, std::vector<std::string>>> groups;
  setgrent();
  while (const struct group* entry = getgrent()) {
    std::vector<std::string> members;
    for (char* const* member = entry->gr_mem; *member != nullptr; ++member) {
      members.emplace_back(*member);
    }
    groups.emplace_back(entry->gr_gid, members);
  }
  endgrent();
  std::vector<std::pair<uid_t, std::pair<gid_t, std::string>>> accounts;
  setpwent();
  while (const struct passwd* entry = getpwent()) {
    accounts.push_back({entry->pw_uid, {entry->pw_gid, entry->pw_name}});
  }
  endpwent();
  for (const auto& [gid, members] : groups) {
    std::optional<uid_t> member;
    std::optional<uid_t> outsider;
    for (const auto& [uid, account] : accounts) {
      const bool listed = std::find(members.begin(), members.end(),
                                    account.second) != members.end();
      if (listed && account.first != gid) member = uid;
      if (!listed && account.first != gid) outsider = uid;
    }
    if (member && outsider) return ListedMembership{gid, *member, *outsider};
  }
  return std::nullopt;
}

// The names and memberships the run asks for are the system's: an
// account's and a group's name, a member by its primary group or by the
// group's list, and nothing for a number no entry has.
TEST_F(PosixFileSystemTest, NamesAccountsAndGroupsAsTheSystemKeepsThem) {
  const struct passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr) << "this account has no entry";
  const std::string my_name = me->pw_name;
  const gid_t my_group = me->pw_gid;
  const struct group* group = getgrgid(my_group);
  ASSERT_NE(group, nullptr) << "this account's group has no entry";
  const std::string group_name = group->gr_name;
  EXPECT_EQ(files_->AccountName(getuid()), my_name);
  EXPECT_EQ(files_->GroupName(my_group), group_name);
  EXPECT_TRUE(files_->InGroup(getuid(), my_group));
  uid_t unknown_uid = 2'000'000'000;
  while (getpwuid(unknown_uid) != nullptr) ++unknown_uid;
  gid_t unknown_gid = 2'000'000'000;
  while (getgrgid(unknown_gid) != nullptr) ++unknown_gid;
  EXPECT_EQ(files_->AccountName(unknown_uid), "");
  EXPECT_EQ(files_->GroupName(unknown_gid), "");
  EXPECT_FALSE(files_->InGroup(unknown_uid, my_group));
  EXPECT_FALSE(files_->InGroup(getuid(), unknown_gid));
  const std::optional<ListedMembership> listed = FindListedMembership();
  if (!listed) {
    GTEST_SKIP() << "no group lists a member of another primary group";
  }
  EXPECT_TRUE(files_->InGroup(listed->member, listed->group));
  EXPECT_FALSE(files_->InGroup(listed->outsider, listed->group));
}

TEST_F(PosixFileSystemTest, CreateTakesOverOwnerAndGroupAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give files away";
  FileOwnership like;  // nobody:games
  like.permissions = 0664;
  like.owner = 65534;
  like.group = 60;
  CreateOptions options;
  options.like = &like;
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
    FileSizeLimit limit(10);
    error = Failure([&] {
      CreateOptions options;
      options.reported_name = "GAME.BKP";
      auto file = files_->Create("GAME.BKP.tmp", options);
      file->Write(std::string(100, 'x'));  // 10 bytes go in, then no more
    });
  }
  EXPECT_EQ(error, "GAME.BKP: cannot write: File too large");
  EXPECT_EQ(ReadFile("GAME.BKP.tmp"), std::string(10, 'x'));
}

TEST_F(PosixFileSystemTest, ReplaceRenamesOverTheTargetInOneStep) {
  WriteFile("GAME.BKP", "old");
  WriteWhole("GAME.BKP.tmp", "new");
  files_->Replace("GAME.BKP.tmp", "GAME.BKP");
  EXPECT_EQ(ReadFile("GAME.BKP"), "new");
  EXPECT_FALSE(Exists("GAME.BKP.tmp"));
  EXPECT_EQ(Failure([&] { files_->Replace("GAME.BKP.tmp", "GAME.BKP"); }),
            "GAME.BKP: cannot replace the old file: No such file or "
            "directory");
  EXPECT_EQ(ReadFile("GAME.BKP"), "new");
}

// Replaces `name` through its target with "new", the old file as it was
// opened; the failure message, or "".
std::string ReplaceThrough(FileSystem& files, ReplaceTarget& target,
                           const FileIdentity& opened) {
  testing::WriteWhole(files, "GAME.EXP", "new");
  (void)opened;
  return testing::FailureOf([&] { target.Replace("GAME.EXP"); });
}

TEST_F(PosixFileSystemTest, TheTargetOfALinkIsWhereTheNewFileGoes) {
  ASSERT_EQ(mkdir("shared", 0755), 0);
  WriteFile("shared/G.SCO", "shared");
  ASSERT_EQ(symlink("shared/G.SCO", "LINK1"), 0);
  ASSERT_EQ(symlink("LINK1", "G.SCO"), 0);  // a chain of two
  WriteFile("PLAIN.SCO", "plain");
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  const auto linked = files_->ResolveReplaceTarget("G.SCO");
  EXPECT_EQ(linked->path(), std::string(here) + "/shared/G.SCO");
  const auto plain = files_->ResolveReplaceTarget("PLAIN.SCO");
  EXPECT_EQ(plain->path(), "PLAIN.SCO");
  EXPECT_EQ(Failure([&] { files_->ResolveReplaceTarget("NONE.SCO"); }),
            "NONE.SCO: cannot open: No such file or directory");

  const FileIdentity opened = files_->OpenForReading("G.SCO")->Identity();
  EXPECT_TRUE(linked->identity().SameFile(opened));
  EXPECT_EQ(ReplaceThrough(*files_, *linked, opened), "");
  EXPECT_EQ(ReadFile("shared/G.SCO"), "new");
  struct stat info;
  ASSERT_EQ(lstat("G.SCO", &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));  // the link stays
}

// Between the first read and the replace, the game may write its file,
// or someone swap the link's directory for a link to another one: the
// replace then changes nothing.
TEST_F(PosixFileSystemTest, AReplaceNeverLandsOnAFileThatChangedOrMoved) {
  const struct {
    const char* name;
    std::function<void()> change;
  } kCases[] = {
      {"a record appended",
       [] {
         const int fd = open("sub/target", O_WRONLY | O_APPEND);
         ASSERT_EQ(write(fd, "NEW,1\r\n", 7), 7);
         close(fd);
       }},
      {"emptied", [] { ASSERT_EQ(truncate("sub/target", 0), 0); }},
      {"a new file in its place",
       [] {
         WriteFile("sub/other", "other");
         ASSERT_EQ(rename("sub/other", "sub/target"), 0);
       }},
      {"its directory swapped for a link elsewhere",
       [] {
         ASSERT_EQ(rename("sub", "sub.old"), 0);
         ASSERT_EQ(symlink("elsewhere", "sub"), 0);
       }},
      // Of the same size, at once: only the nanoseconds of its time show.
      {"rewritten to the same size",
       [] {
         const int fd = open("sub/target", O_WRONLY);
         ASSERT_EQ(pwrite(fd, "new", 3, 0), 3);
         close(fd);
       }},
      // Copied over with its time kept (cp -p): only its change time,
      // which no one may set, shows.
      {"rewritten with its time set back",
       [] {
         struct stat before;
         ASSERT_EQ(stat("sub/target", &before), 0);
         const int fd = open("sub/target", O_WRONLY);
         ASSERT_EQ(pwrite(fd, "new", 3, 0), 3);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(futimens(fd, times), 0);
         close(fd);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("sub");
    std::filesystem::remove_all("sub.old");
    std::filesystem::remove_all("elsewhere");
    unlink("G.SCO");
    ASSERT_EQ(mkdir("sub", 0755), 0);
    ASSERT_EQ(mkdir("elsewhere", 0755), 0);
    WriteFile("sub/target", "old");
    WriteFile("elsewhere/target", "not yours");
    ASSERT_EQ(symlink("sub/target", "G.SCO"), 0);
    const FileIdentity opened = files_->OpenForReading("G.SCO")->Identity();
    const auto target = files_->ResolveReplaceTarget("G.SCO");
    c.change();
    EXPECT_EQ(ReplaceThrough(*files_, *target, opened),
              "G.SCO changed during the run");
    EXPECT_EQ(ReadFile("elsewhere/target"), "not yours");
    EXPECT_EQ(ReadFile("GAME.EXP"), "new");
  }
}

TEST_F(PosixFileSystemTest, ALinkToAnotherFileSystemIsRefused) {
  struct stat here;
  struct stat there;
  ASSERT_EQ(stat(".", &here), 0);
  if (stat("/proc/self", &there) != 0 || there.st_dev == here.st_dev) {
    GTEST_SKIP() << "no second file system to link to";
  }
  ASSERT_EQ(symlink("/proc/self/status", "G.SCO"), 0);
  EXPECT_NE(Failure([&] {
              files_->ResolveReplaceTarget("G.SCO");
            }).find("which is on another file system"),
            std::string::npos);
}

TEST_F(PosixFileSystemTest, IdentifyAndListSeeWhatIsThere) {
  WriteFile("GAME.SCO", "x");
  ASSERT_EQ(symlink("GAME.SCO", "LINK"), 0);
  const auto file = files_->Status("GAME.SCO", Links::kDoNotFollow);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->kind, FileStatus::Kind::kRegular);
  EXPECT_TRUE(files_->Status("LINK", Links::kFollow)
                  ->identity.SameFile(file->identity));
  const auto link = files_->Status("LINK", Links::kDoNotFollow);
  EXPECT_FALSE(link->identity.SameFile(file->identity));
  EXPECT_EQ(link->kind, FileStatus::Kind::kSymbolicLink);
  EXPECT_FALSE(files_->Status("NONE", Links::kFollow));
  ASSERT_EQ(symlink("NONE", "DANGLING"), 0);
  EXPECT_FALSE(files_->Status("DANGLING", Links::kFollow));
  EXPECT_TRUE(files_->Status("DANGLING", Links::kDoNotFollow));
  ASSERT_EQ(symlink("LOOP", "LOOP"), 0);
  EXPECT_FALSE(files_->Status("LOOP", Links::kFollow));
  std::vector<std::string> names = files_->ListCurrentDirectory();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"DANGLING", "GAME.SCO", "LINK", "LOOP"}));
}

TEST_F(PosixFileSystemTest, TheDirectoryLockIsExclusive) {
  EXPECT_TRUE(files_->LockCurrentDirectory());
  // Another holder, as another process would be: flock() locks belong to
  // open files, so a second open of the directory competes for it.
  const int other = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
  files_.reset();  // the lock goes with its holder
  EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(NewSystemFileSystem()->LockCurrentDirectory());
  close(other);
}

// A writer on the real disk: short writes, then the limit's error.
TEST_F(PosixFileSystemTest, AFileSizeLimitStopsAWriterWithTheSystemsReason) {
  std::string error;
  {
    FileSizeLimit limit(100);
    ScoreLineWriter writer(*files_);
    try {
      writer.Create("GAME.BKP");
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
  EXPECT_EQ(ReadFile("GAME.BKP").size(), 100u);
}

}  // namespace
}  // namespace scoreconv
