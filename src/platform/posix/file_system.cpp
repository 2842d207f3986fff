// The file system of POSIX systems: Linux, and in the same calls macOS and
// the BSDs.

#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/run_error.h"
#include "platform/signals.h"

namespace scoreconv {
namespace {

[[noreturn]] void ThrowSystemError(std::string_view path,
                                   std::string_view action, int error,
                                   FailureKind kind = FailureKind::kOther) {
  ThrowFileError(path, action, std::strerror(error),
                 error == ENOENT && kind == FailureKind::kOther
                     ? FailureKind::kNotFound
                     : kind);
}

// After an interrupted call: a stop signal ends the wait; anything else
// (a resize, a continued job) lets the call go on.
void GiveUpIfStopped() {
  if (PendingStopSignal() != 0)
    throw StopRequest("stopped", PendingStopSignal());
}

const char* KindOfFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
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
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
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
  if (fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  int synced;
  do {
    synced = fsync(fd);
  } while (synced != 0 && errno == EINTR);
  return synced;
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

// The extended attributes of an open file (POSIX ACLs are stored among
// them), to carry them over to the files that take its place.
std::vector<std::pair<std::string, std::string>> AttributesOf(int fd) {
  std::vector<std::pair<std::string, std::string>> attributes;
#if defined(__linux__)
  std::vector<char> names;
  for (;;) {
    const ssize_t length = flistxattr(fd, nullptr, 0);
    if (length <= 0) return attributes;  // none, or none supported
    names.resize(static_cast<size_t>(length));
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return attributes;  // grown meanwhile: again
  }
  for (size_t at = 0; at < names.size();) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    std::string value;
    for (;;) {
      const ssize_t length = fgetxattr(fd, name.c_str(), nullptr, 0);
      if (length < 0) break;
      value.resize(static_cast<size_t>(length));
      const ssize_t got =
          fgetxattr(fd, name.c_str(), value.data(), value.size());
      if (got >= 0) {
        value.resize(static_cast<size_t>(got));
        attributes.emplace_back(name, value);
        break;
      }
      if (errno != ERANGE) break;
    }
  }
#else
  (void)fd;
#endif
  return attributes;
}

// Puts the attributes on the new file. One the file system cannot hold
// (ENOTSUP) or the process may not set (EPERM, for trusted.* and
// security.* names) is left out; any other failure is one.
void CopyAttributes(int fd, const FileOwnership& like, std::string_view name) {
#if defined(__linux__)
  for (const auto& [key, value] : like.attributes) {
    if (fsetxattr(fd, key.c_str(), value.data(), value.size(), 0) == 0) {
      continue;
    }
    if (errno == ENOTSUP || errno == EOPNOTSUPP || errno == EPERM ||
        errno == EACCES) {
      continue;
    }
    ThrowSystemError(name, "copy the extended attribute " + key, errno);
  }
#else
  (void)fd;
  (void)like;
  (void)name;
#endif
}

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(std::string path, int fd, FileOwnership ownership)
      : path_(std::move(path)), fd_(fd), ownership_(std::move(ownership)) {}
  ~PosixInputFile() override { close(fd_); }  // nothing written: no check

  size_t Read(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t got = read(fd_, buffer, size);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) ThrowSystemError(path_, "read", errno);
      GiveUpIfStopped();
    }
  }

  void Rewind() override {
    if (lseek(fd_, 0, SEEK_SET) != 0) ThrowSystemError(path_, "read", errno);
  }

  const FileOwnership& ownership() const override { return ownership_; }

  FileIdentity Identity() const override {
    struct stat info;
    if (fstat(fd_, &info) != 0) ThrowSystemError(path_, "examine", errno);
    return IdentityOf(info);
  }

 private:
  const std::string path_;
  const int fd_;
  const FileOwnership ownership_;
};

class PosixOutputFile : public OutputFile {
 public:
  PosixOutputFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) close(fd_);
  }

  int fd() const { return fd_; }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t wrote = write(fd_, bytes.data(), bytes.size());
      if (wrote < 0 && errno == EINTR) {
        GiveUpIfStopped();
        continue;
      }
      // A write that makes no progress means there is no room.
      if (wrote <= 0)
        ThrowSystemError(path_, "write", wrote < 0 ? errno : ENOSPC);
      bytes.remove_prefix(static_cast<size_t>(wrote));
    }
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
  const std::string path_;
  int fd_;
};

// Gives the new file the owner and group of the old one as far as the
// process may: both as root, the group alone when it is one of the
// process's groups, neither otherwise (the file is then the process's).
void TakeOwnership(int fd, const FileOwnership& like) {
  if (like.owner < 0 || like.group < 0) return;
  const auto owner = static_cast<uid_t>(like.owner);
  const auto group = static_cast<gid_t>(like.group);
  if (fchown(fd, owner, group) == 0) return;
  (void)!fchown(fd, static_cast<uid_t>(-1), group);
}

bool SameDirectory(int a, int b) {
  struct stat first;
  struct stat second;
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

class PosixReplaceTarget : public ReplaceTarget {
 public:
  PosixReplaceTarget(std::string name, std::string path, int here,
                     int directory, FileIdentity identity)
      : name_(std::move(name)),
        path_(std::move(path)),
        base_name_(BaseNameOf(path_)),
        here_(here),
        directory_(directory),
        identity_(identity) {}

  const std::string& path() const override { return path_; }
  const FileIdentity& identity() const override { return identity_; }

  void Replace(const std::string& from, const FileIdentity& expected) override {
    // Through the held directory, and by the name the run was given: a
    // file the game rewrote, appended to or put in the file's place, or a
    // link that now leads elsewhere, all show here.
    struct stat by_target;
    struct stat by_name;
    if (fstatat(directory_.get(), base_name_.c_str(), &by_target,
                AT_SYMLINK_NOFOLLOW) != 0 ||
        stat(name_.c_str(), &by_name) != 0 ||
        !(IdentityOf(by_target) == expected) ||
        !(IdentityOf(by_name) == expected)) {
      throw RunError(
          Printable(name_, std::string::npos) + " changed during the run",
          kExitFailure, FailureKind::kChanged);
    }
    if (renameat(here_, from.c_str(), directory_.get(), base_name_.c_str()) !=
        0) {
      ThrowSystemError(from, "take the name " + path_, errno);
    }
    SyncDirectory(directory_.get(), path_);
    if (!SameDirectory(here_, directory_.get())) SyncDirectory(here_, from);
  }

 private:
  const std::string name_;
  const std::string path_;
  const std::string base_name_;
  const int here_;  // the file system's own, open as long as it is
  const Descriptor directory_;
  const FileIdentity identity_;
};

class PosixFileSystem : public FileSystem {
 public:
  ~PosixFileSystem() override {
    if (directory_ >= 0) close(directory_);
  }

  bool LockCurrentDirectory() override {
    const int directory = CurrentDirectory("open it to lock it");
    for (;;) {
      if (flock(directory, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno == EWOULDBLOCK) return false;
      // A file system without locks cannot keep two runs apart; the run
      // goes on as it would have without the lock.
      if (errno != EINTR) return true;
    }
  }

  std::vector<std::string> ListCurrentDirectory() override {
    std::vector<std::string> names;
    const int fd = dup(CurrentDirectory("list it"));
    DIR* listing = fd >= 0 ? fdopendir(fd) : nullptr;
    if (listing == nullptr) {
      if (fd >= 0) close(fd);
      ThrowSystemError("the current directory", "list it", errno);
    }
    rewinddir(listing);
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    return names;
  }

  std::optional<FileIdentity> Identify(const std::string& path,
                                       bool follow_links) override {
    struct stat info;
    const int found =
        follow_links ? stat(path.c_str(), &info) : lstat(path.c_str(), &info);
    if (found != 0) return std::nullopt;
    return IdentityOf(info);
  }

  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    // Without O_NONBLOCK, opening a named pipe would wait for a writer.
    int fd;
    do {
      fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) ThrowSystemError(path, "open", errno);
    struct stat info;
    if (fstat(fd, &info) != 0) {
      const int problem = errno;
      close(fd);
      ThrowSystemError(path, "open", problem);
    }
    if (!S_ISREG(info.st_mode)) {
      close(fd);
      if (S_ISDIR(info.st_mode)) ThrowSystemError(path, "open", EISDIR);
      throw RunError(Printable(path, std::string::npos) +
                     ": cannot open: it is " + KindOfFile(info.st_mode) +
                     ", not a regular file; only a score file on the disk can "
                     "be converted");
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FileOwnership ownership;
    ownership.permissions = static_cast<std::uint32_t>(info.st_mode & 07777);
    ownership.owner = static_cast<std::int64_t>(info.st_uid);
    ownership.group = static_cast<std::int64_t>(info.st_gid);
    ownership.attributes = AttributesOf(fd);
    return std::make_unique<PosixInputFile>(path, fd, std::move(ownership));
  }

  std::unique_ptr<ReplaceTarget> ResolveReplaceTarget(
      const std::string& path) override {
    const int here = CurrentDirectory("open it");
    std::string target = path;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) ThrowSystemError(path, "open", errno);
    if (S_ISLNK(info.st_mode)) {
      char resolved[PATH_MAX];
      if (realpath(path.c_str(), resolved) == nullptr) {
        ThrowSystemError(path, "follow the link", errno);
      }
      target = resolved;
    }
    const std::string directory_name = DirectoryOf(target);
    const int directory = OpenDirectory(directory_name);
    if (directory < 0) ThrowSystemError(directory_name, "open", errno);
    Descriptor held(directory);
    struct stat here_info;
    struct stat there_info;
    if (fstat(here, &here_info) != 0 || fstat(directory, &there_info) != 0) {
      ThrowSystemError(directory_name, "examine", errno);
    }
    if (here_info.st_dev != there_info.st_dev) {
      throw RunError(Printable(path, std::string::npos) + " links to " +
                     Printable(target, std::string::npos) +
                     ", which is on another file system than the current "
                     "directory: the new file could not take its place in one "
                     "step");
    }
    struct stat target_info;
    if (fstatat(directory, BaseNameOf(target).c_str(), &target_info,
                AT_SYMLINK_NOFOLLOW) != 0) {
      ThrowSystemError(path, "open", errno);
    }
    return std::make_unique<PosixReplaceTarget>(
        path, target, here, held.release(), IdentityOf(target_info));
  }

  std::unique_ptr<OutputFile> Create(const std::string& path,
                                     const CreateOptions& options) override {
    struct stat info;
    const std::string reported_name(options.reported_name);
    const std::string& name = reported_name.empty() ? path : reported_name;
    if (!reported_name.empty() && stat(reported_name.c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode)) {
      ThrowSystemError(reported_name, "create", EISDIR);
    }
    // From here on a failure that is the temporary name's own names it.
    if (lstat(path.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) ThrowSystemError(path, "create", EISDIR);
      // Writing into an existing file would also write through a link, or
      // into a file shared with another name; start from a new one instead.
      if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        ThrowSystemError(path, "create", errno);
      }
    } else if (errno != ENOENT) {
      ThrowSystemError(name, "create", errno);
    }
    // Never more open than the file it stands for, not even for a moment:
    // created with at most its bits, then given them exactly.
    const std::uint32_t bits =
        options.like != nullptr
            ? options.like->permissions & options.permission_mask
            : 0666;
    int fd;
    do {
      fd =
          open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
               static_cast<mode_t>(bits & 0777));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) ThrowSystemError(name, "create", errno);
    auto file = std::make_unique<PosixOutputFile>(name, fd);
    if (options.like != nullptr) {
      TakeOwnership(fd, *options.like);
      // After the owner: a change of owner may clear the set-id bits. The
      // umask does not apply to fchmod, so the bits come out exactly.
      if (fchmod(fd, static_cast<mode_t>(bits)) != 0) {
        ThrowSystemError(name, "set the permissions of", errno);  // closes
      }
      // After the mode: an access ACL holds the group bits too.
      CopyAttributes(fd, *options.like, name);
    }
    return file;
  }

  void Replace(const std::string& from, const std::string& to) override {
    const int here = CurrentDirectory("open it");
    if (renameat(here, from.c_str(), here, to.c_str()) != 0) {
      ThrowSystemError(to, "replace the old file", errno);
    }
    SyncDirectory(here, to);
  }

  void Remove(const std::string& path) noexcept override {
    unlink(path.c_str());
  }

 private:
  // The current directory, opened once and held to the end: its lock, the
  // names listed, the renames and the flushes all go through it.
  int CurrentDirectory(std::string_view why) {
    if (directory_ < 0) {
      directory_ = OpenDirectory(".");
      if (directory_ < 0) {
        ThrowSystemError("the current directory", why, errno);
      }
    }
    return directory_;
  }

  int directory_ = -1;
};

}  // namespace

bool IsDeviceName(std::string_view) { return false; }

std::unique_ptr<FileSystem> NewSystemFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

}  // namespace scoreconv
