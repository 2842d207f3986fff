// The utility's two exceptions, RunError for a failure and EndRequest for
// an end signal, its exit statuses, and how a name or a field of a file is
// shown in a message (Printable).

#ifndef SCORECONV_COMMON_RUN_ERROR_H_
#define SCORECONV_COMMON_RUN_ERROR_H_

#include <stdexcept>
#include <string>
#include <string_view>

#include "common/letter_case.h"

namespace scoreconv {

// Exit statuses of the utility.
inline constexpr int kExitFailure = 1;  // an operation failed or input was bad
inline constexpr int kExitUsage = 2;    // the command line was refused

// What kind of failure a RunError reports, where the caller says more: what
// it means for the files, or advice.
enum class FailureKind {
  kOther,
  kNotFound,     // the file or directory named does not exist
  kBadRecord,    // a record of a score file cannot be read or written
  kChanged,      // a file changed under the run, which then changed nothing
  kNotFlushed,   // a rename was done, but could not be flushed to the disk
  kNoSpace,      // the disk (or the user's quota) is full
  kInUse,        // another program holds the file open for writing
  kAccessLost,   // an account would lose its access to the new file
  kLeftOver,     // a file was replaced, but the old one stays under the
                 // new one's former name
  kNotRestored,  // the old file, named the new one's former name for a
                 // moment, could not be given its name back
};

// A failure. Whatever fails throws it with a complete one-line message
// (without the program's name); main reports it once and ends with its exit
// status. An end signal is no failure: it throws EndRequest.
class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& message, int exit_status = kExitFailure,
                    FailureKind kind = FailureKind::kOther,
                    std::string reason = "")
      : std::runtime_error(message),
        exit_status_(exit_status),
        kind_(kind),
        reason_(std::move(reason)) {}

  int exit_status() const { return exit_status_; }
  FailureKind kind() const { return kind_; }
  // The system's own reason, for a failure of the system; else "".
  const std::string& reason() const { return reason_; }

 private:
  int exit_status_;
  FailureKind kind_;
  std::string reason_;
};

// An end signal (Ctrl-C, SIGTERM, ...) ends the run: not a failure of the
// run, but a request from outside, thrown between two steps or by a call
// that the signal ended while it waited. Its message says what became of
// the files (the call's own says only "stopped"); the program reports it,
// cleans up and dies from the signal.
class EndRequest : public std::runtime_error {
 public:
  EndRequest(const std::string& message, int signal_number)
      : std::runtime_error(message), signal_number_(signal_number) {}
  // The signal that asked for the stop; 0 when the call did not know it.
  int signal_number() const { return signal_number_; }

 private:
  int signal_number_;
};

// How Printable() shows what is not ASCII: as bytes (\xNN), or, where names
// are UTF-8 text (ShowTextAs(NameEncoding::kUtf8): a UTF-8 locale,
// Windows), valid UTF-8 as its characters. For the whole process, from
// the moment main knows; bytes until then.
void ShowTextAs(NameEncoding encoding);

// `bytes` made safe for a diagnostic on a terminal: printable ASCII stays,
// and so do the characters of valid UTF-8 when text is shown as text;
// every other byte (a control, or a byte of a broken sequence or of a
// control character, such as a line break or a direction override)
// becomes \xNN. Text beyond `limit` bytes is cut at a character and marked
// with "...". Names (of files, of the game) are never cut.
std::string Printable(std::string_view bytes,
                      size_t limit = std::string_view::npos);

// What a field of a score file holds, for a message: Printable, cut at 40
// bytes, in double quotes.
std::string Quoted(std::string_view bytes);

// A name, whole, in double quotes.
std::string QuotedName(std::string_view bytes);

}  // namespace scoreconv

#endif  // SCORECONV_COMMON_RUN_ERROR_H_
