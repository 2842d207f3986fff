/*
 * Pins down the exact wording, failure kind and exit status of the errors thrown about files. Each
 * table row holds a call that must throw and what its RunError must carry; one loop runs them all,
 * so a new message needs only a new row.
 */
#include "common/file_messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/run_error.h"

namespace scoreconv {
namespace {

// Every file system says these the same; a name is shown as Printable()
// shows it, whole.
TEST(FileMessages, SayWhatHappenedToTheFileWithItsKind) {
  // The name holds a control character and is 68 bytes long, so the expected text shows both the
  // escaping and that nothing is cut. The run of A's is a separate string because A is a hex digit
  // and would be read as part of the \x1B escape.
  const std::string name = "GAL\x1B" + std::string(60, 'A') + ".SCO";
  const std::string shown = "GAL\\x1B" + std::string(60, 'A') + ".SCO";
  const struct {
    const char* what;
    // The lambdas hold a reference to the name, so they may run only while it is in scope.
    std::function<void()> call;
    std::string message;
    FailureKind kind;
  } kCases[] = {
      {"changed", [&] { ThrowChangedDuringTheRun(name); },
       shown + " changed during the run", FailureKind::kChanged},
      {"in use", [&] { ThrowInUseByTheGame(name); },
       shown + ": cannot open: it is in use by another program; close the game "
               "and run again (nothing was changed)",
       FailureKind::kInUse},
      {"not regular", [&] { ThrowNotARegularFile(name, "a device"); },
       shown +
           ": cannot open: it is a device, not a regular file; only a score "
           "file on the disk can be converted",
       FailureKind::kOther},
      {"another file system",
       [&] { ThrowOnAnotherFileSystem(name, "/mnt/B.SCO"); },
       shown +
           " links to /mnt/B.SCO, which is on another file system than the "
           "current directory: the new file could not take its place in one "
           "step; nothing was changed",
       FailureKind::kOther},
      {"held by a reader", [&] { ThrowHeldByAReader(name); },
       shown + ": cannot open: another program has it open and keeps it from "
               "being replaced; close that program and run again (nothing was "
               "changed)",
       FailureKind::kInUse},
      {"open for writing", [&] { ThrowOpenForWritingElsewhere(name); },
       shown + " is open for writing in another program", FailureKind::kInUse},
      {"dangling link", [&] { ThrowDanglingLink(name, "OLD\n.SCO"); },
       shown + ": cannot open: it links to OLD\\x0A.SCO, which does not exist",
       FailureKind::kNotFound},
      {"directory not writable",
       [&] { ThrowInADirectoryNotWritable(name, "/ro/B.SCO", "Read-only"); },
       shown +
           " links to /ro/B.SCO, in a directory this account may not write "
           "(Read-only): the new file could not take its place; nothing was "
           "changed",
       FailureKind::kOther},
      {"cannot be replaced",
       [&] { ThrowCannotBeReplaced(name, "it is immutable"); },
       shown + " cannot be replaced: it is immutable; nothing was changed",
       FailureKind::kOther},
  };
  for (const auto& c : kCases) {
    // The cases share the same assertion lines, so the trace is what tells which row failed.
    SCOPED_TRACE(c.what);
    try {
      c.call();
      // Reached only if the call returned. The failure is not fatal, so the remaining rows still
      // run.
      ADD_FAILURE() << "nothing thrown";
    } catch (const RunError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.kind(), c.kind);
      // The exit status is the same for each row, whatever its kind.
      EXPECT_EQ(e.exit_status(), kExitFailure);
    }
  }
  // This one returns the text instead of throwing it, and the wording must match the thrown
  // message of the first row.
  EXPECT_EQ(ChangedDuringTheRun(name), shown + " changed during the run");
}

}  // namespace
}  // namespace scoreconv
