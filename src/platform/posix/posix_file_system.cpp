// The file system of POSIX systems: Linux, and in the same calls macOS and
// the BSDs.

#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
                                   std::string_view action, int error) {
  ThrowFileError(
      path, action, std::strerror(error),
      error == ENOENT ? FailureKind::kNotFound : FailureKind::kOther);
}

// After an interrupted call: a stop signal ends the wait; anything else
// (a resize, a continued job) lets the call go on.
void GiveUpIfStopped() {
  if (PendingStopSignal() != 0)
    throw RunError("stopped", 1, FailureKind::kStopped);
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

int OpenDirectory(const std::string& path) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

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

class PosixInputFile : public InputFile {
 public:
  PosixInputFile(std::string path, int fd, FileOwnership ownership)
      : path_(std::move(path)), fd_(fd), ownership_(ownership) {}
  ~PosixInputFile() override { close(fd_); }  // nothing written: no check

  size_t Read(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t got = read(fd_, buffer, size);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) ThrowSystemError(path_, "read", errno);
      GiveUpIfStopped();
    }
  }

  const FileOwnership& ownership() const override { return ownership_; }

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

class PosixFileSystem : public FileSystem {
 public:
  ~PosixFileSystem() override {
    if (directory_ >= 0) close(directory_);
  }

  bool LockCurrentDirectory() override {
    if (directory_ < 0) {
      directory_ = OpenDirectory(".");
      if (directory_ < 0) {
        ThrowSystemError("the current directory", "open it to lock it", errno);
      }
    }
    for (;;) {
      if (flock(directory_, LOCK_EX | LOCK_NB) == 0) return true;
      if (errno == EWOULDBLOCK) return false;
      // A file system without locks cannot keep two runs apart; the run
      // goes on as it would have without the lock.
      if (errno != EINTR) return true;
    }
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
    const FileOwnership ownership = {
        static_cast<std::uint32_t>(info.st_mode & 07777),
        static_cast<std::int64_t>(info.st_uid),
        static_cast<std::int64_t>(info.st_gid)};
    return std::make_unique<PosixInputFile>(path, fd, ownership);
  }

  std::string ReplaceTarget(const std::string& path) override {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) {
      ThrowSystemError(path, "follow the link", errno);
    }
    const std::string target = resolved;
    struct stat here;
    struct stat there;
    if (stat(".", &here) != 0) {
      ThrowSystemError("the current directory", "examine", errno);
    }
    const std::string target_directory = DirectoryOf(target);
    if (stat(target_directory.c_str(), &there) != 0) {
      ThrowSystemError(target_directory, "examine", errno);
    }
    if (here.st_dev != there.st_dev) {
      throw RunError(Printable(path, std::string::npos) + " links to " +
                     Printable(target, std::string::npos) +
                     ", which is on another file system than the current "
                     "directory: the new file could not take its place in one "
                     "step");
    }
    return target;
  }

  std::unique_ptr<OutputFile> Create(const std::string& path,
                                     const CreateOptions& options) override {
    struct stat info;
    const std::string reported_name(options.reported_name);
    if (!reported_name.empty() && stat(reported_name.c_str(), &info) == 0 &&
        S_ISDIR(info.st_mode)) {
      ThrowSystemError(reported_name, "create", EISDIR);
    }
    if (lstat(path.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) ThrowSystemError(path, "create", EISDIR);
      // Writing into an existing file would also write through a link, or
      // into a file shared with another name; start from a new one instead.
      if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        ThrowSystemError(path, "create", errno);
      }
    } else if (errno != ENOENT) {
      ThrowSystemError(path, "create", errno);
    }
    int fd;
    do {
      fd = open(path.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) ThrowSystemError(path, "create", errno);
    auto file = std::make_unique<PosixOutputFile>(
        reported_name.empty() ? path : reported_name, fd);
    if (options.like != nullptr) {
      TakeOwnership(fd, *options.like);
      // After the owner: a change of owner may clear the set-id bits. The
      // umask does not apply to fchmod, so the bits come out exactly.
      if (options.same_permissions &&
          fchmod(fd, static_cast<mode_t>(options.like->permissions)) != 0) {
        ThrowSystemError(path, "set the permissions of", errno);  // closes
      }
    }
    return file;
  }

  std::string Replace(const std::string& from, const std::string& to) override {
    // Opened before the rename, so that nothing that could fail once the
    // new file has its name is left to do but the flush itself.
    std::vector<int> directories;
    auto close_directories = [&directories] {
      for (int fd : directories) close(fd);
    };
    std::vector<std::string> names = {DirectoryOf(to)};
    if (DirectoryOf(from) != names.front()) names.push_back(DirectoryOf(from));
    for (const std::string& directory : names) {
      const int fd = OpenDirectory(directory);
      if (fd < 0) {
        const int problem = errno;
        close_directories();
        ThrowSystemError(directory, "open", problem);
      }
      directories.push_back(fd);
    }
    if (rename(from.c_str(), to.c_str()) != 0) {
      const int problem = errno;
      close_directories();
      ThrowSystemError(from, "take the name " + to, problem);
    }
    std::string problem;
    for (int fd : directories) {
      // Some file systems cannot flush a directory and say so with EINVAL.
      if (SyncToDisk(fd) != 0 && errno != EINVAL && problem.empty()) {
        problem = std::strerror(errno);
      }
    }
    close_directories();
    return problem;
  }

  void Remove(const std::string& path) noexcept override {
    unlink(path.c_str());
  }

 private:
  int directory_ = -1;  // the current directory, locked; open to the end
};

}  // namespace

std::unique_ptr<FileSystem> NewPosixFileSystem() {
  return std::make_unique<PosixFileSystem>();
}

FileSystem& SystemFileSystem() {
  static PosixFileSystem system;
  return system;
}

}  // namespace scoreconv
