/* The least the conversion's job needs of the system, as the benchmark's
 * floor: read the score file once for each of the two new files, write the
 * backup and the new score file of their real sizes, each handed to the
 * disk every 4 MiB as it is written (as scoreconv does on Linux) and
 * flushed, put the new file in the old one's place and flush the folder;
 * and, when asked, write as many bytes to standard output as the plain echo
 * of the records takes.
 *
 *   floor SCORE BACKUP NEW BACKUP_BYTES NEW_BYTES [ECHO_BYTES]
 *
 * Run in the folder of the files. Exit status 0, or 1 with a message. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBuffer = 1 << 20, kWriteBehind = 4 << 20 };
static char buffer[kBuffer];

static void Fail(const char* what, const char* name) {
  fprintf(stderr, "floor: %s: %s: %s\n", name, what, strerror(errno));
  exit(1);
}

static void WriteAll(int fd, long long bytes, const char* name) {
  while (bytes > 0) {
    const size_t piece = bytes < kBuffer ? (size_t)bytes : kBuffer;
    const ssize_t wrote = write(fd, buffer, piece);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", name);
    }
    bytes -= wrote;
  }
}

static void ReadAll(const char* name) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("cannot open", name);
  for (;;) {
    const ssize_t got = read(fd, buffer, kBuffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("cannot read", name);
    if (got == 0) break;
  }
  close(fd);
}

static void WriteFile(const char* name, long long bytes) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail("cannot create", name);
  for (long long done = 0; done < bytes; done += kWriteBehind) {
    const long long piece =
        bytes - done < kWriteBehind ? bytes - done : kWriteBehind;
    WriteAll(fd, piece, name);
#if defined(SYNC_FILE_RANGE_WRITE)
    if (piece == kWriteBehind) {
      sync_file_range(fd, done, piece, SYNC_FILE_RANGE_WRITE);
    }
#endif
  }
  if (fsync(fd) != 0) Fail("cannot flush", name);
  if (close(fd) != 0) Fail("cannot close", name);
}

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    fprintf(stderr,
            "usage: floor SCORE BACKUP NEW BACKUP_BYTES NEW_BYTES "
            "[ECHO_BYTES]\n");
    return 2;
  }
  const char* score = argv[1];
  memset(buffer, 'x', sizeof buffer);
  ReadAll(score);
  WriteFile(argv[2], atoll(argv[4]));
  ReadAll(score);
  WriteFile(argv[3], atoll(argv[5]));
  if (argc == 7) WriteAll(STDOUT_FILENO, atoll(argv[6]), "standard output");
  if (rename(argv[3], score) != 0) Fail("cannot rename", argv[3]);
  const int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || fsync(folder) != 0) Fail("cannot flush", ".");
  close(folder);
  return 0;
}
