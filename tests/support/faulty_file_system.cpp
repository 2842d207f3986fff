/*
 * Layers over another FileSystem and fails the operations a test chose, passing the remaining
 * calls through. Faults on opening, creating and replacing are looked up at the call itself. Those
 * on reading, writing and closing are looked up when the file is opened, and the wrapper around
 * the inner file keeps a pointer to the reason. A file with such a fault must therefore not be
 * used after ClearFaults() or after the file system is gone.
 */
#include "support/faulty_file_system.h"

#include "common/run_error.h"

namespace scoreconv::testing {
namespace {

class FaultyInput : public InputFile {
 public:
  FaultyInput(std::unique_ptr<InputFile> inner, std::string path,
              const std::string* read_fault)
      : inner_(std::move(inner)), path_(std::move(path)), fault_(read_fault) {}
  size_t Read(char* buffer, size_t size) override {
    if (fault_ != nullptr) ThrowFileError(path_, "read", *fault_);
    return inner_->Read(buffer, size);
  }
  const FileOwnership& ownership() const override {
    return inner_->ownership();
  }

 private:
  std::unique_ptr<InputFile> inner_;
  std::string path_;
  // Points into the map of faults, or is null for none. Map entries stay in place when others are
  // added, so later Fail() calls leave it valid.
  const std::string* fault_;
};

class FaultyOutput : public OutputFile {
 public:
  FaultyOutput(std::unique_ptr<OutputFile> inner, std::string name,
               const std::string* write_fault, const std::string* flush_fault)
      : inner_(std::move(inner)),
        name_(std::move(name)),
        write_fault_(write_fault),
        flush_fault_(flush_fault) {}
  void Write(std::string_view bytes) override {
    if (write_fault_ != nullptr) ThrowFileError(name_, "write", *write_fault_);
    inner_->Write(bytes);
  }
  void Close() override {
    // Thrown before the inner Close(), so the inner file is left to its destructor.
    if (flush_fault_ != nullptr) {
      ThrowFileError(name_, "flush to disk", *flush_fault_);
    }
    inner_->Close();
  }

 private:
  std::unique_ptr<OutputFile> inner_;
  std::string name_;
  const std::string* write_fault_;
  const std::string* flush_fault_;
};

}  // namespace

const std::string* FaultyFileSystem::Fault(FileOperation operation,
                                           const std::string& path) const {
  const auto fault = faults_.find({operation, path});
  return fault == faults_.end() ? nullptr : &fault->second;
}

std::unique_ptr<InputFile> FaultyFileSystem::OpenForReading(
    const std::string& path) {
  if (const std::string* reason = Fault(FileOperation::kOpen, path)) {
    ThrowFileError(path, "open", *reason);
  }
  return std::make_unique<FaultyInput>(inner_.OpenForReading(path), path,
                                       Fault(FileOperation::kRead, path));
}

std::unique_ptr<OutputFile> FaultyFileSystem::Create(
    const std::string& path, const CreateOptions& options) {
  // Errors carry the name the caller wants reported, while faults are looked up under the real
  // path.
  const std::string name =
      options.reported_name.empty() ? path : std::string(options.reported_name);
  if (const std::string* reason = Fault(FileOperation::kCreate, path)) {
    ThrowFileError(name, "create", *reason);
  }
  return std::make_unique<FaultyOutput>(inner_.Create(path, options), name,
                                        Fault(FileOperation::kWrite, path),
                                        Fault(FileOperation::kFlush, path));
}

std::string FaultyFileSystem::Replace(const std::string& from,
                                      const std::string& to) {
  if (const std::string* reason = Fault(FileOperation::kReplace, from)) {
    ThrowFileError(from, "take the name " + to, *reason);
  }
  // The inner rename comes first: a failed directory flush leaves it done, and the fault's reason
  // replaces whatever problem the inner file system returned.
  const std::string problem = inner_.Replace(from, to);
  if (const std::string* reason = Fault(FileOperation::kDirectoryFlush, from)) {
    return *reason;
  }
  return problem;
}

}  // namespace scoreconv::testing
