#ifndef SCORECONV_TESTS_SUPPORT_MEMORY_FILE_OPS_H_
#define SCORECONV_TESTS_SUPPORT_MEMORY_FILE_OPS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "conversion/file_ops.h"

namespace scoreconv::testing {

// A file system in memory for the benchmark and the fuzz target: every file
// opened for reading holds `MemoryFiles::input` (each read() hands over at
// most `chunk` bytes), and whatever is written to any file is appended to
// `MemoryFiles::written` unless `discard_written`. One at a time: the table's entries are plain
// functions, so the state is shared.
struct MemoryFiles {
  static std::string_view input;
  static size_t offset;  // of the next byte to read
  static size_t chunk;
  static std::string written;
  static bool discard_written;  // count nothing, keep nothing: a sink
};

// The table that serves MemoryFiles.
FileOps MemoryFileOps();

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_MEMORY_FILE_OPS_H_
