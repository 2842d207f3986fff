#ifndef SCORECONV_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_
#define SCORECONV_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace scoreconv::testing {

// The operations of a FileSystem that a test can make fail.
enum class FileOperation {
  kOpen,            // OpenForReading
  kRead,            // InputFile::Read
  kCreate,          // Create
  kWrite,           // OutputFile::Write
  kFlush,           // OutputFile::Close, flushing to the disk
  kReplace,         // Replace, the rename itself
  kDirectoryFlush,  // Replace, flushing the directory after the rename
};

// Another file system, with the chosen operations on the chosen files
// failing with the given reason, as a broken or full disk would. The file
// of a Replace is its `from`; of a write or flush, the path it was created
// under.
class FaultyFileSystem : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : inner_(inner) {}

  void Fail(FileOperation operation, const std::string& path,
            std::string reason) {
    faults_[{operation, path}] = std::move(reason);
  }

  void ClearFaults() { faults_.clear(); }

  bool LockCurrentDirectory() override { return inner_.LockCurrentDirectory(); }
  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override;
  std::string ReplaceTarget(const std::string& path) override {
    return inner_.ReplaceTarget(path);
  }
  std::unique_ptr<OutputFile> Create(const std::string& path,
                                     const CreateOptions& options) override;
  std::string Replace(const std::string& from, const std::string& to) override;
  void Remove(const std::string& path) noexcept override {
    inner_.Remove(path);
  }

  // The reason a fault was set with, or null.
  const std::string* Fault(FileOperation operation,
                           const std::string& path) const;

 private:
  FileSystem& inner_;
  std::map<std::pair<FileOperation, std::string>, std::string> faults_;
};

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_FAULTY_FILE_SYSTEM_H_
