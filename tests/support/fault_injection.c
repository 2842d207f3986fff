/* Loaded with LD_PRELOAD into a process under test: makes chosen calls fail
 * as a broken disk or terminal would, so that every failure path can be
 * driven and walked without one.
 *
 *   SCORECONV_FAULT=NAME:NTH:ERRNO[:COUNT[:WHICH]][;NAME:...]
 *
 * The NTH call (from 1) of NAME among those on WHICH fails with ERRNO, and
 * so do the COUNT - 1 calls of NAME on WHICH after it (default 1; 0 for
 * every one from the NTH on). WHICH is "any" (the default), "tty", "file"
 * (a regular file), "pipe", "dir", "stdout" (the file the standard output
 * is, through whichever descriptor: the screen's pipe, apart from the
 * standard error's), or "name=TEXT" for a file whose path holds TEXT. ERRNO is
 * a name: EIO, EAGAIN, EINTR, ENOSPC, ... Up to four faults, apart by ';', each
 * counting its own calls; WHICH may then not hold ';'.
 *
 * In place of ERRNO, APPEND=PATH lets a rename (renameat, renameat2) go
 * through and then appends a record to PATH, if it is there: a game that
 * saves the moment the run gives the names over. REWRITE=PATH does the
 * same with a save of as many bytes: the first digit of PATH rewritten in
 * place (9 for any other, 8 for a 9).
 *
 * In place of ERRNO, SHORT=SIGNAL (SIGTERM, SIGINT, SIGHUP) makes a write
 * take the first half of its bytes and return that count, with SIGNAL
 * raised in that moment: a write that a signal cut short.
 *
 * In place of ERRNO, ZERO makes a read or a write return 0 at once, without
 * doing anything: a write that took no byte, as a disk without room may.
 *
 * In place of ERRNO, SYMLINK=TARGET lets an unlink (unlink, unlinkat) go
 * through and then, if it removed the name, puts a symbolic link to TARGET
 * in its place: another program that slips a link in before the name is
 * made again.
 *
 * In place of ERRNO, HOLD makes the call wait, before it goes through,
 * until a byte can be read from the FIFO that SCORECONV_HOLD_FIFO names: a
 * test holds the run at a chosen moment (known from the report, written
 * just before the wait), does what it wants done then (a signal, a key, a
 * resize), and lets it go on by writing a byte. HOLD=ERRNO holds the call
 * the same way, and then makes it fail with ERRNO.
 *
 * A pselect is matched by WHICH through the first descriptor it watches for
 * reading, or else for writing; one that watches none (a pause) by "any"
 * alone.
 *
 * When SCORECONV_FAULT_REPORT names a file, a line "NAME" ("NAME HOLD" for
 * a HOLD) is appended to it each time a fault fires, so that a test walking
 * NTH knows when it has gone past the last call, and one that holds the
 * run knows when it is held. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

struct Fault {
  int parsed;
  char name[64];
  long nth;
  int error;
  long count;
  char which[256];
  long seen;
  char append[256];  /* the path of APPEND=PATH or REWRITE=PATH, or "" */
  int rewrite;       /* REWRITE=PATH */
  int hold;          /* HOLD */
  int short_signal;  /* the signal of SHORT=SIGNAL, or 0 */
  int zero;          /* ZERO */
  char symlink[256]; /* the target of SYMLINK=TARGET, or "" */
};

enum { kMaxFaults = 4 };
static struct Fault faults[kMaxFaults];
static int fault_count;
static int parsed;
/* A file to append to, or to rewrite (pending_rewrite), once the call
 * under way returns. */
static const char* pending_append;
static int pending_rewrite;
/* The signal of a write to cut short (SHORT=SIGNAL), for the call under way. */
static int pending_short_signal;
/* Whether the call under way returns 0 (ZERO). */
static int pending_zero;
/* Where the link that takes the place of a name removed by the call under
 * way leads (SYMLINK=TARGET), or NULL. */
static const char* pending_symlink;

static const struct {
  const char* name;
  int value;
} kErrors[] = {
    {"EIO", EIO},         {"EAGAIN", EAGAIN},
    {"EINTR", EINTR},     {"ENOSPC", ENOSPC},
    {"EACCES", EACCES},   {"EPERM", EPERM},
    {"ENOENT", ENOENT},   {"EBADF", EBADF},
    {"EINVAL", EINVAL},   {"ENOMEM", ENOMEM},
    {"EROFS", EROFS},     {"EDQUOT", EDQUOT},
    {"EFBIG", EFBIG},     {"ENOTSUP", ENOTSUP},
    {"EXDEV", EXDEV},     {"EBUSY", EBUSY},
    {"ENOTDIR", ENOTDIR}, {"EISDIR", EISDIR},
    {"ELOOP", ELOOP},     {"ENAMETOOLONG", ENAMETOOLONG},
    {"EMFILE", EMFILE},   {"ENFILE", ENFILE},
    {"ESTALE", ESTALE},   {"ENOSYS", ENOSYS},
    {"ENODATA", ENODATA}, {"EOPNOTSUPP", EOPNOTSUPP},
};

static void ParseOne(char* text, struct Fault* fault) {
  fault->count = 1;
  strcpy(fault->which, "any");
  char* fields[5] = {0};
  int n = 0;
  for (char* at = text; n < 5 && at != NULL; ++n) {
    fields[n] = at;
    /* The last field may hold ':' itself (a name). */
    at = n < 4 ? strchr(at, ':') : NULL;
    if (at != NULL) *at++ = '\0';
  }
  if (n < 3) return;
  snprintf(fault->name, sizeof fault->name, "%s", fields[0]);
  fault->nth = atol(fields[1]);
  fault->hold =
      strcmp(fields[2], "HOLD") == 0 || strncmp(fields[2], "HOLD=", 5) == 0;
  const char* error_name =
      strncmp(fields[2], "HOLD=", 5) == 0 ? fields[2] + 5 : fields[2];
  if (strncmp(fields[2], "SHORT=", 6) == 0) {
    static const struct {
      const char* name;
      int value;
    } kSignals[] = {
        {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
      if (strcmp(kSignals[i].name, fields[2] + 6) == 0) {
        fault->short_signal = kSignals[i].value;
      }
    }
  }
  if (strncmp(fields[2], "APPEND=", 7) == 0) {
    snprintf(fault->append, sizeof fault->append, "%s", fields[2] + 7);
  }
  if (strncmp(fields[2], "REWRITE=", 8) == 0) {
    snprintf(fault->append, sizeof fault->append, "%s", fields[2] + 8);
    fault->rewrite = 1;
  }
  fault->zero = strcmp(fields[2], "ZERO") == 0;
  if (strncmp(fields[2], "SYMLINK=", 8) == 0) {
    snprintf(fault->symlink, sizeof fault->symlink, "%s", fields[2] + 8);
  }
  for (size_t i = 0; i < sizeof kErrors / sizeof kErrors[0]; ++i) {
    if (strcmp(kErrors[i].name, error_name) == 0) {
      fault->error = kErrors[i].value;
    }
  }
  if (n > 3) fault->count = atol(fields[3]);
  if (n > 4) snprintf(fault->which, sizeof fault->which, "%s", fields[4]);
}

static void Parse(void) {
  if (parsed) return;
  parsed = 1;
  const char* faults_text = getenv("SCORECONV_FAULT");
  if (faults_text == NULL) return;
  char copy[1024];
  snprintf(copy, sizeof copy, "%s", faults_text);
  char* next = copy;
  while (next != NULL && fault_count < kMaxFaults) {
    char* one = next;
    next = strchr(next, ';');
    if (next != NULL) *next++ = '\0';
    ParseOne(one, &faults[fault_count++]);
  }
}

static void Report(const char* name, int hold) {
  const char* path = getenv("SCORECONV_FAULT_REPORT");
  if (path == NULL) return;
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, path,
                              O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[80];
  snprintf(line, sizeof line, "%s%s\n", name, hold ? " HOLD" : "");
  syscall(SYS_write, fd, line, strlen(line));
  syscall(SYS_close, fd);
}

static int PathMatches(const struct Fault* fault, const char* path) {
  return path != NULL && strncmp(fault->which, "name=", 5) == 0 &&
         strstr(path, fault->which + 5) != NULL;
}

static int DescriptorMatches(const struct Fault* fault, int fd) {
  if (strcmp(fault->which, "any") == 0) return 1;
  struct stat info;
  if (syscall(SYS_fstat, fd, &info) != 0) return 0;
  if (strcmp(fault->which, "tty") == 0) {
    struct termios modes;
    return S_ISCHR(info.st_mode) && syscall(SYS_ioctl, fd, TCGETS, &modes) == 0;
  }
  if (strcmp(fault->which, "file") == 0) return S_ISREG(info.st_mode);
  if (strcmp(fault->which, "pipe") == 0) return S_ISFIFO(info.st_mode);
  if (strcmp(fault->which, "dir") == 0) return S_ISDIR(info.st_mode);
  if (strcmp(fault->which, "stdout") == 0) {
    struct stat output;
    return syscall(SYS_fstat, STDOUT_FILENO, &output) == 0 &&
           output.st_dev == info.st_dev && output.st_ino == info.st_ino;
  }
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const long length =
      syscall(SYS_readlinkat, AT_FDCWD, link, path, sizeof path - 1);
  if (length < 0) return 0;
  path[length] = '\0';
  return PathMatches(fault, path);
}

static int FaultFires(struct Fault* fault, const char* name, int fd,
                      const char* path) {
  if (fault->nth <= 0 || strcmp(name, fault->name) != 0) return 0;
  const int matches =
      fd >= 0 ? DescriptorMatches(fault, fd)
              : strcmp(fault->which, "any") == 0 || PathMatches(fault, path);
  if (!matches) return 0;
  const long call = ++fault->seen;
  if (call < fault->nth) return 0;
  if (fault->count > 0 && call >= fault->nth + fault->count) return 0;
  return 1;
}

/* Waits for the byte that lets the run go on; signals that arrive
 * meanwhile run their handlers and the wait goes on. */
static void Hold(void) {
  const char* path = getenv("SCORECONV_HOLD_FIFO");
  if (path == NULL) return;
  const int saved = errno;
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC);
  if (fd >= 0) {
    char byte;
    while (syscall(SYS_read, fd, &byte, 1) < 0 && errno == EINTR) {
    }
    syscall(SYS_close, fd);
  }
  errno = saved;
}

/* Whether this call of `name` fails; sets errno when it does. `fd` < 0 for
 * a call on a path, `path` NULL for one on a descriptor. */
static int Fails(const char* name, int fd, const char* path) {
  Parse();
  /* Every fault counts the call, whichever fires. */
  struct Fault* fired = NULL;
  for (int i = 0; i < fault_count; ++i) {
    if (FaultFires(&faults[i], name, fd, path) && fired == NULL) {
      fired = &faults[i];
    }
  }
  if (fired == NULL) return 0;
  Report(name, fired->hold);
  if (fired->append[0] != '\0') {
    pending_append = fired->append;
    pending_rewrite = fired->rewrite;
    return 0;
  }
  if (fired->hold) {
    Hold();
    if (fired->error == 0) return 0;
  }
  if (fired->short_signal != 0) {
    pending_short_signal = fired->short_signal;
    return 0;
  }
  if (fired->zero) {
    pending_zero = 1;
    return 0;
  }
  if (fired->symlink[0] != '\0') {
    pending_symlink = fired->symlink;
    return 0;
  }
  errno = fired->error;
  return 1;
}

/* After a call that went through: the append it was to be followed by. */
static void AfterCall(void) {
  if (pending_append == NULL) return;
  const char* path = pending_append;
  pending_append = NULL;
  const int saved = errno;
  if (pending_rewrite) {
    pending_rewrite = 0;
    const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC);
    char bytes[4096];
    const long got =
        fd >= 0 ? (long)syscall(SYS_pread64, fd, bytes, sizeof bytes, 0) : -1;
    for (long at = 0; at < got; ++at) {
      if (bytes[at] < '0' || bytes[at] > '9') continue;
      const char digit = bytes[at] == '9' ? '8' : '9';
      syscall(SYS_pwrite64, fd, &digit, 1, at);
      break;
    }
    if (fd >= 0) syscall(SYS_close, fd);
    errno = saved;
    return;
  }
  const int fd =
      (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    static const char kRecord[] = "ZOE,9\r\n";
    syscall(SYS_write, fd, kRecord, sizeof kRecord - 1);
    syscall(SYS_close, fd);
  }
  errno = saved;
}

/* The call this library stands in front of, found once. */
#define DEFINE_REAL(name)                      \
  static __typeof__(&name) Real_##name(void) { \
    static __typeof__(&name) real;             \
    if (real == NULL) {                        \
      void* found = dlsym(RTLD_NEXT, #name);   \
      memcpy(&real, &found, sizeof real);      \
    }                                          \
    return real;                               \
  }

/* Whether the call that is about to be made returns 0 at once (ZERO). */
static int TakeZero(void) {
  const int zero = pending_zero;
  pending_zero = 0;
  return zero;
}

/* After an unlink of `path` that went through: the link it was to be
 * replaced with. */
static void AfterUnlink(int directory, const char* path, int removed) {
  const char* target = pending_symlink;
  pending_symlink = NULL;
  if (target == NULL || removed != 0) return;
  const int saved = errno;
  syscall(SYS_symlinkat, target, directory, path);
  errno = saved;
}

DEFINE_REAL(tcsetattr)
DEFINE_REAL(tcgetattr)
DEFINE_REAL(poll)
DEFINE_REAL(pselect)
DEFINE_REAL(write)
DEFINE_REAL(read)

int tcsetattr(int fd, int when, const struct termios* modes) {
  if (Fails("tcsetattr", fd, NULL)) return -1;
  return Real_tcsetattr()(fd, when, modes);
}

int tcgetattr(int fd, struct termios* modes) {
  if (Fails("tcgetattr", fd, NULL)) return -1;
  return Real_tcgetattr()(fd, modes);
}

/* The library's declaration calls the array written to, which it is too;
   only gcc warns of it. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
int poll(struct pollfd* fds, nfds_t count, int timeout) {
  if (count > 0 && Fails("poll", fds[0].fd, NULL)) return -1;
  return Real_poll()(fds, count, timeout);
}

/* The first descriptor of `set` below `count`, or -1. */
static int FirstIn(int count, const fd_set* set) {
  if (set == NULL) return -1;
  for (int fd = 0; fd < count && fd < FD_SETSIZE; ++fd) {
    if (FD_ISSET(fd, set)) return fd;
  }
  return -1;
}

/* A failing pselect fails at once, as one given a bad argument does. A
 * held one waits with the signals as its caller blocked them (the handled
 * ones, in a wait of the run's): a signal sent meanwhile is taken by the
 * wait itself once it is let go, as one that came just before it. */
int pselect(int count, fd_set* readable, fd_set* writable, fd_set* failed,
            const struct timespec* timeout, const sigset_t* signals) {
  int fd = FirstIn(count, readable);
  if (fd < 0) fd = FirstIn(count, writable);
  if (Fails("pselect", fd, NULL)) return -1;
  return Real_pselect()(count, readable, writable, failed, timeout, signals);
}

ssize_t write(int fd, const void* bytes, size_t size) {
  if (Fails("write", fd, NULL)) return -1;
  if (TakeZero()) return 0;
  if (pending_short_signal != 0 && size > 1) {
    const int signal_number = pending_short_signal;
    pending_short_signal = 0;
    const ssize_t wrote = Real_write()(fd, bytes, size / 2);
    raise(signal_number);
    return wrote;
  }
  pending_short_signal = 0;
  return Real_write()(fd, bytes, size);
}

ssize_t read(int fd, void* bytes, size_t size) {
  if (Fails("read", fd, NULL)) return -1;
  if (TakeZero()) return 0;
  return Real_read()(fd, bytes, size);
}

/* The calls of the run's files. A path is matched by WHICH=name=...; a
 * descriptor by its kind or the path it was opened by. */

DEFINE_REAL(open)
DEFINE_REAL(openat)
DEFINE_REAL(close)
DEFINE_REAL(fsync)
DEFINE_REAL(fdatasync)
DEFINE_REAL(sync_file_range)
DEFINE_REAL(fstat)
DEFINE_REAL(fstatat)
DEFINE_REAL(stat)
DEFINE_REAL(lstat)
DEFINE_REAL(lseek)
DEFINE_REAL(fcntl)
DEFINE_REAL(flock)
DEFINE_REAL(fchmod)
DEFINE_REAL(fchown)
DEFINE_REAL(flistxattr)
DEFINE_REAL(fgetxattr)
DEFINE_REAL(fsetxattr)
DEFINE_REAL(fremovexattr)
DEFINE_REAL(renameat)
DEFINE_REAL(renameat2)
DEFINE_REAL(unlink)
DEFINE_REAL(unlinkat)
DEFINE_REAL(readdir)
DEFINE_REAL(realpath)
DEFINE_REAL(readlink)
DEFINE_REAL(statx)
DEFINE_REAL(dup)

/* The mode that follows the flags of open() and openat(), when they take
 * one. */
static mode_t ModeOf(int flags, va_list arguments) {
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    return (mode_t)va_arg(arguments, int);
  }
  return 0;
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (Fails("open", -1, path)) return -1;
  return Real_open()(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = ModeOf(flags, arguments);
  va_end(arguments);
  if (Fails("openat", -1, path)) return -1;
  return Real_openat()(directory, path, flags, mode);
}

/* A close that fails has closed all the same, as Linux does. */
int close(int fd) {
  const int fails = Fails("close", fd, NULL);
  const int error = errno;
  const int closed = Real_close()(fd);
  if (!fails) return closed;
  errno = error;
  return -1;
}

int fsync(int fd) {
  if (Fails("fsync", fd, NULL)) return -1;
  return Real_fsync()(fd);
}

int fdatasync(int fd) {
  if (Fails("fdatasync", fd, NULL)) return -1;
  return Real_fdatasync()(fd);
}

int sync_file_range(int fd, off64_t offset, off64_t bytes, unsigned int flags) {
  if (Fails("sync_file_range", fd, NULL)) return -1;
  return Real_sync_file_range()(fd, offset, bytes, flags);
}

int fstat(int fd, struct stat* info) {
  if (Fails("fstat", fd, NULL)) return -1;
  return Real_fstat()(fd, info);
}

int fstatat(int directory, const char* path, struct stat* info, int flags) {
  if (Fails("fstatat", -1, path)) return -1;
  return Real_fstatat()(directory, path, info, flags);
}

int stat(const char* path, struct stat* info) {
  if (Fails("stat", -1, path)) return -1;
  return Real_stat()(path, info);
}

int lstat(const char* path, struct stat* info) {
  if (Fails("lstat", -1, path)) return -1;
  return Real_lstat()(path, info);
}

off_t lseek(int fd, off_t offset, int whence) {
  if (Fails("lseek", fd, NULL)) return -1;
  return Real_lseek()(fd, offset, whence);
}

int fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  const long argument = va_arg(arguments, long);
  va_end(arguments);
  if (Fails("fcntl", fd, NULL)) return -1;
  return Real_fcntl()(fd, command, argument);
}

int flock(int fd, int operation) {
  if (Fails("flock", fd, NULL)) return -1;
  return Real_flock()(fd, operation);
}

int fchmod(int fd, mode_t mode) {
  if (Fails("fchmod", fd, NULL)) return -1;
  return Real_fchmod()(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (Fails("fchown", fd, NULL)) return -1;
  return Real_fchown()(fd, owner, group);
}

ssize_t flistxattr(int fd, char* names, size_t size) {
  if (Fails("flistxattr", fd, NULL)) return -1;
  return Real_flistxattr()(fd, names, size);
}

ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
  if (Fails("fgetxattr", fd, NULL)) return -1;
  return Real_fgetxattr()(fd, name, value, size);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size,
              int flags) {
  if (Fails("fsetxattr", fd, NULL)) return -1;
  return Real_fsetxattr()(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char* name) {
  if (Fails("fremovexattr", fd, NULL)) return -1;
  return Real_fremovexattr()(fd, name);
}

int renameat(int from_directory, const char* from, int to_directory,
             const char* to) {
  if (Fails("renameat", -1, to)) return -1;
  const int renamed = Real_renameat()(from_directory, from, to_directory, to);
  AfterCall();
  return renamed;
}

int renameat2(int from_directory, const char* from, int to_directory,
              const char* to, unsigned int flags) {
  if (Fails("renameat2", -1, to)) return -1;
  const int renamed =
      Real_renameat2()(from_directory, from, to_directory, to, flags);
  AfterCall();
  return renamed;
}

int unlink(const char* path) {
  if (Fails("unlink", -1, path)) return -1;
  const int removed = Real_unlink()(path);
  AfterUnlink(AT_FDCWD, path, removed);
  return removed;
}

int unlinkat(int directory, const char* path, int flags) {
  if (Fails("unlinkat", -1, path)) return -1;
  const int removed = Real_unlinkat()(directory, path, flags);
  AfterUnlink(directory, path, removed);
  return removed;
}

struct dirent* readdir(DIR* directory) {
  if (Fails("readdir", dirfd(directory), NULL)) return NULL;
  return Real_readdir()(directory);
}

char* realpath(const char* path, char* resolved) {
  if (Fails("realpath", -1, path)) return NULL;
  return Real_realpath()(path, resolved);
}

ssize_t readlink(const char* path, char* target, size_t size) {
  if (Fails("readlink", -1, path)) return -1;
  return Real_readlink()(path, target, size);
}

/* A look at an open file (an empty path with AT_EMPTY_PATH) is matched as a
 * call on its descriptor. */
int statx(int directory, const char* path, int flags, unsigned int mask,
          struct statx* info) {
  const int on_descriptor = path[0] == '\0' && (flags & AT_EMPTY_PATH) != 0;
  if (Fails("statx", on_descriptor ? directory : -1,
            on_descriptor ? NULL : path)) {
    return -1;
  }
  return Real_statx()(directory, path, flags, mask, info);
}

int dup(int fd) {
  if (Fails("dup", fd, NULL)) return -1;
  return Real_dup()(fd);
}
