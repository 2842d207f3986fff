#ifndef SCORECONV_TESTS_SUPPORT_SHELL_SESSION_H_
#define SCORECONV_TESTS_SUPPORT_SHELL_SESSION_H_

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/process_facts.h"
#include "support/pty.h"

namespace scoreconv::testing {

// An interactive bash with job control on a pseudo-terminal of its own, as
// a user has it: commands are typed, Ctrl-Z suspends the foreground job,
// fg and bg move jobs. After each command bash prints "EXIT=<status>".
class ShellSession {
 public:
  ShellSession(int rows, int columns, const std::string& directory);
  // Ends the shell and everything it started.
  ~ShellSession();
  ShellSession(const ShellSession&) = delete;
  ShellSession& operator=(const ShellSession&) = delete;

  // Types `keys` (a command needs its "\r").
  void Type(std::string_view keys) const { pty_.Type(keys); }
  void Resize(int rows, int columns) const { pty_.Resize(rows, columns); }

  // The terminal answers no status report from now on (see OutputCapture).
  void StopAnsweringStatusReports() const {
    capture_->StopAnsweringStatusReports();
  }

  // Everything the terminal has received.
  std::string Received() const { return capture_->Received(); }
  // Waits until a process of the session named `name` is as `is` says;
  // false after `limit`.
  bool WaitForProcess(
      std::string_view name, const std::function<bool(const ProcessFacts&)>& is,
      std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  // Waits until no process of the session named `name` is left but as a
  // zombie (ended, not yet reaped); false after `limit`. How a job ended,
  // read from the system: bash does not always say it (see the .cpp).
  bool WaitForProcessToEnd(
      std::string_view name,
      std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  // Waits until every process of the session named `name` is as `is` says
  // (so too when none is left); false after `limit`.
  bool WaitForEveryProcess(
      std::string_view name, const std::function<bool(const ProcessFacts&)>& is,
      std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  // Sends `signal_number` to each process of the session named `name`, as
  // kill from another terminal would.
  void SignalProcess(std::string_view name, int signal_number) const;

  // The terminal's modes now: the shell's own while it reads a command
  // line (readline's), a job's while it runs in the foreground.
  struct termios Modes() const;
  // Waits until the terminal's modes are as `are` says; false after
  // `limit`.
  bool WaitForModes(
      const std::function<bool(const struct termios&)>& are,
      std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

  // Each process of the session: its name, its state (R, S, T, ...),
  // where it sleeps and its pending signals, a line each; for the message
  // of a test that fails.
  std::string ProcessStates() const;

  // Waits until `text` appears in what was received from byte `from` on;
  // returns where it starts, or std::string::npos after `limit`.
  size_t WaitFor(std::string_view text, size_t from,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  Pty pty_;
  std::unique_ptr<OutputCapture> capture_;
  pid_t shell_ = -1;
};

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_SHELL_SESSION_H_
