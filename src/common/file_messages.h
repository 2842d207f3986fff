#ifndef SCORECONV_COMMON_FILE_MESSAGES_H_
#define SCORECONV_COMMON_FILE_MESSAGES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/run_error.h"

namespace scoreconv {

// The sentences the user reads when the system refuses a file, or a file
// changes under the run: written here once, for the file systems of every
// platform (and the one in memory) and for the run, so that they say the
// same. Names are shown with Printable().
//
// A file system gives two parts of them itself: the ACTION of "PATH: cannot
// ACTION: REASON", its word for the operation that failed ("open", "read
// its extended attributes", "take the name NAME"), and the REASON, the
// system's own text for the failure (on Windows, errors.h's words for the
// common ones, which are POSIX's).

// "PATH: cannot ACTION: REASON".
std::string FileError(std::string_view path, std::string_view action,
                      std::string_view reason);
// Throws it, of `kind`, with `reason` as RunError::reason().
[[noreturn]] void ThrowFileError(std::string_view path, std::string_view action,
                                 std::string_view reason,
                                 FailureKind kind = FailureKind::kOther);

// What a failure of the current directory itself names in place of PATH.
inline constexpr std::string_view kCurrentDirectory = "the current directory";

// Throws the EndRequest of a call that the end signal `signal_number` ended
// while it waited: "stopped", for the run to say what became of the files.
[[noreturn]] void ThrowStopped(int signal_number);

// "NAME changed during the run".
std::string ChangedDuringTheRun(std::string_view name);
// Throws it, as FailureKind::kChanged.
[[noreturn]] void ThrowChangedDuringTheRun(std::string_view name);

// "PATH: cannot open: it is in use by another program; close the game and
// run again (nothing was changed)", as FailureKind::kInUse: another program
// (the game) has the file open for writing.
[[noreturn]] void ThrowInUseByTheGame(std::string_view path);

// "PATH: cannot open: another program has it open and keeps it from being
// replaced; close that program and run again (nothing was changed)", as
// FailureKind::kInUse: a program that reads the file holds it (Windows).
[[noreturn]] void ThrowHeldByAReader(std::string_view path);

// "it is in use by another program (close that program and run again)":
// why a file of the run's that another program holds open cannot be
// replaced (Windows), for FileSystem::WhyNotReplaceable.
std::string InUseByAnotherProgram();

// "NAME is open for writing in another program", as FailureKind::kInUse:
// found as the new file was about to take the name.
[[noreturn]] void ThrowOpenForWritingElsewhere(std::string_view name);

// "PATH: cannot open: it links to TARGET, which does not exist", as
// FailureKind::kNotFound with the part after "cannot open: " as reason.
[[noreturn]] void ThrowDanglingLink(std::string_view path,
                                    std::string_view target);

// "PATH: cannot open: it is WHAT, not a regular file; only a score file on
// the disk can be converted", where WHAT is one of these.
[[noreturn]] void ThrowNotARegularFile(std::string_view path,
                                       std::string_view what);
inline constexpr std::string_view kANamedPipe = "a named pipe";
inline constexpr std::string_view kADevice = "a device";
inline constexpr std::string_view kASocket = "a socket";
// A kind the system has and this program does not know.
inline constexpr std::string_view kAnotherKind = "a file of another kind";

// "PATH links to TARGET, which is on another file system than the current
// directory: the new file could not take its place in one step; nothing
// was changed".
[[noreturn]] void ThrowOnAnotherFileSystem(std::string_view path,
                                           std::string_view target);

// "PATH links to TARGET, in a directory this account may not write
// (REASON): the new file could not take its place; nothing was changed".
[[noreturn]] void ThrowInADirectoryNotWritable(std::string_view path,
                                               std::string_view target,
                                               std::string_view reason);

// "PATH cannot be replaced: WHY; nothing was changed", where WHY says what
// keeps it: one of the reasons below, or InUseByAnotherProgram().
[[noreturn]] void ThrowCannotBeReplaced(std::string_view path,
                                        std::string_view why);

// Why a file cannot be replaced (FileSystem::WhyNotReplaceable): it
// belongs to the account `owner`, not this one, in a directory with the
// sticky bit.
std::string OwnedByAnotherAccountInAStickyDirectory(std::int64_t owner);
// It is marked immutable, or append-only (Linux: lsattr shows i, a).
std::string MarkedImmutable();
std::string MarkedAppendOnly();
// Another file system is mounted on its name.
std::string MountedOver();

}  // namespace scoreconv

#endif  // SCORECONV_COMMON_FILE_MESSAGES_H_
