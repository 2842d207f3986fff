#include "support/shell_session.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace scoreconv::testing {

ShellSession::ShellSession(int rows, int columns, const std::string& directory)
    : pty_(rows, columns) {
  shell_ = fork();
  if (shell_ == 0) {
    setsid();
    ioctl(pty_.slave(), TIOCSCTTY, 0);
    dup2(pty_.slave(), STDIN_FILENO);
    dup2(pty_.slave(), STDOUT_FILENO);
    dup2(pty_.slave(), STDERR_FILENO);
    if (chdir(directory.c_str()) != 0) _exit(126);
    char* const argv[] = {
        const_cast<char*>("bash"), const_cast<char*>("--norc"),
        const_cast<char*>("--noprofile"), const_cast<char*>("-i"), nullptr};
    char* const envp[] = {
        const_cast<char*>("TERM=xterm"),
        const_cast<char*>("LANG=C.UTF-8"),
        const_cast<char*>("PS1=$ "),
        const_cast<char*>("PROMPT_COMMAND=echo EXIT=$?"),
        const_cast<char*>("PATH=/usr/bin:/bin"),
        const_cast<char*>("ASAN_OPTIONS=verify_asan_link_order=0"),
        nullptr};
    execve("/bin/bash", argv, envp);
    _exit(127);
  }
  // A terminal answers what a program asks of it.
  CaptureOptions terminal;
  terminal.answers_status_reports = true;
  capture_ = std::make_unique<OutputCapture>(pty_.master(), terminal);
  if (WaitFor("$ ", 0) == std::string::npos) ADD_FAILURE() << "no prompt";
}

// Every process of the session `session`, the shell's jobs (each in a
// process group of its own, stopped ones among them) included.
std::vector<pid_t> ProcessesOfSession(pid_t session) {
  std::vector<pid_t> processes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(entry.path() / "stat");
    std::string stat;
    std::getline(file, stat);
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(paren + 2));
    std::string state;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t its_session = 0;
    fields >> state >> parent >> group >> its_session;
    if (its_session == session) processes.push_back(std::stoi(name));
  }
  return processes;
}

ShellSession::~ShellSession() {
  if (shell_ > 0) {
    // The shell and everything it started, whatever the test's outcome.
    for (pid_t process : ProcessesOfSession(shell_)) kill(process, SIGKILL);
    kill(shell_, SIGKILL);
    waitpid(shell_, nullptr, 0);
  }
  pty_.CloseSlave();
  capture_.reset();
}

namespace {

// Looks at the session's processes until `holds` says yes of them; false
// after `limit`. They are looked at once at least: a limit of 0 asks about
// now.
bool WaitUntil(
    pid_t session, std::chrono::milliseconds limit,
    const std::function<bool(const std::vector<ProcessFacts>&)>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<ProcessFacts> processes;
    for (const pid_t process : ProcessesOfSession(session)) {
      processes.push_back(DescribeProcess(process));
    }
    if (holds(processes)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

bool ShellSession::WaitForProcess(
    std::string_view name, const std::function<bool(const ProcessFacts&)>& is,
    std::chrono::milliseconds limit) const {
  return WaitUntil(shell_, limit, [&](const auto& processes) {
    return std::any_of(processes.begin(), processes.end(),
                       [&](const auto& p) { return p.name == name && is(p); });
  });
}

// bash (5.2) can lose the end of a job it was told to kill: a SIGCHLD that
// arrives while it prints a job's status is only counted, and it then
// neither reaps the job nor says "Terminated" until another command is
// typed. The end is read from /proc instead.
bool ShellSession::WaitForProcessToEnd(std::string_view name,
                                       std::chrono::milliseconds limit) const {
  return WaitForEveryProcess(
      name, [](const ProcessFacts& p) { return p.Ended(); }, limit);
}

bool ShellSession::WaitForEveryProcess(
    std::string_view name, const std::function<bool(const ProcessFacts&)>& is,
    std::chrono::milliseconds limit) const {
  return WaitUntil(shell_, limit, [&](const auto& processes) {
    return std::all_of(processes.begin(), processes.end(),
                       [&](const auto& p) { return p.name != name || is(p); });
  });
}

void ShellSession::SignalProcess(std::string_view name,
                                 int signal_number) const {
  for (const pid_t process : ProcessesOfSession(shell_)) {
    if (DescribeProcess(process).name == name) kill(process, signal_number);
  }
}

struct termios ShellSession::Modes() const {
  struct termios modes = {};
  tcgetattr(pty_.slave(), &modes);
  return modes;
}

bool ShellSession::WaitForModes(
    const std::function<bool(const struct termios&)>& are,
    std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!are(Modes())) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string ShellSession::ProcessStates() const {
  std::string states;
  for (const pid_t process : ProcessesOfSession(shell_)) {
    const std::string proc = "/proc/" + std::to_string(process);
    std::ifstream status_file(proc + "/status");
    std::ifstream wchan_file(proc + "/wchan");
    std::string wchan;
    std::getline(wchan_file, wchan);
    states += std::to_string(process);
    for (std::string line; std::getline(status_file, line);) {
      for (const char* field : {"Name:", "State:", "SigPnd:", "ShdPnd:"}) {
        if (line.rfind(field, 0) == 0) states += " " + line;
      }
    }
    states += " wchan: " + wchan + "\n";
  }
  return states;
}

size_t ShellSession::WaitFor(std::string_view text, size_t from,
                             std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::string received = capture_->Received();
    if (received.size() > from) {
      const size_t at = received.find(text, from);
      if (at != std::string::npos) return at;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace scoreconv::testing
