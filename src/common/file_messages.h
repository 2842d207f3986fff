#ifndef SCORECONV_COMMON_FILE_MESSAGES_H_
#define SCORECONV_COMMON_FILE_MESSAGES_H_

#include <string>
#include <string_view>

namespace scoreconv {

// The sentences the user reads when the system refuses a file, or a file
// changes under the run: written here once, for the file systems of every
// platform (and the one in memory) and for the run, so that they say the
// same. Names are shown with Printable().

// "NAME changed during the run".
std::string ChangedDuringTheRun(std::string_view name);
// Throws it, as FailureKind::kChanged.
[[noreturn]] void ThrowChangedDuringTheRun(std::string_view name);

// "PATH: cannot open: it is in use by another program; close the game and
// run again (nothing was changed)", as FailureKind::kInUse: another program
// (the game) has the file open for writing.
[[noreturn]] void ThrowInUseByTheGame(std::string_view path);

// "PATH: cannot open: it is WHAT, not a regular file; only a score file on
// the disk can be converted", where WHAT is "a directory", "a device", ...
[[noreturn]] void ThrowNotARegularFile(std::string_view path,
                                       std::string_view what);

// "PATH links to TARGET, which is on another file system than the current
// directory: the new file could not take its place in one step; nothing
// was changed".
[[noreturn]] void ThrowOnAnotherFileSystem(std::string_view path,
                                           std::string_view target);

}  // namespace scoreconv

#endif  // SCORECONV_COMMON_FILE_MESSAGES_H_
