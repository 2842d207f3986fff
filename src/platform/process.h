#ifndef SCORECONV_PLATFORM_PROCESS_H_
#define SCORECONV_PLATFORM_PROCESS_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/letter_case.h"

namespace scoreconv {

// The process's own surroundings, as the operating system offers them.

struct CalendarDate {
  int year;
  int month;  // 1-12
  int day;    // 1-31
};

// The arguments that follow the program's name, in UTF-8 where the system
// knows their characters (Windows hands them over in UTF-16), else as the
// bytes they are.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// The kind of system the program runs on, for the conventions its users
// have: what a game name may hold, how help is asked for and what it says.
enum class System { kPosix, kWindows };

// The system this build runs on.
System ThisSystem();

// How file names, and so game names, read: UTF-8 text where the system
// says its names are (a UTF-8 locale; Windows, which hands names over in
// UTF-16, kept as UTF-8 by the program), else bytes of no known code page.
NameEncoding FileNameEncoding();

// Today's date on the local calendar.
CalendarDate LocalDate();

// The time now on a clock that never goes back, read cheaply enough to be
// asked once per record: it may be coarse (a few milliseconds on Linux,
// about 16 on Windows).
std::chrono::steady_clock::time_point CoarseClockNow();

// Opens the null device on each of the standard input, output and error
// that is closed, so that no file the run opens can take its place and
// receive what is meant for the screen.
void PrepareStandardStreams();

// Writes all of `text` to the standard output, retrying after
// interruptions and short writes; the system's reason when it could not,
// or "". A standard output that was closed when the process started is
// one that cannot be written (PrepareStandardStreams filled it). While it
// waits for room, a suspension is carried out, and an end signal ends it:
// then "", and PendingEndSignal() says which. A pipe whose reader has gone
// (`scoreconv --help | head -1`) ends the process at once and quietly, as
// such a pipe ends any program: by SIGPIPE on POSIX, with the status of a
// broken pipe on Windows.
std::string WriteToStandardOutput(std::string_view text);

// Closes the standard output, so that a failure that only the close
// reports (a full disk, a network file system) is seen; the system's
// reason, or "".
std::string CloseStandardOutput();

// Writes all of `text` to the standard error, retrying after interruptions
// and short writes; a standard error that cannot be written is given up,
// and so is one that is waited on when an end signal arrives. With
// `patience`, it waits no longer than that for room (a paused terminal, a
// pipe nobody reads).
void WriteToStandardError(
    std::string_view text,
    std::optional<std::chrono::milliseconds> patience = std::nullopt);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_PROCESS_H_
