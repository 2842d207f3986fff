// The Windows build, scoreconv.exe, run on a pseudo-terminal under wine.

#include <filesystem>

#include "end_to_end/scoreconv_fixture.h"

namespace scoreconv::end_to_end {
namespace {

// The Windows build

// Where `program` is on the PATH, or "".
std::string FindOnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "";
  for (size_t start = 0; start <= directories.size();) {
    size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string candidate =
        directories.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

// A Unix path as wine's drive Z: shows it.
std::string WindowsPathOf(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

// The environment of a run under wine: the user's wine settings (its
// prefix, WINEPREFIX, among them) and HOME, where wine keeps its prefix by
// default, and quiet, without the Mono and Gecko installers, unless the
// user's settings say otherwise.
std::vector<std::string> WineEnvironment() {
  std::map<std::string, std::string> variables = {
      {"TERM", "xterm"},
      {"LANG", "C.UTF-8"},
      {"PATH", "/usr/bin:/bin"},
      {"WINEDEBUG", "-all"},
      {"WINEDLLOVERRIDES", "mscoree,mshtml="}};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = text.substr(0, equals);
    if (name.rfind("WINE", 0) == 0 || name == "HOME") {
      variables[name] = text.substr(equals + 1);
    }
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) {
    environment.push_back(name + "=" + value);
  }
  return environment;
}

// How long a run under wine may take: the first one makes wine's prefix,
// which takes a while.
constexpr auto kWineLimit = std::chrono::seconds(180);

// The folder of the Windows build: SCORECONV_WINDOWS_BUILD_DIR in the
// environment of the tests, else as configured (build/windows of the
// sources unless told otherwise), made absolute for wine's drive Z:.
std::string WindowsBuildDir() {
  const char* given = std::getenv("SCORECONV_WINDOWS_BUILD_DIR");
  const std::string folder =
      given != nullptr && *given != '\0' ? given : SCORECONV_WINDOWS_BUILD_DIR;
  return std::filesystem::absolute(folder).lexically_normal().string();
}

// wine and the Windows build, when both are there.
struct Wine {
  std::string program = FindOnPath("wine");
  std::string build = WindowsBuildDir();
  std::string exe = build + "/scoreconv.exe";
  std::string probe = build + "/console_mode_probe.exe";
  std::string resizer = build + "/console_resizer.exe";
  // Why programs of the Windows build (`files`) cannot be run under wine
  // here, or "" when they can.
  std::string Missing(const std::vector<std::string>& files) const {
    if (program.empty()) {
      return "needs wine, which is not on the PATH (the Debian packages "
             "wine and wine64)";
    }
    for (const std::string& file : files) {
      if (access(file.c_str(), R_OK) != 0) {
        return "needs the Windows build, and there is no " + file +
               ": build it with `cmake --workflow --preset windows`, or "
               "name the folder it was built in with "
               "SCORECONV_WINDOWS_BUILD_DIR (when configuring, or in the "
               "environment of the tests)";
      }
    }
    return "";
  }
  // Options that run scoreconv.exe under wine, as a user of wine has it.
  std::function<void(ProcessOptions&)> Running() const {
    return [program = program, exe = exe](ProcessOptions& o) {
      o.command = {program, exe};
      o.environment = WineEnvironment();
      o.time_limit = kWineLimit;
    };
  }
  // Options that run `helper`, a program of the Windows build, with
  // `arguments`, then scoreconv.exe's path and "galaxy", which it starts in
  // its console.
  std::function<void(ProcessOptions&)> RunningUnder(
      const std::string& helper, std::vector<std::string> arguments) const {
    return [wine = *this, helper, arguments](ProcessOptions& o) {
      wine.Running()(o);
      o.command = {wine.program, helper};
      o.command.insert(o.command.end(), arguments.begin(), arguments.end());
      o.command.insert(o.command.end(), {WindowsPathOf(wine.exe), "galaxy"});
    };
  }
};

// Skips unless wine and scoreconv.exe are there, and the other programs
// of the Windows build that are named.
#define SKIP_WITHOUT_WINE(wine, ...)                               \
  if (const std::string missing =                                  \
          (wine).Missing({(wine).exe __VA_OPT__(, ) __VA_ARGS__}); \
      !missing.empty())                                            \
  GTEST_SKIP() << missing

// A run of scoreconv.exe whose wait a key ends, once wine
// has the terminal silenced for the wait: wine takes a while to end after
// the wait, and a key typed then, or before wine has turned the echo off,
// is echoed.
ProcessResult RunWithAKey(const ProcessOptions& options) {
  testing::ScoreconvSession run(options);
  if (run.WaitFor(testing::kCompletion, 0, kWineLimit) == std::string::npos) {
    ADD_FAILURE() << "no completion message";
  }
  run.PressAKeyOnceEchoIsOff();
  return run.Finish(kWineLimit);
}

// scoreconv.exe on a pseudo-terminal under wine draws the screen with the
// console API, which wine turns into the terminal's output; it is checked
// cell for cell with the model, with the files, and a key must end the
// wait.
TEST_F(ScoreconvTest, UnderWineTheWindowsBuildConvertsAndAKeyEndsTheWait) {
  const Wine wine;
  SKIP_WITHOUT_WINE(wine);
  Write("GALAXY.SCO", kThreeInput);
  TakeStamps();
  const ProcessResult keyed = RunWithAKey(Options({"galaxy"}, wine.Running()));
  EXPECT_EQ(keyed.exit_status, 0) << keyed.errors;
  const std::string stamp = Stamp(false);
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"GALAXY.BKP", BackupLines(kThree)},
                   {"GALAXY.SCO", ConvertedLines(kThree, stamp)}}));
  ExpectScreen(keyed.output, ThreeRecordScreen("GALAXY", stamp));
}

// Enough records to scroll the window: rows 1-4 and 24-25 stay. Wine sends
// only the cells that changed, so the message need not arrive as one piece
// of text: no key, the wait lasts its time.
TEST_F(ScoreconvTest, UnderWineTheWindowScrollsAndTheRestOfTheScreenStays) {
  const Wine wine;
  SKIP_WITHOUT_WINE(wine);
  const LongFile file(40);
  Write("GALAXY.SCO", file.input);
  TakeStamps();
  const ProcessResult scrolled =
      testing::ScoreconvSession(Options({"galaxy"}, wine.Running()))
          .Finish(kWineLimit);
  EXPECT_EQ(scrolled.exit_status, 0) << scrolled.errors;
  ExpectScreen(scrolled.output, file.FinalScreen(Stamp(false)));
}

// Without a key the wait lasts its three seconds: a keyed run ends well
// before that. Both include wine's own slow end (about 2 s), so the margin
// leaves room for it to vary; a key that did not count would leave no gap
// at all.
TEST_F(ScoreconvTest, UnderWineWithoutAKeyTheWaitLastsItsTime) {
  const Wine wine;
  SKIP_WITHOUT_WINE(wine);
  Write("GALAXY.SCO", kThreeInput);
  const ProcessResult keyed = RunWithAKey(Options({"galaxy"}, wine.Running()));
  EXPECT_EQ(keyed.exit_status, 0) << keyed.errors;
  FreshDirectory();
  Write("GALAXY.SCO", kThreeInput);
  ProcessResult waited;
  {
    testing::ScoreconvSession run(Options({"galaxy"}, wine.Running()));
    ASSERT_NE(run.WaitFor(testing::kCompletion, 0, kWineLimit),
              std::string::npos);
    waited = run.Finish(kWineLimit);
  }
  EXPECT_EQ(waited.exit_status, 0) << waited.errors;
  EXPECT_GT(waited.after_completion - keyed.after_completion,
            std::chrono::milliseconds(1000));
}

// A drive letter for a folder, as winecfg (or subst on Windows) makes
// one: a link among the prefix's dosdevices, gone with the object.
class DriveLetter {
 public:
  explicit DriveLetter(const std::string& folder) {
    const char* prefix_variable = std::getenv("WINEPREFIX");
    const char* home = std::getenv("HOME");
    prefix_ = prefix_variable != nullptr && *prefix_variable != '\0'
                  ? prefix_variable
                  : std::string(home != nullptr ? home : "") + "/.wine";
    for (char letter = 'm'; letter <= 'y' && letter_.empty(); ++letter) {
      const std::string link = prefix_ + "/dosdevices/" + letter + ":";
      if (!testing::Exists(link) &&
          symlink(folder.c_str(), link.c_str()) == 0) {
        letter_ = std::string(1, letter);
      }
    }
  }
  ~DriveLetter() {
    if (!letter_.empty())
      unlink((prefix_ + "/dosdevices/" + letter_ + ":").c_str());
  }
  DriveLetter(const DriveLetter&) = delete;
  DriveLetter& operator=(const DriveLetter&) = delete;

  // "" when no letter could be linked.
  const std::string& letter() const { return letter_; }
  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
  std::string letter_;
};

// The same folder under a second drive letter (a link among the prefix's
// dosdevices, as winecfg makes one) meets the first run's lock.
TEST_F(ScoreconvTest, UnderWineASecondDriveLetterMeetsTheFirstRunsLock) {
  const Wine wine;
  SKIP_WITHOUT_WINE(wine);
  const DriveLetter drive(dir_->path());
  ASSERT_FALSE(drive.letter().empty())
      << "no drive letter could be linked in " << drive.prefix();
  Write("GALAXY.SCO", kThreeInput);
  Write("SECOND.BAT", "@cd /d " + drive.letter() + ":\\\r\n@" +
                          WindowsPathOf(wine.exe) + " galaxy\r\n");
  testing::ScoreconvSession first(Options({"galaxy"}, wine.Running()));
  ASSERT_NE(first.WaitFor(testing::kCompletion, 0, kWineLimit),
            std::string::npos);
  // Held still, so that its lock outlasts the second run's start.
  first.Signal(SIGSTOP);
  const ProcessResult second = Run(
      {"/c", WindowsPathOf(dir_->File("SECOND.BAT"))}, [&](ProcessOptions& o) {
        wine.Running()(o);
        o.command = {wine.program, "cmd"};
      });
  EXPECT_NE(second.errors.find("another conversion is running in this "
                               "directory"),
            std::string::npos)
      << second.errors << second.output;
  first.Signal(SIGCONT);
  first.PressAKeyOnceEchoIsOff();
  EXPECT_EQ(first.Finish(kWineLimit).exit_status, 0);
}

// At a drive's root (a folder given a drive letter of its own, as subst
// makes one), every name is listed: two that differ only in case are
// found there too, before anything is written, and a run converts.
TEST_F(ScoreconvTest, UnderWineARunAtADriveRootSeesEveryName) {
  const Wine wine;
  SKIP_WITHOUT_WINE(wine);
  const DriveLetter drive(dir_->path());
  ASSERT_FALSE(drive.letter().empty())
      << "no drive letter could be linked in " << drive.prefix();
  auto run_at_the_root = [&] {
    WriteFile(dir_->File("RUN.BAT"), "@cd /d " + drive.letter() + ":\\\r\n@" +
                                         WindowsPathOf(wine.exe) +
                                         " galaxy\r\n");
    const ProcessResult result = Run(
        {"/c", WindowsPathOf(dir_->File("RUN.BAT"))}, [&](ProcessOptions& o) {
          wine.Running()(o);
          o.command = {wine.program, "cmd"};
        });
    unlink(dir_->File("RUN.BAT").c_str());
    return result;
  };
  Write("GALAXY.SCO", kThreeInput);
  Write("galaxy.sco", "ZOE,9\r\n");
  const ProcessResult refused = run_at_the_root();
  EXPECT_EQ(refused.exit_status, 1) << refused.errors << refused.output;
  EXPECT_NE(refused.errors.find("scoreconv: the names GALAXY.SCO and "
                                "galaxy.sco differ only in case"),
            std::string::npos)
      << refused.errors;
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"GALAXY.SCO", kThreeInput}, {"galaxy.sco", "ZOE,9\r\n"}}));

  unlink(dir_->File("galaxy.sco").c_str());
  const ProcessResult converted = run_at_the_root();
  EXPECT_EQ(converted.exit_status, 0) << converted.errors;
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"GALAXY.BKP", BackupLines(kThree)},
                   {"GALAXY.SCO", ConvertedLines(kThree, Stamp(false))}}));
}

// Ctrl-C takes the path of an end: the message (on a pipe, with CR LF, as
// Windows programs write text there), then STATUS_CONTROL_C_EXIT
// (0xC000013A), whose low byte is what wine hands its Unix parent.
TEST_F(ScoreconvTest, UnderWineCtrlCEndsTheRunWithItsStatus) {
  const Wine wine;
  SKIP_WITHOUT_WINE(wine);
  Write("GALAXY.SCO", kThreeInput);
  ProcessResult ended;
  {
    testing::ScoreconvSession run(Options({"galaxy"}, wine.Running()));
    ASSERT_NE(run.WaitFor("Conversion Completed", 0, kWineLimit),
              std::string::npos);
    // Only once wine reads the console (it turns the terminal's echo off
    // then), as a user at the screen would: typed while wine is still
    // setting the console up, the SIGINT can end wine itself.
    const auto deadline = std::chrono::steady_clock::now() + kWineLimit;
    while ((run.Modes().c_lflag & ECHO) != 0 &&
           !run.WaitEnded(std::chrono::milliseconds(2)) &&
           std::chrono::steady_clock::now() < deadline) {
    }
    run.Type("\x03");
    ended = run.Finish(kWineLimit);
  }
  EXPECT_EQ(ended.exit_status, 0x3A);
  EXPECT_EQ(
      ended.errors,
      "scoreconv: stopped by Ctrl-C: GALAXY.SCO is already converted\r\n");
}

// A reader that stops early, on the Unix pipe that wine writes the output
// to (`| head -c 100`, or gone before the first write): the conversion goes
// on, exit status 0, and the run says the screen was cut, in the words of
// a POSIX run (and a Windows program's line end).
TEST_F(ScoreconvTest, UnderWineAReaderThatStopsEarlyKeepsTheConversion) {
  const Wine wine;
  SKIP_WITHOUT_WINE(wine);
  const LongFile small(3);
  // Far more than a pipe holds: the run is still writing when the reader
  // goes.
  const LongFile large(kLongRun);
  const struct {
    const char* name;
    const LongFile& file;
    size_t read;  // none: the reader gone before the run writes
  } kCases[] = {
      {"a small file, the reader gone before the first write", small, 0},
      {"a file larger than the pipe, 100 bytes read", large, 100},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshDirectory();
    Write("GALAXY.SCO", c.file.input);
    TakeStamps();
    testing::ScoreconvSession run(Options({"galaxy"},
                                          [&](ProcessOptions& o) {
                                            wine.Running()(o);
                                            o.output_on_terminal = false;
                                            o.output_reader_gone = c.read == 0;
                                          }),
                                  /*read_output=*/false);
    if (c.read > 0) {
      EXPECT_EQ(run.ReadOutputThenClose(c.read, kWineLimit).size(), c.read);
    }
    run.PressKeysUntilTheEnd();
    const ProcessResult result = run.Finish(kWineLimit);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_EQ(result.errors,
              "scoreconv: the screen could not be written to the standard "
              "output (Broken pipe); the conversion itself completed\r\n");
    EXPECT_EQ(
        DirectoryFiles(),
        (Files{{"GALAXY.BKP", BackupLines(c.file.records)},
               {"GALAXY.SCO", ConvertedLines(c.file.records, Stamp(false))}}));
  }
}

// The line console_mode_probe.exe drew, "input modes before=HEX during=HEX
// after=HEX exit=HEX", read from the screen: wine draws it a cell at a
// time.
struct ProbeLine {
  explicit ProbeLine(const std::string& output) {
    for (const std::string& row : ShownRows(output)) {
      if (row.find("input modes before=") != std::string::npos) line = row;
    }
  }
  // The number after "NAME=" (all ones, no mode or status, when the line
  // lacks it).
  unsigned long Value(const std::string& name) const {
    const size_t at = line.find(name + "=");
    if (at == std::string::npos) return ~0ul;
    return std::stoul(line.substr(at + name.size() + 1), nullptr, 16);
  }
  std::string line;
};

// What the run leaves of the console it shares: its input modes as they
// were, for the next command (a console left without line input takes no
// command line). A program in the same console says them before, during
// and after: during the run, keys neither echo nor wait for Enter, and
// QuickEdit is off (in conhost a click in the window would freeze the
// run's output, and the run with it, until a key).
TEST_F(ScoreconvTest, UnderWineTheConsoleGetsItsInputModesBack) {
  const Wine wine;
  SKIP_WITHOUT_WINE(wine, wine.probe);
  Write("GALAXY.SCO", kThreeInput);
  testing::ScoreconvSession run(Options({}, wine.RunningUnder(wine.probe, {})));
  ASSERT_NE(run.WaitFor(testing::kCompletion, 0, kWineLimit),
            std::string::npos);
  run.PressAKeyOnceEchoIsOff();
  const ProcessResult result = run.Finish(kWineLimit);
  EXPECT_EQ(result.exit_status, 0);
  // Wine draws the probe's line a cell at a time: read from the screen.
  SKIP_WITHOUT_VTERM();
  const ProbeLine said(result.output);
  ASSERT_NE(said.line, "") << "the probe said nothing";
  const auto mode = [&](const char* name) { return said.Value(name); };
  EXPECT_EQ(mode("after"), mode("before")) << said.line;
  // Wine's console starts in cmd's modes, QuickEdit on.
  EXPECT_EQ(mode("before") & 0xC6, 0xC6u) << said.line;
  constexpr unsigned long kEchoLineQuickEdit = 0x46;
  constexpr unsigned long kProcessedWindowExtended = 0x89;
  EXPECT_EQ(mode("during") & (kEchoLineQuickEdit | kProcessedWindowExtended),
            kProcessedWindowExtended)
      << said.line;
  EXPECT_EQ(mode("exit"), 0u) << said.line;
}

// Two Ctrl-C back to back: the second comes while the first one's cleanup
// goes on (or after it), and either way the run ends with
// STATUS_CONTROL_C_EXIT and the console's input mode given back as it was
// before the run, QuickEdit among it. (That the second ends the process
// from the handler's thread without the loader lock shows only on real
// Windows: wine cannot deliver an event to a process whose main thread is
// held.)
TEST_F(ScoreconvTest, UnderWineASecondCtrlCEndsTheRunAtOnceWithTheModesBack) {
  const Wine wine;
  SKIP_WITHOUT_WINE(wine, wine.probe);
  Write("GALAXY.SCO", kThreeInput);
  const ProcessResult result =
      testing::ScoreconvSession(
          Options({}, wine.RunningUnder(wine.probe, {"--ctrl-c-twice"})))
          .Finish(kWineLimit);
  EXPECT_EQ(result.exit_status, 0);
  SKIP_WITHOUT_VTERM();
  const ProbeLine said(result.output);
  ASSERT_NE(said.line, "") << "the probe said nothing";
  const auto mode = [&](const char* name) { return said.Value(name); };
  EXPECT_NE(mode("during"), mode("before")) << said.line;
  EXPECT_EQ(mode("after"), mode("before")) << said.line;
  EXPECT_EQ(mode("exit"), 0xC000013Au) << said.line;
}

// A PC whose console shows code page 850 (chcp 850), where the score file
// was written: its records' bytes, and the game's name, are that code
// page's characters. A batch file sets the code page and runs the program
// as a user at cmd does; the name comes through the environment, since a
// batch file's own bytes are read in a code page too.
class ChcpRun {
 public:
  ChcpRun(const Wine& wine, const std::string& folder, std::string commands)
      : wine_(wine), folder_(folder), commands_(std::move(commands)) {}

  // The batch file's path; its lines run after chcp 850, each with
  // @EXE@ for the program's path.
  std::string Batch() const {
    std::string lines = "@chcp 850 >nul\r\n";
    std::string commands = commands_;
    const std::string exe = "@EXE@";
    for (size_t at; (at = commands.find(exe)) != std::string::npos;) {
      commands.replace(at, exe.size(), WindowsPathOf(wine_.exe));
    }
    for (size_t start = 0; start < commands.size();) {
      const size_t end = commands.find('\n', start);
      lines += "@" + commands.substr(start, end - start) + "\r\n";
      start = end == std::string::npos ? commands.size() : end + 1;
    }
    return lines;
  }
  std::function<void(ProcessOptions&)> Running(
      const std::string& batch_path, std::vector<std::string> variables) const {
    return [this, batch_path, variables](ProcessOptions& o) {
      wine_.Running()(o);
      o.command = {wine_.program, "cmd"};
      o.arguments = {"/c", WindowsPathOf(batch_path)};
      o.directory = folder_;
      for (const std::string& variable : variables) {
        o.environment.push_back(variable);
      }
    };
  }

 private:
  const Wine& wine_;
  std::string folder_;
  std::string commands_;
};

// Ó is 0xE0 and ø 0x9B in code page 850 (α and ¢ in 437); Ø is 0x9D (¥ in
// 437, where there is no Ø).
constexpr char kCp850Records[] = "JOS\xE0 M\x9BLLER,1200\r\nBOB,5\r\n";
const std::vector<Record> kCp850 = {{"JOS\xE0 M\x9BLLER", " 1200 "},
                                    {"BOB", " 5 "}};

// On the screen, the records' bytes and the name show as code page 850
// has them, the console's.
TEST_F(ScoreconvTest, UnderWineTheScreenShowsTheConsolesCodePage) {
  const Wine wine;
  SKIP_WITHOUT_WINE(wine);
  Write("\xC3\x98RE.SCO", kCp850Records);  // ØRE.SCO
  const ChcpRun chcp(wine, dir_->path(), "@EXE@ %GAME%");
  Write("RUN.BAT", chcp.Batch());
  TakeStamps();
  const ProcessResult result =
      testing::ScoreconvSession(
          Options({}, chcp.Running(dir_->File("RUN.BAT"), {"GAME=\xC3\xB8re"})))
          .Finish(kWineLimit);
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(ReadFile(dir_->File("\xC3\x98RE.SCO")),
            ConvertedLines(kCp850, Stamp(false)));
  SKIP_WITHOUT_VTERM();
  const Screen shown = ShownRows(result.output);
  const std::string title = "\xC3\x98RE High Score File Conversion";
  EXPECT_NE(shown[0].find(title), std::string::npos) << shown[0];
  EXPECT_EQ(shown[4], "Creating Backup File: \xC3\x98RE.BKP");
  // JOSÓ MøLLER, not JOSα M¢LLER.
  EXPECT_EQ(shown[6].substr(0, 13), "JOS\xC3\x93 M\xC3\xB8LLER") << shown[6];
}

// Redirected to a file (scoreconv øre > out.txt), the output is what type,
// find and more read: the console's code page, CR LF; the records' bytes
// as they are, the name and the messages turned into the code page.
TEST_F(ScoreconvTest, UnderWineRedirectedOutputIsInTheConsolesCodePage) {
  const Wine wine;
  SKIP_WITHOUT_WINE(wine);
  Write("\xC3\x98RE.SCO", kCp850Records);
  const ChcpRun chcp(wine, dir_->path(),
                     "@EXE@ %GAME% > out.txt\n@EXE@ %MISSING% 2> err.txt");
  Write("RUN.BAT", chcp.Batch());
  TakeStamps();
  const ProcessResult result =
      testing::ScoreconvSession(
          Options({},
                  chcp.Running(dir_->File("RUN.BAT"),
                               {"GAME=\xC3\xB8re", "MISSING=\xC3\xB8nsket"})))
          .Finish(kWineLimit);
  EXPECT_EQ(ReadFile(dir_->File("\xC3\x98RE.SCO")),
            ConvertedLines(kCp850, Stamp(false)));
  // The title's indent as for any three letters.
  std::string expected = TitleIndent("XRE") +
                         "\x9DRE High Score File Conversion\r\n" +
                         TitleIndent("XRE") + std::string(30, '_') +
                         "\r\n\r\nCreating Backup File: \x9DRE.BKP\r\n\r\n";
  for (const Record& r : kCp850) expected += EchoRow(r, Stamp(false)) + "\r\n";
  expected += "\r\n\x9DRE.SCO Conversion Completed Successfully!\r\n";
  EXPECT_EQ(ReadFile(dir_->File("out.txt")), expected);
  EXPECT_EQ(ReadFile(dir_->File("err.txt")),
            "scoreconv: \x9DNSKET.SCO: cannot open: No such file or directory "
            "(usage: scoreconv GAME, run in the game's directory)\r\n");
}

// A console buffer made 60 x 20 while the run draws, by the user or another
// program in the console, with the run's input from nul, so that no
// console input event tells it: the run sees the change where it draws a
// frame and goes on in plain lines, which the smaller buffer shows whole
// (wrapped at 60 columns) to the end. A run that drew on as if nothing had
// changed left the screen's rows run on into the next ones. The run is
// held mid-conversion (at the first write of the new file, through the
// fault library, which wine's own calls meet) while a helper in its
// console resizes the buffer.
TEST_F(ScoreconvTest,
       UnderWineABufferMadeSmallerWithInputFromNulGetsPlainLines) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  const Wine wine;
  SKIP_WITHOUT_WINE(wine, wine.resizer);
  constexpr int kColumns = 60;
  constexpr int kRows = 20;
  const LongFile file(kLongRun);
  Write("GALAXY.SCO", file.input);
  TakeStamps();
  const std::string dump = dir_->File("buffer.txt");
  const std::string go = dir_->File("resize");
  testing::ScoreconvSession run(Options({}, [&](ProcessOptions& o) {
    wine.RunningUnder(wine.resizer,
                      {WindowsPathOf(go), std::to_string(kColumns),
                       std::to_string(kRows), WindowsPathOf(dump)})(o);
    o.hold_at = {kMidConversion};
  }));
  ASSERT_TRUE(run.WaitHeld(kWineLimit)) << run.Output();
  Write("resize", "");
  const auto deadline = std::chrono::steady_clock::now() + kWineLimit;
  while (!testing::Exists(go + ".done") &&
         !run.WaitEnded(std::chrono::milliseconds(2)) &&
         std::chrono::steady_clock::now() < deadline) {
  }
  ASSERT_TRUE(testing::Exists(go + ".done")) << "the buffer was not resized";
  run.Release();
  const ProcessResult result = run.Finish(kWineLimit);
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
            ConvertedLines(file.records, Stamp(false)));
  // The plain lines' rows, as the console wraps them, up to the cursor's
  // blank row after the message.
  std::vector<std::string> lines;
  for (size_t i = file.records.size() - kRows; i < file.records.size(); ++i) {
    lines.push_back(EchoRow(file.records[i], Stamp(false)));
  }
  lines.insert(lines.end(),
               {"", "GALAXY.SCO Conversion Completed Successfully!", ""});
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    for (size_t at = 0; at == 0 || at < line.size(); at += kColumns) {
      std::string row = line.substr(at, kColumns);
      row.resize(kColumns, ' ');
      rows.push_back(row);
    }
  }
  std::string expected;
  for (size_t i = rows.size() - kRows; i < rows.size(); ++i) {
    expected += rows[i] + "\n";
  }
  EXPECT_EQ(ReadFile(dump), expected);
}

}  // namespace
}  // namespace scoreconv::end_to_end
