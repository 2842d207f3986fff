#ifndef SCORECONV_CONVERSION_FILE_OPS_H_
#define SCORECONV_CONVERSION_FILE_OPS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace scoreconv {

// The file system calls that the score files and the conversion run make,
// gathered in one table so that a test can make any single one of them fail
// (disk full, rename refused, fsync error) without a broken disk.
//
// Every entry has the POSIX contract of the call it is named after: on
// failure it returns -1 and sets errno.
struct FileOps {
  int (*Open)(const char* path, int flags, mode_t mode);
  ssize_t (*Read)(int fd, void* buffer, size_t size);
  ssize_t (*Write)(int fd, const void* buffer, size_t size);
  int (*Fsync)(int fd);
  int (*Close)(int fd);
  int (*Fstat)(int fd, struct stat* info);
  int (*Lstat)(const char* path, struct stat* info);
  int (*Fchmod)(int fd, mode_t mode);
  int (*Unlink)(const char* path);
  int (*Rename)(const char* from, const char* to);
};

// The table that calls the operating system.
const FileOps& SystemFileOps();

}  // namespace scoreconv

#endif  // SCORECONV_CONVERSION_FILE_OPS_H_
