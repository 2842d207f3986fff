#ifndef SCORECONV_TESTS_SUPPORT_TMUX_SESSION_H_
#define SCORECONV_TESTS_SUPPORT_TMUX_SESSION_H_

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty.h"

namespace scoreconv::testing {

// A tmux server of its own (its own socket, no configuration) running one
// window, whose pane runs `command` in `directory`, and a client attached
// to it on a pseudo-terminal of a given size: a real terminal multiplexer,
// with its status line, as its users have it. The server and the client go
// with the object.
class TmuxSession {
 public:
  // Whether tmux is installed.
  static bool Available();

  TmuxSession(int rows, int columns, const std::string& directory,
              const std::string& command);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // The pane's rows as tmux shows them, blanks at their ends removed.
  std::vector<std::string> Pane() const;
  // The pane's size, rows then columns.
  std::pair<int, int> PaneSize() const;
  // Waits until the pane shows `text`; false after `limit`.
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit =
                                          std::chrono::seconds(30)) const;
  // Types `keys` into the pane (tmux's key names: "k", "C-c", "Enter").
  void SendKeys(const std::string& keys) const;

 private:
  std::string Tmux(const std::vector<std::string>& arguments) const;

  std::string socket_;
  Pty client_terminal_;
  std::unique_ptr<OutputCapture> client_output_;
  pid_t client_ = -1;
};

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_TMUX_SESSION_H_
