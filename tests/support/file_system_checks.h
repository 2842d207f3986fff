#ifndef SCORECONV_TESTS_SUPPORT_FILE_SYSTEM_CHECKS_H_
#define SCORECONV_TESTS_SUPPORT_FILE_SYSTEM_CHECKS_H_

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

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_FILE_SYSTEM_CHECKS_H_
