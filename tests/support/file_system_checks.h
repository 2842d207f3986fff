#ifndef SCORECONV_TESTS_SUPPORT_FILE_SYSTEM_CHECKS_H_
#define SCORECONV_TESTS_SUPPORT_FILE_SYSTEM_CHECKS_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/run_error.h"
#include "platform/file_system.h"

namespace scoreconv::testing {

// The message of the RunError that `action` throws, or "".
template <typename Action>
std::string FailureOf(Action action) {
  try {
    action();
  } catch (const RunError& e) {
    return e.what();
  }
  return "";
}

// Creates `path` through `files`, writes `bytes` and closes it.
inline void WriteWhole(FileSystem& files, const std::string& path,
                       std::string_view bytes,
                       const CreateOptions& options = {}) {
  auto file = files.Create(path, options);
  file->Write(bytes);
  file->Close();
}

// A fixture for the system's FileSystem: each test runs in a fresh folder
// of `Folder` (a temporary folder of the system's kind, with path()), so
// that file names in messages are short, with the helpers above on
// files_.
template <typename Folder>
class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_dir_); }

  template <typename Action>
  static std::string Failure(Action action) {
    return FailureOf(action);
  }
  void WriteWhole(const std::string& path, std::string_view bytes,
                  const CreateOptions& options = {}) {
    testing::WriteWhole(*files_, path, bytes, options);
  }

  Folder dir_;
  std::filesystem::path old_dir_;
  // Made before the test enters the folder, and gone before the folder.
  std::unique_ptr<FileSystem> files_ = NewSystemFileSystem();
};

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_FILE_SYSTEM_CHECKS_H_
