#include "support/scoreconv_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <thread>

#include "support/pty.h"

namespace scoreconv::testing {
namespace {

constexpr char kCompletion[] = "Conversion Completed Successfully!";

// Whether `pid` waits in a write to a pipe (Linux names the kernel function
// a process sleeps in).
bool WaitsWritingToAPipe(pid_t pid) {
  std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
  std::string where;
  std::getline(wchan, where);
  return where.find("pipe_write") != std::string::npos;
}

}  // namespace

[[noreturn]] void ExecScoreconv(const ProcessOptions& options, int terminal,
                                int output, int errors) {
  setsid();
  ioctl(terminal, TIOCSCTTY, 0);
  if (options.input_from_null) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
  } else {
    dup2(terminal, STDIN_FILENO);
  }
  dup2(output, STDOUT_FILENO);
  dup2(options.errors_on_terminal ? terminal : errors, STDERR_FILENO);
  for (int signal_number : options.ignored_signals) {
    signal(signal_number, SIG_IGN);
  }
  if (options.close_standard_streams) {
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
  }
  if (chdir(options.directory.c_str()) != 0) _exit(126);
  // A run killed by SIGQUIT must not leave a core file among the files.
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (options.file_size_limit) {
    signal(SIGXFSZ, options.sigxfsz_as_is ? SIG_DFL : SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = *options.file_size_limit;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::vector<std::string> environment = options.environment;
  // A sanitizer runtime must come first among the loaded libraries, which a
  // preloaded one would break; its check is all that stands in the way.
  if (std::none_of(environment.begin(), environment.end(),
                   [](const std::string& entry) {
                     return entry.rfind("ASAN_OPTIONS=", 0) == 0;
                   })) {
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  if (!options.preload.empty()) {
    environment.push_back("LD_PRELOAD=" + options.preload);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = options.command;
  if (arguments.empty()) arguments = {SCORECONV_PATH};
  arguments.insert(arguments.end(), options.arguments.begin(),
                   options.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

ProcessResult RunScoreconv(const ProcessOptions& options) {
  using Clock = std::chrono::steady_clock;
  ProcessResult result;
  Pty pty(options.rows, options.columns);
  struct termios modes_before;
  tcgetattr(pty.slave(), &modes_before);
  int output_pipe[2] = {-1, -1};
  int error_pipe[2];
  const bool piped_output =
      !options.output_on_terminal || options.unread_output;
  if (piped_output && pipe2(output_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  if (pipe2(error_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return result;
  }
  const pid_t child = fork();
  if (child == 0) {
    ExecScoreconv(options, pty.slave(),
                  piped_output ? output_pipe[1] : pty.slave(), error_pipe[1]);
  }
  close(error_pipe[1]);
  if (output_pipe[1] >= 0) close(output_pipe[1]);

  OutputCapture terminal(pty.master());
  std::optional<OutputCapture> piped;
  if (piped_output && !options.unread_output) piped.emplace(output_pipe[0]);
  OutputCapture errors(error_pipe[0]);
  const OutputCapture& screen = piped ? *piped : terminal;

  const Clock::time_point started = Clock::now();
  const Clock::time_point deadline = started + options.time_limit;
  bool kill_sent = false;
  bool signal_sent = false;
  bool typed = false;
  std::optional<Clock::time_point> completed;
  Clock::time_point last_key;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "scoreconv did not end; killed";
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    if (options.kill_after && !kill_sent &&
        Clock::now() - started >= *options.kill_after) {
      kill(child, SIGKILL);
      kill_sent = true;
    }
    const std::string shown = screen.Received();
    if (!completed && shown.find(kCompletion) != std::string::npos) {
      completed = Clock::now();
      result.until_completion = *completed - started;
    }
    if (!typed && !options.type_when_shown.empty() &&
        shown.find(options.type_when_shown) != std::string::npos) {
      pty.Type(options.typed_keys);
      typed = true;
    }
    const bool signal_moment =
        options.unread_output
            ? WaitsWritingToAPipe(child)
            : shown.find(options.signal_when_shown.empty()
                             ? kCompletion
                             : options.signal_when_shown) != std::string::npos;
    if (options.signal_at_completion != 0 && !signal_sent && signal_moment) {
      kill(child, options.signal_at_completion);
      signal_sent = true;
    }
    // Pressed again after a while: a key typed just before the wait starts
    // is discarded by it. Not sooner, or a key could land after the run
    // has given the terminal back, and echo.
    struct termios modes_now;
    const bool echo_off = tcgetattr(pty.slave(), &modes_now) == 0 &&
                          (modes_now.c_lflag & ECHO) == 0;
    if (completed && options.press_key_at_completion &&
        (!options.key_once_echo_is_off || echo_off) &&
        (options.signal_at_completion == 0 ||
         (signal_sent && options.press_key_after_signal)) &&
        (last_key == Clock::time_point() ||
         (options.repeat_key_at_completion &&
          Clock::now() - last_key > std::chrono::milliseconds(700)))) {
      pty.Type("k");
      last_key = Clock::now();
    }
    auto pause = std::chrono::microseconds(5000);
    if (options.kill_after && !kill_sent) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
          *options.kill_after - (Clock::now() - started));
      if (left < pause) pause = std::max(left, std::chrono::microseconds(0));
    }
    std::this_thread::sleep_for(pause);
  }
  const Clock::time_point ended = Clock::now();
  if (completed) result.after_completion = ended - *completed;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;

  struct termios modes_after;
  tcgetattr(pty.slave(), &modes_after);
  result.modes_restored = modes_after.c_lflag == modes_before.c_lflag &&
                          modes_after.c_iflag == modes_before.c_iflag &&
                          modes_after.c_oflag == modes_before.c_oflag;
  pty.CloseSlave();
  result.errors = errors.Finish(std::chrono::seconds(5));
  const std::string shown = terminal.Finish(std::chrono::seconds(5));
  result.output = piped ? piped->Finish(std::chrono::seconds(5)) : shown;
  if (output_pipe[0] >= 0) close(output_pipe[0]);
  close(error_pipe[0]);
  return result;
}

ScoreconvSession::ScoreconvSession(const ProcessOptions& options,
                                   bool read_terminal)
    : pty_(options.rows, options.columns) {
  tcgetattr(pty_.slave(), &modes_before_);
  if (!options.output_on_terminal && pipe2(output_pipe_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
  }
  if (pipe2(error_pipe_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  pid_ = fork();
  if (pid_ == 0) {
    ExecScoreconv(options, pty_.slave(),
                  options.output_on_terminal ? pty_.slave() : output_pipe_[1],
                  error_pipe_[1]);
  }
  close(error_pipe_[1]);
  error_pipe_[1] = -1;
  if (output_pipe_[1] >= 0) {
    close(output_pipe_[1]);
    output_pipe_[1] = -1;
    output_ = std::make_unique<OutputCapture>(output_pipe_[0]);
  }
  errors_ = std::make_unique<OutputCapture>(error_pipe_[0]);
  if (read_terminal) StartReading();
}

ScoreconvSession::~ScoreconvSession() {
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pty_.CloseSlave();
  terminal_.reset();
  output_.reset();
  errors_.reset();
  for (int fd : {error_pipe_[0], output_pipe_[0]}) {
    if (fd >= 0) close(fd);
  }
}

void ScoreconvSession::StartReading() {
  if (!terminal_) terminal_ = std::make_unique<OutputCapture>(pty_.master());
}

std::string ScoreconvSession::Output() const {
  const OutputCapture* screen = output_ ? output_.get() : terminal_.get();
  return screen != nullptr ? screen->Received() : "";
}

size_t ScoreconvSession::WaitFor(std::string_view text, size_t from,
                                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::string received = Output();
    if (received.size() > from) {
      const size_t at = received.find(text, from);
      if (at != std::string::npos) return at;
    }
    if (std::chrono::steady_clock::now() > deadline) return std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool ScoreconvSession::WaitSleepingIn(std::string_view wchan,
                                      std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/wchan");
    std::string where;
    std::getline(file, where);
    if (where == wchan) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool ScoreconvSession::WaitStopped(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::ifstream file("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat;
    std::getline(file, stat);
    const size_t paren = stat.rfind(')');
    if (paren != std::string::npos && paren + 2 < stat.size() &&
        (stat[paren + 2] == 'T' || stat[paren + 2] == 't')) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ScoreconvSession::Signal(int signal_number) const {
  kill(pid_, signal_number);
}

struct termios ScoreconvSession::Modes() const {
  struct termios modes;
  tcgetattr(pty_.slave(), &modes);
  return modes;
}

ProcessResult ScoreconvSession::Finish(std::chrono::milliseconds limit) {
  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reaped_) {
    const pid_t done = waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "scoreconv did not end; killed";
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status_)) result.exit_status = WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
  result.killed = WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
  const struct termios after = Modes();
  result.modes_restored = after.c_lflag == modes_before_.c_lflag &&
                          after.c_iflag == modes_before_.c_iflag &&
                          after.c_oflag == modes_before_.c_oflag;
  StartReading();
  pty_.CloseSlave();
  result.errors = errors_->Finish(std::chrono::seconds(5));
  const std::string shown = terminal_->Finish(std::chrono::seconds(5));
  result.output = output_ ? output_->Finish(std::chrono::seconds(5)) : shown;
  return result;
}

std::string TodaysStamp(bool short_stamp) {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  char text[16];
  if (short_stamp) {
    std::strftime(text, sizeof text, "%m%d", &local);
  } else {
    std::strftime(text, sizeof text, "%m-%d-%Y", &local);
  }
  return text;
}

}  // namespace scoreconv::testing
