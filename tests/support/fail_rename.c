/* Loaded with LD_PRELOAD into a process under test: every rename() onto a
 * score file (a name ending in ".SCO") fails as it would on a busy file
 * system, so that the failure path of the final step can be driven without
 * a broken disk. Other renames work. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

int rename(const char* from, const char* to) {
  const size_t length = strlen(to);
  if (length >= 4 && strcmp(to + length - 4, ".SCO") == 0) {
    errno = EBUSY;
    return -1;
  }
  /* The same call under another name, which this library does not cover. */
  return renameat(AT_FDCWD, from, AT_FDCWD, to);
}
