/*
 * Starts a program in a child process on a pseudo-terminal and lets a test drive it: wait for
 * text, press keys, send signals, hold it at chosen calls, collect its result. The session's
 * constructor opens the pipes, forks, and lets the child set itself up and exec, while background
 * captures in the parent read what the run sends. Waits poll every few milliseconds against a
 * deadline, and they learn of the run's end through Reap(), which stores the exit status once.
 * Finish() comes last, because it closes the slave side and drains the captures.
 */
#include "support/scoreconv_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <thread>
#include <utility>

#include "support/pty.h"

namespace scoreconv::testing {

// Runs between fork and exec, so failures can only be told through the exit status: 125 when the
// output file cannot be opened, 126 when the directory cannot be entered, 127 when the program
// cannot be executed. The order matters: the session comes before the terminal, the terminal
// before the streams, and standard output before standard error.
[[noreturn]] void ExecScoreconv(const ProcessOptions& options, int terminal,
                                int input, int output, int errors) {
  // The run starts with these at their defaults whatever the tests were
  // started with: a shell ignores SIGINT and SIGQUIT in what it runs in
  // the background (ctest ... &), nohup SIGHUP, and the run keeps an
  // ignored signal ignored.
  for (int signal_number : {SIGINT, SIGQUIT, SIGHUP}) {
    signal(signal_number, SIG_DFL);
  }
  // Ignored before the terminal is this process's: a key typed at once
  // (Ctrl-C) would otherwise end it before it has started.
  for (int signal_number : options.ignored_signals) {
    // Comes after the defaults above, so that a SIGINT listed here ends up ignored.
    signal(signal_number, SIG_IGN);
  }
  // Only a session leader without a controlling terminal can acquire one, so this has to precede
  // TIOCSCTTY.
  setsid();
  ioctl(terminal, TIOCSCTTY, 0);
  if (options.input == ProcessOptions::Input::kControllingTerminal) {
    // /dev/tty names the caller's controlling terminal, so it can be opened only now that the
    // ioctl above has set one.
    const int tty = open("/dev/tty", O_RDWR);
    dup2(tty, STDIN_FILENO);
    close(tty);
  } else if (input >= 0) {
    dup2(input, STDIN_FILENO);
  } else {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, STDIN_FILENO);
    close(null);
  }
  if (!options.output_path.empty()) {
    // Opened before the chdir below, so a relative output_path is taken from the test's directory
    // and not from options.directory.
    const int file = open(options.output_path.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) _exit(125);
    dup2(file, STDOUT_FILENO);
  } else {
    dup2(output, STDOUT_FILENO);
  }
  // Standard output is already in place here, so errors_with_output duplicates its final target,
  // file or pipe. Both streams then share one file offset, and neither overwrites the other's text
  // in a file.
  dup2(options.errors_with_output   ? STDOUT_FILENO
       : options.errors_on_terminal ? terminal
                                    : errors,
       STDERR_FILENO);
  // Closed only after standard error was set up, since that may have been copied from standard
  // output.
  if (options.close_standard_streams) {
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
  }
  for (const int stream : options.closed_streams) close(stream);
  // An empty directory makes chdir fail, so options.directory has to be set even for a run that
  // could stay where it is.
  if (chdir(options.directory.c_str()) != 0) _exit(126);
  // A run killed by SIGQUIT must not leave a core file among the files.
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (options.file_size_limit) {
    signal(SIGXFSZ, options.sigxfsz_as_is ? SIG_DFL : SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes. The hard limit is written back as it was read, which needs no
    // privilege.
    limit.rlim_cur = *options.file_size_limit;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::vector<std::string> environment = options.environment;
  // A sanitizer runtime must come first among the loaded libraries, which a
  // preloaded one would break; its check is all that stands in the way.
  if (std::none_of(environment.begin(), environment.end(),
                   [](const std::string& entry) {
                     // rfind with position 0 can match only at the start, which makes this a
                     // prefix test. An ASAN_OPTIONS entry given by the test is therefore left as
                     // it is.
                     return entry.rfind("ASAN_OPTIONS=", 0) == 0;
                   })) {
    environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  if (!options.preload.empty()) {
    environment.push_back("LD_PRELOAD=" + options.preload);
  }
  // execve wants arrays of char pointers that end in a null. These point into the strings of
  // `environment`, so every push_back to that vector has to come before this point: a reallocation
  // would leave the pointers dangling.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = options.command;
  // execve does not search PATH, so the first element has to be a path. A relative one is resolved
  // from options.directory, which is the current directory by now.
  if (arguments.empty()) arguments = {SCORECONV_PATH};
  arguments.insert(arguments.end(), options.arguments.begin(),
                   options.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  execve(argv[0], argv.data(), envp.data());
  // _exit and not exit: the child must not run the test program's exit handlers or flush its
  // copies of the buffered streams.
  _exit(127);
}

// The paths are made from directory_, which is declared before them and so is initialized first.
RunHolds::RunHolds(std::vector<std::string> moments,
                   std::vector<std::string> faults)
    : moments_(std::move(moments)),
      faults_(std::move(faults)),
      fifo_(directory_.File("hold")),
      report_(directory_.File("report")) {
  if (mkfifo(fifo_.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo failed";
  // With O_RDWR the open returns at once on Linux. A write-only open would wait for a reader, and
  // the run has not been started yet.
  fifo_fd_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
  if (fifo_fd_ < 0) ADD_FAILURE() << "cannot open " << fifo_;
}

RunHolds::~RunHolds() {
  if (fifo_fd_ >= 0) close(fifo_fd_);
}

// Turns each moment into a fault of kind HOLD with count 1 by inserting it after the second field.
// For "write:1:name=GAME.EXP" the colons are at 5 and 7, so "write:1" and ":name=GAME.EXP" are
// joined around ":HOLD:1" to give "write:1:HOLD:1:name=GAME.EXP". A moment with no third field,
// "write:1", becomes "write:1:HOLD:1". Entries are separated by semicolons.
std::vector<std::string> RunHolds::Environment() const {
  std::string faults;
  for (const std::string& at : moments_) {
    const size_t nth = at.find(':');
    const size_t which = at.find(':', nth + 1);
    if (!faults.empty()) faults += ';';
    faults += at.substr(0, which) + ":HOLD:1" +
              (which == std::string::npos ? "" : at.substr(which));
  }
  // After the holds: a call both would fire on is held.
  for (const std::string& fault : faults_) {
    faults += (faults.empty() ? "" : ";") + fault;
  }
  return {"SCORECONV_FAULT=" + faults, "SCORECONV_FAULT_REPORT=" + report_,
          "SCORECONV_HOLD_FIFO=" + fifo_};
}

// Reads the report from its start on each call, so counts are totals since the run began. A report
// that does not exist yet gives no lines and counts as 0.
int RunHolds::ReportLines(bool holds) const {
  std::ifstream report(report_);
  int count = 0;
  for (std::string line; std::getline(report, line);) {
    const bool hold = line.ends_with(" HOLD");
    if (hold == holds) ++count;
  }
  return count;
}

int RunHolds::FaultsFired() const { return ReportLines(false); }

// Hands out holds one at a time by comparing the total reported with the number already taken.
// With two HOLD lines and none taken, two calls return true and a third returns false.
bool RunHolds::TakeNextHold() {
  if (ReportLines(true) <= holds_taken_) return false;
  ++holds_taken_;
  return true;
}

// The report is looked at before the end and the deadline, so a hold already noted is found even
// with a limit of zero.
bool RunHolds::WaitNextHold(const std::function<bool()>& ended,
                            std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!TakeNextHold()) {
    if (ended() || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A byte that cannot be written fails the test here, where the cause is known. The run would
// otherwise stay held and only show up later as a timeout.
void RunHolds::Release() const {
  if (fifo_fd_ < 0 || write(fifo_fd_, "x", 1) != 1) {
    ADD_FAILURE() << "cannot release the held run";
  }
}

namespace {

// The options with what holds the run at `holds`' moments and makes its
// faults fire.
ProcessOptions WithHolds(ProcessOptions options, const RunHolds* holds) {
  // Without holds the options pass through unchanged, including any preload the test asked for.
  if (holds == nullptr) return options;
  for (std::string& variable : holds->Environment()) {
    options.environment.push_back(std::move(variable));
  }
  // Takes the place of a preload given in the options: a run with holds or faults loads this
  // library alone.
  options.preload = FAULT_INJECTION_PATH;
  return options;
}

}  // namespace

// Everything the child needs is opened before the fork, and this session's capture threads start
// after it. A RunHolds exists only if there are moments or faults, and its variables have to be in
// the options before the child copies them.
ScoreconvSession::ScoreconvSession(const ProcessOptions& given,
                                   bool read_output)
    : pty_(given.rows, given.columns),
      output_on_terminal_(given.output_on_terminal),
      terminal_side_{given.terminal_answers, given.terminal_bytes_per_second},
      holds_(given.hold_at.empty() && given.faults.empty()
                 ? nullptr
                 : std::make_unique<RunHolds>(given.hold_at, given.faults)) {
  const ProcessOptions options = WithHolds(given, holds_.get());
  // Recorded before the fork, while the run cannot have changed anything, for the comparison in
  // Finish().
  tcgetattr(pty_.slave(), &modes_before_);
  if (!options.output_on_terminal && pipe2(output_pipe_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
  }
  if (!options.output_on_terminal && options.output_reader_gone) {
    // With the only reading end closed before the fork, the run's first write already finds no
    // reader. The empty string stored below makes Output() and Finish() report an empty output
    // instead of looking for a capture.
    close(output_pipe_[0]);
    output_pipe_[0] = -1;
    output_read_before_close_ = "";
  }
  // O_CLOEXEC drops the child's original pipe ends at exec, while the copies dup2 makes stay open.
  // The run so holds no stray end, such as the writing end of its own input, which would keep it
  // from ever seeing the end of that input.
  if (pipe2(error_pipe_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  const ProcessOptions::Input input = options.input.value_or(
      options.output_on_terminal ? ProcessOptions::Input::kTerminal
                                 : ProcessOptions::Input::kPipe);
  if (input == ProcessOptions::Input::kPipe &&
      pipe2(input_pipe_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
  }
  pid_ = fork();
  if (pid_ == 0) {
    // With kNull no input pipe was made, so -1 is passed and the child opens /dev/null. With
    // kControllingTerminal this argument is not looked at.
    ExecScoreconv(options, pty_.slave(),
                  input == ProcessOptions::Input::kTerminal ? pty_.slave()
                                                            : input_pipe_[0],
                  options.output_on_terminal ? pty_.slave() : output_pipe_[1],
                  error_pipe_[1]);
  }
  // The parent gives up the child's ends. A pipe reports its end only when no writer is left, so a
  // writing end kept here would leave the captures waiting after the run has gone.
  for (int* fd : {&error_pipe_[1], &output_pipe_[1], &input_pipe_[0]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  errors_ = std::make_unique<OutputCapture>(error_pipe_[0]);
  // The terminal is read all the same when the output is a pipe: what
  // lands on it must not block the run.
  if (!options.output_on_terminal) {
    terminal_ = std::make_unique<OutputCapture>(pty_.master(), terminal_side_);
  }
  if (read_output) StartReading();
}

ScoreconvSession::~ScoreconvSession() {
  // The check on pid_ matters after a failed fork: kill(-1, ...) would signal every process the
  // user may signal. A reaped process is skipped because its number may have been reused.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pty_.CloseSlave();
  // The captures go before the descriptors below are closed, since their threads read from them.
  terminal_.reset();
  output_.reset();
  errors_.reset();
  for (int fd : {error_pipe_[0], output_pipe_[0], input_pipe_[1]}) {
    if (fd >= 0) close(fd);
  }
}

// Without holds this returns false at once. Reap() serves as the test for the end, so a run that
// ends while awaited here is also collected.
bool ScoreconvSession::WaitHeld(std::chrono::milliseconds limit) {
  return holds_ && holds_->WaitNextHold([this] { return Reap(); }, limit);
}

void ScoreconvSession::Release() {
  if (holds_) holds_->Release();
}

int ScoreconvSession::FaultsFired() const {
  return holds_ ? holds_->FaultsFired() : 0;
}

// Does nothing when a capture already exists or the pipe's reading end is closed, so Finish() can
// call it whatever the test did before.
void ScoreconvSession::StartReading() {
  if (output_on_terminal_) {
    if (!terminal_) {
      CaptureOptions side = terminal_side_;
      // A terminal that first reads once the run has ended answers no
      // question it finds: nothing awaits the answer, and the pty would
      // echo it in the modes the run gave back, a line that is not the
      // run's (a real terminal's late answer goes to whatever reads the
      // terminal next, the shell).
      if (reaped_) side.answers_status_reports = false;
      terminal_ = std::make_unique<OutputCapture>(pty_.master(), side);
    }
  } else if (!output_ && output_pipe_[0] >= 0) {
    output_ = std::make_unique<OutputCapture>(output_pipe_[0]);
  }
}

// Reads in the calling thread, which works only while no capture competes for the same pipe. The
// checks therefore refuse a terminal, a pipe already being read, and one already closed.
std::string ScoreconvSession::ReadOutputThenClose(
    size_t bytes, std::chrono::milliseconds limit) {
  std::string read_so_far;
  if (output_on_terminal_ || output_ || output_pipe_[0] < 0) {
    ADD_FAILURE() << "the output is no pipe that the test has left unread";
    return read_so_far;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (read_so_far.size() < bytes) {
    // Rounded up, so that the last 0.3 ms are waited for as 1 ms and not cut to 0, which would end
    // the loop early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    struct pollfd ready = {output_pipe_[0], POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the deadline decides. A closed
    // writing end also counts as ready, and the read then returns 0.
    if (poll(&ready, 1, static_cast<int>(left.count())) != 1) continue;
    char buffer[4096];
    // Never takes more than was asked for: with `bytes` at 5000, a full read of 4096 leaves at
    // most 904 for the next.
    const ssize_t got =
        read(output_pipe_[0], buffer,
             std::min(sizeof buffer, bytes - read_so_far.size()));
    if (got <= 0) break;  // the run's end closed
    read_so_far.append(buffer, static_cast<size_t>(got));
  }
  close(output_pipe_[0]);
  // Marks the descriptor as closed, so that the destructor does not close it again and
  // StartReading() does not read from it.
  output_pipe_[0] = -1;
  output_read_before_close_ = read_so_far;
  return read_so_far;
}

// Has an effect only once the terminal is being read. A capture started later takes its setting
// from terminal_side_.
void ScoreconvSession::AnswerStatusReports() {
  if (terminal_) terminal_->AnswerStatusReports();
}

int ScoreconvSession::MostUnreadAtAnAnswer() const {
  return terminal_ ? terminal_->MostUnreadAtAnAnswer() : 0;
}

std::optional<std::chrono::steady_clock::time_point> ScoreconvSession::ShownAt(
    std::string_view text) const {
  return terminal_ ? terminal_->ReceivedAt(text) : std::nullopt;
}

// Text kept by ReadOutputThenClose() comes first, since the pipe it came from is closed. A session
// whose output is not being read yet gives an empty string.
std::string ScoreconvSession::Output() const {
  if (output_read_before_close_) return *output_read_before_close_;
  const OutputCapture* screen =
      output_on_terminal_ ? terminal_.get() : output_.get();
  return screen != nullptr ? screen->Received() : "";
}

std::string ScoreconvSession::OutputOnceDrained(
    std::chrono::milliseconds limit) const {
  const OutputCapture* screen =
      output_on_terminal_ ? terminal_.get() : output_.get();
  return screen != nullptr ? screen->ReceivedOnceDrained(limit) : "";
}

// Collects the run without blocking. After the first success waitpid is not called again, so
// status_ keeps the exit status for Finish().
bool ScoreconvSession::Reap() {
  if (!reaped_ && waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  return reaped_;
}

// The end is checked before the output is fetched. In the other order, text written between the
// two steps would be missed by a run found to have ended.
size_t ScoreconvSession::WaitFor(std::string_view text, size_t from,
                                 std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Looked at once more after the end: the last output may still have
    // been on its way.
    const bool ended = Reap();
    const OutputCapture* screen =
        output_on_terminal_ ? terminal_.get() : output_.get();
    const std::string received =
        screen == nullptr ? ""
        : ended           ? screen->ReceivedOnceDrained(std::chrono::seconds(5))
                          : screen->Received();
    if (received.size() > from) {
      const size_t at = received.find(text, from);
      if (at != std::string::npos) {
        // Notes when the completion text was first seen by a wait for exactly that text. Finish()
        // measures after_completion from here, so the start can be late by about one polling
        // pause.
        if (!completed_ && text == kCompletion) {
          completed_ = std::chrono::steady_clock::now();
        }
        return at;
      }
    }
    if (ended || std::chrono::steady_clock::now() > deadline) {
      return std::string::npos;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Looks at a fresh description of the process every 2 ms, so a state that lasts for less time can
// be missed. Reap() comes first, so only a process not yet collected is described, whose number
// cannot have been reused.
bool ScoreconvSession::WaitUntilIt(
    const std::function<bool(const ProcessFacts&)>& is,
    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Stopped, it is not reaped (no WUNTRACED): it may be waited for.
  while (std::chrono::steady_clock::now() < deadline && !Reap()) {
    if (is(DescribeProcess(pid_))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

bool ScoreconvSession::WaitSleepingIn(std::string_view wchan,
                                      std::chrono::milliseconds limit) {
  return WaitUntilIt([&](const ProcessFacts& it) { return it.SleepsIn(wchan); },
                     limit);
}

bool ScoreconvSession::WaitBlockedWriting(std::chrono::milliseconds limit) {
  return WaitUntilIt([](const ProcessFacts& it) { return it.WaitsForRoom(); },
                     limit);
}

bool ScoreconvSession::WaitSignalsTaken(std::chrono::milliseconds limit) {
  return WaitUntilIt([](const ProcessFacts& it) { return !it.signal_pending; },
                     limit);
}

bool ScoreconvSession::WaitStopped(std::chrono::milliseconds limit) {
  return WaitUntilIt([](const ProcessFacts& it) { return it.Stopped(); },
                     limit);
}

// Checks for the end before the deadline, so a limit of zero asks just once whether the run has
// ended.
bool ScoreconvSession::WaitEnded(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!Reap()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void ScoreconvSession::Press(std::string_view keys) const {
  if (input_pipe_[1] < 0) {
    Type(keys);
    return;
  }
  // A run that has ended reads no more: its pipe may be closed.
  struct sigaction quiet = {};
  quiet.sa_handler = SIG_IGN;
  struct sigaction before;
  // The disposition belongs to the whole test process, so it is changed only around this one write
  // and then put back. With SIGPIPE ignored, a write to a closed pipe merely fails, and that
  // result is deliberately dropped.
  sigaction(SIGPIPE, &quiet, &before);
  (void)!write(input_pipe_[1], keys.data(), keys.size());
  sigaction(SIGPIPE, &before, nullptr);
}

// Reaches the run's process alone, unlike Ctrl-C on the terminal, which signals the whole
// foreground group.
void ScoreconvSession::Signal(int signal_number) const {
  kill(pid_, signal_number);
}

// Reading consumes the keys, so a second call returns only what was typed since. The zero timeout
// keeps it from waiting when nothing is there. It uses the slave side and so has to come before
// Finish(), which closes it.
std::string ScoreconvSession::TypedAhead() const {
  std::string typed;
  struct pollfd ready = {pty_.slave(), POLLIN, 0};
  while (poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
    char buffer[256];
    const ssize_t got = read(pty_.slave(), buffer, sizeof buffer);
    if (got <= 0) break;
    typed.append(buffer, static_cast<size_t>(got));
  }
  return typed;
}

// Asks the terminal how many bytes wait in its input queue. An empty queue gives true even if the
// run has already ended, as this is checked first.
bool ScoreconvSession::WaitKeysRead(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int unread = 0;
    if (ioctl(pty_.slave(), FIONREAD, &unread) == 0 && unread == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline || Reap()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

struct termios ScoreconvSession::Modes() const {
  struct termios modes;
  tcgetattr(pty_.slave(), &modes);
  return modes;
}

// WaitEnded() serves as the pause between keys and cuts it short when the run ends. After 30 s it
// gives up without a failure and leaves a run that hangs to Finish().
void ScoreconvSession::PressKeysUntilTheEnd(std::chrono::milliseconds every) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    if (Reap()) return;
    Press("k");
  } while (!WaitEnded(every) && std::chrono::steady_clock::now() < deadline);
}

void ScoreconvSession::PressAKeyOnceEchoIsOff() {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // If echo is still on after 30 s, the key is pressed all the same, provided the run is alive.
  while ((Modes().c_lflag & ECHO) != 0 && !Reap() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (!Reap()) Press("k");
}

// The steps depend on their order: the run ends, the modes are read while the slave side is open,
// the slave side is closed, and the captures then read to their end.
ProcessResult ScoreconvSession::Finish(std::chrono::milliseconds limit) {
  ProcessResult result;
  if (!WaitEnded(limit)) {
    // Where it was, for whoever reads the failure.
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::ifstream wchan("/proc/" + std::to_string(pid_) + "/wchan");
    std::string state;
    std::string where;
    std::getline(stat, state);
    std::getline(wchan, where);
    ADD_FAILURE() << "scoreconv did not end; killed (stat: " << state
                  << "; sleeping in: " << where << ")";
    kill(pid_, SIGKILL);
    // Can block without a limit because SIGKILL cannot be caught or ignored. The status it stores
    // makes `killed` true below.
    waitpid(pid_, &status_, 0);
    reaped_ = true;
  }
  const auto ended = std::chrono::steady_clock::now();
  // Stays zero when no wait has seen the completion text.
  if (completed_) result.after_completion = ended - *completed_;
  if (WIFEXITED(status_)) result.exit_status = WEXITSTATUS(status_);
  if (WIFSIGNALED(status_)) result.signal = WTERMSIG(status_);
  result.killed = WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
  const struct termios after = Modes();
  // Compares the local, input and output flags. Control characters and line speed are not part of
  // the result.
  result.modes_restored = after.c_lflag == modes_before_.c_lflag &&
                          after.c_iflag == modes_before_.c_iflag &&
                          after.c_oflag == modes_before_.c_oflag;
  // Makes sure terminal_ exists before it is used below: a session started without reading a
  // terminal output has had no capture until now.
  StartReading();
  // The test's own slave descriptor would otherwise keep the terminal open, and the capture on the
  // master side would wait out its limit.
  pty_.CloseSlave();
  result.errors = errors_->Finish(std::chrono::seconds(5));
  const std::string shown = terminal_->Finish(std::chrono::seconds(5));
  // With output_path set, nothing is written to the pipe, so the output is empty here and the text
  // is in the file.
  result.output = output_read_before_close_ ? *output_read_before_close_
                  : output_ ? output_->Finish(std::chrono::seconds(5))
                            : shown;
  return result;
}

// Each wait gets the whole time limit to itself. If the completion text never comes because the
// run ended early, WaitFor() returns soon after the end and no key is pressed.
ProcessResult RunScoreconv(const ProcessOptions& options) {
  ScoreconvSession run(options);
  if (run.WaitFor(kCompletion, 0, options.time_limit) != std::string::npos) {
    run.PressKeysUntilTheEnd();
  }
  return run.Finish(options.time_limit);
}

// Uses local time at the moment of the call. For 5 March 2024 the short stamp is "0305" and the
// long one "03-05-2024", whose ten characters and terminator fit the buffer.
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
