#ifndef SCORECONV_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
#define SCORECONV_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace scoreconv::testing {

// A file system in memory, for tests, the benchmark and the fuzz target: a
// map from file names to their bytes. It never reaches the real disk.
class MemoryFileSystem : public FileSystem {
 public:
  // Every file, by name. Writes land here as they are made.
  std::map<std::string, std::string> files;
  // Each Read() hands over at most this many bytes.
  size_t chunk = static_cast<size_t>(-1);
  // Keep nothing that is written: a sink, for the benchmark.
  bool discard_writes = false;
  // Whether another process holds the directory's lock.
  bool locked_elsewhere = false;

  bool LockCurrentDirectory() override { return !locked_elsewhere; }
  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override;
  std::string ReplaceTarget(const std::string& path) override { return path; }
  std::unique_ptr<OutputFile> Create(const std::string& path,
                                     const CreateOptions& options) override;
  std::string Replace(const std::string& from, const std::string& to) override;
  void Remove(const std::string& path) noexcept override { files.erase(path); }
};

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_MEMORY_FILE_SYSTEM_H_
