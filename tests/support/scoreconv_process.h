#ifndef SCORECONV_TESTS_SUPPORT_SCORECONV_PROCESS_H_
#define SCORECONV_TESTS_SUPPORT_SCORECONV_PROCESS_H_

#include <sys/resource.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/pty.h"

namespace scoreconv::testing {

// How to start the built scoreconv.
struct ProcessOptions {
  // The program and what comes before the arguments; the built scoreconv
  // when empty.
  std::vector<std::string> command;
  std::vector<std::string> arguments;
  std::string directory;
  // Standard output on the pseudo-terminal, or on a pipe. Standard input is
  // the pseudo-terminal either way; standard error is a pipe.
  bool output_on_terminal = true;
  int rows = 25;
  int columns = 80;
  std::vector<std::string> environment = {"TERM=xterm", "LANG=C.UTF-8"};
  // Press a key as soon as the completion message is on the screen.
  bool press_key_at_completion = true;
  // And again every 700 ms until the run ends.
  bool repeat_key_at_completion = true;
  // Only once the terminal no longer echoes (the wait has taken it).
  bool key_once_echo_is_off = false;
  // Send this signal, instead, once the completion message is shown, or
  // once `signal_when_shown` is, when it is set.
  int signal_at_completion = 0;
  std::string signal_when_shown;
  // Go on pressing keys at completion after the signal was sent.
  bool press_key_after_signal = false;
  // Signals ignored when scoreconv starts, as nohup or trap '' leave them.
  std::vector<int> ignored_signals;
  // Standard output on a pipe that nobody reads; once the pipe is full,
  // `signal_at_completion` is sent.
  bool unread_output = false;
  // Type `typed_keys` once this text is shown.
  std::string type_when_shown;
  std::string typed_keys = "x";
  // RLIMIT_FSIZE for the process, with SIGXFSZ ignored (unless
  // `sigxfsz_as_is`, which leaves it as the test has it: at its default, a
  // write past the limit kills a program that does not ignore it), so that
  // writes past it fail as on a full disk.
  std::optional<rlim_t> file_size_limit;
  bool sigxfsz_as_is = false;
  // Standard error on the pseudo-terminal too, instead of a pipe.
  bool errors_on_terminal = false;
  // Standard input from /dev/null instead of the pseudo-terminal.
  bool input_from_null = false;
  // A shared library to preload, such as the one that makes rename() fail.
  std::string preload;
  // Start with standard input and output closed (<&- >&-).
  bool close_standard_streams = false;
  // Killed, and a failure, when it runs longer.
  std::chrono::seconds time_limit{30};
  // Kill the process with SIGKILL this long after it started.
  std::optional<std::chrono::microseconds> kill_after;
};

struct ProcessResult {
  int exit_status = -1;  // -1 when the process did not exit normally
  int signal = 0;        // the signal that ended it, if one did
  bool killed = false;   // ended by SIGKILL
  std::string output;    // everything written to standard output
  std::string errors;    // everything written to standard error
  // From the start to the completion message on the screen, and from there
  // to the end of the process.
  std::chrono::steady_clock::duration until_completion{};
  std::chrono::steady_clock::duration after_completion{};
  bool modes_restored = false;  // the terminal's modes as before the run
};

// Runs scoreconv to its end (killing it after the time limit).
ProcessResult RunScoreconv(const ProcessOptions& options);

// In a child just forked: makes `terminal` the controlling terminal of a
// new session, puts the standard streams in place, sets what `options`
// ask, and runs the program; never returns.
[[noreturn]] void ExecScoreconv(const ProcessOptions& options, int terminal,
                                int output, int errors);

// scoreconv started on a pseudo-terminal of its own, as the leader of its
// session, driven step by step: wait for a text, type, signal, resize,
// then finish. Whatever the test's outcome, the process is killed and
// reaped when the session goes.
class ScoreconvSession {
 public:
  // Starts it; with `read_terminal` false, nothing is read from the
  // terminal until StartReading(), so that a write to it blocks once the
  // terminal's buffer is full.
  explicit ScoreconvSession(const ProcessOptions& options,
                            bool read_terminal = true);
  ~ScoreconvSession();
  ScoreconvSession(const ScoreconvSession&) = delete;
  ScoreconvSession& operator=(const ScoreconvSession&) = delete;

  pid_t pid() const { return pid_; }
  // Everything the terminal has received so far.
  std::string Output() const;
  // Waits until the terminal has received `text` from byte `from` on;
  // where it starts, or std::string::npos after `limit`.
  size_t WaitFor(std::string_view text, size_t from = 0,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));
  // Waits until the kernel function the process sleeps in is `wchan`.
  bool WaitSleepingIn(std::string_view wchan, std::chrono::milliseconds limit =
                                                  std::chrono::seconds(30));
  // Whether it is stopped now; waits up to `limit` for it to be.
  bool WaitStopped(std::chrono::milliseconds limit);
  void Type(std::string_view keys) const { pty_.Type(keys); }
  void Signal(int signal_number) const;
  void Resize(int rows, int columns) const { pty_.Resize(rows, columns); }
  void StartReading();
  // The terminal's modes now.
  struct termios Modes() const;
  // Waits for the end (killing it after `limit`) and gathers the result.
  ProcessResult Finish(
      std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  Pty pty_;
  struct termios modes_before_;
  int error_pipe_[2] = {-1, -1};
  int output_pipe_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::unique_ptr<OutputCapture> terminal_;
  std::unique_ptr<OutputCapture> output_;
  std::unique_ptr<OutputCapture> errors_;
};

// The date stamp scoreconv gives a game today.
std::string TodaysStamp(bool short_stamp);

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_SCORECONV_PROCESS_H_
