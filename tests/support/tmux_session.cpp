/*
 * Runs the tmux program as child processes to give a test a private server and one attached
 * client. RunTmux forks, executes and collects standard output, and the Tmux method puts the
 * session's socket name in front of each command so that it reaches that server alone. The
 * constructor starts a detached session, then attaches a client on the pseudo-terminal and waits
 * until tmux lists it. Pane, PaneSize and WaitFor each ask the server afresh, so nothing is cached
 * between calls.
 */
#include "support/tmux_session.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <sstream>
#include <thread>

namespace scoreconv::testing {
namespace {

constexpr char kTmux[] = "/usr/bin/tmux";

// Runs tmux with `arguments` and returns what it printed on its standard
// output.
std::string RunTmux(const std::vector<std::string>& arguments) {
  int output[2];
  if (pipe(output) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    close(output[1]);
    std::vector<std::string> words = arguments;
    // The pointers lead into the strings of words, which must stay alive and unchanged until
    // execve, and the list must end in a null pointer.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    char* const envp[] = {const_cast<char*>("TERM=xterm"),
                          const_cast<char*>("LANG=C.UTF-8"),
                          const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    execve(kTmux, argv.data(), envp);
    _exit(127);
  }
  // The parent's copy of the write end has to go first: a pipe reports its end only when every
  // write end is closed.
  close(output[1]);
  const std::string printed = ReadToEnd(output[0]);
  waitpid(child, nullptr, 0);
  return printed;
}

}  // namespace

bool TmuxSession::Available() { return access(kTmux, X_OK) == 0; }

TmuxSession::TmuxSession(int rows, int columns, const std::string& directory,
                         const std::string& command)
    : socket_("scoreconv-test-" + std::to_string(getpid()) + "-" +
              std::to_string(reinterpret_cast<std::uintptr_t>(this))),
      client_terminal_(rows, columns) {
  // The session must exist before the client below can attach to it; -d creates it without a
  // terminal.
  Tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns),
        "-y", std::to_string(rows), "-c", directory, command});
  // The client, on a terminal of the given size, gives the window its
  // size: the terminal's, less the status line.
  client_ = fork();
  if (client_ == 0) {
    // Only a session leader without a controlling terminal can take one with TIOCSCTTY, so setsid
    // comes first.
    setsid();
    ioctl(client_terminal_.slave(), TIOCSCTTY, 0);
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      dup2(client_terminal_.slave(), fd);
    }
    char* const argv[] = {const_cast<char*>(kTmux), const_cast<char*>("-L"),
                          const_cast<char*>(socket_.c_str()),
                          const_cast<char*>("attach"), nullptr};
    char* const envp[] = {const_cast<char*>("TERM=xterm"),
                          const_cast<char*>("LANG=C.UTF-8"),
                          const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};
    execve(kTmux, argv, envp);
    _exit(127);
  }
  client_output_ = std::make_unique<OutputCapture>(client_terminal_.master());
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Empty output means that no client has attached yet. After 30 seconds the loop gives up and the
  // constructor returns all the same.
  while (Tmux({"list-clients"}).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
  if (client_ > 0) {
    kill(client_, SIGKILL);
    waitpid(client_, nullptr, 0);
  }
  client_terminal_.CloseSlave();
  client_output_.reset();
}

std::string TmuxSession::Tmux(const std::vector<std::string>& arguments) const {
  std::vector<std::string> words = {kTmux, "-L", socket_};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunTmux(words);
}

std::vector<std::string> TmuxSession::Pane() const {
  std::istringstream text(Tmux({"capture-pane", "-p"}));
  std::vector<std::string> rows;
  for (std::string row; std::getline(text, row);) {
    // For "ab  " the last non-blank is at 1 and erasing starts at 2. In a blank row the search
    // gives npos, which wraps to 0 when 1 is added, so the row becomes empty.
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

std::pair<int, int> TmuxSession::PaneSize() const {
  std::istringstream text(
      Tmux({"display-message", "-p", "#{pane_height} #{pane_width}"}));
  // These stay 0 when tmux prints nothing, so a failed query gives {0, 0}.
  int rows = 0;
  int columns = 0;
  text >> rows >> columns;
  return {rows, columns};
}

// The text must lie within one row, and trailing blanks in it can't match at a row's end, since
// Pane strips them. A limit of zero returns false without a look at the pane.
bool TmuxSession::WaitFor(std::string_view text,
                          std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    for (const std::string& row : Pane()) {
      if (row.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void TmuxSession::SendKeys(const std::string& keys) const {
  Tmux({"send-keys", keys});
}

}  // namespace scoreconv::testing
