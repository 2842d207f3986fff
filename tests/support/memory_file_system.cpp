/*
 * Keeps files as strings in the `files` map and hands out readers and writers that work directly
 * on those strings. As they hold no copy, an entry must stay in the map while its file is in use;
 * Replace() and Remove() take it out.
 */
#include "support/memory_file_system.h"

#include <algorithm>
#include <cstring>

#include "common/run_error.h"

namespace scoreconv::testing {
namespace {

class MemoryInput : public InputFile {
 public:
  MemoryInput(const std::string& bytes, size_t chunk)
      : bytes_(bytes), chunk_(chunk) {}
  size_t Read(char* buffer, size_t size) override {
    // The subtraction needs offset_ to be within the size, so an entry must not be cut short while
    // it is read, as Create() on the same name would do.
    const size_t n = std::min({size, chunk_, bytes_.size() - offset_});
    std::memcpy(buffer, bytes_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  const FileOwnership& ownership() const override { return ownership_; }

 private:
  const std::string& bytes_;
  const size_t chunk_;
  size_t offset_ = 0;
  const FileOwnership ownership_;
};

class MemoryOutput : public OutputFile {
 public:
  explicit MemoryOutput(std::string* bytes) : bytes_(bytes) {}
  void Write(std::string_view bytes) override {
    if (bytes_ != nullptr) bytes_->append(bytes);
  }
  void Close() override {}

 private:
  std::string* bytes_;
};

}  // namespace

std::unique_ptr<InputFile> MemoryFileSystem::OpenForReading(
    const std::string& path) {
  const auto file = files.find(path);
  if (file == files.end()) {
    ThrowFileError(path, "open", "No such file or directory",
                   FailureKind::kNotFound);
  }
  return std::make_unique<MemoryInput>(file->second, chunk);
}

std::unique_ptr<OutputFile> MemoryFileSystem::Create(const std::string& path,
                                                     const CreateOptions&) {
  // A sink makes no entry, so a later Replace() from this name throws unless the map already held
  // it.
  if (discard_writes) return std::make_unique<MemoryOutput>(nullptr);
  std::string& bytes = files[path];
  bytes.clear();
  return std::make_unique<MemoryOutput>(&bytes);
}

std::string MemoryFileSystem::Replace(const std::string& from,
                                      const std::string& to) {
  const auto file = files.find(from);
  if (file == files.end()) {
    ThrowFileError(from, "take the name " + to, "No such file or directory");
  }
  // Taken out before the erase destroys the string. If `from` equals `to`, the bytes are simply
  // put back.
  std::string bytes = std::move(file->second);
  files.erase(file);
  files[to] = std::move(bytes);
  return "";
}

}  // namespace scoreconv::testing
