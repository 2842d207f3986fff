/* Loaded with LD_PRELOAD into a process under test: every rename onto a
 * score file (a name ending in ".SCO") fails as it would on a busy file
 * system, so that the failure path of the final step can be driven without
 * a broken disk. Other renames work. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

static int IsScoreFile(const char* name) {
  const size_t length = strlen(name);
  return length >= 4 && strcmp(name + length - 4, ".SCO") == 0;
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (IsScoreFile(to)) {
    errno = EBUSY;
    return -1;
  }
  /* The same call under another name, which this library does not cover. */
  return renameat2(from_dir, from, to_dir, to, 0);
}

int rename(const char* from, const char* to) {
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}
