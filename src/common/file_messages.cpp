/*
 * Builds the texts of file failures and throws them as exceptions. The functions that return a
 * string give either a whole sentence, which a throwing partner wraps, or a bare clause that
 * starts with "it" or "a file" and is meant to be set into a longer sentence. Paths, names and
 * link targets pass through Printable(), while actions, reasons and kinds go in exactly as the
 * caller gave them. No state is kept between calls.
 */
#include "common/file_messages.h"

#include "common/run_error.h"

namespace scoreconv {

std::string FileError(std::string_view path, std::string_view action,
                      std::string_view reason) {
  std::string message = Printable(path);
  message += ": cannot ";
  message += action;
  message += ": ";
  message += reason;
  return message;
}

void ThrowFileError(std::string_view path, std::string_view action,
                    std::string_view reason, FailureKind kind) {
  // The reason travels a second time on its own, so a handler can quote it without cutting it out
  // of the full message. It is copied because the view may not outlive the throw.
  throw RunError(FileError(path, action, reason), kExitFailure, kind,
                 std::string(reason));
}

void ThrowStopped(int signal_number) {
  throw EndRequest("stopped", signal_number);
}

std::string ChangedDuringTheRun(std::string_view name) {
  return Printable(name) + " changed during the run";
}

void ThrowChangedDuringTheRun(std::string_view name) {
  throw RunError(ChangedDuringTheRun(name), kExitFailure,
                 FailureKind::kChanged);
}

// The text promises that nothing was changed, so this may be thrown only before the run has
// altered a file. The same holds for the other messages here that say so.
void ThrowInUseByTheGame(std::string_view path) {
  throw RunError(Printable(path) +
                     ": cannot open: it is in use by another program; close "
                     "the game and run again (nothing was changed)",
                 kExitFailure, FailureKind::kInUse);
}

void ThrowHeldByAReader(std::string_view path) {
  throw RunError(Printable(path) +
                     ": cannot open: another program has it open and keeps it "
                     "from being replaced; close that program and run again "
                     "(nothing was changed)",
                 kExitFailure, FailureKind::kInUse);
}

// The advice stands in parentheses because ThrowCannotBeReplaced adds "; nothing was changed"
// right after this clause.
std::string InUseByAnotherProgram() {
  return "it is in use by another program (close that program and run "
         "again)";
}

void ThrowOpenForWritingElsewhere(std::string_view name) {
  throw RunError(Printable(name) + " is open for writing in another program",
                 kExitFailure, FailureKind::kInUse);
}

void ThrowDanglingLink(std::string_view path, std::string_view target) {
  // Built once for two uses: the end of the message and the separate reason. For a link A to B
  // both hold "it links to B, which does not exist", and only the message starts with "A: cannot
  // open: ".
  const std::string why =
      "it links to " + Printable(target) + ", which does not exist";
  throw RunError(Printable(path) + ": cannot open: " + why, kExitFailure,
                 FailureKind::kNotFound, why);
}

// The text puts `what` straight after "it is", so it must bring its own article, as in "a named
// pipe".
void ThrowNotARegularFile(std::string_view path, std::string_view what) {
  throw RunError(Printable(path) + ": cannot open: it is " + std::string(what) +
                 ", not a regular file; only a score file on the disk can be "
                 "converted");
}

void ThrowOnAnotherFileSystem(std::string_view path, std::string_view target) {
  throw RunError(Printable(path) + " links to " + Printable(target) +
                 ", which is on another file system than the current "
                 "directory: the new file could not take its place in one "
                 "step; nothing was changed");
}

void ThrowInADirectoryNotWritable(std::string_view path,
                                  std::string_view target,
                                  std::string_view reason) {
  throw RunError(Printable(path) + " links to " + Printable(target) +
                 ", in a directory this account may not write (" +
                 std::string(reason) +
                 "): the new file could not take its place; nothing was "
                 "changed");
}

void ThrowCannotBeReplaced(std::string_view path, std::string_view why) {
  throw RunError(Printable(path) + " cannot be replaced: " + std::string(why) +
                 "; nothing was changed");
}

// A signed 64-bit owner holds any 32-bit unsigned uid, so 4294967294 prints as itself and not as
// -2.
std::string OwnedByAnotherAccountInAStickyDirectory(std::int64_t owner) {
  return "it belongs to another account (uid " + std::to_string(owner) +
         ") in a directory with the sticky bit, where only its owner may "
         "replace it";
}

std::string MarkedImmutable() {
  return "it is marked immutable (lsattr shows i)";
}

std::string MarkedAppendOnly() {
  return "it is marked append-only (lsattr shows a)";
}

std::string MountedOver() { return "a file is mounted over it"; }

}  // namespace scoreconv
