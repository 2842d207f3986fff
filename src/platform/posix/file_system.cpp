// The file system of POSIX systems: Linux, and in the same calls macOS and
// the BSDs.

#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "common/file_messages.h"
#include "common/run_error.h"
#include "platform/posix/interruptions.h"
#include "platform/signals.h"

namespace scoreconv {
namespace {

// The access ACL, which a file inherits from its directory's default ACL.
constexpr char kAccessAcl[] = "system.posix_acl_access";

// What the caller may say more of. ENOENT is none of it: from a call on a
// file already open, or on the directory, it does not mean that the name
// is missing; only the call that looks the name up says so itself.
FailureKind KindOfError(int error) {
  switch (error) {
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
      return FailureKind::kNoSpace;
    default:
      return FailureKind::kOther;
  }
}

[[noreturn]] void ThrowSystemError(std::string_view path,
                                   std::string_view action, int error,
                                   FailureKind kind = FailureKind::kOther) {
  ThrowFileError(path, action, std::strerror(error),
                 kind == FailureKind::kOther ? KindOfError(error) : kind);
}

// After an interrupted call: an end signal ends the wait; anything else
// (a resize, a continued job) lets the call go on.
void GiveUpIfEnding() {
  if (PendingEndSignal() != 0) ThrowStopped(PendingEndSignal());
}

std::string_view KindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return kANamedPipe;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return kADevice;
  if (S_ISSOCK(mode)) return kASocket;
  return kAnotherKind;
}

// The directory that holds `path`: what comes before its last '/'.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int OpenDirectory(const std::string& path) {
  return CallUninterrupted(
      [&] { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
}

// Closes the descriptor it holds when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Flushes the file to the disk. On macOS fsync() reaches only the drive's
// cache; F_FULLFSYNC goes through it.
int SyncToDisk(int fd) {
#ifdef F_FULLFSYNC
  if (CallUninterrupted([fd] { return fcntl(fd, F_FULLFSYNC); }) == 0) {
    return 0;
  }
#endif
  return CallUninterrupted([fd] { return fsync(fd); });
}

// Flushes a directory after a rename in it. Some file systems cannot flush
// a directory and say so with EINVAL; there is nothing more to do there.
void SyncDirectory(int fd, std::string_view renamed) {
  if (SyncToDisk(fd) != 0 && errno != EINVAL) {
    ThrowSystemError(renamed, "flush its directory to disk", errno,
                     FailureKind::kNotFlushed);
  }
}

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.number = static_cast<std::uint64_t>(info.st_ino);
  identity.size = static_cast<std::int64_t>(info.st_size);
#if defined(__APPLE__)
  identity.modified_ns = Nanoseconds(info.st_mtimespec);
  identity.changed_ns = Nanoseconds(info.st_ctimespec);
#else
  identity.modified_ns = Nanoseconds(info.st_mtim);
  identity.changed_ns = Nanoseconds(info.st_ctim);
#endif
  return identity;
}

FileStatus StatusOf(const struct stat& info) {
  FileStatus status;
  status.identity = IdentityOf(info);
  status.kind = S_ISREG(info.st_mode)   ? FileStatus::Kind::kRegular
                : S_ISDIR(info.st_mode) ? FileStatus::Kind::kDirectory
                : S_ISLNK(info.st_mode) ? FileStatus::Kind::kSymbolicLink
                                        : FileStatus::Kind::kOther;
  status.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
  return status;
}

// Whether another program holds the regular file open for writing, where
// the system can tell: Linux refuses a read lease while one does. Only
// the file's owner (or a process with CAP_LEASE) may take a lease; for
// anyone else, and elsewhere, nothing can be told.
bool OpenForWritingElsewhere(int fd) {
#if defined(F_SETLEASE)
  if (CallUninterrupted([fd] { return fcntl(fd, F_SETLEASE, F_RDLCK); }) == 0) {
    CallUninterrupted([fd] { return fcntl(fd, F_SETLEASE, F_UNLCK); });
    return false;
  }
  return errno == EAGAIN;
#else
  (void)fd;
  return false;
#endif
}

// Whether the attribute is the system's own label, which its policy gives
// every new file (SELinux, Smack): it is not the file's to copy.
bool IsSecurityLabel(const std::string& name) {
  return name.rfind("security.", 0) == 0;
}

// The extended attributes of an open file (POSIX ACLs are stored among
// them), to carry them over to the files that take its place. A file
// system without them has none; any other failure is one: a file without
// its ACL would come out more open than the score file.
std::vector<std::pair<std::string, std::string>> AttributesOf(
    int fd, std::string_view path) {
  std::vector<std::pair<std::string, std::string>> attributes;
#if defined(__linux__)
  std::vector<char> names;
  for (;;) {
    const ssize_t length =
        CallUninterrupted([fd] { return flistxattr(fd, nullptr, 0); });
    if (length == 0) return attributes;
    if (length < 0) {
      if (errno == ENOTSUP || errno == EOPNOTSUPP) return attributes;
      ThrowSystemError(path, "read its extended attributes", errno);
    }
    names.resize(static_cast<size_t>(length));
    const ssize_t got = CallUninterrupted(
        [&] { return flistxattr(fd, names.data(), names.size()); });
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    // ERANGE: the list grew meanwhile, and is asked for again.
    if (errno != ERANGE) {
      ThrowSystemError(path, "read its extended attributes", errno);
    }
  }
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (IsSecurityLabel(name)) continue;
    std::string value;
    for (;;) {
      const ssize_t length = CallUninterrupted(
          [&] { return fgetxattr(fd, name.c_str(), nullptr, 0); });
      if (length < 0 && errno == ENODATA) break;  // removed meanwhile
      if (length < 0) {
        ThrowSystemError(path, "read its extended attribute " + name, errno);
      }
      value.resize(static_cast<size_t>(length));
      const ssize_t got = CallUninterrupted([&] {
        return fgetxattr(fd, name.c_str(), value.data(), value.size());
      });
      if (got >= 0) {
        value.resize(static_cast<size_t>(got));
        attributes.emplace_back(name, value);
        break;
      }
      if (errno != ERANGE) {
        ThrowSystemError(path, "read its extended attribute " + name, errno);
      }
    }
  }
#else
  (void)fd;
  (void)path;
#endif
  return attributes;
}

bool HasAccessAcl(const FileOwnership& like) {
  return std::any_of(
      like.attributes.begin(), like.attributes.end(),
      [](const auto& attribute) { return attribute.first == kAccessAcl; });
}

// A new file takes the ACL of its directory's default ACL; one that stands
// for a file without an ACL must not keep it: its permissions are to be
// exactly that file's.
void RemoveInheritedAcl(int fd, const FileOwnership& like,
                        std::string_view name) {
#if defined(__linux__)
  if (HasAccessAcl(like)) return;  // replaced by the file's own below
  if (CallUninterrupted([fd] { return fremovexattr(fd, kAccessAcl); }) == 0 ||
      errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) {
    return;
  }
  ThrowSystemError(name, "remove the ACL it took from its directory", errno);
#else
  (void)fd;
  (void)like;
  (void)name;
#endif
}

// Puts the attributes on the new file; one that cannot be set is a
// failure, since the new file would not be what the old one was.
void CopyAttributes(int fd, const FileOwnership& like, std::string_view name) {
#if defined(__linux__)
  for (const auto& attribute : like.attributes) {
    const std::string& key = attribute.first;
    const std::string& value = attribute.second;
    const int set = CallUninterrupted([&] {
      return fsetxattr(fd, key.c_str(), value.data(), value.size(), 0);
    });
    if (set != 0) {
      ThrowSystemError(name, "copy the extended attribute " + key, errno);
    }
  }
#else
  (void)fd;
  (void)like;
  (void)name;
#endif
}

// Whether a failed fchmod() says that the file system keeps no modes of
// its own: FUSE file systems without chmod (ENOSYS), others that refuse it
// (EOPNOTSUPP), FAT as Linux mounts it (EPERM for any mode it cannot
// hold).
bool CannotSetModes(int error) {
  return error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP ||
         error == EPERM;
}

// Gives the new file `fd` the permission bits `bits`. A file system that
// cannot set them still takes a file that has them already (one that
// keeps no modes gives every file the same): nothing is more open than it
// is to be. A file that would differ is a failure.
void SetPermissions(int fd, std::uint32_t bits, std::string_view name) {
  if (CallUninterrupted(
          [&] { return fchmod(fd, static_cast<mode_t>(bits)); }) == 0) {
    return;
  }
  const int problem = errno;
  struct stat info;
  if (!CannotSetModes(problem) ||
      CallUninterrupted([&] { return fstat(fd, &info); }) != 0 ||
      (info.st_mode & 0777) != (bits & 0777)) {
    ThrowSystemError(name, "set its permissions", problem);
  }
}

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(std::string path, int fd, FileOwnership ownership)
      : path_(std::move(path)), fd_(fd), ownership_(std::move(ownership)) {}
  ~PosixInputFile() override { close(fd_); }  // nothing written: no check

  size_t Read(char* buffer, size_t size) override {
    for (int interruptions = 0;; ++interruptions) {
      const ssize_t got = read(fd_, buffer, size);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR || interruptions == kMaxInterruptions) {
        ThrowSystemError(path_, "read", errno);
      }
      GiveUpIfEnding();
    }
  }

  void Rewind() override {
    if (CallUninterrupted([this] { return lseek(fd_, 0, SEEK_SET); }) != 0) {
      ThrowSystemError(path_, "read", errno);
    }
  }

  const FileOwnership& ownership() const override { return ownership_; }

  FileIdentity Identity() const override {
    struct stat info;
    if (CallUninterrupted([&] { return fstat(fd_, &info); }) != 0) {
      ThrowSystemError(path_, "examine", errno);
    }
    return IdentityOf(info);
  }

 private:
  const std::string path_;
  const int fd_;
  const FileOwnership ownership_;
};

// The access ACL in the kernel's form: a version (2), then entries of a tag,
// the permission bits and an id, each little-endian.
std::vector<AclEntry> ParseAccessAcl(std::string_view value) {
  std::vector<AclEntry> entries;
  auto number = [&](size_t at, size_t bytes) {
    std::uint32_t result = 0;
    for (size_t i = 0; i < bytes; ++i) {
      result |=
          static_cast<std::uint32_t>(static_cast<unsigned char>(value[at + i]))
          << (8 * i);
    }
    return result;
  };
  constexpr size_t kHeader = 4;
  constexpr size_t kEntry = 8;
  if (value.size() < kHeader || number(0, 4) != 2) return entries;
  for (size_t at = kHeader; at + kEntry <= value.size(); at += kEntry) {
    AclEntry entry;
    switch (number(at, 2)) {
      case 0x01:
        entry.tag = AclEntry::Tag::kOwner;
        break;
      case 0x02:
        entry.tag = AclEntry::Tag::kUser;
        break;
      case 0x04:
        entry.tag = AclEntry::Tag::kOwningGroup;
        break;
      case 0x08:
        entry.tag = AclEntry::Tag::kGroup;
        break;
      case 0x10:
        entry.tag = AclEntry::Tag::kMask;
        break;
      case 0x20:
        entry.tag = AclEntry::Tag::kOthers;
        break;
      default:  // a tag this program does not know grants it nothing
        continue;
    }
    entry.permissions = number(at + 2, 2) & 07;
    entry.id =
        entry.tag == AclEntry::Tag::kUser || entry.tag == AclEntry::Tag::kGroup
            ? static_cast<std::int64_t>(number(at + 4, 4))
            : -1;
    entries.push_back(entry);
  }
  return entries;
}

bool IsMember(const std::string& account, gid_t group) {
  const struct group* entry = getgrgid(group);
  if (entry == nullptr) return false;
  for (char* const* member = entry->gr_mem; *member != nullptr; ++member) {
    if (account == *member) return true;
  }
  return false;
}

// Whom the file `fd`, made like `like`, belongs to, as it is now. A file
// that cannot be looked at is a failure, not a file of no one: the run
// would not see an account lose its access.
NewOwnership OwnershipOf(int fd, const FileOwnership& like,
                         std::string_view name) {
  NewOwnership result;
  if (like.owner < 0) return result;
  struct stat info;
  if (CallUninterrupted([&] { return fstat(fd, &info); }) != 0) {
    ThrowSystemError(name, "examine", errno);
  }
  result.owner = static_cast<std::int64_t>(info.st_uid);
  result.group = static_cast<std::int64_t>(info.st_gid);
  return result;
}

// How much is written before the disk is asked to start on it.
constexpr off_t kWriteBehindSize = 4 << 20;

class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  void set_ownership(const NewOwnership& ownership) { ownership_ = ownership; }
  NewOwnership Ownership() const override { return ownership_; }
  ~PosixOutputFile() override {
    if (fd_ >= 0) close(fd_);
  }

  int fd() const { return fd_; }

  void Write(std::string_view bytes) override {
    for (int interruptions = 0; !bytes.empty();) {
      const ssize_t wrote = write(fd_, bytes.data(), bytes.size());
      if (wrote < 0 && errno == EINTR && ++interruptions < kMaxInterruptions) {
        GiveUpIfEnding();
        continue;
      }
      // A write that makes no progress means there is no room.
      if (wrote <= 0)
        ThrowSystemError(path_, "write", wrote < 0 ? errno : ENOSPC);
      bytes.remove_prefix(static_cast<size_t>(wrote));
      written_ += wrote;
    }
    if (written_ - unstarted_ >= kWriteBehindSize) StartWriteBack();
  }

  void Close() override {
    const int fd = fd_;
    fd_ = -1;
    if (SyncToDisk(fd) != 0) {
      const int problem = errno;
      close(fd);
      ThrowSystemError(path_, "flush to disk", problem);
    }
    // Linux releases the descriptor even when close() reports EINTR, and the
    // data is on the disk already.
    if (close(fd) != 0 && errno != EINTR) {
      ThrowSystemError(path_, "close", errno);
    }
  }

 private:
  // The disk is set to work on what was written while more is written: the
  // flush at the close then waits for the last piece only, not the whole
  // file. It only starts the writing; a failure of it is the flush's to
  // report, where the system keeps it.
  void StartWriteBack() {
#if defined(SYNC_FILE_RANGE_WRITE)
    (void)CallUninterrupted([this] {
      return sync_file_range(fd_, unstarted_, written_ - unstarted_,
                             SYNC_FILE_RANGE_WRITE);
    });
#endif
    unstarted_ = written_;
  }

  const std::string path_;
  int fd_;
  off_t written_ = 0;    // bytes written to the file
  off_t unstarted_ = 0;  // where the bytes the disk was not set to begin
  NewOwnership ownership_;
};

// Gives the new file the owner and group of the old one as far as the
// process may: both as root, the group alone when it is one of the
// process's groups, neither otherwise (the file is then the process's).
void TakeOwnership(int fd, const FileOwnership& like) {
  if (like.owner < 0 || like.group < 0) return;
  const auto owner = static_cast<uid_t>(like.owner);
  const auto group = static_cast<gid_t>(like.group);
  if (CallUninterrupted([&] { return fchown(fd, owner, group); }) == 0) {
    return;
  }
  (void)CallUninterrupted(
      [&] { return fchown(fd, static_cast<uid_t>(-1), group); });
}

bool SameDirectory(int a, int b) {
  struct stat first;
  struct stat second;
  return CallUninterrupted([&] { return fstat(a, &first); }) == 0 &&
         CallUninterrupted([&] { return fstat(b, &second); }) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Which mounted file system a file or directory is on: a bind mount of
// the same disk has the device of the disk, but a rename across it fails
// (EXDEV). Linux tells the mount itself; elsewhere the device is all there
// is. Two are the same mount when their devices are the same and so are
// their mounts, where both were told.
struct Mount {
  std::uint64_t device = 0;
  std::optional<std::uint64_t> id;

  friend bool operator==(const Mount& a, const Mount& b) {
    return a.device == b.device && (!a.id || !b.id || *a.id == *b.id);
  }
};

// The mount of the open `fd`; a failure to look throws, "NAME: cannot
// ACTION: REASON", and is never taken for another mount.
Mount MountOf(int fd, std::string_view name, std::string_view action) {
  Mount mount;
#if defined(__linux__) && defined(STATX_MNT_ID)
  struct statx info;
  if (CallUninterrupted([&] {
        return statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &info);
      }) == 0) {
    mount.device = static_cast<std::uint64_t>(
        makedev(info.stx_dev_major, info.stx_dev_minor));
    if ((info.stx_mask & STATX_MNT_ID) != 0) mount.id = info.stx_mnt_id;
    return mount;
  }
  // A kernel or C library without statx(), or a sandbox that forbids it,
  // leaves the device; anything else is a failure of the look.
  if (errno != ENOSYS && errno != EINVAL && errno != EPERM) {
    ThrowSystemError(name, action, errno);
  }
#endif
  struct stat info_by_fstat;
  if (CallUninterrupted([&] { return fstat(fd, &info_by_fstat); }) != 0) {
    ThrowSystemError(name, action, errno);
  }
  mount.device = static_cast<std::uint64_t>(info_by_fstat.st_dev);
  return mount;
}

// Why this process could not replace or remove the file of `info` (its
// own lstat()) in the directory of `directory` (its fstat()), whose mount
// is `directory_mount`; `fd` is the file opened for reading, or -1 (a
// link), and `name` names it in a failure to look at it. "" when nothing
// says it could not.
std::string WhyStatNotReplaceable(const struct stat& info,
                                  const struct stat& directory, int fd,
                                  const Mount& directory_mount,
                                  std::string_view name) {
  const uid_t us = geteuid();
  if ((directory.st_mode & S_ISVTX) != 0 && info.st_uid != us &&
      directory.st_uid != us && us != 0) {
    return OwnedByAnotherAccountInAStickyDirectory(
        static_cast<std::int64_t>(info.st_uid));
  }
  if (fd < 0) return "";
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
  int flags = 0;
  if (CallUninterrupted([&] { return ioctl(fd, FS_IOC_GETFLAGS, &flags); }) ==
      0) {
    if ((flags & FS_IMMUTABLE_FL) != 0) {
      return MarkedImmutable();
    }
    if ((flags & FS_APPEND_FL) != 0) {
      return MarkedAppendOnly();
    }
  }
#endif
  if (MountOf(fd, name, "examine") != directory_mount) {
    return MountedOver();
  }
  return "";
}

// stat() or lstat() of `path`: 0, or the error; ENOENT, ENOTDIR and ELOOP
// mean that it leads to no file.
int StatPath(const std::string& path, Links links, struct stat* info) {
  const int found = CallUninterrupted([&] {
    return links == Links::kFollow ? stat(path.c_str(), info)
                                   : lstat(path.c_str(), info);
  });
  return found == 0 ? 0 : errno;
}

bool LeadsNowhere(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

class PosixReplaceTarget : public ReplaceTarget {
 public:
  // `by_target`: the file as fstatat() in `directory` saw it when it was
  // resolved.
  PosixReplaceTarget(std::string name, std::string path, int here,
                     int directory, FileIdentity by_target)
      : name_(std::move(name)),
        path_(std::move(path)),
        base_name_(BaseNameOf(path_)),
        here_(here),
        directory_(directory),
        by_target_(by_target) {}

  const std::string& path() const override { return path_; }
  const FileIdentity& identity() const override { return by_target_; }

  void CheckUnchanged() override {
    // Through the held directory: a file the game rewrote, appended to or
    // put in the file's place shows here, compared with what the same call
    // said when the target was resolved (programs that stand in front of
    // the system's calls, libfaketime or fakeroot, may answer another call
    // differently).
    struct stat by_target;
    if (AtTarget(&by_target) != 0) {
      if (!LeadsNowhere(errno)) ThrowSystemError(path_, "examine", errno);
      ThrowChanged();
    }
    if (!(IdentityOf(by_target) == by_target_)) ThrowChanged();
    // And by the name the run was given, which must lead to that same file
    // (the same device and number: the times another call gives may
    // differ): a link that now leads elsewhere, or the held directory
    // renamed and another put in its place, would have the new file land
    // where the name no longer leads.
    struct stat by_name;
    const int error = StatPath(name_, Links::kFollow, &by_name);
    if (error != 0) {
      if (!LeadsNowhere(error)) ThrowSystemError(name_, "examine", error);
      ThrowChanged();
    }
    if (!IdentityOf(by_name).SameFile(IdentityOf(by_target))) ThrowChanged();
  }

  void Replace(const std::string& from) override {
    CheckUnchanged();
    RefuseIfOpenForWriting();
    int removal_error = 0;
    if (!ExchangeNames(from, &removal_error)) {
      if (CallUninterrupted([&] {
            return renameat(here_, from.c_str(), directory_.get(),
                            base_name_.c_str());
          }) != 0) {
        ThrowSystemError(from, "take the name " + path_, errno);
      }
    }
    SyncDirectory(directory_.get(), path_);
    if (!SameDirectory(here_, directory_.get())) SyncDirectory(here_, from);
    if (removal_error != 0) {
      ThrowFileError(from, "remove the old file it replaced",
                     std::strerror(removal_error), FailureKind::kLeftOver);
    }
  }

 private:
  // Swaps the names of `from` and the target in one step, where the system
  // can (Linux): the old file, named `from` for a moment, is looked at once
  // more, and removed only when nothing was written to it since the check
  // (a game that saved in that moment); otherwise the names are swapped
  // back and the run is told the file changed. False, with nothing done,
  // where the names cannot be swapped; the caller renames then. An old
  // file that could not be removed leaves its error in `removal_error`.
  bool ExchangeNames(const std::string& from, int* removal_error) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
    if (Exchange(from) != 0) {
      if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return false;
      ThrowSystemError(from, "take the name " + path_, errno);
    }
    struct stat old;
    // A rename changes the file's change time: its size and time of
    // writing tell whether it was written to.
    const int examined =
        CallUninterrupted([&] {
          return fstatat(here_, from.c_str(), &old, AT_SYMLINK_NOFOLLOW);
        }) == 0
            ? 0
            : errno;
    const bool unchanged =
        examined == 0 && IdentityOf(old).SameFile(by_target_) &&
        IdentityOf(old).size == by_target_.size &&
        IdentityOf(old).modified_ns == by_target_.modified_ns;
    if (!unchanged) {
      const std::string cause =
          examined != 0 ? FileError(path_, "examine", std::strerror(examined))
                        : ChangedDuringTheRun(name_);
      if (Exchange(from) != 0) {
        throw RunError(cause, kExitFailure, FailureKind::kNotRestored,
                       std::strerror(errno));
      }
      if (examined != 0) ThrowSystemError(path_, "examine", examined);
      ThrowChanged();
    }
    if (CallUninterrupted([&] { return unlinkat(here_, from.c_str(), 0); }) !=
        0) {
      *removal_error = errno;
    }
    return true;
#else
    (void)from;
    (void)removal_error;
    return false;
#endif
  }

#if defined(__linux__) && defined(RENAME_EXCHANGE)
  // Swaps the names of `from` and the target: 0, or -1 and errno.
  int Exchange(const std::string& from) const {
    return CallUninterrupted([&] {
      return renameat2(here_, from.c_str(), directory_.get(),
                       base_name_.c_str(), RENAME_EXCHANGE);
    });
  }
#endif

  // fstatat() of the target's name in the held directory: 0, or -1 and
  // errno.
  int AtTarget(struct stat* info) const {
    return CallUninterrupted([&] {
      return fstatat(directory_.get(), base_name_.c_str(), info,
                     AT_SYMLINK_NOFOLLOW);
    });
  }

  [[noreturn]] void ThrowChanged() const { ThrowChangedDuringTheRun(name_); }

  // A game that opened its file for writing meanwhile would write on into
  // the old file after the rename.
  void RefuseIfOpenForWriting() const {
    const int fd = CallUninterrupted([&] {
      return openat(directory_.get(), base_name_.c_str(),
                    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    });
    if (fd < 0) ThrowSystemError(path_, "open", errno);
    const Descriptor file(fd);
    if (OpenForWritingElsewhere(fd)) {
      ThrowOpenForWritingElsewhere(name_);
    }
  }

  const std::string name_;
  const std::string path_;
  const std::string base_name_;
  const int here_;  // the file system's own, open as long as it is
  const Descriptor directory_;
  const FileIdentity by_target_;
};

class PosixFileSystem : public FileSystem {
 public:
  ~PosixFileSystem() override {
    if (directory_ >= 0) close(directory_);
  }

  bool LockCurrentDirectory() override {
    const int directory = CurrentDirectory("open it to lock it");
    if (CallUninterrupted(
            [directory] { return flock(directory, LOCK_EX | LOCK_NB); }) == 0) {
      return true;
    }
    // A file system without locks cannot keep two runs apart; the run goes
    // on as it would have without the lock.
    return errno != EWOULDBLOCK;
  }

  std::vector<std::string> ListCurrentDirectory() override {
    std::vector<std::string> names;
    const int here = CurrentDirectory("list it");
    const int fd = CallUninterrupted([here] { return dup(here); });
    DIR* listing =
        fd >= 0 ? CallUninterrupted([fd] { return fdopendir(fd); }) : nullptr;
    if (listing == nullptr) {
      const int problem = errno;
      if (fd >= 0) close(fd);
      ThrowSystemError(kCurrentDirectory, "list it", problem);
    }
    rewinddir(listing);
    for (;;) {
      // readdir() says the end and a failure alike, but for errno.
      const dirent* entry = CallUninterrupted([listing] {
        errno = 0;
        return readdir(listing);
      });
      if (entry == nullptr) break;
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    const int problem = errno;
    closedir(listing);
    if (problem != 0) {
      ThrowSystemError(kCurrentDirectory, "list it", problem);
    }
    return names;
  }

  std::optional<FileStatus> Status(const std::string& path,
                                   Links links) override {
    struct stat info;
    const int error = StatPath(path, links, &info);
    if (error == 0) return StatusOf(info);
    if (LeadsNowhere(error)) return std::nullopt;
    ThrowSystemError(path, "examine", error);
  }

  std::string WhyNotReplaceable(const std::string& path) override {
    const int here = CurrentDirectory("open it");
    struct stat info;
    if (CallUninterrupted([&] {
          return fstatat(here, path.c_str(), &info, AT_SYMLINK_NOFOLLOW);
        }) != 0) {
      if (LeadsNowhere(errno)) return "";
      ThrowSystemError(path, "examine", errno);
    }
    struct stat directory;
    if (CallUninterrupted([&] { return fstat(here, &directory); }) != 0) {
      ThrowSystemError(kCurrentDirectory, "examine", errno);
    }
    const Mount directory_mount = MountOf(here, kCurrentDirectory, "examine");
    const int fd = S_ISREG(info.st_mode) ? CallUninterrupted([&] {
      return openat(here, path.c_str(),
                    O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    })
                                         : -1;
    const Descriptor file(fd);
    return WhyStatNotReplaceable(info, directory, fd, directory_mount, path);
  }

  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer.
    const int fd = CallUninterrupted([&] {
      return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    });
    if (fd < 0) {
      const int problem = errno;
      if (problem == ENOENT) ThrowIfDanglingLink(path);
      // The one call here that says whether the name is there.
      ThrowSystemError(
          path, "open", problem,
          problem == ENOENT ? FailureKind::kNotFound : FailureKind::kOther);
    }
    Descriptor file(fd);
    struct stat info;
    if (CallUninterrupted([&] { return fstat(fd, &info); }) != 0) {
      ThrowSystemError(path, "examine", errno);
    }
    if (!S_ISREG(info.st_mode)) {
      if (S_ISDIR(info.st_mode)) ThrowSystemError(path, "open", EISDIR);
      ThrowNotARegularFile(path, KindOfFile(info.st_mode));
    }
    if (OpenForWritingElsewhere(fd)) ThrowInUseByTheGame(path);
    const int flags = CallUninterrupted([fd] { return fcntl(fd, F_GETFL); });
    if (flags < 0 || CallUninterrupted([fd, flags] {
                       return fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
                     }) != 0) {
      ThrowSystemError(path, "open", errno);
    }
    FileOwnership ownership;
    ownership.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
    ownership.owner = static_cast<std::int64_t>(info.st_uid);
    ownership.group = static_cast<std::int64_t>(info.st_gid);
    ownership.attributes = AttributesOf(fd, path);
    for (const auto& [name, value] : ownership.attributes) {
      if (name == kAccessAcl) ownership.acl = ParseAccessAcl(value);
    }
    return std::make_unique<PosixInputFile>(path, file.release(),
                                            std::move(ownership));
  }

  std::unique_ptr<ReplaceTarget> ResolveReplaceTarget(
      const std::string& path) override {
    const int here = CurrentDirectory("open it");
    std::string target = path;
    struct stat info;
    if (const int error = StatPath(path, Links::kDoNotFollow, &info);
        error != 0) {
      ThrowSystemError(path, "open", error);
    }
    if (S_ISLNK(info.st_mode)) {
      char resolved[PATH_MAX];
      if (CallUninterrupted([&] { return realpath(path.c_str(), resolved); }) ==
          nullptr) {
        ThrowSystemError(path, "follow the link", errno);
      }
      target = resolved;
    }
    const std::string directory_name = DirectoryOf(target);
    // A plain name's directory is the current one, held already.
    const int directory = directory_name == "."
                              ? CallUninterrupted([here] { return dup(here); })
                              : OpenDirectory(directory_name);
    if (directory < 0) {
      ThrowSystemError(path,
                       directory_name == "."
                           ? std::string("open the current directory")
                           : "open the directory it links into, " +
                                 Printable(directory_name),
                       errno);
    }
    Descriptor held(directory);
    const Mount here_mount =
        MountOf(here, path, "examine the current directory");
    const Mount directory_mount = MountOf(
        directory, path,
        directory_name == "." ? std::string("examine the current directory")
                              : "examine the directory it links into, " +
                                    Printable(directory_name));
    if (here_mount != directory_mount) {
      ThrowOnAnotherFileSystem(path, target);
    }
    // The rename into it comes last, after the backup was replaced: a
    // directory this account may not write is found now.
    if (directory_name != "." &&
        CallUninterrupted([directory] {
          return faccessat(directory, ".", W_OK, AT_EACCESS);
        }) != 0 &&
        (errno == EACCES || errno == EROFS)) {
      ThrowInADirectoryNotWritable(path, target, std::strerror(errno));
    }
    const std::string base_name = BaseNameOf(target);
    struct stat by_target;
    if (CallUninterrupted([&] {
          return fstatat(directory, base_name.c_str(), &by_target,
                         AT_SYMLINK_NOFOLLOW);
        }) != 0) {
      ThrowSystemError(path, "open", errno);
    }
    // What would make the rename, the run's last step, fail after the
    // backup was replaced.
    struct stat directory_info;
    if (CallUninterrupted([&] { return fstat(directory, &directory_info); }) !=
        0) {
      ThrowSystemError(path, "examine its directory", errno);
    }
    {
      const int fd = CallUninterrupted([&] {
        return openat(
            directory, base_name.c_str(),
            O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
      });
      const Descriptor file(fd);
      const std::string why = WhyStatNotReplaceable(by_target, directory_info,
                                                    fd, directory_mount, path);
      if (!why.empty()) {
        ThrowCannotBeReplaced(path, why);
      }
    }
    // That the name still leads here is for CheckUnchanged() to see, each
    // time it is asked.
    return std::make_unique<PosixReplaceTarget>(
        path, target, here, held.release(), IdentityOf(by_target));
  }

  std::unique_ptr<OutputFile> Create(const std::string& path,
                                     const CreateOptions& options) override {
    struct stat info;
    const std::string reported_name(options.reported_name);
    const std::string& name = reported_name.empty() ? path : reported_name;
    if (!reported_name.empty() &&
        StatPath(reported_name, Links::kFollow, &info) == 0 &&
        S_ISDIR(info.st_mode)) {
      ThrowSystemError(reported_name, "create", EISDIR);
    }
    // From here on a failure that is the temporary name's own names it.
    if (const int error = StatPath(path, Links::kDoNotFollow, &info);
        error == 0) {
      if (S_ISDIR(info.st_mode)) ThrowSystemError(path, "create", EISDIR);
      // Writing into an existing file would also write through a link, or
      // into a file shared with another name; start from a new one instead.
      if (CallUninterrupted([&] { return unlink(path.c_str()); }) != 0 &&
          errno != ENOENT) {
        ThrowSystemError(path, "create", errno);
      }
    } else if (error != ENOENT) {
      ThrowSystemError(name, "create", error);
    }
    // Never more open than the file it stands for, not even for a moment:
    // created for its owner alone (a folder's default ACL or set-group-ID
    // could let others in before the bits and the ACL are right), then
    // given them exactly.
    const std::uint32_t bits =
        options.like != nullptr
            ? options.like->permissions & options.permission_mask
            : 0666;
    const std::uint32_t created_bits =
        options.like != nullptr ? bits & 0700 : bits;
    const int fd = CallUninterrupted([&] {
      return open(path.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                  static_cast<mode_t>(created_bits));
    });
    if (fd < 0) ThrowSystemError(name, "create", errno);
    auto file = std::make_unique<PosixOutputFile>(name, fd);
    if (options.like == nullptr) return file;
    try {
      // Before anything else: the directory's default ACL may have made it
      // readable to others.
      RemoveInheritedAcl(fd, *options.like, name);
      TakeOwnership(fd, *options.like);
      // After the owner: a change of owner may clear the set-id bits. The
      // umask does not apply to fchmod, so the bits come out exactly.
      SetPermissions(fd, bits, name);
      // After the mode: an access ACL holds the group bits too.
      CopyAttributes(fd, *options.like, name);
      file->set_ownership(OwnershipOf(fd, *options.like, name));
    } catch (const RunError&) {
      // A file that is not yet what it is to be is no file of the run's.
      file.reset();
      unlink(path.c_str());
      throw;
    }
    return file;
  }

  void Replace(const std::string& from, const std::string& to) override {
    const int here = CurrentDirectory("open it");
    if (CallUninterrupted([&] {
          return renameat(here, from.c_str(), here, to.c_str());
        }) != 0) {
      ThrowSystemError(to, "replace the old file", errno);
    }
    SyncDirectory(here, to);
  }

  std::string Remove(const std::string& path) noexcept override {
    if (CallUninterrupted([&] { return unlink(path.c_str()); }) == 0 ||
        errno == ENOENT) {
      return "";
    }
    return std::strerror(errno);
  }

  std::string AccountName(std::int64_t uid) override {
    if (uid < 0) return "";
    const struct passwd* account = getpwuid(static_cast<uid_t>(uid));
    return account != nullptr ? account->pw_name : "";
  }

  std::string GroupName(std::int64_t gid) override {
    if (gid < 0) return "";
    const struct group* group = getgrgid(static_cast<gid_t>(gid));
    return group != nullptr ? group->gr_name : "";
  }

  bool InGroup(std::int64_t uid, std::int64_t gid) override {
    if (uid < 0 || gid < 0) return false;
    const struct passwd* account = getpwuid(static_cast<uid_t>(uid));
    if (account == nullptr) return false;
    if (static_cast<std::int64_t>(account->pw_gid) == gid) return true;
    // The name is copied before the group is looked up: either entry may
    // be storage the next lookup reuses.
    return IsMember(account->pw_name, static_cast<gid_t>(gid));
  }

 private:
  // The current directory, opened once and held to the end: its lock, the
  // names listed, the renames and the flushes all go through it.
  int CurrentDirectory(std::string_view why) {
    if (directory_ < 0) {
      directory_ = OpenDirectory(".");
      if (directory_ < 0) {
        ThrowSystemError(kCurrentDirectory, why, errno);
      }
    }
    return directory_;
  }

  // A name that is a link leading nowhere: named with where it leads.
  static void ThrowIfDanglingLink(const std::string& path) {
    struct stat info;
    if (StatPath(path, Links::kDoNotFollow, &info) != 0 ||
        !S_ISLNK(info.st_mode)) {
      return;
    }
    std::vector<char> target(static_cast<size_t>(info.st_size) + 1 + PATH_MAX);
    const ssize_t length = CallUninterrupted(
        [&] { return readlink(path.c_str(), target.data(), target.size()); });
    if (length < 0) return;
    ThrowDanglingLink(
        path, std::string_view(target.data(), static_cast<size_t>(length)));
  }

  int directory_ = -1;
};

}  // namespace

std::unique_ptr<FileSystem> NewSystemFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace scoreconv
