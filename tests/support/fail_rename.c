/* Loaded with LD_PRELOAD into a process under test: every rename onto a
 * score file (a name ending in ".SCO") fails as it would on a busy file
 * system, so that the failure path of the final step can be driven without
 * a broken disk. Other renames work, whichever call makes them. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static int IsScoreFile(const char* name) {
  const size_t length = strlen(name);
  return length >= 4 && strcmp(name + length - 4, ".SCO") == 0;
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to,
              unsigned int flags) {
  if (IsScoreFile(to)) {
    errno = EBUSY;
    return -1;
  }
  return (int)syscall(SYS_renameat2, from_dir, from, to_dir, to, flags);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  return renameat2(from_dir, from, to_dir, to, 0);
}

int rename(const char* from, const char* to) {
  return renameat2(AT_FDCWD, from, AT_FDCWD, to, 0);
}
