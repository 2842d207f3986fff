#ifndef SCORECONV_PLATFORM_FILE_SYSTEM_H_
#define SCORECONV_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace scoreconv {

// The file operations of a conversion, at the level of what the run does
// with its files, so that each operating system implements them its own way
// and a test can put a file system in memory, or one that fails at a chosen
// operation, in the real one's place.
//
// Every failure throws RunError with a one-line message that names the file
// and, where the system gave one, its reason: mostly "PATH: cannot ACTION:
// REASON", while a refusal says what it found ("PATH changed during the
// run", "PATH is not a regular file"), each a sentence of
// common/file_messages; with a FailureKind where the caller may say more (a
// missing file, a full disk, a file another program holds, a file that
// changed). A call that an end signal ends while it waits throws EndRequest
// instead.

// One entry of a POSIX access ACL: whom it is for and what it lets them
// do (the read 4, write 2 and execute 1 bits).
struct AclEntry {
  enum class Tag { kOwner, kUser, kOwningGroup, kGroup, kMask, kOthers };
  Tag tag = Tag::kOthers;
  std::int64_t id = -1;  // the user's or group's, for kUser and kGroup
  std::uint32_t permissions = 0;
};

// What a new file takes over from the file whose place it takes.
struct FileOwnership {
  // POSIX permission bits (07777). Where the system has only a read-only
  // attribute, 0200 missing means read-only. With an access ACL, the group
  // bits are its mask.
  std::uint32_t permissions = 0644;
  // User and group; -1 where the system has none.
  std::int64_t owner = -1;
  std::int64_t group = -1;
  // Extended attributes, POSIX ACLs among them: name and value, as the
  // system stores them. Empty where the system or the file has none.
  std::vector<std::pair<std::string, std::string>> attributes;
  // The access ACL among them, read; empty where the file has none.
  std::vector<AclEntry> acl;
};

// Which file a name leads to, and whether its contents may have changed:
// the same file has the same device and number; a change shows in its
// size or times.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t number = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool SameFile(const FileIdentity& other) const {
    return device == other.device && number == other.number;
  }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Whether a name that is a symbolic link stands for the link or for the
// file it leads to.
enum class Links { kFollow, kDoNotFollow };

// What a name is, as far as the run must know before it writes.
struct FileStatus {
  enum class Kind { kRegular, kDirectory, kSymbolicLink, kOther };
  FileIdentity identity;
  Kind kind = Kind::kRegular;
  // POSIX permission bits (07777); where the system has only a read-only
  // attribute, 0444 for a read-only file and 0644 for another.
  std::uint32_t permissions = 0644;
  // Whether `permissions` stand for a read-only attribute (Windows), not
  // for bits of the file's own: for messages, in the system's words.
  bool permissions_from_attribute = false;
};

// Whom a file this process creates in place of another belongs to, for
// the run to see, before it writes anything, whether an account would lose
// its access (the names and memberships it needs for that it asks the
// FileSystem then).
struct NewOwnership {
  // The new file's owner and group: the old one's where the process could
  // give them (anything as root with the right to, a group it belongs
  // to), its own otherwise. -1 where the system has none.
  std::int64_t owner = -1;
  std::int64_t group = -1;
};

// A file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes into `buffer`; 0 at the end of the file.
  virtual size_t Read(char* buffer, size_t size) = 0;
  // Goes back to the first byte.
  virtual void Rewind() = 0;
  // Of the file as it was opened.
  virtual const FileOwnership& ownership() const = 0;
  // The open file as it is now.
  virtual FileIdentity Identity() const = 0;
};

// A new file being written.
class OutputFile {
 public:
  // Closes the file if Close() was not called, without checking: a run
  // that stops keeps what already reached the file.
  virtual ~OutputFile() = default;
  // Writes all of `bytes`.
  virtual void Write(std::string_view bytes) = 0;
  // Flushes the file to the disk, then closes it.
  virtual void Close() = 0;
  // Whom the file belongs to as it was made: the owner and group it was
  // given, or could not be given (NewOwnership).
  virtual NewOwnership Ownership() const = 0;
};

// How Create() makes a file.
struct CreateOptions {
  // Take over this file's owner and group where the process may set them,
  // and its extended attributes (ACLs among them): an attribute that cannot
  // be set is a failure, and without an access ACL on `like` the new file
  // has none either, whatever its directory would give it.
  const FileOwnership* like = nullptr;
  // The permission bits of the new file: taken exactly from `like`
  // (the umask does not apply), and the file is never more open than that
  // while it is written. Without `like`, the umask's.
  std::uint32_t permission_mask = 07777;
  // For a temporary file, the name it is to take: diagnostics give the
  // file that name, and a directory of that name is a failure at once.
  std::string_view reported_name;
};

// The place where the new version of an existing file goes: the file
// itself, or the final target of a symbolic link. Its directory is held
// open from the moment it is resolved, so that a directory renamed, or
// swapped for a link, before the replace cannot redirect it.
class ReplaceTarget {
 public:
  virtual ~ReplaceTarget() = default;

  // The target's path, for messages: the name itself, or the link's
  // resolved target.
  virtual const std::string& path() const = 0;
  // The file it led to when it was resolved.
  virtual const FileIdentity& identity() const = 0;

  // Makes sure that the target's name in the held directory still leads
  // to the file it was resolved to, unchanged (looked at as it was looked
  // at then), and that the name it was resolved from leads to that same
  // file; otherwise throws RunError with FailureKind::kChanged. A failure
  // to look throws with the system's reason.
  virtual void CheckUnchanged() = 0;

  // Gives the closed file `from`, in the current directory, the target's
  // name in one step, once CheckUnchanged() passes and, where the system
  // can tell, no other program holds the target open for writing (else
  // FailureKind::kInUse); nothing is changed when it throws. Where the
  // system can swap two names in one step, the old file keeps the name
  // `from` until it is seen unchanged since the check, and is then
  // removed; changed in that moment (a game that saved), the names are
  // swapped back and it throws with FailureKind::kChanged, `from` the new
  // file again (FailureKind::kNotRestored when they could not be, the
  // reason that of the swap back); an old file that cannot be removed
  // throws with FailureKind::kLeftOver once the rest is done. A failed
  // rename throws with nothing changed. After the rename it flushes the
  // directories to the disk, and throws with FailureKind::kNotFlushed when
  // that failed.
  virtual void Replace(const std::string& from) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Takes the exclusive lock of the current directory, held until the
  // process ends; false at once when another process holds it. Also keeps
  // the directory open to flush it later, so that a directory that cannot
  // be opened stops the run before it has changed anything.
  virtual bool LockCurrentDirectory() = 0;

  // The names in the current directory, in no particular order; a failure
  // to read them all throws.
  virtual std::vector<std::string> ListCurrentDirectory() = 0;

  // What `path` is; nothing when there is no such file (or, following
  // links, when it leads nowhere: a dangling link, a loop of links).
  virtual std::optional<FileStatus> Status(const std::string& path,
                                           Links links) = 0;

  // Opens an existing regular file for reading, following symbolic links.
  // A directory, a FIFO, a device or a socket is refused before anything is
  // read from it. A missing file throws with FailureKind::kNotFound (a link
  // that leads nowhere names its target); one that another program holds
  // open for writing, where the system can tell, with FailureKind::kInUse,
  // and so, where the system would then not let a new file take its name
  // (Windows), does one another program holds open at all.
  virtual std::unique_ptr<InputFile> OpenForReading(
      const std::string& path) = 0;

  // Why this process could not replace or remove the existing file `path`
  // (in the current directory) though it may write the directory: another
  // account's file in a directory with the sticky bit, a file marked
  // immutable or append-only, a file that is a mount point of its own, a
  // file another program holds open where the system would then refuse
  // (Windows).
  // Empty when nothing says so, or when there is no such file; every check
  // the system offers, but a failure is still possible.
  virtual std::string WhyNotReplaceable(const std::string& path) = 0;

  // Where a new version of the existing file `path` must go (see
  // ReplaceTarget). Refuses a target whose directory is on another file
  // system than the current directory, where no rename could put the new
  // file in its place.
  virtual std::unique_ptr<ReplaceTarget> ResolveReplaceTarget(
      const std::string& path) = 0;

  // Creates `path` afresh: an existing file or link of that name is removed
  // first, so nothing but the new file is ever written. A directory of that
  // name is a failure.
  virtual std::unique_ptr<OutputFile> Create(const std::string& path,
                                             const CreateOptions& options) = 0;

  // Gives the closed file `from` the name `to`, both in the current
  // directory, in one step, an existing `to` replaced: at every moment `to`
  // is the old file or the new one, whole. Messages name the file `to`.
  // Throws, with nothing changed, when the rename cannot be done. After the
  // rename it flushes the directory to the disk, and throws with
  // FailureKind::kNotFlushed when that failed.
  virtual void Replace(const std::string& from, const std::string& to) = 0;

  // Removes the file `path` if it is there (what a run that stops does to
  // its temporary file): "" when it is gone, else the system's reason it
  // could not be removed, for the message to name the file left.
  virtual std::string Remove(const std::string& path) noexcept = 0;

  // The system's accounts and groups, by the numbers of FileOwnership:
  // each answer may cost a look into the account database (files, a
  // directory service), so the run asks only for what a decision or a
  // message needs. The name of the account `uid`, of the group `gid`: ""
  // where the system has none. Whether the account `uid` is a member of
  // the group `gid`, as its primary group or listed in it: false where
  // nothing says so.
  virtual std::string AccountName(std::int64_t uid) = 0;
  virtual std::string GroupName(std::int64_t gid) = 0;
  virtual bool InGroup(std::int64_t uid, std::int64_t gid) = 0;
};

// The operating system's file system, its own hold on the current
// directory; for the composition root, which builds it once.
std::unique_ptr<FileSystem> NewSystemFileSystem();

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_FILE_SYSTEM_H_
