/*
 * Replaces the system's file calls with functions that work on the static MemoryFiles; entries not
 * set here stay as SystemFileOps() gives them. Paths and descriptors are ignored, so all open
 * files share one read position and one output.
 */
#include "support/memory_file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace scoreconv::testing {

std::string_view MemoryFiles::input;
size_t MemoryFiles::offset = 0;
size_t MemoryFiles::chunk = static_cast<size_t>(-1);
std::string MemoryFiles::written;
bool MemoryFiles::discard_written = false;

FileOps MemoryFileOps() {
  FileOps ops = SystemFileOps();
  ops.Open = [](const char*, int flags, mode_t) {
    // A file opened for writing must not restart one being read.
    if ((flags & O_ACCMODE) == O_RDONLY) MemoryFiles::offset = 0;
    return 1000;
  };
  ops.Fstat = [](int, struct stat* info) {
    // The size stays 0 whatever the input holds, so a reader learns of the end from a read of 0
    // bytes.
    std::memset(info, 0, sizeof *info);
    info->st_mode = S_IFREG | 0644;
    return 0;
  };
  ops.Read = [](int, void* buffer, size_t size) -> ssize_t {
    // With 10 bytes of input, offset 8 and size 4, this hands over 2 bytes, and then 0 for the
    // end.
    size_t n = MemoryFiles::input.size() - MemoryFiles::offset;
    if (n > size) n = size;
    if (n > MemoryFiles::chunk) n = MemoryFiles::chunk;
    std::memcpy(buffer, MemoryFiles::input.data() + MemoryFiles::offset, n);
    MemoryFiles::offset += n;
    return static_cast<ssize_t>(n);
  };
  ops.Lstat = [](const char*, struct stat*) {
    errno = ENOENT;  // every file is new
    return -1;
  };
  ops.Write = [](int, const void* data, size_t size) -> ssize_t {
    if (!MemoryFiles::discard_written) {
      MemoryFiles::written.append(static_cast<const char*>(data), size);
    }
    return static_cast<ssize_t>(size);
  };
  ops.Fsync = [](int) { return 0; };
  ops.Close = [](int) { return 0; };
  return ops;
}

}  // namespace scoreconv::testing
