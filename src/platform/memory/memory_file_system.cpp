/*
 * Keeps one directory of files in memory, with a second picture of what would survive a power cut.
 * Names lead to shared nodes in two tables: `names_` is the directory now, `flushed_names_` the
 * directory as last flushed, and a node likewise holds its current and its flushed bytes. Closing
 * an output makes its bytes durable, but a new name becomes durable when a rename flushes the
 * directory. Most operations run between Begin() and End(), which move the clock, call the hooks
 * and raise the faults set by Fail(); a step that throws skips its End().
 */
#include "platform/memory/memory_file_system.h"

#include <algorithm>
#include <cstring>

#include "common/file_messages.h"
#include "common/run_error.h"

namespace scoreconv {

// One file: its bytes now and the bytes that reached the disk.
struct MemoryFileSystem::Node {
  std::string bytes;
  std::string flushed_bytes;
  // Tells files apart: a node keeps its number through a rename, while a file created afresh under
  // an old name gets a new one.
  std::uint64_t number = 0;
  std::int64_t modified = 0;
  FileOwnership ownership;
};

// Holds the node, not the name, so reading goes on in the same file after its name was replaced or
// removed. Bytes and identity are seen live; the ownership is a copy from the moment of opening.
class MemoryFileSystem::Input : public InputFile {
 public:
  Input(MemoryFileSystem* files, std::string path, std::shared_ptr<Node> node)
      : files_(files),
        path_(std::move(path)),
        node_(std::move(node)),
        ownership_(node_->ownership) {}

  size_t Read(char* buffer, size_t size) override {
    files_->Begin(FileOperation::kRead, path_, path_, "read");
    // Taken after Begin(), whose hook may have changed the file. A file that shrank below the
    // offset counts as at its end; the plain subtraction would wrap around to a huge size.
    const size_t left =
        offset_ < node_->bytes.size() ? node_->bytes.size() - offset_ : 0;
    // Short reads are normal: with 10 bytes in the file, `chunk` 4 and a buffer of 8, successive
    // calls return 4, 4, 2 and then 0.
    const size_t n = std::min({size, files_->chunk, left});
    std::memcpy(buffer, node_->bytes.data() + offset_, n);
    offset_ += n;
    files_->End(FileOperation::kRead, path_);
    return n;
  }
  void Rewind() override { offset_ = 0; }
  const FileOwnership& ownership() const override { return ownership_; }
  FileIdentity Identity() const override { return files_->IdentityOf(*node_); }

 private:
  MemoryFileSystem* files_;
  const std::string path_;
  const std::shared_ptr<Node> node_;
  // Initialized from `node_`, since the constructor's parameter has been moved from by then, so it
  // must stay declared after `node_`.
  const FileOwnership ownership_;
  size_t offset_ = 0;
};

// Hooks and faults go by `path_`, the name the file really has, while messages give `reported_`,
// the name it is to take.
class MemoryFileSystem::Output : public OutputFile {
 public:
  Output(MemoryFileSystem* files, std::string path, std::string reported,
         std::shared_ptr<Node> node)
      : files_(files),
        path_(std::move(path)),
        reported_(std::move(reported)),
        node_(std::move(node)) {}

  void Write(std::string_view bytes) override {
    files_->Begin(FileOperation::kWrite, path_, reported_, "write");
    if (!files_->discard_writes) node_->bytes.append(bytes);
    // Begin() has just advanced the clock, so a write changes the file's time even when its bytes
    // were discarded.
    node_->modified = files_->clock_ns_;
    files_->End(FileOperation::kWrite, path_);
  }
  void Close() override {
    files_->Begin(FileOperation::kFlush, path_, reported_, "flush to disk");
    // Not reached when a flush fault is set: the bytes then stay readable but would be lost with
    // the power. The same holds for an output destroyed without Close().
    node_->flushed_bytes = node_->bytes;
    files_->End(FileOperation::kFlush, path_);
  }
  NewOwnership Ownership() const override { return files_->new_ownership; }

 private:
  MemoryFileSystem* files_;
  const std::string path_;
  const std::string reported_;
  const std::shared_ptr<Node> node_;
};

class MemoryFileSystem::Target : public ReplaceTarget {
 public:
  Target(MemoryFileSystem* files, std::string path, FileIdentity identity)
      : files_(files), path_(std::move(path)), identity_(identity) {}

  const std::string& path() const override { return path_; }
  const FileIdentity& identity() const override { return identity_; }

  void CheckUnchanged() override {
    const std::shared_ptr<Node> now = files_->Find(path_);
    // Goes by the name, not a held node, so a file put in the old one's place is noticed by its
    // number, and an edit in place by its size or time. It bypasses Begin(): no tick, hook or
    // fault.
    if (now == nullptr || !(files_->IdentityOf(*now) == identity_)) {
      ThrowChangedDuringTheRun(path_);
    }
  }

  void Replace(const std::string& from) override {
    CheckUnchanged();
    if (files_->held_for_writing.count(path_) != 0) {
      ThrowOpenForWritingElsewhere(path_);
    }
    files_->Rename(from, path_, from, "take the name " + path_);
  }

 private:
  MemoryFileSystem* files_;
  const std::string path_;
  const FileIdentity identity_;
};

MemoryFileSystem::MemoryFileSystem() = default;
MemoryFileSystem::~MemoryFileSystem() = default;

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::NewNode() {
  auto node = std::make_shared<Node>();
  node->number = next_number_++;
  node->modified = clock_ns_;
  return node;
}

// Puts the file in both tables, as if it had long been on the disk. An existing name gets a new
// node, so inputs already open keep the old bytes.
void MemoryFileSystem::AddFile(const std::string& name,
                               std::string_view bytes) {
  auto node = NewNode();
  node->bytes = node->flushed_bytes = std::string(bytes);
  names_[name] = node;
  flushed_names_[name] = node;
}

void MemoryFileSystem::SetOwnership(const std::string& name,
                                    const FileOwnership& ownership) {
  if (const std::shared_ptr<Node> node = Find(name)) {
    node->ownership = ownership;
  }
}

// Plays another program's edit in place: the node and its number stay, so open inputs see the new
// bytes. It calls no hooks, so a hook may use it without calling itself again.
void MemoryFileSystem::ChangeFile(const std::string& name,
                                  std::string_view bytes) {
  const std::shared_ptr<Node> node = Find(name);
  if (node == nullptr) {
    AddFile(name, bytes);
    return;
  }
  node->bytes = node->flushed_bytes = std::string(bytes);
  node->modified = Tick();
}

std::map<std::string, std::string> MemoryFileSystem::Files() const {
  std::map<std::string, std::string> files;
  for (const auto& [name, node] : names_) files[name] = node->bytes;
  return files;
}

std::optional<std::string> MemoryFileSystem::Contents(
    const std::string& name) const {
  const std::shared_ptr<Node> node = Find(name);
  if (node == nullptr) return std::nullopt;
  return node->bytes;
}

std::map<std::string, std::string> MemoryFileSystem::FilesAfterPowerLoss()
    const {
  std::map<std::string, std::string> files;
  for (const auto& [name, node] : flushed_names_) {
    files[name] = node->flushed_bytes;
  }
  return files;
}

// Names created or renamed since the last directory flush vanish, and removed ones come back. The
// tables share their nodes, so the bytes must be set back as well as the names.
void MemoryFileSystem::LosePower() {
  names_ = flushed_names_;
  for (auto& [name, node] : names_) node->bytes = node->flushed_bytes;
}

// The fault stays until ClearFaults(), failing the operation on that path again and again; a
// second call for the same pair replaces it. For a rename and its directory flush, `path` is the
// old name.
void MemoryFileSystem::Fail(FileOperation operation, const std::string& path,
                            std::string reason, FailureKind kind) {
  faults_[{operation, path}] = Fault{std::move(reason), kind};
}

void MemoryFileSystem::ClearFaults() { faults_.clear(); }

void MemoryFileSystem::Begin(FileOperation operation, const std::string& path,
                             std::string_view reported,
                             std::string_view action) {
  Tick();
  if (before_operation) before_operation(operation, path);
  // Looked up after the hook, so a hook can set a fault for the very operation it was called for.
  // Throwing here comes before the caller changes any file.
  const auto fault = faults_.find({operation, path});
  if (fault == faults_.end()) return;
  ThrowFileError(reported, action, fault->second.reason,
                 operation == FileOperation::kDirectoryFlush
                     ? FailureKind::kNotFlushed
                     : fault->second.kind);
}

std::int64_t MemoryFileSystem::Tick() {
  constexpr std::int64_t kOperationNs = 1'000'000;
  return clock_ns_ += kOperationNs;
}

void MemoryFileSystem::End(FileOperation operation, const std::string& path) {
  if (after_operation) after_operation(operation, path);
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::Find(
    const std::string& name) const {
  const auto found = names_.find(name);
  return found == names_.end() ? nullptr : found->second;
}

FileIdentity MemoryFileSystem::IdentityOf(const Node& node) const {
  FileIdentity identity;
  identity.device = 1;
  identity.number = node.number;
  identity.size = static_cast<std::int64_t>(node.bytes.size());
  // What the file system keeps of the time: as FAT, the change time no
  // finer than the time of writing.
  const std::int64_t kept =
      node.modified -
      node.modified % std::max<std::int64_t>(time_resolution_ns, 1);
  identity.modified_ns = kept;
  identity.changed_ns = kept;
  return identity;
}

std::vector<std::string> MemoryFileSystem::ListCurrentDirectory() {
  Begin(FileOperation::kList, ".", kCurrentDirectory, "list it");
  std::vector<std::string> names;
  for (const auto& [name, node] : names_) names.push_back(name);
  End(FileOperation::kList, ".");
  return names;
}

// Names here lead straight to regular files, so the choice about links makes no difference and the
// kind keeps its default.
std::optional<FileStatus> MemoryFileSystem::Status(const std::string& path,
                                                   Links) {
  const std::shared_ptr<Node> node = Find(path);
  if (node == nullptr) return std::nullopt;
  FileStatus status;
  status.identity = IdentityOf(*node);
  status.permissions = node->ownership.permissions;
  if (read_only_attributes) {
    // The owner's write bit alone decides: 0555 becomes 0444, while 0600 and 0755 both become
    // 0644.
    status.permissions = (status.permissions & 0200) == 0 ? 0444 : 0644;
    status.permissions_from_attribute = true;
  }
  return status;
}

std::string MemoryFileSystem::WhyNotReplaceable(const std::string& path) {
  const auto why = not_replaceable.find(path);
  return why == not_replaceable.end() || Find(path) == nullptr ? ""
                                                               : why->second;
}

std::shared_ptr<MemoryFileSystem::Node> MemoryFileSystem::FindExisting(
    FileOperation operation, const std::string& path) {
  Begin(operation, path, path, "open");
  // Looked up after Begin(), so a file that the hook adds or removes at this moment counts.
  std::shared_ptr<Node> node = Find(path);
  if (node == nullptr) {
    ThrowFileError(path, "open", "No such file or directory",
                   FailureKind::kNotFound);
  }
  End(operation, path);
  return node;
}

std::unique_ptr<InputFile> MemoryFileSystem::OpenForReading(
    const std::string& path) {
  std::shared_ptr<Node> node = FindExisting(FileOperation::kOpen, path);
  // Comes after the lookup, so a missing file is reported as not found even if its name is listed
  // as held.
  if (held_for_writing.count(path) != 0) {
    ThrowInUseByTheGame(path);
  }
  return std::make_unique<Input>(this, path, std::move(node));
}

std::unique_ptr<ReplaceTarget> MemoryFileSystem::ResolveReplaceTarget(
    const std::string& path) {
  const std::shared_ptr<Node> node =
      FindExisting(FileOperation::kResolve, path);
  return std::make_unique<Target>(this, path, IdentityOf(*node));
}

std::unique_ptr<OutputFile> MemoryFileSystem::Create(
    const std::string& path, const CreateOptions& options) {
  const std::string reported =
      options.reported_name.empty() ? path : std::string(options.reported_name);
  Begin(FileOperation::kCreate, path, reported, "create");
  auto node = NewNode();
  // The old node is left untouched, so until a directory flush a power cut brings the old file
  // back. With `discard_writes` the name is not entered, and a later rename finds no such file
  // unless one was there before.
  if (!discard_writes) names_[path] = node;
  End(FileOperation::kCreate, path);
  return std::make_unique<Output>(this, path, reported, std::move(node));
}

void MemoryFileSystem::Rename(const std::string& from, const std::string& to,
                              std::string_view reported,
                              std::string_view action) {
  Begin(FileOperation::kReplace, from, reported, action);
  const auto file = names_.find(from);
  if (file == names_.end()) {
    ThrowFileError(reported, action, "No such file or directory");
  }
  // The node moves whole, so `to` now has the number, bytes and ownership of the file that was
  // `from`.
  names_[to] = file->second;
  names_.erase(from);
  End(FileOperation::kReplace, from);
  // The rename is already done here: a fault at this step leaves the new file under `to`, while a
  // power cut would still bring back the old one.
  Begin(FileOperation::kDirectoryFlush, from, to,
        "flush its directory to disk");
  // Copies the whole table, so creations and removals of other names become durable with this
  // rename.
  flushed_names_ = names_;
  End(FileOperation::kDirectoryFlush, from);
}

void MemoryFileSystem::Replace(const std::string& from, const std::string& to) {
  Rename(from, to, to, "replace the old file");
}

// Being noexcept, it turns the RunError of a fault into its reason; an exception of another type
// from a hook, or one thrown in End(), would end the process.
std::string MemoryFileSystem::Remove(const std::string& path) noexcept {
  if (Find(path) == nullptr) return "";  // gone already, as unlink says
  try {
    Begin(FileOperation::kRemove, path, path, "remove");
  } catch (const RunError& e) {
    return e.reason();
  }
  // `flushed_names_` keeps the name until the next rename flushes the directory.
  names_.erase(path);
  End(FileOperation::kRemove, path);
  return "";
}

std::string MemoryFileSystem::AccountName(std::int64_t uid) {
  // Noted before the lookup, so questions about unknown accounts are recorded too, in the order
  // asked.
  accounts_asked.push_back("AccountName " + std::to_string(uid));
  const auto found = account_names.find(uid);
  return found == account_names.end() ? "" : found->second;
}

std::string MemoryFileSystem::GroupName(std::int64_t gid) {
  accounts_asked.push_back("GroupName " + std::to_string(gid));
  const auto found = group_names.find(gid);
  return found == group_names.end() ? "" : found->second;
}

bool MemoryFileSystem::InGroup(std::int64_t uid, std::int64_t gid) {
  accounts_asked.push_back("InGroup " + std::to_string(uid) + " " +
                           std::to_string(gid));
  return memberships.count({uid, gid}) != 0;
}

}  // namespace scoreconv
