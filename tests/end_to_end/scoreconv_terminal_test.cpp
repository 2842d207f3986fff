// The built scoreconv on a terminal: signals that end it, suspension and
// resumption, resizes, paused and slow terminals, pagers, tmux, job control.

#include "end_to_end/scoreconv_fixture.h"

namespace scoreconv::end_to_end {
namespace {

// Where the run stopped, its files say; its message must say the same, and
// nothing but a complete backup or none, and a staging file that begins the
// converted one, may be left beside the score file.
void ExpectStoppedConsistently(const Files& files, const std::string& errors,
                               const LongFile& file, const char* name,
                               const std::string& stamp) {
  const auto score = files.find("GALAXY.SCO");
  ASSERT_NE(score, files.end());
  const std::string converted = ConvertedLines(file.records, stamp);
  const auto staging = files.find("GALAXY.EXP");
  std::string said;
  if (score->second != file.input) {
    EXPECT_EQ(score->second, converted);
    said = "GALAXY.SCO is already converted";
  } else if (staging != files.end()) {
    EXPECT_EQ(converted.rfind(staging->second, 0), 0u)
        << "the staging file does not begin the converted one";
    said =
        "GALAXY.SCO is unchanged and GALAXY.BKP is complete; GALAXY.EXP "
        "holds " +
        std::string(staging->second == converted
                        ? "the converted records"
                        : "the records written before the stop");
  } else if (files.count("GALAXY.BKP") != 0) {
    said = "GALAXY.SCO is unchanged and GALAXY.BKP is complete";
  } else {
    said = "GALAXY.SCO is unchanged";
  }
  EXPECT_EQ(errors,
            std::string("scoreconv: stopped by ") + name + ": " + said + "\n");
  for (const auto& [file_name, bytes] : files) {
    if (file_name == "GALAXY.BKP") {
      EXPECT_EQ(bytes, BackupLines(file.records));
    } else if (file_name != "GALAXY.SCO" && file_name != "GALAXY.EXP") {
      ADD_FAILURE() << file_name << " left behind";
    }
  }
}

// The command that runs scoreconv galaxy in a shell with the fault library
// and `holds`' variables.
std::string HeldCommand(const testing::RunHolds& holds) {
  std::string command = "env LD_PRELOAD=" FAULT_INJECTION_PATH;
  for (const std::string& variable : holds.Environment()) {
    command += " '" + variable + "'";
  }
  return command + " " + SCORECONV_PATH + " galaxy";
}

TEST_F(ScoreconvTest, EveryStopSignalEndsTheRunAndKillsItWithThatSignal) {
  const LongFile file(kLongRun);
  const struct {
    int signal;
    const char* name;
  } kSignals[] = {{SIGINT, "SIGINT"},
                  {SIGTERM, "SIGTERM"},
                  {SIGHUP, "SIGHUP"},
                  {SIGQUIT, "SIGQUIT"},
                  {SIGUSR1, "SIGUSR1"},
                  {SIGALRM, "SIGALRM"},
                  // Sent by another process (kill -PIPE): no closed output.
                  {SIGPIPE, "SIGPIPE"}};
  for (const auto& s : kSignals) {
    for (const bool mid_conversion : {true, false}) {
      SCOPED_TRACE(std::string(s.name) +
                   (mid_conversion ? " mid-conversion" : " at the completion"));
      FreshDirectory();
      Write("GALAXY.SCO", file.input);
      TakeStamps();
      testing::ScoreconvSession run(Options({"galaxy"}, [&](ProcessOptions& o) {
        if (mid_conversion) o.hold_at = {kMidConversion};
      }));
      if (mid_conversion) {
        ASSERT_TRUE(run.WaitHeld());
        run.Signal(s.signal);
        run.Release();
      } else {
        ASSERT_NE(run.WaitFor("Conversion Completed"), std::string::npos);
        run.Signal(s.signal);
      }
      const ProcessResult result = run.Finish();
      EXPECT_EQ(result.signal, s.signal) << "exit " << result.exit_status;
      EXPECT_TRUE(result.modes_restored);
      EXPECT_TRUE(GaveTheTerminalBack(result.output));
      ExpectStoppedConsistently(DirectoryFiles(), result.errors, file, s.name,
                                Stamp(false));
    }
  }
}

// A terminal left in the line-drawing set (DEC special graphics), as `cat`
// of a binary file leaves it, shows the title and messages as text all the
// same: the run takes it in its default character set.
TEST_F(ScoreconvTest, ATerminalLeftInTheLineDrawingSetShowsTheScreenAsText) {
  SKIP_WITHOUT_VTERM();
  Write("GALAXY.SCO", kThreeInput);
  const ProcessResult result = Run({"galaxy"});
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  for (const auto& set : testing::kLineDrawingSets) {
    SCOPED_TRACE(set.name);
    EXPECT_NE(ShownRows(set.bytes + TitleRow("GALAXY"))[0], TitleRow("GALAXY"))
        << "no line drawing to undo";
    ExpectScreen(set.bytes + result.output,
                 ThreeRecordScreen("GALAXY", Stamp(false)));
  }
}

// Of two end signals, the first is what ended the run: the second, which
// comes while the run is still stopping, changes neither what it says nor
// the signal it dies from, which a calling script sees.
TEST_F(ScoreconvTest, OfTwoEndSignalsTheRunDiesFromTheFirst) {
  const LongFile file(kLongRun);
  const struct {
    int first;
    const char* first_name;
    int second;
  } kPairs[] = {{SIGTERM, "SIGTERM", SIGINT},
                {SIGINT, "SIGINT", SIGTERM},
                {SIGHUP, "SIGHUP", SIGQUIT}};
  for (const auto& pair : kPairs) {
    SCOPED_TRACE(pair.first_name);
    FreshDirectory();
    testing::ScoreconvSession run(HeldMidConversion(file));
    ASSERT_TRUE(run.WaitHeld());
    run.Signal(pair.first);
    ASSERT_TRUE(run.WaitSignalsTaken());
    run.Signal(pair.second);
    ASSERT_TRUE(run.WaitSignalsTaken());
    run.Release();
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.signal, pair.first) << "exit " << result.exit_status;
    EXPECT_TRUE(result.modes_restored);
    ExpectStoppedConsistently(DirectoryFiles(), result.errors, file,
                              pair.first_name, Stamp(false));
  }
}

TEST_F(ScoreconvTest, ASignalIgnoredAtStartStaysIgnored) {
  for (const int ignored : {SIGINT, SIGHUP}) {
    FreshDirectory();
    Write("GALAXY.SCO", kThreeInput);
    TakeStamps();
    testing::ScoreconvSession run(Options(
        {"galaxy"}, [&](ProcessOptions& o) { o.ignored_signals = {ignored}; }));
    ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
    run.Signal(ignored);
    run.PressKeysUntilTheEnd();
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.exit_status, 0) << ignored << ": " << result.errors;
    EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
              ConvertedLines(kThree, Stamp(false)));
  }
}

// The moments at which a signal finds a run whose output is a pipe that
// its reader no longer empties: while the run waits for room, and just
// before the write that will find the pipe full (the signal is taken, and
// the write then begins).
struct PipeMoment {
  const char* name;
  const char* hold_at;  // "" for the wait itself
};
constexpr PipeMoment kPipeMoments[] = {
    {"waiting for room", ""},
    // The first plain batch fills half of the pipe, the second more than
    // the rest.
    {"just before a write", "write:2:pipe"},
};

TEST_F(ScoreconvTest, SigtermEndsARunBlockedOnAPipeNobodyReads) {
  const LongFile file(20'000);
  for (const PipeMoment& moment : kPipeMoments) {
    SCOPED_TRACE(moment.name);
    FreshDirectory();
    Write("GALAXY.SCO", file.input);
    TakeStamps();
    testing::ScoreconvSession run(Options({"galaxy"},
                                          [&](ProcessOptions& o) {
                                            o.output_on_terminal = false;
                                            if (*moment.hold_at != '\0')
                                              o.hold_at = {moment.hold_at};
                                          }),
                                  /*read_output=*/false);
    if (*moment.hold_at == '\0') {
      ASSERT_TRUE(run.WaitBlockedWriting()) << "never blocked";
      run.Signal(SIGTERM);
    } else {
      ASSERT_TRUE(run.WaitHeld()) << "never held";
      run.Signal(SIGTERM);
      ASSERT_TRUE(run.WaitSignalsTaken());
      run.Release();
    }
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")), file.input);
    // Stopped while it echoed the records it wrote into the staging file.
    ExpectStoppedConsistently(DirectoryFiles(), result.errors, file, "SIGTERM",
                              Stamp(false));
    EXPECT_NE(result.errors.find("GALAXY.EXP holds the records written "
                                 "before the stop"),
              std::string::npos);
  }
}

// The plain lines a run of `records` shows on a pipe, from the start.
std::string PlainLines(const std::vector<Record>& records,
                       const std::string& stamp) {
  std::string lines = TitleRow("GALAXY") + "\n" + UnderlineRow("GALAXY") +
                      "\n\nCreating Backup File: GALAXY.BKP\n\n";
  for (const Record& r : records) lines += EchoRow(r, stamp) + "\n";
  return lines + "\nGALAXY.SCO Conversion Completed Successfully!\n";
}

// A reader that stops early (`| head -c 100`, a pager quit on its first
// page) loses the rest of the screen and nothing else: the conversion goes
// on to its end, exit status 0, and the run says the screen was cut. The
// SIGPIPE of the run's own write is no stop.
TEST_F(ScoreconvTest, AReaderThatStopsEarlyKeepsTheConversion) {
  const LongFile small(3);
  // Far more than a pipe holds: the run is still writing when the reader
  // goes.
  const LongFile large(kLongRun);
  const std::string said =
      "scoreconv: the screen could not be written to the standard output "
      "(Broken pipe); the conversion itself completed\n";
  const struct {
    const char* name;
    const LongFile& file;
    // Read before the reader goes: none for a reader gone before the run
    // writes (| true).
    size_t read;
    bool errors_with_output;  // 2>&1: the report meets the closed pipe too
    std::string errors;
  } kCases[] = {
      {"a small file, the reader gone before the first write", small, 0, false,
       said},
      {"a file larger than the pipe, 100 bytes read", large, 100, false, said},
      {"the same, with the standard error in the pipe (2>&1)", large, 100, true,
       ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshDirectory();
    Write("GALAXY.SCO", c.file.input);
    TakeStamps();
    testing::ScoreconvSession run(Options({"galaxy"},
                                          [&](ProcessOptions& o) {
                                            o.output_on_terminal = false;
                                            o.output_reader_gone = c.read == 0;
                                            o.errors_with_output =
                                                c.errors_with_output;
                                          }),
                                  /*read_output=*/false);
    if (c.read > 0) run.ReadOutputThenClose(c.read);
    run.PressKeysUntilTheEnd();
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_EQ(result.errors, c.errors);
    EXPECT_EQ(result.output,
              PlainLines(c.file.records, Stamp(false)).substr(0, c.read));
    EXPECT_EQ(
        DirectoryFiles(),
        (Files{{"GALAXY.BKP", BackupLines(c.file.records)},
               {"GALAXY.SCO", ConvertedLines(c.file.records, Stamp(false))}}));
  }
}

// A SIGPIPE that another process sends (kill -PIPE) is a stop as any end
// signal is, also while the run waits for room in a pipe nobody reads.
TEST_F(ScoreconvTest, ASigpipeSentFromElsewhereStillEndsTheRun) {
  const LongFile file(20'000);
  Write("GALAXY.SCO", file.input);
  TakeStamps();
  testing::ScoreconvSession run(
      Options({"galaxy"},
              [&](ProcessOptions& o) { o.output_on_terminal = false; }),
      /*read_output=*/false);
  ASSERT_TRUE(run.WaitBlockedWriting()) << "never blocked";
  run.Signal(SIGPIPE);
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.signal, SIGPIPE) << "exit " << result.exit_status;
  ExpectStoppedConsistently(DirectoryFiles(), result.errors, file, "SIGPIPE",
                            Stamp(false));
}

// An output that says it has room and then takes nothing, however often
// it is tried: every write to it fails with EAGAIN, though the wait for
// room says there is room.
constexpr char kEveryScreenWriteStalls[] = "write:1:EAGAIN:0:stdout";
struct StalledOutput {
  const char* name;
  bool on_terminal;
  // The writes to it that fail once an end signal is in: the one under
  // way, once more after its wait, and on a terminal the few tries of the
  // bytes that give it back.
  int failures_once_ended;
  // How the run's report starts: on a terminal that could not be given
  // back, where the cursor stands anywhere, on a line of its own.
  const char* report_start;
};
constexpr StalledOutput kStalledOutputs[] = {
    {"a terminal", true, 2 + 4, "\nscoreconv: "},
    {"a pipe", false, 2, "scoreconv: "}};

// Such an output is given up after a while, as a full one is: the
// conversion goes on to its end, and the run says the screen was lost.
TEST_F(ScoreconvTest, AnOutputThatTakesNothingThoughItHasRoomIsGivenUp) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  // The pipe's first batch of plain lines goes out mid-conversion.
  const LongFile file(2'000);
  for (const StalledOutput& output : kStalledOutputs) {
    SCOPED_TRACE(output.name);
    FreshDirectory();
    Write("GALAXY.SCO", file.input);
    TakeStamps();
    testing::ScoreconvSession run(Options({"galaxy"}, [&](ProcessOptions& o) {
      o.output_on_terminal = output.on_terminal;
      o.faults = {kEveryScreenWriteStalls};
    }));
    run.PressKeysUntilTheEnd();
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(
        DirectoryFiles(),
        (Files{{"GALAXY.BKP", BackupLines(file.records)},
               {"GALAXY.SCO", ConvertedLines(file.records, Stamp(false))}}));
    // On a terminal, what gives it back is lost too, and said after.
    EXPECT_EQ(result.errors.rfind(
                  std::string(output.report_start) +
                      "the screen could not be written to the standard "
                      "output (Resource temporarily unavailable); the "
                      "conversion itself completed\n",
                  0),
              0u)
        << result.errors;
  }
}

// An end signal that comes while the run tries such an output again ends
// it at once: the run dies from the signal, as after any stop, and the
// output is not tried on. The run is held in the third write to it, among
// the tries, until the signal is in; the write then fails as the others.
TEST_F(ScoreconvTest, AnEndSignalEndsARunWhoseOutputTakesNothingAtOnce) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  const LongFile file(2'000);
  const struct {
    int signal;
    const char* name;
  } kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}};
  for (const StalledOutput& output : kStalledOutputs) {
    for (const auto& s : kSignals) {
      SCOPED_TRACE(std::string(output.name) + ", " + s.name);
      FreshDirectory();
      Write("GALAXY.SCO", file.input);
      TakeStamps();
      testing::ScoreconvSession run(Options({"galaxy"}, [&](ProcessOptions& o) {
        o.output_on_terminal = output.on_terminal;
        o.faults = {"write:3:HOLD=EAGAIN:1:stdout", kEveryScreenWriteStalls};
      }));
      ASSERT_TRUE(run.WaitHeld());
      run.Signal(s.signal);
      ASSERT_TRUE(run.WaitSignalsTaken());
      const int failed_before = run.FaultsFired();
      run.Release();
      const ProcessResult result = run.Finish();
      EXPECT_EQ(result.signal, s.signal) << "exit " << result.exit_status;
      EXPECT_LE(run.FaultsFired() - failed_before, output.failures_once_ended);
      const std::string start = output.report_start;
      ASSERT_EQ(result.errors.rfind(start, 0), 0u) << result.errors;
      // What else the terminal lost is said after the line of the stop.
      const size_t line = result.errors.find("scoreconv: ");
      ExpectStoppedConsistently(
          DirectoryFiles(),
          result.errors.substr(line, result.errors.find('\n', line) + 1 - line),
          file, s.name, Stamp(false));
    }
  }
}

// Ended from elsewhere, the run says why on a standard error that may
// never take it (a pipe nobody reads), for a while only; one that says it
// has room and takes nothing is given up after a few tries, not for the
// whole while.
TEST_F(ScoreconvTest,
       EndedFromElsewhereItGivesUpAnErrorOutputThatTakesNothing) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  Write("GALAXY.SCO", kThreeInput);
  TakeStamps();
  // The screen is on the terminal; the standard error is the one pipe.
  testing::ScoreconvSession run(Options({"galaxy"}, [](ProcessOptions& o) {
    o.faults = {"write:1:EAGAIN:0:pipe"};
  }));
  ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
  run.Signal(SIGTERM);
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_EQ(result.errors, "");
  EXPECT_GE(run.FaultsFired(), 1) << "the message was never tried";
  EXPECT_LE(run.FaultsFired(), 4);
  EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
            ConvertedLines(kThree, Stamp(false)));
}

// A keyboard that says a key waits and gives none when read (every read
// fails with EAGAIN) is left alone after a few reads, rather than read
// again and again through the final wait, which lasts its time.
TEST_F(ScoreconvTest, AKeyboardThatSaysAKeyWaitsAndGivesNoneIsLeftAlone) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  Write("GALAXY.SCO", kThreeInput);
  TakeStamps();
  testing::ScoreconvSession run(Options({"galaxy"}, [](ProcessOptions& o) {
    o.faults = {"read:1:EAGAIN:0:tty"};
  }));
  ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
  run.Type("k");  // stays unread: the terminal says a key waits throughout
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_GE(run.FaultsFired(), 1) << "the key was never read";
  // A few reads in each slice of the wait; read again and again, it would
  // be many thousands.
  EXPECT_LT(run.FaultsFired(), 1000);
  EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
            ConvertedLines(kThree, Stamp(false)));
}

// A pselect() that fails with another error than EINTR (a broken library in
// front of it) must neither hang the run nor spin it: the wait for room
// takes it as room, and the write then finds none and gives the output up;
// the key wait leaves the input alone and sleeps the rest of its time away.
// Every pselect fails, and every write to the screen's output too in the
// first case; the run ends all the same, and the calls are counted.
TEST_F(ScoreconvTest, APselectThatFailsNeitherHangsNorSpinsTheRun) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  const struct {
    const char* name;
    std::vector<std::string> faults;
    bool screen_lost;
  } kCases[] = {
      {"the wait for room",
       {"pselect:1:EINVAL:0", kEveryScreenWriteStalls},
       true},
      {"the key wait", {"pselect:1:EINVAL:0"}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshDirectory();
    Write("GALAXY.SCO", kThreeInput);
    TakeStamps();
    testing::ScoreconvSession run(
        Options({"galaxy"}, [&](ProcessOptions& o) { o.faults = c.faults; }));
    // No key can end the wait: the input is never watched.
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_TRUE(result.modes_restored);
    EXPECT_EQ(DirectoryFiles(),
              (Files{{"GALAXY.BKP", BackupLines(kThree)},
                     {"GALAXY.SCO", ConvertedLines(kThree, Stamp(false))}}));
    EXPECT_EQ(result.errors.find("the screen could not be written") !=
                  std::string::npos,
              c.screen_lost)
        << result.errors;
    EXPECT_GE(run.FaultsFired(), 1) << "pselect was never called";
    // A few calls in each slice of the wait; spun through, many thousands.
    EXPECT_LT(run.FaultsFired(), 1000);
  }
}

// A signal in the final wait ends the run, after a screen that could not be
// written as after any other: the run says it was stopped, with the score
// file converted, and nothing of it as a completed run's (the screen's
// loss is said only by a run that completed). The run is held in the
// wait's pselect(), the signal sent, and the wait let go.
TEST_F(ScoreconvTest, ASignalInTheFinalWaitAfterALostScreenIsSaidAsAStop) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  const std::string stopped =
      "scoreconv: stopped by SIGTERM: GALAXY.SCO is already converted\n";
  const struct {
    const char* name;
    bool on_terminal;
    const char* wait;  // the wait's pselect
    std::string errors;
  } kOutputs[] = {
      {"a pipe", false, "pselect:1:pipe", stopped},
      // What gives the terminal back is lost too, and said after, on a line
      // of its own.
      {"a terminal", true, "pselect:1:tty",
       "\n" + stopped +
           "scoreconv: the terminal was not given back as it was: its "
           "scrolling region and cursor could not be reset (Input/output "
           "error); the command reset sets it right\n"},
  };
  for (const auto& output : kOutputs) {
    SCOPED_TRACE(output.name);
    FreshDirectory();
    Write("GALAXY.SCO", kThreeInput);
    TakeStamps();
    testing::ScoreconvSession run(Options({"galaxy"}, [&](ProcessOptions& o) {
      o.output_on_terminal = output.on_terminal;
      o.hold_at = {output.wait};
      o.faults = {"write:1:EIO:0:stdout"};
    }));
    ASSERT_TRUE(run.WaitHeld()) << "never waited";
    ASSERT_GE(run.FaultsFired(), 1) << "the screen was not lost";
    run.Signal(SIGTERM);
    run.Release();
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.signal, SIGTERM) << "exit " << result.exit_status;
    EXPECT_EQ(result.errors, output.errors);
    EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
              ConvertedLines(kThree, Stamp(false)));
  }
}

TEST_F(ScoreconvTest, ALargerTerminalIsRedrawnAndASmallerOneGetsPlainLines) {
  const LongFile file(kLongRun);
  for (const std::pair<int, int>& size :
       {std::pair{30, 100}, std::pair{20, 70}}) {
    const int rows = size.first;
    const int columns = size.second;
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    FreshDirectory();
    testing::ScoreconvSession run(HeldMidConversion(file));
    ASSERT_TRUE(run.WaitHeld());
    run.Resize(rows, columns);
    run.Release();
    run.PressKeysUntilTheEnd();  // the wait is not what this is about
    const ProcessResult result = run.Finish();
    const std::string stamp = Stamp(false);
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(DirectoryFiles(),
              (Files{{"GALAXY.BKP", BackupLines(file.records)},
                     {"GALAXY.SCO", ConvertedLines(file.records, stamp)}}));
    if (rows >= 25) {
      ExpectScreen(result.output, file.FinalScreen(stamp), rows, columns);
    } else {
      // Given back once, then plain lines to the end.
      ASSERT_TRUE(GaveTheTerminalBack(result.output));
      // After the region's reset and the move below the text, no control.
      std::string rest = result.output.substr(result.output.rfind("\x1B[r"));
      rest.erase(0, rest.find("\x1B[J") + 3);
      EXPECT_EQ(rest.find('\x1B'), std::string::npos);
      std::string last = EchoRow(file.records.back(), stamp);
      EXPECT_NE(rest.find(last + "\r\n\r\nGALAXY.SCO Conversion Completed "
                                 "Successfully!\r\n"),
                std::string::npos);
    }
  }
}

// Ctrl-Z gives the terminal back; the kernel drops the stop, as nothing
// could continue it, and the run takes the terminal again, redraws and
// goes on.
TEST_F(ScoreconvTest, CtrlZWithNoShellToContinueItGoesOn) {
  const LongFile file(kLongRun);
  testing::ScoreconvSession run(HeldMidConversion(file));
  ASSERT_TRUE(run.WaitHeld());
  const size_t at = run.Output().size();
  run.Type("\x1A");  // Ctrl-Z
  run.Release();
  run.PressKeysUntilTheEnd();  // the wait is not what this is about
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_TRUE(result.modes_restored);
  const std::string after = result.output.substr(at);
  const size_t given_back = after.find("\x1B[r");
  ASSERT_NE(given_back, std::string::npos) << "not given back";
  EXPECT_NE(after.find("\x1B[2J", given_back), std::string::npos)
      << "not redrawn";
  ExpectScreen(result.output, file.FinalScreen(Stamp(false)));
  EXPECT_EQ(
      DirectoryFiles(),
      (Files{{"GALAXY.BKP", BackupLines(file.records)},
             {"GALAXY.SCO", ConvertedLines(file.records, Stamp(false))}}));
}

// SIGSTOP cannot be seen coming; continued, the run redraws the screen the
// shell may have written over.
TEST_F(ScoreconvTest, StoppedFromOutsideAndContinuedItRedraws) {
  const LongFile file(kLongRun);
  testing::ScoreconvSession run(HeldMidConversion(file));
  ASSERT_TRUE(run.WaitHeld());
  run.Signal(SIGSTOP);
  ASSERT_TRUE(run.WaitStopped(std::chrono::seconds(10)));
  const size_t stopped_at = run.Output().size();
  run.Signal(SIGCONT);
  run.Release();
  run.PressKeysUntilTheEnd();  // the wait is not what this is about
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_NE(result.output.find("\x1B[2J", stopped_at), std::string::npos)
      << "not redrawn";
  ExpectScreen(result.output, file.FinalScreen(Stamp(false)));
}

// A signal ignored when the run starts stays ignored: Ctrl-Z does nothing.
TEST_F(ScoreconvTest, WithSigtstpIgnoredCtrlZDoesNothing) {
  const LongFile file(kLongRun);
  ProcessOptions options = HeldMidConversion(file);
  options.ignored_signals = {SIGTSTP};
  testing::ScoreconvSession run(options);
  ASSERT_TRUE(run.WaitHeld());
  run.Type("\x1A");
  run.Release();
  run.PressKeysUntilTheEnd();  // the wait is not what this is about
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(Count(result.output, "\x1B[2J"), 1u) << "given back and redrawn";
}

// The key of a signal the run ignores, typed while the screen streams,
// makes the terminal flush its output queue; a writer waiting for room
// then may never be woken, and the run must end all the same. Run many
// times: a lost wake-up comes in some runs only.
TEST_F(ScoreconvTest, KeysOfIgnoredSignalsTypedWhileItDrawsNeverHangIt) {
  const LongFile file(20'000);
  const struct {
    int ignored;
    const char* key;
  } kKeys[] = {{SIGINT, "\x03"}, {SIGTSTP, "\x1A"}, {SIGQUIT, "\x1C"}};
  for (const auto& k : kKeys) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      SCOPED_TRACE("signal " + std::to_string(k.ignored) + ", attempt " +
                   std::to_string(attempt));
      FreshDirectory();
      Write("GALAXY.SCO", file.input);
      TakeStamps();
      ProcessOptions options = OnABarePty(dir_->path());
      options.ignored_signals = {k.ignored};
      testing::ScoreconvSession run(options);
      std::atomic<bool> done = false;
      std::thread typist([&] {
        while (!done) {
          run.Type(k.key);
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
      const bool completed =
          run.WaitFor(testing::kCompletion) != std::string::npos;
      done = true;
      typist.join();
      EXPECT_TRUE(completed);
      run.PressKeysUntilTheEnd();
      const ProcessResult result = run.Finish();
      ASSERT_EQ(result.exit_status, 0) << result.errors;
      EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
                ConvertedLines(file.records, Stamp(false)));
    }
  }
}

// Shrunk below 80 x 24 it goes on in plain lines; grown again, the screen
// comes back.
TEST_F(ScoreconvTest, ShrunkAndGrownBackTheScreenIsRedrawn) {
  const LongFile file(100'000);
  ProcessOptions options = HeldMidConversion(file);
  // The third write comes well after the run has seen the first resize.
  options.hold_at.push_back("write:3:name=GALAXY.EXP");
  testing::ScoreconvSession run(options);
  ASSERT_TRUE(run.WaitHeld());
  const size_t at = run.Output().size();
  run.Resize(20, 70);
  run.Release();
  ASSERT_TRUE(run.WaitHeld());
  const size_t given_back = run.WaitFor("\x1B[r", at);
  ASSERT_NE(given_back, std::string::npos);
  run.Resize(25, 80);
  run.Release();
  ASSERT_NE(run.WaitFor("\x1B[2J", given_back), std::string::npos)
      << "not redrawn";
  run.PressKeysUntilTheEnd();  // the wait is not what this is about
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  ExpectScreen(result.output, file.FinalScreen(Stamp(false)));
}

// Most terminals open at 80 x 24; the screen's rows 24 and 25 stay blank.
TEST_F(ScoreconvTest, TheDefault80By24TerminalGetsTheScreen) {
  const LongFile file(40);
  Write("GALAXY.SCO", file.input);
  const ProcessResult result =
      Run({"galaxy"}, [](ProcessOptions& o) { o.rows = 24; });
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_NE(result.output.find("\x1B[2J"), std::string::npos) << "not drawn";
  Screen expected = file.FinalScreen(Stamp(false));
  expected.resize(24);
  ExpectScreen(result.output, expected, 24, 80);
}

// With the input redirected, keys typed on the terminal must not echo
// over the screen.
TEST_F(ScoreconvTest, KeysDoNotEchoOverTheScreenWhenTheInputIsRedirected) {
  const LongFile file(kLongRun);
  Write("GALAXY.SCO", file.input);
  TakeStamps();
  testing::ScoreconvSession run(Options({"galaxy"}, [](ProcessOptions& o) {
    o.input = ProcessOptions::Input::kNull;
    o.hold_at = {kMidConversion};
  }));
  ASSERT_TRUE(run.WaitHeld());
  run.Type("xyz");
  run.Release();
  // And during the final wait, when nothing scrolls an echo away.
  ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
  run.Type("abc");
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_TRUE(result.modes_restored);
  ExpectScreen(result.output, file.FinalScreen(Stamp(false)));
}

// The diagnostic comes after the terminal is given back: on the same
// terminal it would otherwise land inside the screen. It starts where the
// restore left the cursor, on the line after the screen's last, with no
// blank line before it: the frames, which end inside a line, are behind it
// once the restore is out.
TEST_F(ScoreconvTest, TheDiagnosticFollowsTheTerminalsRestore) {
  Write("GALAXY.SCO", "ANN,250\r\nBOB,abc\r\n");
  const ProcessResult result =
      Run({"galaxy"}, [](ProcessOptions& o) { o.errors_on_terminal = true; });
  EXPECT_EQ(result.exit_status, 1);
  const std::string said =
      "scoreconv: GALAXY.SCO line 2: score \"abc\" is not a number";
  const size_t message = result.output.find(said);
  ASSERT_NE(message, std::string::npos) << result.output;
  const size_t restore = result.output.rfind("\x1B[r");
  ASSERT_NE(restore, std::string::npos);
  EXPECT_LT(restore, message);
  // The first line ended after the restore is the message's.
  EXPECT_EQ(result.output.find('\n', restore), message + said.size() + 1)
      << result.output.substr(restore);
  Screen expected = ScreenStart("GALAXY");
  expected.push_back(said);
  ExpectScreen(result.output, Rows25(expected));
}

// A terminal that drains slowly (ssh, a serial line, Ctrl-S) and SIGTERM:
// the queued screen output is dropped, and the bytes that give the
// terminal back still reach it.
TEST_F(ScoreconvTest, TheRestoreReachesATerminalThatStoppedReading) {
  const LongFile file(20'000);
  Write("GALAXY.SCO", file.input);
  testing::ScoreconvSession run(OnABarePty(dir_->path()),
                                /*read_output=*/false);
  ASSERT_TRUE(run.WaitBlockedWriting()) << "never blocked";
  run.Signal(SIGTERM);
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_TRUE(result.modes_restored);
  const size_t restore = result.output.rfind("\x1B[r");
  ASSERT_NE(restore, std::string::npos) << "the region was never reset";
  EXPECT_GT(restore, result.output.rfind("\x1B[5;23r") + 1);
  // What a frame cut short left below the cursor is cleared: the shell's
  // lines come there.
  if (testing::VtermAvailable()) {
    VtermScreen terminal(25, 80);
    terminal.Feed(result.output);
    for (int row = terminal.cursor_row(); row <= 25; ++row) {
      std::string text = terminal.Text(row);
      text.erase(text.find_last_not_of(' ') + 1);
      EXPECT_EQ(text, "") << "row " << row;
    }
  }
}

// Ctrl-S pauses the terminal's output; it is still there. The bytes that
// give it back wait for Ctrl-Q, however late it comes: given up, the shell
// would go on scrolling inside the old window.
TEST_F(ScoreconvTest, APausedTerminalIsGivenBackOnceItGoesOn) {
  Write("GALAXY.SCO", kThreeInput);
  testing::ScoreconvSession run(OnABarePty(dir_->path()));
  ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
  run.Type("\x13");  // Ctrl-S
  run.Type("k");     // ends the wait; the restore then waits for room
  // Longer than any patience the restore might have: it must still wait.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_FALSE(run.WaitEnded(std::chrono::milliseconds(0)))
      << "gave the paused terminal up";
  const size_t paused_at = run.Output().size();
  run.Type("\x11");  // Ctrl-Q
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_TRUE(result.modes_restored);
  EXPECT_NE(result.output.find("\x1B[r", paused_at), std::string::npos);
}

// Ended from elsewhere (SIGTERM) with its terminal paused, the run still
// ends: the restore and the message that follows it on the same terminal
// each wait only for a while.
TEST_F(ScoreconvTest, EndedFromElsewhereWithItsTerminalPausedItStillEnds) {
  Write("GALAXY.SCO", kThreeInput);
  ProcessOptions options = OnABarePty(dir_->path());
  options.errors_on_terminal = true;
  testing::ScoreconvSession run(options);
  ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
  run.Type("\x13");  // Ctrl-S
  run.Signal(SIGTERM);
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_TRUE(result.modes_restored);
}

// With the output in a file, the keyboard is the shell's: what is typed
// during the run is left for it, as after any command.
TEST_F(ScoreconvTest, WithTheOutputInAFileTypeAheadIsLeftForTheShell) {
  Write("GALAXY.SCO", kThreeInput);
  testing::ScoreconvSession run(Options({"galaxy"}, [](ProcessOptions& o) {
    o.output_on_terminal = false;
    o.input = ProcessOptions::Input::kTerminal;
  }));
  ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
  run.Type("ls\r");
  ASSERT_TRUE(run.WaitEnded(std::chrono::seconds(30)));
  EXPECT_EQ(run.TypedAhead(), "ls\n");
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_TRUE(result.modes_restored);
}

// /dev/tty is the controlling terminal under a name of its own: a script
// that gives the run the keyboard that way (while read g; do scoreconv "$g"
// </dev/tty; done) has its key read.
TEST_F(ScoreconvTest, TheKeyboardThroughDevTtyIsTheTerminalsOwn) {
  Write("GALAXY.SCO", kThreeInput);
  testing::ScoreconvSession run(Options({"galaxy"}, [](ProcessOptions& o) {
    o.input = ProcessOptions::Input::kControllingTerminal;
  }));
  ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
  run.Type("k\r");
  ASSERT_TRUE(run.WaitEnded(std::chrono::seconds(30)));
  EXPECT_EQ(run.TypedAhead(), "") << "the key was left for the shell";
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_TRUE(result.modes_restored);
}

// An arrow key that reaches the run in two pieces (ESC, then "[A" once the
// run has read the ESC, as over ssh on a slow link) ends the wait, and
// nothing of it is left for the shell. The run is held where it waits for
// the rest of the key, the only poll of the keyboard it makes before its
// end: the keyboard comes through /dev/tty, whose polls are the keyboard's
// alone (the output is the same terminal under its own name). The
// terminal answers the run's status reports only once the key is in, so
// that the wait cannot run out meanwhile.
TEST_F(ScoreconvTest, AKeyInTwoPiecesEndsTheWaitAndLeavesNothingBehind) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  Write("GALAXY.SCO", kThreeInput);
  TakeStamps();
  testing::ScoreconvSession run(Options({"galaxy"}, [](ProcessOptions& o) {
    o.input = ProcessOptions::Input::kControllingTerminal;
    o.hold_at = {"poll:1:name=/dev/tty"};
    o.terminal_answers = false;
  }));
  const size_t completed = run.WaitFor(testing::kCompletion);
  ASSERT_NE(completed, std::string::npos);
  run.Type("\x1B");
  ASSERT_TRUE(run.WaitHeld()) << "no wait for the rest of the key";
  // Held inside the wait, not where the terminal is given back: the ESC
  // alone did not end it.
  EXPECT_EQ(run.OutputOnceDrained().find("\x1B[r", completed),
            std::string::npos)
      << "the ESC alone ended the wait";
  run.Type("[A");
  run.AnswerStatusReports();
  run.Release();
  ASSERT_TRUE(run.WaitEnded(std::chrono::seconds(30)));
  EXPECT_EQ(run.TypedAhead(), "") << "a piece of the key was left";
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_TRUE(result.modes_restored);
  EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
            ConvertedLines(kThree, Stamp(false)));
}

// With the input redirected from a file, the wait takes one byte of it as
// its key and leaves the rest where it is, for the next program to read:
// { scoreconv GAME >/dev/null; cat; } < keys.
TEST_F(ScoreconvTest, RedirectedInputGivesTheWaitOneByteAndLeavesTheRest) {
  Write("GALAXY.SCO", kThreeInput);
  Write("keys", "kthe rest, for cat\n");
  TakeStamps();
  testing::ScoreconvSession run(Options({}, [](ProcessOptions& o) {
    o.command = {"/bin/sh", "-c", "{ \"$0\" galaxy >/dev/null; cat; } < keys",
                 SCORECONV_PATH};
    o.output_on_terminal = false;
  }));
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(result.output, "the rest, for cat\n");
  EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
            ConvertedLines(kThree, Stamp(false)));
}

// On a slow line (a serial console, ssh over a slow link: here a terminal
// that reads 960 bytes a second, as at 9600 baud, and answers the run's
// status reports once it reaches them), the final wait starts when the
// terminal shows the completion message: the message stays on the screen
// for the whole wait, which no key ends here, and the screen ends as the
// model's. No frame waits behind another: when the terminal answers for
// one, no more than the final frame, which goes whatever the terminal has
// shown, waits behind it. (A whole screen is 2,000 characters and a few
// dozen control sequences; a run that queued its frames would fill the
// pseudo-terminal's 18 KB.)
TEST_F(ScoreconvTest, OnASlowLineTheMessageIsShownForTheWholeWait) {
  const LongFile file(100'000);
  Write("GALAXY.SCO", file.input);
  TakeStamps();
  testing::ScoreconvSession run(Options({"galaxy"}, [](ProcessOptions& o) {
    o.terminal_bytes_per_second = 960;
  }));
  ASSERT_TRUE(run.WaitEnded(std::chrono::seconds(60)));
  const auto ended = std::chrono::steady_clock::now();
  const auto shown = run.ShownAt(testing::kCompletion);
  ASSERT_TRUE(shown.has_value()) << "the run ended before the message showed";
  EXPECT_GE(ended - *shown, std::chrono::milliseconds(2800));
  EXPECT_LE(run.MostUnreadAtAnAnswer(), 2500) << "frames queued up";
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_TRUE(result.modes_restored);
  ExpectScreen(result.output, file.FinalScreen(Stamp(false)));
  EXPECT_EQ(
      DirectoryFiles(),
      (Files{{"GALAXY.BKP", BackupLines(file.records)},
             {"GALAXY.SCO", ConvertedLines(file.records, Stamp(false))}}));
}

// An end signal that comes while the terminal is given back (paused, and
// the run ended from elsewhere): the run had completed, and dies from the
// signal all the same, saying so. SIGINT and SIGQUIT, the signals of keys,
// count as sent from elsewhere when another process sends them (kill -INT):
// the restore waits for the paused terminal only for a while then too.
TEST_F(ScoreconvTest, EndedWhileTheTerminalIsGivenBackItDiesFromTheSignal) {
  const struct {
    int signal;
    const char* name;
  } kSignals[] = {
      {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto& s : kSignals) {
    SCOPED_TRACE(s.name);
    FreshDirectory();
    Write("GALAXY.SCO", kThreeInput);
    TakeStamps();
    testing::ScoreconvSession run(OnABarePty(dir_->path()));
    ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
    run.Type("\x13");  // Ctrl-S
    run.Type("k");     // the wait ends; the restore waits for the terminal
    // Once the key is read, the wait is over: the signal comes after the
    // conversion completed.
    ASSERT_TRUE(run.WaitKeysRead());
    ASSERT_TRUE(run.WaitBlockedWriting())
        << "sleeps in " << testing::DescribeProcess(run.pid()).wchan;
    run.Signal(s.signal);
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.signal, s.signal);
    EXPECT_NE(
        result.errors.find(std::string("scoreconv: stopped by ") + s.name +
                           ": GALAXY.SCO is already converted\n"),
        std::string::npos)
        << result.errors;
    EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
              ConvertedLines(kThree, Stamp(false)));
  }
}

// Piped into a pager, the run leaves the keyboard and the modes to it: the
// q typed during the run's wait reaches less, and the shell gets its modes
// back whole, though less set its own after the wait began.
TEST_F(ScoreconvTest, APagerKeepsItsKeyboardAndItsModes) {
  if (access("/usr/bin/less", X_OK) != 0) {
    GTEST_SKIP() << "needs less (the Debian package less)";
  }
  Write("GALAXY.SCO", kThreeInput);
  testing::ShellSession shell(25, 80, dir_->path());
  shell.Type(std::string(SCORECONV_PATH) +
             " galaxy | (sleep 0.5; exec less)\r");
  size_t at = shell.WaitFor("Conversion Completed Successfully!", 0);
  ASSERT_NE(at, std::string::npos) << shell.Received();
  shell.Type("q");
  at = shell.WaitFor("EXIT=0", at);
  ASSERT_NE(at, std::string::npos) << "less did not get its q";
  shell.Type("stty -a\r");
  const size_t modes = shell.WaitFor("EXIT=0", at + 6);
  ASSERT_NE(modes, std::string::npos);
  const std::string stty = shell.Received().substr(at, modes - at);
  EXPECT_EQ(stty.find("-icanon"), std::string::npos) << stty;
  EXPECT_EQ(stty.find("-echo "), std::string::npos) << stty;
}

// tmux's status line makes the pane of an 80 x 24 terminal 80 x 23: the
// screen uses rows 1 to 23 only, and is drawn there.
TEST_F(ScoreconvTest, ATmuxPaneOfAn80By24TerminalGetsTheScreen) {
  if (!testing::TmuxSession::Available()) {
    GTEST_SKIP() << "needs tmux (the Debian package tmux)";
  }
  const LongFile file(40);
  Write("GALAXY.SCO", file.input);
  TakeStamps();
  testing::TmuxSession tmux(
      24, 80, dir_->path(),
      std::string(SCORECONV_PATH) + " galaxy; echo EXIT=$?; sleep 600");
  ASSERT_EQ(tmux.PaneSize(), (std::pair{23, 80}));
  ASSERT_TRUE(tmux.WaitFor("Conversion Completed Successfully!"));
  Screen expected = file.FinalScreen(Stamp(false));
  expected.resize(23);
  Screen shown = tmux.Pane();
  shown.resize(23);
  EXPECT_EQ(shown, expected);
  tmux.SendKeys("k");
  EXPECT_TRUE(tmux.WaitFor("EXIT=0"));
}

// Each call that gives the terminal back (its modes with tcgetattr and
// tcsetattr, the restore's bytes with poll and write) made to fail, at
// each of its occurrences in a run in turn: once, the run tries again and
// gives the terminal back whole, silently; for good from there, what could
// not be given back is said on the standard error. The conversion is done
// either way, and the run always ends.
TEST_F(ScoreconvTest, AFailureToGiveTheTerminalBackIsRetriedOrSaid) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  const TempDir reports;
  for (const char* call : {"tcsetattr", "tcgetattr", "poll", "write"}) {
    for (const char* error : {"EIO", "EAGAIN"}) {
      for (const bool lasting : {false, true}) {
        for (int nth = 1;; ++nth) {
          const std::string fault = std::string(call) + ":" +
                                    std::to_string(nth) + ":" + error + ":" +
                                    (lasting ? "0" : "1") + ":tty";
          SCOPED_TRACE(fault);
          ASSERT_LT(nth, 100) << "the fault never stops firing";
          FreshDirectory();
          Write("GALAXY.SCO", kThreeInput);
          const std::string report = reports.File("fired-" + fault);
          TakeStamps();
          testing::ScoreconvSession run(
              Options({"galaxy"}, [&](ProcessOptions& o) {
                o.preload = FAULT_INJECTION_PATH;
                o.environment.push_back("SCORECONV_FAULT=" + fault);
                o.environment.push_back("SCORECONV_FAULT_REPORT=" + report);
              }));
          // A failed write may keep the completion message off the screen:
          // keys until the end, which those typed before the wait do not
          // bring.
          run.PressKeysUntilTheEnd(std::chrono::milliseconds(50));
          const ProcessResult result = run.Finish();
          if (!testing::Exists(report)) break;  // past the last such call
          EXPECT_EQ(result.exit_status, 0) << result.errors;
          EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
                    ConvertedLines(kThree, Stamp(false)));
          const bool given_back =
              result.modes_restored && LeftNoRegionSet(result.output);
          if (!lasting) {
            EXPECT_TRUE(given_back);
            EXPECT_EQ(result.errors, "");
            continue;
          }
          if (!result.modes_restored) {
            EXPECT_NE(result.errors.find("its modes could not be set back"),
                      std::string::npos)
                << result.errors;
          }
          if (!LeftNoRegionSet(result.output)) {
            EXPECT_NE(result.errors.find("its scrolling region and cursor "
                                         "could not be reset"),
                      std::string::npos)
                << result.errors;
          }
          if (!given_back) {
            EXPECT_NE(result.errors.find("the command reset sets it right"),
                      std::string::npos);
          }
        }
      }
    }
  }
}

// Stopped during the final wait and continued later, the run waits the
// rest: the time it was stopped does not count.
TEST_F(ScoreconvTest, TheWaitCountsOnlyTheTimeTheRunRuns) {
  Write("GALAXY.SCO", kThreeInput);
  testing::ScoreconvSession run(OnABarePty(dir_->path()));
  ASSERT_NE(run.WaitFor("Conversion Completed Successfully!"),
            std::string::npos);
  run.Signal(SIGSTOP);
  ASSERT_TRUE(run.WaitStopped(std::chrono::seconds(10)));
  // Stopped longer than the whole wait: the process is not running, so
  // this is no race.
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  const auto continued = std::chrono::steady_clock::now();
  run.Signal(SIGCONT);
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_GE(std::chrono::steady_clock::now() - continued,
            std::chrono::milliseconds(1500))
      << "the stopped time was counted as waited";
}

// Ctrl-Z, then fg, twice, in a real interactive shell: given back each
// time, redrawn each time.
TEST_F(ScoreconvTest, SuspendedAndResumedItRedrawsAndGoesOn) {
  const LongFile file(100'000);
  Write("GALAXY.SCO", file.input);
  TakeStamps();
  testing::ShellSession shell(25, 80, dir_->path());
  // Suspended twice while it converts: at the first write of the new file
  // and at a later one.
  const std::vector<std::string> moments = {kMidConversion,
                                            "write:3:name=GALAXY.EXP"};
  testing::RunHolds holds(moments);
  shell.Type(HeldCommand(holds) + "\r");
  size_t at = 0;
  for (const std::string& moment : moments) {
    SCOPED_TRACE(moment);
    const size_t resumed = at;
    ASSERT_TRUE(
        holds.WaitNextHold([] { return false; }, std::chrono::seconds(30)))
        << "never held";
    at = shell.Received().size();
    shell.Type("\x1A");  // Ctrl-Z
    holds.Release();
    at = shell.WaitFor("Stopped", at);
    ASSERT_NE(at, std::string::npos) << "not stopped";
    EXPECT_TRUE(
        GaveTheTerminalBack(shell.Received().substr(resumed, at - resumed)));
    shell.Type("fg\r");
    at = shell.WaitFor("\x1B[2J", at);
    ASSERT_NE(at, std::string::npos) << "not redrawn";
  }
  at = shell.WaitFor("Conversion Completed Successfully!", at);
  ASSERT_NE(at, std::string::npos);
  // Keys until it ends; a key that no longer ends the wait would leave it
  // to its three seconds.
  const auto key_pressed = std::chrono::steady_clock::now();
  size_t exit_line = std::string::npos;
  while (exit_line == std::string::npos &&
         std::chrono::steady_clock::now() - key_pressed <
             std::chrono::seconds(20)) {
    shell.Type("k");
    exit_line = shell.WaitFor("EXIT=0", at, std::chrono::milliseconds(700));
  }
  ASSERT_NE(exit_line, std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - key_pressed,
            std::chrono::milliseconds(2500));
  const std::string stamp = Stamp(false);
  Screen expected = file.FinalScreen(stamp);
  expected.resize(22);  // rows 23 to 25 are the shell's again
  ExpectScreen(shell.Received(), expected);
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"GALAXY.BKP", BackupLines(file.records)},
                   {"GALAXY.SCO", ConvertedLines(file.records, stamp)}}));
}

// A resize during the final wait is seen at once: the whole screen is
// drawn again on the terminal of its new size, and the wait goes on. The
// completion message is shown after the run's last look at what happened
// to the terminal before the wait: a resize once it is there is the
// wait's to see.
TEST_F(ScoreconvTest, AResizeDuringTheFinalWaitIsRedrawn) {
  for (const auto& [rows, columns] : {std::pair{30, 100}, std::pair{24, 80}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    FreshDirectory();
    Write("GALAXY.SCO", kThreeInput);
    TakeStamps();
    testing::ScoreconvSession run(OnABarePty(dir_->path()));
    ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
    const size_t resized_at = run.Output().size();
    run.Resize(rows, columns);
    // Without a key the wait lasts three seconds: a redraw that does not
    // come before the run ends never comes.
    const size_t redrawn = run.WaitFor("\x1B[2J", resized_at);
    ASSERT_NE(redrawn, std::string::npos) << "not redrawn";
    ASSERT_NE(run.WaitFor(testing::kCompletion, redrawn), std::string::npos);
    // The redraw alone, on the terminal of the new size, shows the model.
    Screen expected = ThreeRecordScreen("GALAXY", Stamp(false));
    expected.resize(static_cast<size_t>(std::min(rows, 25)));
    ExpectScreen(run.Output().substr(redrawn), expected, rows, columns);
    run.PressKeysUntilTheEnd();
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_TRUE(result.modes_restored);
    EXPECT_TRUE(GaveTheTerminalBack(result.output));
  }
}

// Ctrl-Z during the final wait stops the job, as at any other moment; the
// shell says so, and fg brings the screen back and the rest of the wait,
// which a key ends.
TEST_F(ScoreconvTest, CtrlZDuringTheFinalWaitStopsTheJobAndFgRedraws) {
  Write("GALAXY.SCO", kThreeInput);
  TakeStamps();
  testing::ShellSession shell(25, 80, dir_->path());
  shell.Type(std::string(SCORECONV_PATH) + " galaxy\r");
  const size_t completed = shell.WaitFor(testing::kCompletion, 0);
  ASSERT_NE(completed, std::string::npos) << shell.Received();
  shell.Type("\x1A");  // Ctrl-Z
  // The shell prompts again whether the job stopped or, its Ctrl-Z lost,
  // it ended when the wait ran out.
  const size_t prompt = shell.WaitFor("EXIT=", completed);
  ASSERT_NE(prompt, std::string::npos) << shell.Received();
  ASSERT_NE(
      shell.Received().substr(completed, prompt - completed).find("Stopped"),
      std::string::npos)
      << "Ctrl-Z was swallowed: " << shell.Received().substr(completed);
  EXPECT_TRUE(GaveTheTerminalBack(shell.Received().substr(0, prompt)));
  shell.Type("fg\r");
  const size_t redrawn = shell.WaitFor("\x1B[2J", prompt);
  ASSERT_NE(redrawn, std::string::npos) << "not redrawn";
  ASSERT_NE(shell.WaitFor(testing::kCompletion, redrawn), std::string::npos);
  ExpectScreen(shell.Received().substr(redrawn),
               ThreeRecordScreen("GALAXY", Stamp(false)));
  size_t exit_line = std::string::npos;
  for (int key = 0; key < 20 && exit_line == std::string::npos; ++key) {
    shell.Type("k");
    exit_line =
        shell.WaitFor("EXIT=0", redrawn, std::chrono::milliseconds(700));
  }
  ASSERT_NE(exit_line, std::string::npos) << shell.Received();
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"GALAXY.BKP", BackupLines(kThree)},
                   {"GALAXY.SCO", ConvertedLines(kThree, Stamp(false))}}));
}

// Ctrl-Z stops the whole job, also while the run waits for room in a pipe
// that its reader no longer empties (a pager showing its first page).
TEST_F(ScoreconvTest, CtrlZStopsARunWaitingOnAFullPipe) {
  const LongFile file(20'000);
  for (const PipeMoment& moment : kPipeMoments) {
    SCOPED_TRACE(moment.name);
    FreshDirectory();
    Write("GALAXY.SCO", file.input);
    testing::ShellSession shell(25, 80, dir_->path());
    std::unique_ptr<testing::RunHolds> holds;
    std::string command = std::string(SCORECONV_PATH) + " galaxy";
    if (*moment.hold_at != '\0') {
      holds = std::make_unique<testing::RunHolds>(
          std::vector<std::string>{moment.hold_at});
      command = HeldCommand(*holds);
    }
    // bash says at once that a job in the foreground stopped.
    shell.Type(command + " | sleep 600\r");
    if (holds == nullptr) {
      ASSERT_TRUE(shell.WaitForProcess("scoreconv", [](const auto& it) {
        return it.WaitsForRoom();
      })) << shell.ProcessStates();
      shell.Type("\x1A");  // Ctrl-Z
    } else {
      ASSERT_TRUE(
          holds->WaitNextHold([] { return false; }, std::chrono::seconds(30)))
          << "never held";
      shell.Type("\x1A");
      ASSERT_TRUE(shell.WaitForProcess("scoreconv", [](const auto& it) {
        return !it.signal_pending;
      })) << shell.ProcessStates();
      holds->Release();
    }
    const size_t stopped = shell.WaitFor("Stopped", 0);
    ASSERT_NE(stopped, std::string::npos) << "the job did not stop\n"
                                          << shell.ProcessStates();
    shell.Type("kill %1\r");
    ASSERT_TRUE(shell.WaitForProcessToEnd("scoreconv"))
        << shell.Received() << "\n"
        << shell.ProcessStates();
    EXPECT_NE(shell.WaitFor("scoreconv: stopped by SIGTERM", stopped),
              std::string::npos)
        << shell.Received();
    EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")), file.input);
  }
}

// Stopped from outside (SIGSTOP) while it draws, and sent on in the
// background (bg), the run goes on in plain lines and leaves the terminal's
// modes to the shell: from the background the terminal is the shell's,
// whose line editor has set its own modes by then, and a change of them
// would stop the job (SIGTTOU) besides. It finishes on its own.
TEST_F(ScoreconvTest, StoppedAndSentToTheBackgroundItLeavesTheModesAlone) {
  const LongFile file(kLongRun);
  Write("GALAXY.SCO", file.input);
  TakeStamps();
  testing::ShellSession shell(25, 80, dir_->path());
  // A run stopped from outside cannot read an answer of the terminal's
  // still on its way, which bash would read as typed: this one is not
  // asked for any.
  shell.StopAnsweringStatusReports();
  testing::RunHolds holds({kMidConversion});
  shell.Type(HeldCommand(holds) + "\r");
  ASSERT_TRUE(
      holds.WaitNextHold([] { return false; }, std::chrono::seconds(30)))
      << "never held";
  ASSERT_EQ(shell.Modes().c_lflag & ECHO, 0u) << "the run set no modes";
  shell.SignalProcess("scoreconv", SIGSTOP);
  size_t at = shell.WaitFor("Stopped", 0);
  ASSERT_NE(at, std::string::npos) << shell.Received();
  shell.Type("bg\r");
  at = shell.WaitFor("EXIT=0", at);
  ASSERT_NE(at, std::string::npos) << shell.Received();
  // The shell reads its next command line, in its line editor's modes,
  // when the run takes up the terminal's events in the background.
  ASSERT_TRUE(shell.WaitForModes([](const struct termios& modes) {
    return (modes.c_lflag & (ICANON | ECHO)) == 0;
  })) << "the shell does not read a line";
  const struct termios editing = shell.Modes();
  holds.Release();
  ASSERT_TRUE(shell.WaitForEveryProcess("scoreconv", [](const auto& it) {
    return it.Ended() || it.Stopped();
  })) << shell.ProcessStates();
  EXPECT_TRUE(shell.WaitForProcessToEnd("scoreconv", std::chrono::seconds(0)))
      << "stopped in the background: " << shell.ProcessStates();
  const struct termios after = shell.Modes();
  EXPECT_EQ(after.c_lflag, editing.c_lflag);
  EXPECT_EQ(after.c_iflag, editing.c_iflag);
  EXPECT_EQ(
      DirectoryFiles(),
      (Files{{"GALAXY.BKP", BackupLines(file.records)},
             {"GALAXY.SCO", ConvertedLines(file.records, Stamp(false))}}));
}

// Ended from the background (kill %1) while a write of its plain lines to
// the shell's terminal waits, the run stops writing at once: the terminal
// is the shell's, and what it took then would land among the shell's
// lines. The run is held in its first write to the terminal, which then
// finds no room, until the signal is in; nothing of the screen reaches the
// terminal, only the message of the stop.
TEST_F(ScoreconvTest, EndedFromTheBackgroundItWritesNoMoreOfTheScreen) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  Write("GALAXY.SCO", kThreeInput);
  TakeStamps();
  testing::ShellSession shell(25, 80, dir_->path());
  testing::RunHolds holds({}, {"write:1:HOLD=EAGAIN:1:tty"});
  const size_t before_start = shell.Received().size();
  shell.Type(HeldCommand(holds) + " &\r");
  ASSERT_NE(shell.WaitFor("EXIT=0", before_start), std::string::npos);
  ASSERT_TRUE(
      holds.WaitNextHold([] { return false; }, std::chrono::seconds(30)))
      << "never held";
  // The shell prompts again once its kill has sent the signal; the run has
  // taken it once its handler has run.
  const size_t before_kill = shell.Received().size();
  shell.Type("kill %1\r");
  ASSERT_NE(shell.WaitFor("EXIT=0", before_kill), std::string::npos)
      << shell.Received();
  ASSERT_TRUE(shell.WaitForProcess("scoreconv", [](const auto& it) {
    return !it.signal_pending;
  })) << shell.ProcessStates();
  holds.Release();
  ASSERT_TRUE(shell.WaitForProcessToEnd("scoreconv")) << shell.ProcessStates();
  EXPECT_NE(shell.WaitFor("scoreconv: stopped by SIGTERM: GALAXY.SCO is "
                          "already converted",
                          0),
            std::string::npos)
      << shell.Received();
  const std::string shown = shell.Received();
  for (const char* screen : {"High Score File Conversion", "SMITH, JOHN",
                             "Conversion Completed Successfully!"}) {
    EXPECT_EQ(shown.find(screen), std::string::npos)
        << "written after the end: " << screen;
  }
  EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
            ConvertedLines(kThree, Stamp(false)));
}

// In the background with its output on the terminal, the run writes plain
// lines: no control sequence reaches the shell's screen.
TEST_F(ScoreconvTest, ABackgroundRunOnTheTerminalWritesPlainLines) {
  Write("GALAXY.SCO", kThreeInput);
  testing::ShellSession shell(25, 80, dir_->path());
  shell.Type(std::string(SCORECONV_PATH) + " galaxy & wait $!; echo DONE=$?\r");
  const size_t done = shell.WaitFor("DONE=0", 0);
  ASSERT_NE(done, std::string::npos) << shell.Received();
  const std::string shown = shell.Received().substr(0, done);
  EXPECT_NE(shown.find("Creating Backup File: GALAXY.BKP"), std::string::npos);
  for (const char* control : {"\x1B[2J", "\x1B[5;23r",
                              "\x1B"
                              "D",
                              "\x1B[r"}) {
    EXPECT_EQ(shown.find(control), std::string::npos) << "a control sequence";
  }
}

// Ended while in the background, in the middle of writing its plain lines
// (a write that SIGTERM cut short), the run says why on a line of its own,
// not after the line it was cut inside; said into a file, the message
// starts it.
TEST_F(ScoreconvTest, ABackgroundRunCutInsideALineReportsOnALineOfItsOwn) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  const LongFile file(3'000);
  const std::string message = "scoreconv: stopped by SIGTERM: ";
  for (const bool errors_to_a_file : {false, true}) {
    SCOPED_TRACE(errors_to_a_file ? "errors to a file" : "errors shown");
    FreshDirectory();
    Write("GALAXY.SCO", file.input);
    const TempDir reports;
    const std::string report = reports.File("fired");
    testing::ShellSession shell(25, 80, dir_->path());
    shell.Type("env LD_PRELOAD=" FAULT_INJECTION_PATH
               " SCORECONV_FAULT=write:1:SHORT=SIGTERM:1:tty"
               " SCORECONV_FAULT_REPORT=" +
               report + " " + SCORECONV_PATH + " galaxy" +
               (errors_to_a_file ? " 2>err.log" : "") +
               " & wait $!; echo DONE=$?\r");
    const size_t done = shell.WaitFor("DONE=143", 0);
    ASSERT_NE(done, std::string::npos) << shell.Received();
    ASSERT_TRUE(testing::Exists(report)) << "no write was cut short";
    if (errors_to_a_file) {
      EXPECT_EQ(ReadFile(dir_->File("err.log")).rfind(message, 0), 0u)
          << ReadFile(dir_->File("err.log"));
    } else {
      const std::string shown = shell.Received().substr(0, done);
      const size_t said = shown.find(message);
      ASSERT_NE(said, std::string::npos) << shown;
      ASSERT_GE(said, 2u);
      EXPECT_EQ(shown.substr(said - 2, 2), "\r\n") << shown.substr(0, said);
    }
    EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")), file.input);
  }
}

// Starts scoreconv galaxy in the background of a shell set to tostop, and
// waits until the job is stopped for writing to the terminal; where the
// shell said so, or npos.
size_t StartAJobThatTostopStops(testing::ShellSession& shell) {
  // set -b: bash says at once that the job stopped, and how it ended.
  shell.Type("set -b; stty tostop; " + std::string(SCORECONV_PATH) +
             " galaxy &\r");
  return shell.WaitFor("Stopped", 0);
}

// A job that tostop stopped on its first output ends at once when killed,
// with its files as after any stop. In the background its plain lines go
// out only at the end, so it is stopped, and killed, with the score file
// already converted.
TEST_F(ScoreconvTest, AJobStoppedByTostopCanBeKilled) {
  Write("GALAXY.SCO", kThreeInput);
  TakeStamps();
  testing::ShellSession shell(25, 80, dir_->path());
  const size_t at = StartAJobThatTostopStops(shell);
  ASSERT_NE(at, std::string::npos) << shell.Received();
  shell.Type("kill %1\r");
  ASSERT_TRUE(shell.WaitForProcessToEnd("scoreconv", std::chrono::seconds(10)))
      << shell.Received() << "\n"
      << shell.ProcessStates();
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"GALAXY.BKP", BackupLines(kThree)},
                   {"GALAXY.SCO", ConvertedLines(kThree, Stamp(false))}}));
}

TEST_F(ScoreconvTest, ARunInTheBackgroundFinishesWithoutBeingStopped) {
  Write("GALAXY.SCO", kThreeInput);
  TakeStamps();
  testing::ShellSession shell(25, 80, dir_->path());
  // tostop: a background job that wrote to the terminal would be stopped.
  shell.Type("stty tostop; " + std::string(SCORECONV_PATH) +
             " galaxy > out.txt 2>&1 & wait $!; echo DONE=$?\r");
  ASSERT_NE(shell.WaitFor("DONE=0", 0), std::string::npos) << shell.Received();
  const std::string stamp = Stamp(false);
  EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")), ConvertedLines(kThree, stamp));
  const std::string shown = ReadFile(dir_->File("out.txt"));
  EXPECT_EQ(shown.find('\x1B'), std::string::npos);
  EXPECT_NE(shown.find("GALAXY.SCO Conversion Completed Successfully!\n"),
            std::string::npos);
}

// With tostop, a background job that writes to the terminal is stopped;
// brought to the foreground, it goes on and finishes.
TEST_F(ScoreconvTest, ABackgroundRunWritingToATostopTerminalStopsThenGoesOn) {
  Write("GALAXY.SCO", kThreeInput);
  TakeStamps();
  testing::ShellSession shell(25, 80, dir_->path());
  size_t at = StartAJobThatTostopStops(shell);
  ASSERT_NE(at, std::string::npos) << shell.Received();
  shell.Type("fg\r");
  at = shell.WaitFor("Conversion Completed Successfully!", at);
  ASSERT_NE(at, std::string::npos) << shell.Received();
  size_t exit_line = std::string::npos;
  for (int key = 0; key < 20 && exit_line == std::string::npos; ++key) {
    shell.Type("k");
    exit_line = shell.WaitFor("EXIT=0", at, std::chrono::milliseconds(700));
  }
  EXPECT_NE(exit_line, std::string::npos) << shell.Received();
  EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
            ConvertedLines(kThree, Stamp(false)));
}

// ---------------------------------------------------------------------------

}  // namespace
}  // namespace scoreconv::end_to_end
