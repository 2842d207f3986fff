#include "conversion/file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace scoreconv {
namespace {

// open() is variadic; the table wants a fixed signature.
int OpenFile(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

}  // namespace

const FileOps& SystemFileOps() {
  static const FileOps kSystem = {
      .Open = OpenFile,
      .Read = ::read,
      .Write = ::write,
      .Fsync = ::fsync,
      .Close = ::close,
      .Fstat = ::fstat,
      .Lstat = ::lstat,
      .Fchmod = ::fchmod,
      .Unlink = ::unlink,
      .Rename = ::rename,
  };
  return kSystem;
}

}  // namespace scoreconv
