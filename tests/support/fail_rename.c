/* Loaded with LD_PRELOAD into a process under test: every rename() fails
 * as it would on a busy file system, so that the failure path can be
 * driven without a broken disk. */
#include <errno.h>
#include <stdio.h>

int rename(const char* from, const char* to) {
  (void)from;
  (void)to;
  errno = EBUSY;
  return -1;
}
