#ifndef SCORECONV_TESTS_SUPPORT_SCORECONV_PROCESS_H_
#define SCORECONV_TESTS_SUPPORT_SCORECONV_PROCESS_H_

#include <sys/resource.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/process_facts.h"
#include "support/pty.h"
#include "support/temp_dir.h"

namespace scoreconv::testing {

// How to start the built scoreconv.
struct ProcessOptions {
  // The program and what comes before the arguments; the built scoreconv
  // when empty.
  std::vector<std::string> command;
  std::vector<std::string> arguments;
  std::string directory;
  // Standard output on the pseudo-terminal, or on a pipe; standard error is
  // a pipe (unless `errors_on_terminal` or `errors_with_output`).
  bool output_on_terminal = true;
  // With the output not on the terminal: this file in place of the pipe
  // (/dev/full, a log).
  std::string output_path;
  // Where standard input comes from: the pseudo-terminal, a pipe the test
  // presses keys into (the keyboard of a terminal the output is not shown
  // on is not read), or /dev/null. By default the terminal when the output
  // is on it, and the pipe when it is not.
  // kControllingTerminal opens /dev/tty, which names the same terminal
  // through a device of its own (scoreconv g </dev/tty in a script).
  enum class Input { kTerminal, kPipe, kNull, kControllingTerminal };
  std::optional<Input> input;
  int rows = 25;
  int columns = 80;
  // The terminal's side: whether it answers the run's device status
  // reports, as a terminal does (or only from AnswerStatusReports() on),
  // and how fast it reads what the run sends
  // (CaptureOptions::bytes_per_second).
  bool terminal_answers = true;
  int terminal_bytes_per_second = 0;
  std::vector<std::string> environment = {"TERM=xterm", "LANG=C.UTF-8"};
  // Signals ignored when scoreconv starts, as nohup or trap '' leave them.
  std::vector<int> ignored_signals;
  // RLIMIT_FSIZE for the process, with SIGXFSZ ignored (unless
  // `sigxfsz_as_is`, which leaves it as the test has it: at its default, a
  // write past the limit kills a program that does not ignore it), so that
  // writes past it fail as on a full disk.
  std::optional<rlim_t> file_size_limit;
  bool sigxfsz_as_is = false;
  bool errors_on_terminal = false;
  // Standard error into the standard output's pipe or file (2>&1).
  bool errors_with_output = false;
  // The output's pipe with no reader from the start, as `| true` leaves
  // it once true has ended.
  bool output_reader_gone = false;
  // A shared library to preload, such as the one that makes rename() fail.
  std::string preload;
  // Start with standard input and output closed (<&- >&-).
  bool close_standard_streams = false;
  // Standard streams to start with closed besides: 0 for <&-, 1 for >&-,
  // 2 for 2>&- (the errors are then empty).
  std::vector<int> closed_streams;
  // Killed, and a failure, when it runs longer.
  std::chrono::seconds time_limit{30};
  // Moments at which a ScoreconvSession holds the run until Release(): calls
  // of the fault library, each as NAME:NTH:WHICH ("write:1:name=GAME.EXP",
  // the first write of the new file), up to four. None: never held.
  std::vector<std::string> hold_at;
  // Faults of the same library for the run, each as NAME:NTH:ERRNO[:COUNT[
  // :WHICH]] ("write:1:EAGAIN:0:stdout": every write to the screen's
  // output fails), after the moments of `hold_at` (four in all): a call
  // held there goes through. A fault of HOLD=ERRNO is a moment too, at
  // which the call is held and then fails.
  std::vector<std::string> faults;
};

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;        // the signal that ended it, if one did
  bool killed = false;   // ended by SIGKILL
  std::string output;    // everything written to standard output
  std::string errors;    // everything written to standard error
  // From the completion message on the screen to the end of the process.
  std::chrono::steady_clock::duration after_completion{};
  bool modes_restored = false;  // the terminal's modes as before the run
};

// Moments at which a run is held until the test lets it go on, made by the
// fault library: each a call as NAME:NTH:WHICH ("write:1:name=GAME.EXP",
// the first write of the new file), up to four. The run waits there, in a
// FIFO's read, for a byte from Release(); signals and keys that arrive
// meanwhile are seen to as at any other moment.
class RunHolds {
 public:
  // With `faults` (ProcessOptions::faults) made to fire beside the holds.
  explicit RunHolds(std::vector<std::string> moments,
                    std::vector<std::string> faults = {});
  ~RunHolds();
  RunHolds(const RunHolds&) = delete;
  RunHolds& operator=(const RunHolds&) = delete;

  // The variables that make a run with the library preloaded hold there.
  std::vector<std::string> Environment() const;
  // Whether the run has come to one more of the moments than when this
  // last said so: the library notes each once it is about to wait there,
  // and the wait lasts until Release(), however late that comes.
  bool TakeNextHold();
  // Waits, up to `limit`, until TakeNextHold() says so; false if the run
  // ended first (`ended` tells) or the time ran out.
  bool WaitNextHold(const std::function<bool()>& ended,
                    std::chrono::milliseconds limit);
  // Lets the held run go on.
  void Release() const;
  // How often the faults have fired so far (the holds not counted).
  int FaultsFired() const;

 private:
  // The lines of the library's report that are holds (`holds`), or the
  // others.
  int ReportLines(bool holds) const;

  std::vector<std::string> moments_;
  std::vector<std::string> faults_;
  TempDir directory_;
  std::string fifo_;
  std::string report_;
  // Kept open for reading and writing, so that a byte written before the
  // run opens the FIFO waits there for it.
  int fifo_fd_ = -1;
  int holds_taken_ = 0;
};

// The text that says a run completed.
inline constexpr char kCompletion[] = "Conversion Completed Successfully!";

// In a child just forked: makes `terminal` the controlling terminal of a
// new session, puts the standard streams in place, sets what `options`
// ask, and runs the program; never returns.
[[noreturn]] void ExecScoreconv(const ProcessOptions& options, int terminal,
                                int input, int output, int errors);

// scoreconv started on a pseudo-terminal of its own, as the leader of its
// session, driven step by step: wait for a text, type, signal, resize,
// then finish. Whatever the test's outcome, the process is killed and
// reaped when the session goes.
class ScoreconvSession {
 public:
  // Starts it. With `read_output` false, nothing is read from its output
  // (the terminal, or the pipe) until StartReading(), so that a write to
  // it blocks once the buffer is full.
  explicit ScoreconvSession(const ProcessOptions& options,
                            bool read_output = true);
  ~ScoreconvSession();
  ScoreconvSession(const ScoreconvSession&) = delete;
  ScoreconvSession& operator=(const ScoreconvSession&) = delete;

  pid_t pid() const { return pid_; }
  // Everything its output has received so far.
  std::string Output() const;
  // Everything its output has received, once what was written so far has
  // all been read (or `limit` passed).
  std::string OutputOnceDrained(
      std::chrono::milliseconds limit = std::chrono::seconds(5)) const;
  // Waits until the output has received `text` from byte `from` on; where
  // it starts, or std::string::npos after `limit` or once the process has
  // ended without it.
  size_t WaitFor(std::string_view text, size_t from = 0,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Waits until the name of the kernel function the process sleeps in
  // holds `wchan` (it varies between kernels: pipe_write,
  // anon_pipe_write).
  bool WaitSleepingIn(std::string_view wchan, std::chrono::milliseconds limit =
                                                  std::chrono::seconds(30));
  // Waits until the process sleeps waiting for room on an output that is
  // not read (ProcessFacts::WaitsForRoom).
  bool WaitBlockedWriting(
      std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Waits until every signal sent to it has been taken: its handlers have
  // run, or it is gone.
  bool WaitSignalsTaken(
      std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Waits until the run is held at the next of the moments `hold_at` names
  // (RunHolds); false if it ended first, or after `limit`.
  bool WaitHeld(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Lets the held run go on.
  void Release();
  // How often the faults of `faults` have fired so far, holds not counted
  // (RunHolds::FaultsFired).
  int FaultsFired() const;
  // Whether it is stopped now; waits up to `limit` for it to be.
  bool WaitStopped(std::chrono::milliseconds limit);
  // Whether it has ended; waits up to `limit` for it to.
  bool WaitEnded(std::chrono::milliseconds limit);
  void Type(std::string_view keys) const { pty_.Type(keys); }
  // Presses keys where the run reads them: its input pipe, else the
  // terminal.
  void Press(std::string_view keys) const;
  void Signal(int signal_number) const;
  void Resize(int rows, int columns) const { pty_.Resize(rows, columns); }
  void StartReading();
  // Reads the first `bytes` of the output's pipe (of a session started
  // without reading it), then closes the pipe's reading end, as `| head -c
  // N` does; fewer when the run closed its end first, or after `limit`.
  // What was read is the output from then on.
  std::string ReadOutputThenClose(
      size_t bytes, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // From now on the terminal answers the run's status reports, those
  // received so far among them.
  void AnswerStatusReports();
  // The most bytes the run had sent beyond a status report when the
  // terminal answered it (OutputCapture::MostUnreadAtAnAnswer).
  int MostUnreadAtAnAnswer() const;
  // When the terminal had read `text`, once it has.
  std::optional<std::chrono::steady_clock::time_point> ShownAt(
      std::string_view text) const;
  // The keys typed on the terminal that no one has read, once the run has
  // ended: what the shell would read next.
  std::string TypedAhead() const;
  // Waits until the run has read every key typed on the terminal; false
  // after `limit`.
  bool WaitKeysRead(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The terminal's modes now.
  struct termios Modes() const;
  // Presses a key, and again every `every` until the run ends (for 30 s at
  // most); a key typed just before the final wait starts is dropped by it.
  void PressKeysUntilTheEnd(
      std::chrono::milliseconds every = std::chrono::milliseconds(700));
  // Presses one key, once the terminal no longer echoes, as wine leaves it
  // before its console is read.
  void PressAKeyOnceEchoIsOff();
  // Waits for the end (killing it after `limit`) and gathers the result.
  ProcessResult Finish(
      std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  bool Reap();
  // Waits until what /proc says of it is as `is` says; false after `limit`
  // or once it has ended.
  bool WaitUntilIt(const std::function<bool(const ProcessFacts&)>& is,
                   std::chrono::milliseconds limit);

  Pty pty_;
  struct termios modes_before_;
  const bool output_on_terminal_;
  const CaptureOptions terminal_side_;
  int error_pipe_[2] = {-1, -1};
  int output_pipe_[2] = {-1, -1};
  int input_pipe_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool reaped_ = false;
  // When `hold_at` names moments, or there are `faults`.
  std::unique_ptr<RunHolds> holds_;
  int status_ = 0;
  std::optional<std::chrono::steady_clock::time_point> completed_;
  std::unique_ptr<OutputCapture> terminal_;
  std::unique_ptr<OutputCapture> output_;
  std::unique_ptr<OutputCapture> errors_;
  // What ReadOutputThenClose() read, once it has closed the pipe.
  std::optional<std::string> output_read_before_close_;
};

// Runs scoreconv to its end, pressing a key once the completion message is
// shown (killed after the time limit).
ProcessResult RunScoreconv(const ProcessOptions& options);

// The date stamp scoreconv gives a game today.
std::string TodaysStamp(bool short_stamp);

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_SCORECONV_PROCESS_H_
