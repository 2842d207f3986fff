#ifndef SCORECONV_PLATFORM_MEMORY_MEMORY_FILE_SYSTEM_H_
#define SCORECONV_PLATFORM_MEMORY_MEMORY_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/run_error.h"
#include "platform/file_system.h"

namespace scoreconv {

// The operations of a MemoryFileSystem, for the faults a test sets and the
// steps it watches.
enum class FileOperation {
  kList,            // ListCurrentDirectory
  kOpen,            // OpenForReading
  kRead,            // InputFile::Read
  kResolve,         // ResolveReplaceTarget
  kCreate,          // Create
  kWrite,           // OutputFile::Write
  kFlush,           // OutputFile::Close, flushing the file to the disk
  kReplace,         // a rename, by Replace or ReplaceTarget::Replace
  kDirectoryFlush,  // flushing the directory after a rename
  kRemove,          // Remove
};

// A file system in memory, one directory of files, with a model of what is
// on the disk: a file's bytes reach the disk when it is flushed, and the
// directory's names (new files, renames, removals) when the directory is.
// Its clock moves 1 ms with each operation, and it keeps a file's times to
// a resolution of its own, as FAT keeps them to 2 s.
// A power loss keeps only that. Any operation on any file can be made to
// fail, and a test can watch every step, as it would change a file or the
// directory under the run at the moment that matters. For tests, the
// benchmark and the fuzz target; it never reaches the real disk.
class MemoryFileSystem : public FileSystem {
 public:
  MemoryFileSystem();
  ~MemoryFileSystem() override;

  // Puts a file in place as if it had long been on the disk.
  void AddFile(const std::string& name, std::string_view bytes);
  // Gives a file its permission bits, owner and group (by default 0644,
  // and none).
  void SetOwnership(const std::string& name, const FileOwnership& ownership);
  // Changes a file's bytes in place, as another program writing to it,
  // its time of writing now (to the clock's resolution).
  void ChangeFile(const std::string& name, std::string_view bytes);
  // Every file, by name, as the run sees them now.
  std::map<std::string, std::string> Files() const;
  // The bytes of one file now, or nothing.
  std::optional<std::string> Contents(const std::string& name) const;
  // Every file, by name, as a power loss now would leave them: the names
  // the directory had when it was last flushed, each with the bytes its
  // file had when it was last flushed.
  std::map<std::string, std::string> FilesAfterPowerLoss() const;
  // Loses the power: what FilesAfterPowerLoss() gives is all there is.
  void LosePower();

  // Makes `operation` on `path` fail with `reason`, as a broken or full disk
  // would. The path of a write or flush is the one the file was created
  // under; of a rename or a directory flush, its `from`.
  void Fail(FileOperation operation, const std::string& path,
            std::string reason, FailureKind kind = FailureKind::kOther);
  void ClearFaults();

  // Called before each operation, with the path it is on; it may change
  // the files.
  std::function<void(FileOperation, const std::string&)> before_operation;
  // Called after each operation that completed.
  std::function<void(FileOperation, const std::string&)> after_operation;

  // Each Read() hands over at most this many bytes.
  size_t chunk = static_cast<size_t>(-1);
  // The times of files are kept to this many nanoseconds: 2'000'000'000
  // as FAT, 1'000'000'000 as exFAT through FUSE; 1 keeps them whole.
  std::int64_t time_resolution_ns = 1;
  // Keep nothing that is written: a sink, for the benchmark.
  bool discard_writes = false;
  // Tell permissions as Windows does, by a read-only attribute: Status()
  // gives 0444 for a file without 0200, 0644 for another, and says they
  // stand for the attribute.
  bool read_only_attributes = false;
  // Whether another process holds the directory's lock.
  bool locked_elsewhere = false;
  // Files another program holds open for writing (a game that runs).
  std::set<std::string> held_for_writing;
  // Whom every file created belongs to, as its Ownership() answers.
  NewOwnership new_ownership;
  // The system's accounts and groups, as AccountName(), GroupName() and
  // InGroup() answer: names by number, and the (uid, gid) memberships.
  std::map<std::int64_t, std::string> account_names;
  std::map<std::int64_t, std::string> group_names;
  std::set<std::pair<std::int64_t, std::int64_t>> memberships;
  // What was asked of them, in order ("AccountName 3001", "GroupName 3000",
  // "InGroup 3001 3000"): a look into the account database each, which a
  // run makes only when a decision or a message needs it.
  std::vector<std::string> accounts_asked;
  // What WhyNotReplaceable() answers for a file, by name; "" for others.
  std::map<std::string, std::string> not_replaceable;

  bool LockCurrentDirectory() override { return !locked_elsewhere; }
  std::vector<std::string> ListCurrentDirectory() override;
  std::optional<FileStatus> Status(const std::string& path,
                                   Links links) override;
  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override;
  std::string WhyNotReplaceable(const std::string& path) override;
  std::unique_ptr<ReplaceTarget> ResolveReplaceTarget(
      const std::string& path) override;
  std::unique_ptr<OutputFile> Create(const std::string& path,
                                     const CreateOptions& options) override;
  void Replace(const std::string& from, const std::string& to) override;
  std::string Remove(const std::string& path) noexcept override;
  std::string AccountName(std::int64_t uid) override;
  std::string GroupName(std::int64_t gid) override;
  bool InGroup(std::int64_t uid, std::int64_t gid) override;

  struct Node;

 private:
  class Input;
  class Output;
  class Target;

  // Runs the hook and throws a fault set for the operation.
  void Begin(FileOperation operation, const std::string& path,
             std::string_view reported, std::string_view action);
  void End(FileOperation operation, const std::string& path);
  // Moves the clock on by one operation; the time now.
  std::int64_t Tick();
  std::shared_ptr<Node> Find(const std::string& name) const;
  // The file `path` for `operation`; a missing one throws.
  std::shared_ptr<Node> FindExisting(FileOperation operation,
                                     const std::string& path);
  FileIdentity IdentityOf(const Node& node) const;
  void Rename(const std::string& from, const std::string& to,
              std::string_view reported, std::string_view action);
  std::shared_ptr<Node> NewNode();

  std::map<std::string, std::shared_ptr<Node>> names_;
  std::map<std::string, std::shared_ptr<Node>> flushed_names_;
  struct Fault {
    std::string reason;
    FailureKind kind;
  };
  std::map<std::pair<FileOperation, std::string>, Fault> faults_;
  std::uint64_t next_number_ = 1;
  std::int64_t clock_ns_ = 0;
};

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_MEMORY_MEMORY_FILE_SYSTEM_H_
