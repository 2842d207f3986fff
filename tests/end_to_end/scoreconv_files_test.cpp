// The built scoreconv and the files it leaves: conversions, names, owners
// and permissions, refusals, failures at every step, kills and power loss.

#include <fcntl.h>

#include "end_to_end/scoreconv_fixture.h"

namespace scoreconv::end_to_end {
namespace {

TEST_F(ScoreconvTest, ConvertsKeldrimTypedInSmallLetters) {
  Write("KELDRIM.SCO", kThreeInput);
  const ProcessResult result = Run({"keldrim"});
  const std::string stamp = Stamp(true);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"KELDRIM.BKP", BackupLines(kThree)},
                   {"KELDRIM.SCO", ConvertedLines(kThree, stamp)}}));
  ExpectScreen(result.output, ThreeRecordScreen("KELDRIM", stamp));
  EXPECT_TRUE(result.modes_restored);
  // A key pressed as soon as the completion message shows ends the 3-second
  // wait long before its time (the harness presses again only after 700 ms,
  // so a lost first key would show here).
  EXPECT_LT(result.after_completion, std::chrono::milliseconds(650));
}

TEST_F(ScoreconvTest, OtherGamesGetTheFullDateAndTheWindowScrolls) {
  std::vector<Record> records;
  std::string input;
  for (int i = 1; i <= 30; ++i) {
    records.push_back(
        {"PLAYER " + std::to_string(i), " " + std::to_string(i * 100) + " "});
    input +=
        "PLAYER " + std::to_string(i) + "," + std::to_string(i * 100) + "\r\n";
  }
  Write("GALAXY.SCO", input);
  const ProcessResult result = Run({"Galaxy"});
  const std::string stamp = Stamp(false);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"GALAXY.BKP", BackupLines(records)},
                   {"GALAXY.SCO", ConvertedLines(records, stamp)}}));
  // Rows 5-23 scrolled; the title rows and rows 24-25 did not move.
  Screen expected = {TitleRow("GALAXY"), UnderlineRow("GALAXY"), "", ""};
  for (size_t i = 15; i <= 30; ++i)
    expected.push_back(EchoRow(records[i - 1], stamp));
  expected.push_back("");
  expected.push_back("GALAXY.SCO Conversion Completed Successfully!");
  ExpectScreen(result.output, Rows25(expected));
}

TEST_F(ScoreconvTest, OnlyKeldrimItselfGetsTheShortStamp) {
  const struct {
    std::vector<std::string> arguments;
    std::string game;
    bool short_stamp;
  } kCases[] = {
      {{"keldrim"}, "KELDRIM", true},       {{"  KelDrim  "}, "KELDRIM", true},
      {{"keldrimx"}, "KELDRIMX", false},    {{"xkeldrim"}, "XKELDRIM", false},
      {{"kel", "drim"}, "KEL DRIM", false},
  };
  for (const auto& c : kCases) {
    Write(c.game + ".SCO", "ANN,250\r\n");
    const ProcessResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 0) << c.game << ": " << result.errors;
    EXPECT_EQ(ReadFile(dir_->File(c.game + ".SCO")),
              ConvertedLines({{"ANN", " 250 "}}, Stamp(c.short_stamp)))
        << c.game;
  }
}

// A game name of 52 characters makes a title of 79, which ends one column
// short of the row's end: the underline comes on the next row, with no
// blank row between. The completion line, longer than a row, goes on in the
// next one.
TEST_F(ScoreconvTest, ATitleEndingInColumn79IsUnderlinedOnTheNextRow) {
  const std::string game(52, 'G');
  ASSERT_EQ(Title(game).size(), 79u);
  const std::string completion =
      game + ".SCO Conversion Completed Successfully!";
  Write(game + ".SCO", kThreeInput);
  TakeStamps();
  testing::ScoreconvSession run(Options({game}));
  // The completion line's second row: the wait has begun.
  ASSERT_NE(run.WaitFor(completion.substr(80)), std::string::npos);
  run.PressKeysUntilTheEnd();
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  const std::string stamp = Stamp(false);
  EXPECT_EQ(DirectoryFiles(),
            (Files{{game + ".BKP", BackupLines(kThree)},
                   {game + ".SCO", ConvertedLines(kThree, stamp)}}));
  Screen expected = ScreenStart(game);
  ASSERT_EQ(expected[0], Title(game)) << "the title takes no indent";
  for (const Record& r : kThree) expected.push_back(EchoRow(r, stamp));
  expected.push_back("");
  expected.push_back(completion.substr(0, 80));
  expected.push_back(completion.substr(80));
  ExpectScreen(result.output, Rows25(expected));
}

TEST_F(ScoreconvTest, AnEmptyScoreFileGivesEmptyFiles) {
  Write("GALAXY.SCO", "");
  const ProcessResult result = Run({"galaxy"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(DirectoryFiles(), (Files{{"GALAXY.BKP", ""}, {"GALAXY.SCO", ""}}));
  Screen expected = ScreenStart("GALAXY");
  expected.push_back("");
  expected.push_back("GALAXY.SCO Conversion Completed Successfully!");
  ExpectScreen(result.output, Rows25(expected));
}

TEST_F(ScoreconvTest, OverwritesOldFilesAndNeverWritesThroughALink) {
  Write("GALAXY.SCO", kThreeInput);
  ASSERT_EQ(chmod(dir_->File("GALAXY.SCO").c_str(), 0640), 0);
  Write("GALAXY.BKP", "an old backup\r\n");
  Write("ELSEWHERE", "not a score file");
  ASSERT_EQ(symlink("ELSEWHERE", dir_->File("GALAXY.EXP").c_str()), 0);
  const ProcessResult result = Run({"galaxy"});
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  const std::string stamp = Stamp(false);
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"ELSEWHERE", "not a score file"},
                   {"GALAXY.BKP", BackupLines(kThree)},
                   {"GALAXY.SCO", ConvertedLines(kThree, stamp)}}));
  struct stat info;
  ASSERT_EQ(lstat(dir_->File("GALAXY.SCO").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(ScoreconvTest, PipedOutputIsPlainLines) {
  Write("GALAXY.SCO", kThreeInput);
  const ProcessResult result =
      Run({"galaxy"}, [](ProcessOptions& o) { o.output_on_terminal = false; });
  EXPECT_EQ(result.exit_status, 0);
  const std::string stamp = Stamp(false);
  // The lines shown, without the row that setting the window skips.
  std::string expected = TitleRow("GALAXY") + "\n" + UnderlineRow("GALAXY") +
                         "\n\nCreating Backup File: GALAXY.BKP\n\n";
  for (const Record& r : kThree) expected += EchoRow(r, stamp) + "\n";
  expected += "\nGALAXY.SCO Conversion Completed Successfully!\n";
  EXPECT_EQ(result.output, expected);
}

// A terminal whose description lacks cursor addressing or a scrolling
// region (or that has none at all) gets plain lines. Built without
// terminfo, only an unset TERM and dumb do: every other name is drawn on.
TEST_F(ScoreconvTest, TerminalsWithoutTheControlsGetPlainLines) {
#if defined(SCORECONV_HAVE_TERMINFO)
  constexpr bool kWithTerminfo = true;
#else
  constexpr bool kWithTerminfo = false;
#endif
  const struct {
    const char* term;
    bool plain;
    bool plain_without_terminfo;
  } kCases[] = {
      {"dumb", true, true},
      {"vt52", true, false},
      {"no-such-terminal", true, false},
      {"", true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(*c.term != '\0' ? c.term : "TERM unset");
    FreshDirectory();
    Write("GALAXY.SCO", "ANN,250\r\n");
    const ProcessResult result = Run({"galaxy"}, [&](ProcessOptions& o) {
      o.environment = {"LANG=C.UTF-8"};
      if (*c.term != '\0') {
        o.environment.push_back(std::string("TERM=") + c.term);
      }
    });
    EXPECT_EQ(result.exit_status, 0);
    if (kWithTerminfo ? c.plain : c.plain_without_terminfo) {
      EXPECT_EQ(result.output.find('\x1B'), std::string::npos);
      EXPECT_NE(result.output.find("Creating Backup File: GALAXY.BKP\r\n"),
                std::string::npos);  // the terminal turns \n into \r\n
    } else {
      EXPECT_TRUE(GaveTheTerminalBack(result.output)) << "not drawn";
    }
  }
}

TEST_F(ScoreconvTest, WithoutAKeyTheWaitLastsThreeSeconds) {
  Write("GALAXY.SCO", "ANN,250\r\n");
  testing::ScoreconvSession run(Options({"galaxy"}));
  ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_GE(result.after_completion, std::chrono::milliseconds(2900));
}

// Keys typed while the records go by (impatience, or a key held down) must
// not end the final wait before the user has seen the completion message.
TEST_F(ScoreconvTest, AKeyTypedDuringTheConversionDoesNotEndTheWait) {
  const LongFile file(kLongRun);
  Write("GALAXY.SCO", file.input);
  testing::ScoreconvSession run(Options(
      {"galaxy"}, [](ProcessOptions& o) { o.hold_at = {kMidConversion}; }));
  ASSERT_TRUE(run.WaitHeld());
  run.Type("x");
  run.Release();
  ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  // Not a measure of speed: nothing but the wait's own end comes this late.
  EXPECT_GE(result.after_completion, std::chrono::milliseconds(2500));
}

TEST_F(ScoreconvTest, ASignalEndsTheRunAndGivesTheTerminalBack) {
  Write("GALAXY.SCO", "ANN,250\r\n");
  testing::ScoreconvSession run(Options({"galaxy"}));
  ASSERT_NE(run.WaitFor(testing::kCompletion), std::string::npos);
  run.Signal(SIGTERM);
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.signal, SIGTERM);
  EXPECT_TRUE(result.modes_restored);
  EXPECT_EQ(result.errors,
            "scoreconv: stopped by SIGTERM: GALAXY.SCO is already converted\n");
}

TEST_F(ScoreconvTest, RefusesAGameNameThatLeavesTheDirectory) {
  for (const char* game : {"../galaxy", "sub/galaxy", "c:\\galaxy", "/tmp/x"}) {
    const ProcessResult result = Run({game});
    EXPECT_EQ(result.exit_status, 2) << game;
    EXPECT_EQ(result.output, "") << "the screen was touched for " << game;
    EXPECT_NE(result.errors.find("usage: scoreconv GAME"), std::string::npos)
        << result.errors;
    EXPECT_EQ(result.errors.find('\n'), result.errors.size() - 1);
  }
  EXPECT_TRUE(DirectoryFiles().empty());
}

TEST_F(ScoreconvTest, HelpAndVersionAnswerWithoutTouchingAnything) {
  Write("GALAXY.SCO", kThreeInput);
  const Files before = DirectoryFiles();
  for (const char* option : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(option);
    // On the terminal, so that a screen drawn would show in the output.
    const ProcessResult result = Run({option, "galaxy"});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(result.output.find('\x1B'), std::string::npos);
    if (std::string(option) == "--version") {
      EXPECT_EQ(result.output.rfind("scoreconv ", 0), 0u) << result.output;
    } else {
      EXPECT_EQ(result.output.rfind("usage: scoreconv [--] GAME\r\n", 0), 0u);
      EXPECT_NE(result.output.find("Exit status"), std::string::npos);
    }
    EXPECT_EQ(DirectoryFiles(), before);
  }
}

// As GNU tools do: a standard output that cannot be written is a failure.
TEST_F(ScoreconvTest, HelpWithNoStandardOutputFails) {
  for (const char* option : {"--help", "--version"}) {
    const ProcessResult result = Run(
        {option}, [](ProcessOptions& o) { o.close_standard_streams = true; });
    EXPECT_EQ(result.exit_status, 1) << option;
    EXPECT_EQ(
        result.errors,
        "scoreconv: standard output: cannot write: Bad file descriptor\n");
  }
}

// The help nobody reads to its end (`scoreconv --help | head -1`) ends as
// any program's output into such a pipe does: quietly, by SIGPIPE.
TEST_F(ScoreconvTest, HelpIntoAPipeWithoutAReaderEndsQuietly) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const ProcessResult result = Run({option}, [](ProcessOptions& o) {
      o.output_on_terminal = false;
      o.output_reader_gone = true;
    });
    EXPECT_EQ(result.signal, SIGPIPE) << "exit " << result.exit_status;
    EXPECT_EQ(result.errors, "");
  }
}

// The help, waiting for room in a pipe its reader no longer empties, is
// ended by an end signal, and the program dies from it, as a run does.
TEST_F(ScoreconvTest, HelpWaitingOnAFullPipeDiesFromAnEndSignal) {
  const std::string fifo = dir_->File("pager");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The reader's end, kept open and never read once the pipe is full.
  const int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const std::string block(4096, 'x');
  while (write(reader, block.data(), block.size()) > 0) {
  }
  while (write(reader, "x", 1) > 0) {
  }
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    testing::ScoreconvSession run(Options({"--help"}, [&](ProcessOptions& o) {
      o.output_on_terminal = false;
      o.output_path = fifo;
    }));
    ASSERT_TRUE(run.WaitBlockedWriting()) << "never blocked";
    run.Signal(signal_number);
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.signal, signal_number) << "exit " << result.exit_status;
    EXPECT_EQ(result.errors, "");
  }
  close(reader);
}

TEST_F(ScoreconvTest, UnknownOptionsAreRefusedAndDashNamesFollowDoubleDash) {
  Write("GALAXY.SCO", kThreeInput);
  Write("-X.SCO", kThreeInput);
  const Files before = DirectoryFiles();
  for (const char* option : {"-x", "--bogus"}) {
    const ProcessResult result = Run({option});
    EXPECT_EQ(result.exit_status, 2) << option;
    EXPECT_EQ(result.output, "") << option;
    EXPECT_EQ(result.errors, std::string("scoreconv: unknown option \"") +
                                 option +
                                 "\" (see scoreconv --help; a game whose name "
                                 "starts with '-' goes after '--')\n");
    EXPECT_EQ(DirectoryFiles(), before);
  }
  const ProcessResult dashed = Run({"--", "-x"});
  EXPECT_EQ(dashed.exit_status, 0) << dashed.errors;
  EXPECT_EQ(ReadFile(dir_->File("-X.SCO")),
            ConvertedLines(kThree, Stamp(false)));
  EXPECT_EQ(ReadFile(dir_->File("-X.BKP")), BackupLines(kThree));
}

// The commonest mistake with a one-shot converter: running it again. A
// converted KELDRIM file, with its four-digit stamp, even reads whole in
// the old layout; the second run must still know it and change nothing.
TEST_F(ScoreconvTest, ASecondRunOnAConvertedFileChangesNothing) {
  const struct {
    const char* game;
    const char* input;
  } kCases[] = {
      {"GALAXY", kThreeInput},
      {"KELDRIM", "ANN,250\r\n007,300\r\n"},
      {"KELDRIM", "\"AGENT, 007\",250\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    FreshDirectory();
    const std::string game = c.game;
    Write(game + ".SCO", c.input);
    ASSERT_EQ(Run({game}).exit_status, 0);
    const Files converted = DirectoryFiles();
    const ProcessResult again = Run({game});
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_EQ(again.errors,
              "scoreconv: " + game +
                  ".SCO line 1: the file is already converted (date stamp " +
                  Stamp(game == "KELDRIM") +
                  "); nothing was changed, and the earlier backup " + game +
                  ".BKP is untouched\n");
    EXPECT_EQ(DirectoryFiles(), converted);
    EXPECT_TRUE(again.modes_restored);
  }
}

// A score file that is a link to the backup, the staging file or the
// temporary backup would be destroyed by the run's own writing.
TEST_F(ScoreconvTest, AScoreFileLinkedToTheRunsOwnFilesIsRefused) {
  for (const char* own :
       {"GALAXY.EXP", "GALAXY.BKP", "GALAXY.BKP.scoreconv-tmp"}) {
    for (const bool full_disk : {false, true}) {
      SCOPED_TRACE(std::string(own) + (full_disk ? ", full disk" : ""));
      FreshDirectory();
      Write(own, kThreeInput);
      ASSERT_EQ(symlink(own, dir_->File("GALAXY.SCO").c_str()), 0);
      const Files before = DirectoryFiles();
      const ProcessResult result = Run({"galaxy"}, [&](ProcessOptions& o) {
        if (full_disk) o.file_size_limit = 10;
      });
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(
          result.errors,
          "scoreconv: GALAXY.SCO links to " + dir_->File(own) + ", which is " +
              own + ", " +
              (std::string(own) == "GALAXY.EXP"   ? "the staging file"
               : std::string(own) == "GALAXY.BKP" ? "the backup"
                                                  : "the temporary backup") +
              " of this run: converting it would "
              "destroy the scores; nothing was "
              "changed\n");
      EXPECT_EQ(DirectoryFiles(), before);
    }
  }
  // A chain through one of them: GALAXY.SCO -> GALAXY.BKP -> REAL.SCO. The
  // score file is REAL.SCO, which the backup's name leads to too.
  FreshDirectory();
  Write("REAL.SCO", kThreeInput);
  ASSERT_EQ(symlink("REAL.SCO", dir_->File("GALAXY.BKP").c_str()), 0);
  ASSERT_EQ(symlink("GALAXY.BKP", dir_->File("GALAXY.SCO").c_str()), 0);
  const Files before = DirectoryFiles();
  const ProcessResult chained = Run({"galaxy"});
  EXPECT_EQ(chained.exit_status, 1);
  EXPECT_NE(chained.errors.find("GALAXY.BKP, the backup of this run"),
            std::string::npos)
      << chained.errors;
  EXPECT_EQ(DirectoryFiles(), before);
}

// As root the new files keep the score file's owner and group, and the new
// score file its set-id bit, which a change of owner after the mode would
// clear; the backup, a copy, never carries one.
TEST_F(ScoreconvTest, TheNewScoreFileKeepsItsSetIdBitAndTheBackupHasNone) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give files away";
  // Set-group-ID with group execution: the bit that a change of owner
  // clears.
  const struct {
    mode_t mode;
    mode_t backup_mode;
  } kCases[] = {{0664, 0664}, {02775, 0775}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode));
    FreshDirectory();
    Write("GALAXY.SCO", kThreeInput);
    const std::string score = dir_->File("GALAXY.SCO");
    ASSERT_EQ(chown(score.c_str(), 65534, 60), 0);  // nobody:games
    ASSERT_EQ(chmod(score.c_str(), c.mode), 0);
    const ProcessResult result = Run({"galaxy"});
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    for (const auto& [name, mode] : {std::pair{"GALAXY.SCO", c.mode},
                                     std::pair{"GALAXY.BKP", c.backup_mode}}) {
      struct stat info;
      ASSERT_EQ(stat(dir_->File(name).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, mode) << name;
      EXPECT_EQ(info.st_uid, 65534u) << name;
      EXPECT_EQ(info.st_gid, 60u) << name;
    }
  }
}

TEST_F(ScoreconvTest, AnEmptyScoreFileBesideABackupWithRecordsChangesNothing) {
  Write("GALAXY.SCO", kThreeInput);
  ASSERT_EQ(Run({"galaxy"}).exit_status, 0);
  Write("GALAXY.SCO", "");  // the game crashed while saving
  const Files before = DirectoryFiles();
  const ProcessResult result = Run({"galaxy"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.errors,
            "scoreconv: GALAXY.SCO holds no records, and the backup GALAXY.BKP "
            "of 3 records is kept; nothing was changed\n");
  EXPECT_EQ(DirectoryFiles(), before);
  // A backup on a disk that is not there now is no backup that is not
  // there.
  ASSERT_EQ(unlink(dir_->File("GALAXY.BKP").c_str()), 0);
  ASSERT_EQ(
      symlink("/media/floppy/GALAXY.BKP", dir_->File("GALAXY.BKP").c_str()), 0);
  const Files linked = DirectoryFiles();
  const ProcessResult refused = Run({"galaxy"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(
      refused.errors,
      "scoreconv: GALAXY.SCO holds no records, and the backup GALAXY.BKP, "
      "which may hold the only copy of the scores, cannot be read (it "
      "links to /media/floppy/GALAXY.BKP, which does not exist); nothing "
      "was changed\n");
  EXPECT_EQ(DirectoryFiles(), linked);
}

// The backup is as private as the score file, and both new files keep the
// extended attributes, an ACL that lets the game's user write among them.
TEST_F(ScoreconvTest, TheNewFilesAreAsPrivateAndAsSharedAsTheScoreFile) {
  Write("GALAXY.SCO", kThreeInput);
  const std::string score = dir_->File("GALAXY.SCO");
  ASSERT_EQ(chmod(score.c_str(), 0600), 0);
  const bool has_attributes =
      setxattr(score.c_str(), "user.origin", "dosbox", 6, 0) == 0;
  const bool has_acl =
      std::system(
          ("setfacl -m u:12345:rw " + score + " 2>/dev/null").c_str()) == 0;
  const ProcessResult result = Run({"galaxy"});
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  for (const char* name : {"GALAXY.SCO", "GALAXY.BKP"}) {
    SCOPED_TRACE(name);
    const std::string path = dir_->File(name);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    if (!has_acl) {
      EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
    if (has_attributes) {
      char value[16] = {};
      EXPECT_EQ(getxattr(path.c_str(), "user.origin", value, sizeof value), 6);
    }
    if (has_acl) {
      EXPECT_GT(getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0),
                0);
      EXPECT_EQ(info.st_mode & 07007, 0u);  // nothing for the others
    }
  }
  if (!has_acl) GTEST_SKIP() << "no setfacl, or no ACLs on this file system";
}

// A player who is not root but in the game's group converts a shared file:
// the new files stay in that group.
TEST_F(ScoreconvTest, ANonRootMemberOfTheGroupKeepsTheGroup) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to become another user";
  }
  ASSERT_EQ(chmod(dir_->path().c_str(), 0777), 0);
  Write("GALAXY.SCO", kThreeInput);
  const std::string score = dir_->File("GALAXY.SCO");
  ASSERT_EQ(chown(score.c_str(), 0, 60), 0);  // root:games
  ASSERT_EQ(chmod(score.c_str(), 0664), 0);
  const ProcessResult result = Run({"galaxy"}, [](ProcessOptions& o) {
    o.command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                 "--groups=60", SCORECONV_PATH};
  });
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  for (const char* name : {"GALAXY.SCO", "GALAXY.BKP"}) {
    struct stat info;
    ASSERT_EQ(stat(dir_->File(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u) << name;
    EXPECT_EQ(info.st_gid, 60u) << name;
    EXPECT_EQ(info.st_mode & 07777, 0664u) << name;
  }
}

// In a folder a player may write, the files of the game's own account:
// converted by the player, the new score file would be the player's, and
// the game could no longer save; an unreadable backup may be the only
// copy of the scores. Both stop the run before anything is written; where
// the game keeps its access through others' bits, the run goes on.
TEST_F(ScoreconvTest, AnotherAccountsFilesAreNotTakenFromIt) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to become another user";
  }
  auto as_nobody = [](ProcessOptions& o) {
    o.command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                 "--clear-groups", SCORECONV_PATH};
  };
  const bool acls = access("/usr/bin/setfacl", X_OK) == 0;
  const struct {
    const char* name;
    mode_t score_mode;
    std::string score;
    bool unreadable_backup;
    std::string error;
    // setfacl's -m argument for the score file, or "".
    std::string acl = "";
    // The folder's mode, whose the old backup is (uid), or -1, and whose
    // the score file is; whose the folder is.
    mode_t folder_mode = 0777;
    int backup_owner = -1;
    uid_t score_owner = 3001;
    uid_t folder_owner = 0;
  } kCases[] = {
      {"the game's file, only its own to write", 0644, kThreeInput, false,
       "scoreconv: GALAXY.SCO belongs to uid 3001, which could no longer "
       "write it once converted: the new file would be this account's; run "
       "scoreconv as that account or as root (nothing was changed)\n"},
      {"the game's file, everyone's to write", 0666, kThreeInput, false, ""},
      // The new file keeps the ACL, and the entry keeps the game's access.
      {"the game's file, an ACL entry of its own for the game's account", 0644,
       kThreeInput, false, "", "u:3001:rw"},
      {"empty, beside a backup nobody may read", 0666, "", true,
       "scoreconv: GALAXY.SCO holds no records, and the backup GALAXY.BKP, "
       "which may hold the only copy of the scores, cannot be read "
       "(Permission denied); nothing was changed\n"},
      // Only the owner may rename over a file in a sticky folder: found
      // before the backup is replaced, not at the last step.
      {"a sticky folder, the game's score file", 0666, kThreeInput, false,
       "scoreconv: GALAXY.SCO cannot be replaced: it belongs to another "
       "account (uid 3001) in a directory with the sticky bit, where only "
       "its owner may replace it; nothing was changed\n",
       "", 01777},
      {"a sticky folder, the game's backup", 0666, kThreeInput, false,
       "scoreconv: GALAXY.BKP, the backup of this run, cannot be replaced: "
       "it belongs to another account (uid 3001) in a directory with the "
       "sticky bit, where only its owner may replace it; nothing was "
       "changed\n",
       "", 01777, 3001, 65534},
      // The folder's owner may replace anyone's files in it.
      {"a sticky folder of the player's own, the game's files", 0666,
       kThreeInput, false, "", "", 01777, 3001, 3001, 65534},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!c.acl.empty() && !acls) continue;
    FreshDirectory();
    ASSERT_EQ(chmod(dir_->path().c_str(), c.folder_mode), 0);
    ASSERT_EQ(chown(dir_->path().c_str(), c.folder_owner, c.folder_owner), 0);
    Write("GALAXY.SCO", c.score);
    ASSERT_EQ(
        chown(dir_->File("GALAXY.SCO").c_str(), c.score_owner, c.score_owner),
        0);
    ASSERT_EQ(chmod(dir_->File("GALAXY.SCO").c_str(), c.score_mode), 0);
    if (!c.acl.empty()) {
      ASSERT_EQ(std::system(("setfacl -m " + c.acl + " " +
                             dir_->File("GALAXY.SCO") + " 2>/dev/null")
                                .c_str()),
                0)
          << "no ACLs on this file system";
    }
    if (c.unreadable_backup) {
      Write("GALAXY.BKP", BackupLines(kThree));
      ASSERT_EQ(chmod(dir_->File("GALAXY.BKP").c_str(), 0600), 0);
    }
    if (c.backup_owner >= 0) {
      Write("GALAXY.BKP", "the game's backup\r\n");
      ASSERT_EQ(chown(dir_->File("GALAXY.BKP").c_str(),
                      static_cast<uid_t>(c.backup_owner),
                      static_cast<gid_t>(c.backup_owner)),
                0);
      ASSERT_EQ(chmod(dir_->File("GALAXY.BKP").c_str(), 0666), 0);
    }
    const Files before = DirectoryFiles();
    const ProcessResult result = Run({"galaxy"}, as_nobody);
    EXPECT_EQ(result.errors, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(ReadFile(dir_->File("GALAXY.SCO")),
                ConvertedLines(kThree, Stamp(false)));
      // The game's account can still save its scores.
      const int writable = std::system(
          ("/usr/bin/setpriv --reuid=3001 --regid=3001 --clear-groups "
           "test -w " +
           dir_->File("GALAXY.SCO"))
              .c_str());
      EXPECT_EQ(writable, 0);
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(DirectoryFiles(), before);
    }
  }
  if (!acls) GTEST_SKIP() << "no setfacl: the ACL case did not run";
}

// What the system made of the new file decides, not a guess: root kept
// from giving files away (a container's root, without CAP_CHOWN) would
// leave the game's file its own.
TEST_F(ScoreconvTest, RootThatMayNotGiveFilesAwayKeepsTheGamesFileItsOwn) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to drop the right to chown";
  }
  Write("GALAXY.SCO", kThreeInput);
  ASSERT_EQ(chown(dir_->File("GALAXY.SCO").c_str(), 3001, 3001), 0);
  const Files before = DirectoryFiles();
  const ProcessResult result = Run({"galaxy"}, [](ProcessOptions& o) {
    o.command = {"/usr/bin/setpriv", "--bounding-set=-chown", SCORECONV_PATH};
  });
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.errors,
            "scoreconv: GALAXY.SCO belongs to uid 3001, which could no longer "
            "write it once converted: the new file would be this account's; "
            "run scoreconv as that account or as root (nothing was "
            "changed)\n");
  EXPECT_EQ(DirectoryFiles(), before);
}

// A score file linked into a folder the player may not write: the rename
// into it, the last step, could not be done, and the run says so before
// the backup is replaced.
TEST_F(ScoreconvTest, ALinkIntoAFolderThisAccountMayNotWriteIsRefusedFirst) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to become another user";
  }
  ASSERT_EQ(chmod(dir_->path().c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir_->File("shared").c_str(), 0755), 0);  // root's
  Write("shared/GALAXY.SCO", kThreeInput);
  ASSERT_EQ(chmod(dir_->File("shared/GALAXY.SCO").c_str(), 0666), 0);
  ASSERT_EQ(symlink("shared/GALAXY.SCO", dir_->File("GALAXY.SCO").c_str()), 0);
  Write("GALAXY.BKP", "an older backup\r\n");
  ASSERT_EQ(chmod(dir_->File("GALAXY.BKP").c_str(), 0666), 0);
  const Files before = DirectoryFiles();
  const ProcessResult result = Run({"galaxy"}, [](ProcessOptions& o) {
    o.command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                 "--clear-groups", SCORECONV_PATH};
  });
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.errors,
            "scoreconv: GALAXY.SCO links to " +
                dir_->File("shared/GALAXY.SCO") +
                ", in a directory this account may not write (Permission "
                "denied): the new file could not take its place; nothing was "
                "changed\n");
  EXPECT_EQ(DirectoryFiles(), before);
  EXPECT_EQ(ReadFile(dir_->File("shared/GALAXY.SCO")), kThreeInput);
}

// A file marked immutable or append-only cannot be renamed over, even by
// root: found before anything is written, whichever of the run's files it
// is.
TEST_F(ScoreconvTest, AnImmutableOrAppendOnlyFileStopsTheRunFirst) {
  if (access("/usr/bin/chattr", X_OK) != 0) {
    GTEST_SKIP() << "needs chattr (the Debian package e2fsprogs)";
  }
  const struct {
    const char* file;
    const char* flag;
    std::string error;
  } kCases[] = {
      {"GALAXY.SCO", "+i",
       "scoreconv: GALAXY.SCO cannot be replaced: it is marked immutable "
       "(lsattr shows i); nothing was changed\n"},
      {"GALAXY.BKP", "+a",
       "scoreconv: GALAXY.BKP, the backup of this run, cannot be replaced: it "
       "is marked append-only (lsattr shows a); nothing was changed\n"},
      {"GALAXY.EXP", "+i",
       "scoreconv: GALAXY.EXP, the staging file of this run, cannot be "
       "replaced: it is marked immutable (lsattr shows i); nothing was "
       "changed\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    FreshDirectory();
    Write("GALAXY.SCO", kThreeInput);
    if (std::string(c.file) != "GALAXY.SCO") Write(c.file, "left\r\n");
    const std::string path = dir_->File(c.file);
    const std::string mark =
        std::string("/usr/bin/chattr ") + c.flag + " " + path + " 2>/dev/null";
    if (std::system(mark.c_str()) != 0) {
      GTEST_SKIP() << "chattr " << c.flag
                   << " refused: needs root and a file system that keeps it";
    }
    // The folder can only be removed once the file may be again.
    struct Unmark {
      std::string path;
      ~Unmark() {
        (void)!std::system(("/usr/bin/chattr -i -a " + path).c_str());
      }
    } unmark{path};
    const Files before = DirectoryFiles();
    const ProcessResult result = Run({"galaxy"});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.errors, c.error);
    EXPECT_EQ(DirectoryFiles(), before);
  }
}

// A player who made the backup read-only asked to keep it.
TEST_F(ScoreconvTest, AReadOnlyBackupIsKept) {
  Write("GALAXY.SCO", kThreeInput);
  Write("GALAXY.BKP", "the only copy\r\n");
  ASSERT_EQ(chmod(dir_->File("GALAXY.BKP").c_str(), 0444), 0);
  const ProcessResult result = Run({"galaxy"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.errors,
            "scoreconv: GALAXY.BKP: the backup file cannot be created: the old "
            "one is read-only (mode 0444), and is kept; make it writable to "
            "have it replaced (nothing was changed)\n");
  EXPECT_EQ(DirectoryFiles(), (Files{{"GALAXY.SCO", kThreeInput},
                                     {"GALAXY.BKP", "the only copy\r\n"}}));
}

// Game folders copied from DOS disks hold their files in small letters.
TEST_F(ScoreconvTest, FindsTheFilesInAnyCaseAndRefusesTwoThatDifferInCase) {
  const std::string stamp = TodaysStamp(false);
  const struct {
    Files before;
    int exit_status;
    Files after;
  } kCases[] = {
      {{{"galaxy.sco", kThreeInput}},
       0,
       {{"galaxy.sco", ConvertedLines(kThree, stamp)},
        {"galaxy.bkp", BackupLines(kThree)}}},
      {{{"Galaxy.Sco", kThreeInput}},
       0,
       {{"Galaxy.Sco", ConvertedLines(kThree, stamp)},
        {"Galaxy.Bkp", BackupLines(kThree)}}},
      {{{"GALAXY.SCO", kThreeInput}, {"galaxy.sco", "ANN,1\r\n"}},
       1,
       {{"GALAXY.SCO", kThreeInput}, {"galaxy.sco", "ANN,1\r\n"}}},
  };
  for (const auto& c : kCases) {
    FreshDirectory();
    for (const auto& [name, bytes] : c.before) Write(name, bytes);
    const ProcessResult result = Run({"galaxy"});
    EXPECT_EQ(result.exit_status, c.exit_status) << result.errors;
    EXPECT_EQ(DirectoryFiles(), c.after);
    if (c.exit_status == 0) {
      ExpectScreen(result.output, ThreeRecordScreen("GALAXY", stamp));
    } else {
      EXPECT_EQ(result.errors,
                "scoreconv: the names GALAXY.SCO and galaxy.sco differ only in "
                "case, and the utility cannot tell which is GALAXY.SCO; rename "
                "or remove all but one (nothing was changed)\n");
    }
  }
  FreshDirectory();
  Write("galaxy.sco", kThreeInput);
  const ProcessResult typed = Run({"galaxy.sco"});
  EXPECT_EQ(typed.exit_status, 1);
  EXPECT_EQ(typed.errors,
            "scoreconv: GALAXY.SCO.SCO: cannot open: No such file or directory "
            "(the game name goes without .SCO: scoreconv galaxy)\n");
}

// In a UTF-8 locale a name that is UTF-8 is text: its letters fold, and
// the screen shows its characters; in another locale it is bytes.
TEST_F(ScoreconvTest, AUtf8NameIsTextInAUtf8Locale) {
  const std::string stamp = TodaysStamp(false);
  Write("CAF\xC3\x89.SCO", kThreeInput);              // CAFÉ.SCO
  const ProcessResult result = Run({"caf\xC3\xA9"});  // café
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"CAF\xC3\x89.SCO", ConvertedLines(kThree, stamp)},
                   {"CAF\xC3\x89.BKP", BackupLines(kThree)}}));
  // Four characters, the title 31: indent 24.
  Screen expected = {
      std::string(24, ' ') + "CAF\xC3\x89 High Score File Conversion",
      std::string(24, ' ') + std::string(31, '_'),
      "",
      "",
      "Creating Backup File: CAF\xC3\x89.BKP",
      ""};
  for (const Record& r : kThree) expected.push_back(EchoRow(r, stamp));
  expected.push_back("");
  expected.push_back("CAF\xC3\x89.SCO Conversion Completed Successfully!");
  ExpectScreen(result.output, Rows25(expected));

  FreshDirectory();
  Write("CAF\xC3\x89.SCO", kThreeInput);
  const ProcessResult bytes = Run({"caf\xC3\xA9"}, [](ProcessOptions& o) {
    o.environment = {"TERM=xterm", "LANG=C"};
  });
  EXPECT_EQ(bytes.exit_status, 1);
  EXPECT_EQ(bytes.errors,
            "scoreconv: CAF\\xC3\\xA9.SCO: cannot open: No such file or "
            "directory (usage: scoreconv GAME, run in the game's directory)\n");
  // And the messages show it as the screen does: as text in a UTF-8
  // locale.
  FreshDirectory();
  const ProcessResult missing = Run({"caf\xC3\xA9"});
  EXPECT_EQ(missing.errors,
            "scoreconv: CAF\xC3\x89.SCO: cannot open: No such file or "
            "directory (usage: scoreconv GAME, run in the game's directory)\n");
}

TEST_F(ScoreconvTest, TwoRunsAtOnceInOneDirectoryConvertOnce) {
  const LongFile file(20'000);
  auto piped = [](ProcessOptions& o) { o.output_on_terminal = false; };
  const std::string lock_message =
      "scoreconv: another conversion is running in this directory; run again "
      "when it has ended\n";
  // The first run holds the directory, blocked on an output nobody reads
  // yet: the second is refused before it touches the screen or a file.
  Write("GALAXY.SCO", file.input);
  TakeStamps();
  {
    testing::ScoreconvSession first(Options({"galaxy"}, piped),
                                    /*read_output=*/false);
    ASSERT_TRUE(first.WaitBlockedWriting()) << "never blocked";
    const ProcessResult second = RunUnstamped({"galaxy"}, piped);
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.errors, lock_message);
    EXPECT_EQ(second.output, "") << "the refused run touched the screen";
    first.StartReading();
    ASSERT_NE(first.WaitFor(testing::kCompletion), std::string::npos);
    first.PressKeysUntilTheEnd();
    EXPECT_EQ(first.Finish().exit_status, 0);
    EXPECT_EQ(
        DirectoryFiles(),
        (Files{{"GALAXY.BKP", BackupLines(file.records)},
               {"GALAXY.SCO", ConvertedLines(file.records, Stamp(false))}}));
  }
  // Started at the same moment, one converts; the other is refused by the
  // lock, or, when it came after the first had ended, by the converted
  // file. Either way the files are converted once.
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    FreshDirectory();
    Write("GALAXY.SCO", file.input);
    ProcessResult results[2];
    std::latch start(2);
    TakeStamps();
    auto run = [&](int i) {
      start.arrive_and_wait();
      results[i] = RunUnstamped({"galaxy"}, piped);
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    const int converted =
        (results[0].exit_status == 0) + (results[1].exit_status == 0);
    ASSERT_EQ(converted, 1) << results[0].errors << results[1].errors;
    const ProcessResult& refused = results[results[0].exit_status == 0];
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_TRUE(refused.errors == lock_message ||
                refused.errors.find("is already converted") !=
                    std::string::npos)
        << refused.errors;
    EXPECT_EQ(
        DirectoryFiles(),
        (Files{{"GALAXY.BKP", BackupLines(file.records)},
               {"GALAXY.SCO", ConvertedLines(file.records, Stamp(false))}}));
  }
}

// The files are the run's work: with a standard output that cannot be
// written, a conversion that completed is still a success, and says that
// the screen was lost.
TEST_F(ScoreconvTest, AScreenThatCannotBeWrittenIsSaidAndTheConversionStands) {
  Write("GALAXY.SCO", kThreeInput);
  const ProcessResult result = Run({"galaxy"}, [](ProcessOptions& o) {
    o.output_on_terminal = false;
    o.output_path = "/dev/full";
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.errors,
            "scoreconv: the screen could not be written to the standard "
            "output (No space left on device); the conversion itself "
            "completed\n");
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"GALAXY.BKP", BackupLines(kThree)},
                   {"GALAXY.SCO", ConvertedLines(kThree, Stamp(false))}}));
}

// Programs that stand in front of the system's calls (libfaketime,
// fakeroot) answer one call differently from another: the run compares a
// file only with what the same call said of it before.
TEST_F(ScoreconvTest, UnderFaketimeItConvertsWithTheFakeDate) {
  if (access("/usr/bin/faketime", X_OK) != 0) {
    GTEST_SKIP() << "needs faketime (the Debian package faketime)";
  }
  Write("GALAXY.SCO", kThreeInput);
  const ProcessResult result = Run({"galaxy"}, [](ProcessOptions& o) {
    o.output_on_terminal = false;
    o.command = {"/usr/bin/faketime", "-f", "@2020-01-01 12:00:00",
                 SCORECONV_PATH};
  });
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"GALAXY.BKP", BackupLines(kThree)},
                   {"GALAXY.SCO", ConvertedLines(kThree, "01-01-2020")}}));
}

// A score file opened as descriptor 0 or the staging file as 1 would receive
// the screen's output.
TEST_F(ScoreconvTest, ClosedStandardStreamsDoNotReachTheFiles) {
  Write("GALAXY.SCO", kThreeInput);
  const ProcessResult result = Run(
      {"galaxy"}, [](ProcessOptions& o) { o.close_standard_streams = true; });
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  // Nor is a screen of nowhere one that could not be written.
  EXPECT_EQ(result.errors, "");
  const std::string stamp = Stamp(false);
  EXPECT_EQ(DirectoryFiles(),
            (Files{{"GALAXY.BKP", BackupLines(kThree)},
                   {"GALAXY.SCO", ConvertedLines(kThree, stamp)}}));
}

// Each standard stream closed alone (<&-, >&-, 2>&-) is one that leads
// nowhere: the run does its work and ends as with the stream there, and
// none of its files gets what was meant for the stream. Without an input
// no key ends the wait, which lasts its time; without a standard output
// there is no screen to lose, and nothing to say of it; without a standard
// error a failing run loses its diagnostic, not its status.
TEST_F(ScoreconvTest, EachStandardStreamClosedAloneLeadsNowhere) {
  const std::string bad_input = "ANN,250\r\nBOB,abc\r\n";
  const std::string diagnostic =
      "scoreconv: GALAXY.SCO line 2: score \"abc\" is not a number\n";
  const struct {
    const char* name;
    int stream;
  } kStreams[] = {
      {"<&-", STDIN_FILENO}, {">&-", STDOUT_FILENO}, {"2>&-", STDERR_FILENO}};
  for (const auto& closed : kStreams) {
    for (const bool failing : {false, true}) {
      SCOPED_TRACE(std::string(closed.name) + (failing ? ", failing" : ""));
      FreshDirectory();
      Write("GALAXY.SCO", failing ? bad_input : kThreeInput);
      const ProcessResult result = Run({"galaxy"}, [&](ProcessOptions& o) {
        o.closed_streams = {closed.stream};
      });
      const std::string said =
          closed.stream == STDERR_FILENO || !failing ? "" : diagnostic;
      EXPECT_EQ(result.errors, said);
      if (failing) {
        EXPECT_EQ(result.exit_status, 1);
        EXPECT_EQ(DirectoryFiles(), (Files{{"GALAXY.SCO", bad_input}}));
      } else {
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(
            DirectoryFiles(),
            (Files{{"GALAXY.BKP", BackupLines(kThree)},
                   {"GALAXY.SCO", ConvertedLines(kThree, Stamp(false))}}));
      }
      // Drawn on the terminal when the standard output is there.
      EXPECT_EQ(result.output.find("\x1B[2J") != std::string::npos,
                closed.stream != STDOUT_FILENO);
    }
  }
}

// A game folder on a FAT disk through FUSE (fusefat), which keeps no modes
// and has no chmod (ENOSYS): every file has the same bits, the new files
// too, and the run converts.
TEST_F(ScoreconvTest, ConvertsOnAFuseFatFolderThatCannotSetModes) {
  const testing::FuseFolder fat(testing::FuseFolder::Kind::kFat, dir_->path());
  if (!fat.why_not().empty()) GTEST_SKIP() << fat.why_not();
  const std::string folder = fat.path();
  WriteFile(folder + "/GALAXY.SCO", kThreeInput);
  WriteFile(folder + "/GALAXY.BKP", kOlderBackup);
  struct stat score;
  ASSERT_EQ(stat((folder + "/GALAXY.SCO").c_str(), &score), 0);
  const ProcessResult result = Run({"galaxy"}, [&](ProcessOptions& o) {
    o.output_on_terminal = false;
    o.directory = folder;
  });
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(ReadFile(folder + "/GALAXY.SCO"),
            ConvertedLines(kThree, Stamp(false)));
  EXPECT_EQ(ReadFile(folder + "/GALAXY.BKP"), BackupLines(kThree));
  EXPECT_FALSE(testing::Exists(folder + "/GALAXY.EXP"));
  for (const char* name : {"GALAXY.SCO", "GALAXY.BKP"}) {
    struct stat info;
    ASSERT_EQ(stat((folder + "/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, score.st_mode & 07777) << name;
  }
}

// The game saves as many bytes while a new file is flushed, on the file
// systems that keep times to a second or two: the save changes neither the
// file's size nor its times (here they are set back as well, as a save in
// the same tick leaves them), and the run must see it all the same.
TEST_F(ScoreconvTest, ASaveOfAsManyBytesOnFatOrExfatIsNeverLost) {
  const std::string saved = "ANN,999\r\n\"SMITH, JOHN\",1200\r\nBOB,-5\r\n";
  int runs = 0;
  std::string skipped;
  for (const auto kind :
       {testing::FuseFolder::Kind::kFat, testing::FuseFolder::Kind::kExfat}) {
    for (const char* moment :
         {"fsync:1:name=scoreconv-tmp", "fsync:1:name=GALAXY.EXP"}) {
      SCOPED_TRACE(std::string(testing::FuseFolder::Name(kind)) + ", held at " +
                   moment);
      FreshDirectory();
      const testing::FuseFolder disk(kind, dir_->path());
      if (!disk.why_not().empty()) {
        skipped = disk.why_not();
        continue;
      }
      const std::string score = disk.path() + "/GALAXY.SCO";
      WriteFile(score, kThreeInput);
      WriteFile(disk.path() + "/GALAXY.BKP", kOlderBackup);
      TakeStamps();
      testing::ScoreconvSession run(Options({"galaxy"}, [&](ProcessOptions& o) {
        o.output_on_terminal = false;
        o.directory = disk.path();
        o.hold_at = {moment};
      }));
      ASSERT_TRUE(run.WaitHeld()) << "never came to " << moment;
      // The game's save: "250" rewritten in place, the times set back.
      struct stat before;
      ASSERT_EQ(stat(score.c_str(), &before), 0);
      const int fd = open(score.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(pwrite(fd, "999", 3, 4), 3);
      ASSERT_EQ(close(fd), 0);
      const struct timespec times[2] = {before.st_atim, before.st_mtim};
      utimensat(AT_FDCWD, score.c_str(), times, 0);
      run.Release();
      const ProcessResult result = run.Finish();
      ++runs;
      EXPECT_EQ(result.exit_status, 1) << result.errors;
      EXPECT_NE(result.errors.find("GALAXY.SCO changed"), std::string::npos)
          << result.errors;
      EXPECT_EQ(ReadFile(score), saved);
      const std::string backup = ReadFile(disk.path() + "/GALAXY.BKP");
      EXPECT_TRUE(backup == kOlderBackup || backup == BackupLines(kThree));
      EXPECT_FALSE(testing::Exists(disk.path() + "/GALAXY.EXP"));
    }
  }
  if (runs == 0) GTEST_SKIP() << skipped;
}

// Multi-user game installs share one score file through a link.
TEST_F(ScoreconvTest, ALinkedScoreFileIsConvertedWhereItPoints) {
  ASSERT_EQ(mkdir(dir_->File("shared").c_str(), 0755), 0);
  Write("shared/GALAXY.SCO", kThreeInput);
  ASSERT_EQ(chmod(dir_->File("shared/GALAXY.SCO").c_str(), 0664), 0);
  ASSERT_EQ(symlink("shared/GALAXY.SCO", dir_->File("GALAXY.SCO").c_str()), 0);
  const ProcessResult result = Run({"galaxy"});
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  const std::string stamp = Stamp(false);
  EXPECT_EQ(DirectoryFiles(), (Files{{"GALAXY.BKP", BackupLines(kThree)},
                                     {"GALAXY.SCO", "-> shared/GALAXY.SCO"},
                                     {"shared", "<directory>"}}));
  EXPECT_EQ(ReadFile(dir_->File("shared/GALAXY.SCO")),
            ConvertedLines(kThree, stamp));
  struct stat info;
  ASSERT_EQ(stat(dir_->File("shared/GALAXY.SCO").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
}

TEST_F(ScoreconvTest, AScoreFileThatIsNotARegularFileIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo(dir_->File("GALAXY.SCO").c_str(), 0644), 0);
  const ProcessResult result = Run({"galaxy"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.errors,
            "scoreconv: GALAXY.SCO: cannot open: it is a named pipe, not a "
            "regular file; only a score file on the disk can be converted\n");
  EXPECT_EQ(DirectoryFiles(), (Files{{"GALAXY.SCO", "<fifo>"}}));
}

// Killed at any moment, by SIGKILL or a power cut, the run leaves the score
// file either as it was or wholly converted.
TEST_F(ScoreconvTest, AKilledRunLeavesTheOldScoreFileOrTheWholeNewOne) {
  std::vector<Record> records;
  std::string input;
  for (int i = 0; i < 100'000; ++i) {
    const std::string name = "PLAYER " + std::to_string(i);
    records.push_back({name, " " + std::to_string(i * 7) + " "});
    input += name + "," + std::to_string(i * 7) + "\r\n";
  }
  auto piped = [](ProcessOptions& o) { o.output_on_terminal = false; };

  Write("GALAXY.SCO", input);
  TakeStamps();
  const auto started = std::chrono::steady_clock::now();
  testing::ScoreconvSession whole(Options({"galaxy"}, piped));
  ASSERT_NE(whole.WaitFor(testing::kCompletion), std::string::npos);
  const auto duration = std::chrono::steady_clock::now() - started;
  whole.PressKeysUntilTheEnd();
  ASSERT_EQ(whole.Finish().exit_status, 0);
  const std::string new_backup = BackupLines(records);
  const std::string old_backup = "an older backup\r\n";

  // Kills spread over a whole run's time land anywhere before the rename
  // (or after, on a slow moment); the last few are sent when the completion
  // message shows, so they land after it whatever the machine's pace.
  const int kSpread = 20;
  const int kAfterCompletion = 4;
  int old_seen = 0;
  int new_seen = 0;
  for (int moment = 0; moment < kSpread + kAfterCompletion; ++moment) {
    FreshDirectory();
    Write("GALAXY.SCO", input);
    Write("GALAXY.BKP", old_backup);
    testing::ScoreconvSession run(Options({"galaxy"}, piped));
    if (moment < kSpread) {
      std::this_thread::sleep_for(duration * moment / kSpread);
    } else {
      run.WaitFor(testing::kCompletion);
    }
    run.Signal(SIGKILL);
    run.Finish();
    const std::string converted = ConvertedLines(records, Stamp(false));
    const std::string backup = ReadFile(dir_->File("GALAXY.BKP"));
    ASSERT_TRUE(backup == old_backup || backup == new_backup)
        << "backup of " << backup.size() << " bytes at moment " << moment;
    const std::string score_file = ReadFile(dir_->File("GALAXY.SCO"));
    if (score_file == input) {
      ++old_seen;
    } else {
      ++new_seen;
      ASSERT_EQ(score_file.size(), converted.size()) << "at moment " << moment;
      ASSERT_TRUE(score_file == converted) << "at moment " << moment;
    }
    if (moment >= kSpread) {
      EXPECT_EQ(score_file, converted) << "killed after the completion";
    }
  }
  // Both sides of the rename were hit.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
}

// A file of some megabytes is handed to the disk as it is written, so
// that the flush at its close has little left to wait for; only that flush
// decides whether the file reached the disk.
TEST_F(ScoreconvTest, ALargeFileGoesToTheDiskAsItIsWrittenAndItsFlushDecides) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  const LongFile file(200'000);  // a backup of some 8 MB
  const std::string old_backup = "an older backup\r\n";
  const std::string new_backup = BackupLines(file.records);
  const struct {
    const char* name;
    std::string faults;
    int exit_status;
    const std::string& backup;
  } kCases[] = {
      {"the disk cannot be set to work early", "sync_file_range:1:EIO:0", 0,
       new_backup},
      {"the backup's flush fails", "fsync:1:EIO:1:file", 1, old_backup},
      {"the new file's flush fails", "fsync:2:EIO:1:file", 1, new_backup},
  };
  const TempDir reports;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshDirectory();
    Write("GALAXY.SCO", file.input);
    Write("GALAXY.BKP", old_backup);
    const std::string report = reports.File(std::string(c.name) + ".log");
    TakeStamps();
    const ProcessResult result = Run({"galaxy"}, [&](ProcessOptions& o) {
      o.output_on_terminal = false;
      o.preload = FAULT_INJECTION_PATH;
      o.environment.push_back("SCORECONV_FAULT=" + c.faults);
      o.environment.push_back("SCORECONV_FAULT_REPORT=" + report);
    });
    ASSERT_TRUE(testing::Exists(report)) << "the call was never made";
    EXPECT_EQ(result.exit_status, c.exit_status) << result.errors;
    const std::string score = ReadFile(dir_->File("GALAXY.SCO"));
    if (c.exit_status == 0) {
      EXPECT_EQ(result.errors, "");
      EXPECT_TRUE(score == ConvertedLines(file.records, Stamp(false)));
    } else {
      EXPECT_NE(result.errors.find("cannot flush to disk"), std::string::npos)
          << result.errors;
      EXPECT_TRUE(score == file.input);
    }
    EXPECT_TRUE(ReadFile(dir_->File("GALAXY.BKP")) == c.backup);
  }
}

// What a power loss can leave depends on the system calls alone: each new
// file is flushed before its rename, and the directory after it, before
// success is shown. Read from a real run's calls (strace).
TEST_F(ScoreconvTest, EachNewFileReachesTheDiskBeforeItsRenameAndSuccess) {
  if (access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "needs strace (the Debian package strace)";
  }
  // A score file in another folder, through a link: the rename changes
  // that folder and this one, and both are flushed.
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a linked score file" : "a score file");
    FreshDirectory();
    const std::string score_name = linked ? "shared/GALAXY.SCO" : "GALAXY.SCO";
    if (linked) {
      ASSERT_EQ(mkdir(dir_->File("shared").c_str(), 0755), 0);
      ASSERT_EQ(symlink(score_name.c_str(), dir_->File("GALAXY.SCO").c_str()),
                0);
    }
    Write(score_name, kThreeInput);
    ASSERT_EQ(chmod(dir_->File(score_name).c_str(), 0640), 0);
    const TempDir logs;
    const std::string log = logs.File("calls.log");
    const ProcessResult result = Run({"galaxy"}, [&](ProcessOptions& o) {
      o.output_on_terminal = false;
      // LeakSanitizer cannot work under a tracer.
      o.environment.push_back(
          "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
      o.command = {"/usr/bin/strace",
                   "-f",
                   "-qq",
                   "-s",
                   "65536",
                   "-o",
                   log,
                   "-e",
                   "trace=openat,fsync,fdatasync,fcntl,rename,renameat,"
                   "renameat2,write",
                   SCORECONV_PATH};
    });
    ASSERT_EQ(result.exit_status, 0) << result.errors;
    std::vector<std::string> calls;
    {
      std::istringstream lines(ReadFile(log));
      for (std::string line; std::getline(lines, line);) calls.push_back(line);
    }
    // The index of the first call from `from` on that holds all of `parts`.
    auto find = [&](size_t from, std::vector<std::string> parts) {
      for (size_t i = from; i < calls.size(); ++i) {
        bool all = true;
        for (const std::string& part : parts) {
          all = all && calls[i].find(part) != std::string::npos;
        }
        if (all) return i;
      }
      return calls.size();
    };
    // The number a call returned ("= 5").
    auto returned = [&](size_t i) {
      const size_t equals = calls[i].rfind("= ");
      return calls[i].substr(equals + 2,
                             calls[i].find(' ', equals + 2) - equals - 2);
    };
    // The fsync of `fd`, or F_FULLFSYNC, from `from` on.
    auto flush = [&](size_t from, const std::string& fd) {
      return std::min(find(from, {"fsync(" + fd + ")"}),
                      find(from, {"fdatasync(" + fd + ")"}));
    };
    const size_t success = find(0, {"write(", "Successfully!"});
    ASSERT_LT(success, calls.size());
    for (const auto& [file, target] :
         {std::pair<std::string, std::string>{"GALAXY.BKP.scoreconv-tmp",
                                              "GALAXY.BKP"},
          {"GALAXY.EXP", "GALAXY.SCO"}}) {
      SCOPED_TRACE(file);
      const size_t created =
          find(0, {"openat(", "\"" + file + "\"", "O_CREAT"});
      ASSERT_LT(created, calls.size());
      const size_t renamed =
          find(created, {"rename", "\"" + file + "\"", "\"" + target + "\""});
      ASSERT_LT(renamed, calls.size());
      EXPECT_LT(flush(created, returned(created)), renamed)
          << "renamed before its bytes were flushed";
      // renameat(from_dir, from, to_dir, to): the directory that changed.
      const size_t open_paren = calls[renamed].find('(');
      const size_t comma = calls[renamed].find(", \"", open_paren);
      const size_t second = calls[renamed].find(", ", comma + 3);
      const std::string to_dir = calls[renamed].substr(
          second + 2, calls[renamed].find(',', second + 2) - second - 2);
      EXPECT_LT(flush(renamed, to_dir), success)
          << "success shown before the rename was flushed";
      // And the directory it left, when that is another one.
      const size_t from_start = open_paren + 1;
      const std::string from_dir =
          calls[renamed].substr(from_start, comma - from_start);
      if (linked && target == "GALAXY.SCO") {
        EXPECT_LT(flush(renamed, from_dir), success)
            << "success shown before the directory it left was flushed";
      }
      // Created for its owner alone, never more open than the score file,
      // not even before its mode and ACL are set.
      EXPECT_NE(calls[created].find(", 0600)"), std::string::npos)
          << calls[created];
    }
  }
}

// Each failure stops the run at once, says what failed in one line and
// leaves the files as they were at that moment.
struct Failure {
  const char* name;
  std::string game = "GALAXY";
  Files before;
  std::function<void(ProcessOptions&)> adjust;
  std::string error;
  Files after;
  // The screen's rows after the first six (rows 1-4 and the backup message)
  std::vector<std::string> shown_after_start;
};

std::vector<Failure> Failures(const std::string& stamp) {
  const std::string three_backup = BackupLines(kThree);
  const std::string three_converted = ConvertedLines(kThree, stamp);
  std::vector<std::string> three_echoed;
  for (const Record& r : kThree) three_echoed.push_back(EchoRow(r, stamp));
  const std::string long_game(55, 'G');
  return {
      {"missing score file",
       "GALAXY",
       {{"GALAXY.BKP", "an old backup"}},
       {},
       "scoreconv: GALAXY.SCO: cannot open: No such file or directory "
       "(usage: scoreconv GAME, run in the game's directory)",
       {{"GALAXY.BKP", "an old backup"}},
       {}},
      {"no game name at all",
       "",
       {{"GALAXY.SCO", kThreeInput}},
       {},
       "scoreconv: .SCO: cannot open: No such file or directory (usage: "
       "scoreconv GAME, run in the game's directory)",
       {{"GALAXY.SCO", kThreeInput}},
       {}},
      {"a title longer than 81 characters",
       long_game,
       {{long_game + ".SCO", kThreeInput}},
       {},
       "scoreconv: the game name \"" + long_game +
           "\" is too long: the title \"... High Score File Conversion\" "
           "would have 82 characters, and 81 fit on the screen",
       {{long_game + ".SCO", kThreeInput}},
       {}},
      {"a directory in the backup file's place",
       "GALAXY",
       {{"GALAXY.SCO", kThreeInput}, {"GALAXY.BKP", "<directory>"}},
       {},
       "scoreconv: GALAXY.BKP: cannot create: Is a directory; nothing was "
       "changed",
       {{"GALAXY.SCO", kThreeInput}, {"GALAXY.BKP", "<directory>"}},
       {}},
      {"a directory in the staging file's place",
       "GALAXY",
       {{"GALAXY.SCO", kThreeInput}, {"GALAXY.EXP", "<directory>"}},
       {},
       "scoreconv: GALAXY.EXP: cannot create: Is a directory; nothing was "
       "changed",
       {{"GALAXY.SCO", kThreeInput}, {"GALAXY.EXP", "<directory>"}},
       {}},
      // A failure in the backup pass leaves an older backup as it was, and
      // no backup where there was none.
      {"a record without its score",
       "GALAXY",
       {{"GALAXY.SCO", "ANN,250\r\nBOB\r\n"}, {"GALAXY.BKP", "an old backup"}},
       {},
       "scoreconv: GALAXY.SCO line 2: the file ends after the player name "
       "\"BOB\" with no score",
       {{"GALAXY.SCO", "ANN,250\r\nBOB\r\n"}, {"GALAXY.BKP", "an old backup"}},
       {}},
      {"a name of 31 characters",
       "GALAXY",
       {{"GALAXY.SCO", "ANN,250\r\n" + std::string(31, 'X') + ",5\r\n"}},
       {},
       "scoreconv: GALAXY.SCO line 2: the player name \"" +
           std::string(31, 'X') + "\" has 31 characters; at most 30 fit",
       {{"GALAXY.SCO", "ANN,250\r\n" + std::string(31, 'X') + ",5\r\n"}},
       {}},
      {"a score that is not a number",
       "GALAXY",
       {{"GALAXY.SCO", "ANN,250\r\nBOB,abc\r\n"}},
       {},
       "scoreconv: GALAXY.SCO line 2: score \"abc\" is not a number",
       {{"GALAXY.SCO", "ANN,250\r\nBOB,abc\r\n"}},
       {}},
      {"a full disk in the backup pass",
       "GALAXY",
       {{"GALAXY.SCO", kThreeInput}, {"GALAXY.BKP", "an old backup"}},
       [](ProcessOptions& o) {
         o.file_size_limit = 50;
         o.sigxfsz_as_is = true;
       },
       "scoreconv: GALAXY.BKP: cannot write: File too large; nothing was "
       "changed",
       {{"GALAXY.SCO", kThreeInput}, {"GALAXY.BKP", "an old backup"}},
       {}},
      {"a full disk in the conversion pass",
       "GALAXY",
       {{"GALAXY.SCO", kThreeInput}},
       [](ProcessOptions& o) {
         o.file_size_limit = 130;
         o.sigxfsz_as_is = true;
       },
       "scoreconv: GALAXY.EXP: cannot write: File too large; GALAXY.SCO is "
       "unchanged and GALAXY.BKP is complete; GALAXY.EXP holds the records "
       "written before the failure",
       {{"GALAXY.SCO", kThreeInput},
        {"GALAXY.BKP", three_backup},
        {"GALAXY.EXP", three_converted.substr(0, 130)}},
       three_echoed},
      {"a staging file that cannot take the score file's name",
       "GALAXY",
       {{"GALAXY.SCO", kThreeInput}},
       [](ProcessOptions& o) {
         // Every rename onto the score file, whichever call makes it, as
         // on a busy file system.
         const std::string faults =
             "renameat2:1:EBUSY:0:name=.SCO;renameat:1:EBUSY:0:name=.SCO";
         o.preload = FAULT_INJECTION_PATH;
         o.environment.push_back("SCORECONV_FAULT=" + faults);
       },
       "scoreconv: GALAXY.EXP: cannot take the name GALAXY.SCO: Device or "
       "resource busy; GALAXY.SCO is unchanged and GALAXY.BKP is complete; "
       "GALAXY.EXP holds the converted records",
       {{"GALAXY.SCO", kThreeInput},
        {"GALAXY.BKP", three_backup},
        {"GALAXY.EXP", three_converted}},
       three_echoed},
  };
}

TEST_F(ScoreconvTest, EachFailureStopsTheRunAndKeepsTheFilesAsTheyWere) {
  // The stamp before any of the runs: the run takes its own after it.
  for (const Failure& f : Failures(TodaysStamp(false))) {
    SCOPED_TRACE(f.name);
    FreshDirectory();
    for (const auto& [name, bytes] : f.before) {
      if (bytes == "<directory>") {
        ASSERT_EQ(mkdir(dir_->File(name).c_str(), 0755), 0);
      } else {
        Write(name, bytes);
      }
    }
    const ProcessResult result =
        Run(f.game.empty() ? std::vector<std::string>{} : std::vector{f.game},
            f.adjust);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.errors, f.error + "\n");
    EXPECT_EQ(DirectoryFiles(), f.after);
    if (f.game.size() > 54) {
      ExpectScreen(result.output, Rows25({}));  // only the clear
    } else {
      Screen expected = ScreenStart(f.game);
      expected.insert(expected.end(), f.shown_after_start.begin(),
                      f.shown_after_start.end());
      ExpectScreen(result.output, Rows25(expected));
    }
    EXPECT_TRUE(result.modes_restored);
  }
}

// Everything a player's folder can hold under each of the run's names: the
// same invariants hold for every one, generated, run as root and as a
// plain user. Nothing the user had is lost or changed unless the run
// converted, and even then nothing but the run's own names; nothing is
// ever written through a link; exit status 0 only with the score file
// converted and the backup complete; no temporary file left; a message
// names a file of the folder.
TEST_F(ScoreconvTest, EveryKindOfFileUnderEachNameKeepsTheInvariants) {
  const bool root = geteuid() == 0;
  const bool can_become_another = root && access("/usr/bin/setpriv", X_OK) == 0;
  enum class Kind {
    kAbsent,
    kEmpty,
    kRecords,
    kUnreadable,
    kReadOnly,
    kDirectory,
    kFifo,
    kLinkToEmpty,
    kLinkToRecords,
    kLinkToUnreadable,
    kLinkToReadOnly,
    kLinkToDirectory,
    kLinkToFifo,
    kDanglingLink,
    kHardLink,
  };
  const std::pair<Kind, const char*> kKinds[] = {
      {Kind::kAbsent, "absent"},
      {Kind::kEmpty, "empty"},
      {Kind::kRecords, "with records"},
      {Kind::kUnreadable, "unreadable"},
      {Kind::kReadOnly, "read-only"},
      {Kind::kDirectory, "a directory"},
      {Kind::kFifo, "a FIFO"},
      {Kind::kLinkToEmpty, "a link to an empty file"},
      {Kind::kLinkToRecords, "a link to records"},
      {Kind::kLinkToUnreadable, "a link to an unreadable file"},
      {Kind::kLinkToReadOnly, "a link to a read-only file"},
      {Kind::kLinkToDirectory, "a link to a directory"},
      {Kind::kLinkToFifo, "a link to a FIFO"},
      {Kind::kDanglingLink, "a dangling link"},
      {Kind::kHardLink, "a hard link to another of the names"},
  };
  const std::string kScore = "GALAXY.SCO";
  const std::string kBackup = "GALAXY.BKP";
  const std::string kNames[] = {kScore, kBackup, "GALAXY.EXP",
                                "GALAXY.BKP.scoreconv-tmp"};
  const std::string old_backup = BackupLines({{"ZOE", " 9 "}});
  // A regular file, or, for the link kinds, one in another folder the
  // link leads to.
  auto make_file = [&](const std::string& path, Kind kind) {
    switch (kind) {
      case Kind::kEmpty:
      case Kind::kLinkToEmpty:
        WriteFile(path, "");
        break;
      case Kind::kRecords:
      case Kind::kLinkToRecords:
        WriteFile(path, kThreeInput);
        break;
      case Kind::kUnreadable:
      case Kind::kLinkToUnreadable:
        WriteFile(path, kThreeInput);
        chmod(path.c_str(), 0);
        break;
      case Kind::kReadOnly:
      case Kind::kLinkToReadOnly:
        WriteFile(path, kThreeInput);
        chmod(path.c_str(), 0444);
        break;
      case Kind::kDirectory:
      case Kind::kLinkToDirectory:
        mkdir(path.c_str(), 0755);
        break;
      case Kind::kFifo:
      case Kind::kLinkToFifo:
        mkfifo(path.c_str(), 0644);
        break;
      default:
        break;
    }
  };
  // The bytes of a regular file, or "" (a directory, a FIFO, nothing).
  auto contents = [](const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return std::string();
    }
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
  };
  // Every file of the folder and the one beside it: kind, mode and bytes.
  auto snapshot = [&] {
    Files all;
    for (const std::string& folder : {dir_->path(), dir_->File("elsewhere")}) {
      DIR* listing = opendir(folder.c_str());
      if (listing == nullptr) continue;
      while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat info;
        lstat(path.c_str(), &info);
        std::string what = std::to_string(info.st_mode) + " ";
        if (S_ISREG(info.st_mode)) {
          what += contents(path);
        } else if (S_ISLNK(info.st_mode)) {
          char target[512] = {};
          readlink(path.c_str(), target, sizeof target - 1);
          what += target;
        }
        all[path] = what;
      }
      closedir(listing);
    }
    return all;
  };
  int runs = 0;
  for (const bool as_root : {true, false}) {
    if (!as_root && !can_become_another) continue;
    for (const std::string& name : kNames) {
      for (const auto& [kind, kind_name] : kKinds) {
        // Beside the backup's every kind, an empty score file too: a game
        // that crashed while saving.
        for (const bool empty_score : {false, true}) {
          if (empty_score && name != kBackup) continue;
          SCOPED_TRACE(name + " " + kind_name + (as_root ? "" : ", as nobody") +
                       (empty_score ? ", beside an empty score file" : ""));
          FreshDirectory();
          ASSERT_EQ(mkdir(dir_->File("elsewhere").c_str(), 0777), 0);
          ASSERT_EQ(chmod(dir_->path().c_str(), 0777), 0);
          // The rest of the folder: a score file with records and an older
          // backup, unless the name varied is theirs.
          if (name != kScore) Write(kScore, empty_score ? "" : kThreeInput);
          if (name != kBackup) Write(kBackup, old_backup);
          const std::string path = dir_->File(name);
          const std::string target = dir_->File("elsewhere/" + name);
          if (kind >= Kind::kLinkToEmpty && kind <= Kind::kLinkToFifo) {
            make_file(target, kind);
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
          } else if (kind == Kind::kDanglingLink) {
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
          } else if (kind == Kind::kHardLink) {
            // The score file under another of the run's names; for the score
            // file itself, the backup under its name.
            if (name == kScore) {
              Write(kBackup, kThreeInput);
              ASSERT_EQ(link(dir_->File(kBackup).c_str(), path.c_str()), 0);
            } else {
              ASSERT_EQ(link(dir_->File(kScore).c_str(), path.c_str()), 0);
            }
          } else {
            make_file(path, kind);
          }
          const Files before = snapshot();
          TakeStamps();
          ProcessResult result;
          {
            testing::ScoreconvSession run(
                Options({"galaxy"}, [&](ProcessOptions& o) {
                  o.output_on_terminal = false;
                  if (!as_root) {
                    o.command = {"/usr/bin/setpriv", "--reuid=65534",
                                 "--regid=65534", "--clear-groups",
                                 SCORECONV_PATH};
                  }
                }));
            run.PressKeysUntilTheEnd(std::chrono::milliseconds(20));
            result = run.Finish();
          }
          ++runs;
          const Files after = snapshot();
          const std::string converted = ConvertedLines(kThree, Stamp(false));
          const std::string new_backup = empty_score ? "" : BackupLines(kThree);
          // What the run may have made of its own names, and nothing else.
          // A linked score file is converted where it points.
          const std::set<std::string> own = {
              dir_->File(kScore), dir_->File(kBackup), dir_->File("GALAXY.EXP"),
              dir_->File("GALAXY.BKP.scoreconv-tmp"),
              dir_->File("elsewhere/" + kScore)};
          for (const auto& [file, state] : before) {
            const auto now = after.find(file);
            if (own.count(file) == 0) {
              EXPECT_TRUE(now != after.end() && now->second == state)
                  << file << " changed, though it is not the run's";
            }
          }
          EXPECT_EQ(after.count(dir_->File("GALAXY.BKP.scoreconv-tmp")),
                    before.count(dir_->File("GALAXY.BKP.scoreconv-tmp")) != 0 &&
                            result.exit_status != 0
                        ? after.count(dir_->File("GALAXY.BKP.scoreconv-tmp"))
                        : 0u)
              << "a temporary backup left";
          const bool score_converted =
              contents(dir_->File(kScore)) ==
              (empty_score ? std::string() : converted);
          if (result.exit_status == 0) {
            EXPECT_TRUE(score_converted);
            EXPECT_EQ(contents(dir_->File(kBackup)), new_backup);
            EXPECT_FALSE(testing::Exists(dir_->File("GALAXY.EXP")));
            EXPECT_EQ(result.errors, "");
            continue;
          }
          EXPECT_GT(result.exit_status, 0) << "killed: " << result.signal;
          // The score file and the backup are as they were, or say otherwise.
          for (const std::string& file : {kScore, kBackup}) {
            const auto was = before.find(dir_->File(file));
            const auto now = after.find(dir_->File(file));
            const bool same =
                (was == before.end()) == (now == after.end()) &&
                (was == before.end() || was->second == now->second);
            if (!same) {
              const bool said =
                  file == kBackup
                      ? result.errors.find("GALAXY.BKP is complete") !=
                            std::string::npos
                      : result.errors.find(" is converted") !=
                            std::string::npos;
              EXPECT_TRUE(said) << file << " changed unsaid: " << result.errors;
            }
          }
          EXPECT_EQ(result.errors.rfind("scoreconv: ", 0), 0u) << result.errors;
          EXPECT_TRUE(result.errors.find("GALAXY.") != std::string::npos ||
                      result.errors.find("the current directory") !=
                          std::string::npos)
              << "names no file: " << result.errors;
        }
      }
    }
  }
  if (!can_become_another) {
    GTEST_SKIP() << "ran " << runs
                 << " folders as this user only: needs root and setpriv to "
                    "run them as a plain user too";
  }
}

// The new file takes the score file's name by a swap of the two names; the
// old file, named GALAXY.EXP for that moment, is looked at once more and
// only then removed. A game that saved in that moment keeps what it saved;
// whatever fails there, the message says which file holds what.
TEST_F(ScoreconvTest, TheSwapOfNamesKeepsASaveMadeInItsMoment) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  const std::string converted = ConvertedLines(kThree, TodaysStamp(false));
  const std::string backup = BackupLines(kThree);
  const std::string saved = std::string(kThreeInput) + "ZOE,9\r\n";
  // ANN,250 saved as ANN,950.
  std::string rewritten = kThreeInput;
  rewritten[4] = '9';
  const struct {
    const char* name;
    std::string faults;
    std::string error;
    Files after;
  } kCases[] = {
      {"a game that saved in that moment",
       "renameat2:1:APPEND=GALAXY.EXP",
       "scoreconv: GALAXY.SCO changed during the run (is the game running?); "
       "nothing was replaced, GALAXY.EXP is removed, and GALAXY.BKP holds the "
       "records as the run first read them\n",
       {{"GALAXY.SCO", saved}, {"GALAXY.BKP", backup}}},
      // As many bytes as it held: the time of writing tells.
      {"a game that saved as many bytes in that moment",
       "renameat2:1:REWRITE=GALAXY.EXP",
       "scoreconv: GALAXY.SCO changed during the run (is the game running?); "
       "nothing was replaced, GALAXY.EXP is removed, and GALAXY.BKP holds the "
       "records as the run first read them\n",
       {{"GALAXY.SCO", rewritten}, {"GALAXY.BKP", backup}}},
      {"the old file cannot be looked at",
       "fstatat:2:EIO:1:name=GALAXY.EXP",
       "scoreconv: GALAXY.SCO: cannot examine: Input/output error; "
       "GALAXY.SCO is unchanged and GALAXY.BKP is complete; GALAXY.EXP holds "
       "the converted records\n",
       {{"GALAXY.SCO", kThreeInput},
        {"GALAXY.BKP", backup},
        {"GALAXY.EXP", converted}}},
      {"the names cannot be swapped back",
       "renameat2:1:APPEND=GALAXY.EXP;renameat2:2:EIO",
       "scoreconv: GALAXY.SCO changed during the run, and the old file could "
       "not be given its name back: Input/output error; GALAXY.SCO is "
       "converted from the records as the run first read them, GALAXY.EXP "
       "holds the old file as it is now, and GALAXY.BKP the records as the "
       "run first read them\n",
       {{"GALAXY.SCO", converted},
        {"GALAXY.BKP", backup},
        {"GALAXY.EXP", saved}}},
      {"the old file cannot be removed",
       "unlinkat:1:EIO:1:name=GALAXY.EXP",
       "scoreconv: GALAXY.SCO is converted, but the old file, now named "
       "GALAXY.EXP, could not be removed: Input/output error; GALAXY.BKP is "
       "complete and holds the same records\n",
       {{"GALAXY.SCO", converted},
        {"GALAXY.BKP", backup},
        {"GALAXY.EXP", kThreeInput}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshDirectory();
    Write("GALAXY.SCO", kThreeInput);
    const ProcessResult result = Run({"galaxy"}, [&](ProcessOptions& o) {
      o.output_on_terminal = false;
      o.preload = FAULT_INJECTION_PATH;
      o.environment.push_back("SCORECONV_FAULT=" + c.faults);
    });
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.errors, c.error);
    EXPECT_EQ(DirectoryFiles(), c.after);
  }
}

// A failed look, or an error that a call on a file already open gives, is
// told as what failed: the system's reason and the file as the user knows
// it; never as a file that is missing (with the usage's advice), on
// another file system, or mounted over, and never by the temporary
// backup's own name, which no other message of that file gives.
TEST_F(ScoreconvTest, EachFailedLookIsToldAsWhatFailed) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  const Files unchanged = {{"GALAXY.SCO", kThreeInput},
                           {"GALAXY.BKP", kOlderBackup}};
  const Files converted = {
      {"GALAXY.SCO", ConvertedLines(kThree, TodaysStamp(false))},
      {"GALAXY.BKP", BackupLines(kThree)}};
  const FaultedRun kRuns[] = {
      // Which mount a file is on.
      {"the current directory's mount", "statx:1:EIO:1:dir", 1,
       "scoreconv: GALAXY.SCO: cannot examine the current directory: "
       "Input/output error\n",
       unchanged},
      {"the score file's mount", "statx:1:EIO:1:name=GALAXY.SCO", 1,
       "scoreconv: GALAXY.SCO: cannot examine: Input/output error\n",
       unchanged},
      {"the backup's mount", "statx:1:EIO:1:name=GALAXY.BKP", 1,
       "scoreconv: GALAXY.BKP: cannot examine: Input/output error\n",
       unchanged},
      {"a system without statx", "statx:1:ENOSYS:0", 0, "", converted},
      // ENOENT from calls on the score file, open already, and on the
      // directory: no name is missing.
      {"a look at the open score file", "fstat:1:ENOENT:1:name=GALAXY.SCO", 1,
       "scoreconv: GALAXY.SCO: cannot examine: No such file or directory\n",
       unchanged},
      {"the open score file's flags", "fcntl:1:ENOENT:0:name=GALAXY.SCO", 1,
       "scoreconv: GALAXY.SCO: cannot open: No such file or directory\n",
       unchanged},
      {"the list of attributes", "flistxattr:1:ENOENT", 1,
       "scoreconv: GALAXY.SCO: cannot read its extended attributes: No such "
       "file or directory\n",
       unchanged},
      {"an attribute",
       "fgetxattr:1:ENOENT",
       1,
       "scoreconv: GALAXY.SCO: cannot read its extended attribute "
       "user.origin: No such file or directory\n",
       unchanged,
       0640,
       {},
       false,
       true},
      {"the directory's names", "readdir:1:ENOENT", 1,
       "scoreconv: the current directory: cannot list it: No such file or "
       "directory\n",
       unchanged},
      // The temporary backup, looked at before anything is written.
      {"the temporary backup's name, followed",
       "stat:1:EIO:1:name=scoreconv-tmp", 1,
       "scoreconv: GALAXY.BKP: cannot examine: Input/output error\n",
       unchanged},
      {"the temporary backup's name", "lstat:1:EIO:1:name=scoreconv-tmp", 1,
       "scoreconv: GALAXY.BKP: cannot examine: Input/output error\n",
       unchanged},
      {"the temporary backup's name in the directory",
       "fstatat:1:EIO:1:name=scoreconv-tmp", 1,
       "scoreconv: GALAXY.BKP: cannot examine: Input/output error\n",
       unchanged},
  };
  for (const FaultedRun& run : kRuns) ExpectFaultedRun(run);
  // The folder a linked score file is in.
  ExpectFaultedRun(
      {"the mount of the folder a link leads into",
       "statx:2:EIO:1:dir",
       1,
       "scoreconv: GALAXY.SCO: cannot examine the directory it links into, "
       "@FOLDER@/shared: Input/output error\n",
       {{"GALAXY.SCO", "-> shared/GALAXY.SCO"},
        {"GALAXY.BKP", kOlderBackup},
        {"shared", "<directory>"},
        {"shared/GALAXY.SCO", kThreeInput}},
       0640,
       {},
       true});
}

// What a file system answers that is no failure, and what is one, though
// the run would not see it without a look: a file system that cannot set
// modes (FAT, many FUSE ones) takes a new file that has the right ones
// already; one that cannot flush a folder (EINVAL) has flushed the file;
// a write that takes no byte means no room; a link slipped into a name the
// run has just removed is never written through.
TEST_F(ScoreconvTest, WhatAFileSystemAnswersIsTakenForWhatItSays) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  const std::string stamp = TodaysStamp(false);
  const Files unchanged = {{"GALAXY.SCO", kThreeInput},
                           {"GALAXY.BKP", kOlderBackup}};
  const Files converted = {{"GALAXY.SCO", ConvertedLines(kThree, stamp)},
                           {"GALAXY.BKP", BackupLines(kThree)}};
  const Files backed_up = {{"GALAXY.SCO", kThreeInput},
                           {"GALAXY.BKP", BackupLines(kThree)}};
  const std::string victim = "the player's own file\r\n";
  auto with = [](Files files, const std::string& name,
                 const std::string& bytes) {
    files[name] = bytes;
    return files;
  };
  const FaultedRun kRuns[] = {
      // A new file is created for its owner alone: of a score file of
      // 0600 it has its modes already.
      {"no chmod (FUSE)", "fchmod:1:ENOSYS:0", 0, "", converted, 0600},
      {"chmod not supported", "fchmod:1:EOPNOTSUPP:0", 0, "", converted, 0600},
      {"chmod refused (vfat)", "fchmod:1:EPERM:0", 0, "", converted, 0600},
      // Of 0640 it would differ from the score file.
      {"no chmod, the backup to be 0640", "fchmod:1:ENOSYS:0", 1,
       "scoreconv: GALAXY.BKP: cannot set its permissions: Function not "
       "implemented; nothing was changed\n",
       unchanged},
      {"no chmod, the new file to be 0640", "fchmod:2:ENOSYS:1", 1,
       "scoreconv: GALAXY.EXP: cannot set its permissions: Function not "
       "implemented; GALAXY.SCO is unchanged and GALAXY.BKP is complete\n",
       backed_up},
      {"chmod refused, 0640", "fchmod:1:EPERM:0", 1,
       "scoreconv: GALAXY.BKP: cannot set its permissions: Operation not "
       "permitted; nothing was changed\n",
       unchanged},
      // The score file read again from its start: before the backup
      // replaces the old one (its second rewind), and for the new file
      // (its third).
      {"the read before the backup's replace fails", "lseek:2:EIO:1", 1,
       "scoreconv: GALAXY.SCO: cannot read: Input/output error; GALAXY.SCO "
       "is unchanged, and so is GALAXY.BKP\n",
       unchanged},
      {"the rewind for the new file fails", "lseek:3:EIO:1", 1,
       "scoreconv: GALAXY.SCO: cannot read: Input/output error; GALAXY.SCO "
       "is unchanged and GALAXY.BKP is complete\n",
       backed_up},
      // Folders that cannot be flushed.
      {"no folder can be flushed", "fsync:1:EINVAL:0:dir", 0, "", converted},
      {"a folder's flush fails", "fsync:1:EIO:1:dir", 1,
       "scoreconv: GALAXY.BKP was written, but the directory could not be "
       "flushed to disk: Input/output error; GALAXY.SCO is unchanged; after "
       "a crash or power loss the directory may show the old GALAXY.BKP "
       "again, and GALAXY.BKP.scoreconv-tmp with the new backup\n",
       backed_up},
      // Writes that take nothing.
      {"the backup's writes take nothing", "write:1:ZERO:0:name=scoreconv-tmp",
       1,
       "scoreconv: GALAXY.BKP: cannot write: No space left on device; nothing "
       "was changed\n",
       unchanged},
      {"the new file's writes take nothing", "write:1:ZERO:0:name=GALAXY.EXP",
       1,
       "scoreconv: GALAXY.EXP: cannot write: No space left on device; "
       "GALAXY.SCO is unchanged and GALAXY.BKP is complete; GALAXY.EXP is "
       "removed, to free the disk\n",
       backed_up},
      // A link to the player's file slipped in where an older file of the
      // run's was removed.
      {"a link in the staging file's place",
       "unlink:1:SYMLINK=VICTIM:1:name=GALAXY.EXP",
       1,
       "scoreconv: GALAXY.EXP: cannot create: File exists; GALAXY.SCO is "
       "unchanged and GALAXY.BKP is complete\n",
       // The link, in the run's own name, is removed; what it led to stays.
       with(backed_up, "VICTIM", victim),
       0640,
       {{"VICTIM", victim}, {"GALAXY.EXP", "left by a killed run\r\n"}}},
      {"a link in the temporary backup's place",
       "unlink:1:SYMLINK=VICTIM:1:name=scoreconv-tmp",
       1,
       "scoreconv: GALAXY.BKP: cannot create: File exists; nothing was "
       "changed\n",
       with(unchanged, "VICTIM", victim),
       0640,
       {{"VICTIM", victim},
        {"GALAXY.BKP.scoreconv-tmp", "left by a killed run\r\n"}}},
  };
  for (const FaultedRun& run : kRuns) {
    ExpectFaultedRun(run);
    if (run.beside.count("VICTIM") != 0) {
      struct stat info;
      ASSERT_EQ(stat(dir_->File("VICTIM").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, 0644u) << run.name;
    }
  }
  // And through a link, where the run flushes two folders.
  ExpectFaultedRun({"no folder can be flushed, a linked score file",
                    "fsync:1:EINVAL:0:dir",
                    0,
                    "",
                    {{"GALAXY.SCO", "-> shared/GALAXY.SCO"},
                     {"GALAXY.BKP", BackupLines(kThree)},
                     {"shared", "<directory>"},
                     {"shared/GALAXY.SCO", ConvertedLines(kThree, stamp)}},
                    0640,
                    {},
                    true});
}

// The new file goes only where the name the run was given leads, and only
// over the file the run read: held at a chosen moment, the run meets a
// linked score file's folder moved and another put in its place, or a
// game that saves just before the rename where the names cannot be
// swapped (the swap's own look would see the save). Either way nothing
// is replaced, and nothing is lost.
TEST_F(ScoreconvTest, TheNewFileLandsOnlyWhereTheNameLeadsOnTheFileRead) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  const std::string saved = std::string(kThreeInput) + "ZOE,9\r\n";
  const struct {
    const char* name;
    bool linked;
    std::string hold_at;
    std::vector<std::string> faults;
    std::function<void(const TempDir&)> change;
    Files after;
  } kCases[] = {
      {"the folder moved, a copy of it in its place",
       true,
       kMidConversion,
       {},
       [](const TempDir& dir) {
         ASSERT_EQ(
             rename(dir.File("shared").c_str(), dir.File("moved").c_str()), 0);
         ASSERT_EQ(mkdir(dir.File("shared").c_str(), 0755), 0);
         WriteFile(dir.File("shared/GALAXY.SCO"), kThreeInput);
       },
       {{"GALAXY.SCO", "-> shared/GALAXY.SCO"},
        {"GALAXY.BKP", BackupLines(kThree)},
        {"moved", "<directory>"},
        {"moved/GALAXY.SCO", kThreeInput},
        {"shared", "<directory>"},
        {"shared/GALAXY.SCO", kThreeInput}}},
      // The third look at the file's name in its folder: the one just
      // before the rename.
      {"a save just before the rename, no swap of names",
       false,
       "fstatat:3:name=GALAXY.SCO",
       {"renameat2:1:EINVAL"},
       [](const TempDir& dir) {
         const int fd = open(dir.File("GALAXY.SCO").c_str(),
                             O_WRONLY | O_APPEND | O_CLOEXEC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(write(fd, "ZOE,9\r\n", 7), 7);
         close(fd);
       },
       {{"GALAXY.SCO", saved}, {"GALAXY.BKP", BackupLines(kThree)}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FreshDirectory();
    const std::string score = c.linked ? "shared/GALAXY.SCO" : "GALAXY.SCO";
    if (c.linked) {
      ASSERT_EQ(mkdir(dir_->File("shared").c_str(), 0755), 0);
      ASSERT_EQ(symlink(score.c_str(), dir_->File("GALAXY.SCO").c_str()), 0);
    }
    Write(score, kThreeInput);
    Write("GALAXY.BKP", kOlderBackup);
    TakeStamps();
    testing::ScoreconvSession run(Options({"galaxy"}, [&](ProcessOptions& o) {
      o.output_on_terminal = false;
      o.hold_at = {c.hold_at};
      o.faults = c.faults;
    }));
    ASSERT_TRUE(run.WaitHeld()) << "never came to " << c.hold_at;
    c.change(*dir_);
    run.Release();
    run.PressKeysUntilTheEnd(std::chrono::milliseconds(20));
    const ProcessResult result = run.Finish();
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.errors,
              "scoreconv: GALAXY.SCO changed during the run (is the game "
              "running?); nothing was replaced, GALAXY.EXP is removed, and "
              "GALAXY.BKP holds the records as the run first read them\n");
    Files after = DirectoryFiles();
    for (const char* file : {"shared/GALAXY.SCO", "moved/GALAXY.SCO"}) {
      if (testing::Exists(dir_->File(file))) {
        after[file] = ReadFile(dir_->File(file));
      }
    }
    EXPECT_EQ(after, c.after);
  }
}

// Each call the run makes on its files, made to fail at each of its
// occurrences in turn, once or for good, with the errors a disk gives: the
// same invariants hold every time. Nothing the user had is lost or half
// written; exit status 0 only for a whole conversion, and no word then;
// otherwise a message that names a file and says no more than is true. A
// call interrupted once by a signal is made again: it never stops the run.
TEST_F(ScoreconvTest, AFailureAtAnyFileCallLosesNothingAndIsToldTruly) {
  SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH();
  const TempDir reports;
  const std::string old_backup = "an older backup\r\n";
  const std::string new_backup = BackupLines(kThree);
  const struct {
    const char* name;
    std::vector<const char*> calls;
    std::vector<const char*> errors;
  } kFamilies[] = {
      {"files",
       {"open", "openat", "read", "write", "fsync", "close", "lseek"},
       {"EIO", "EINTR", "ENOSPC", "EACCES"}},
      {"what files are",
       {"fstat", "fstatat", "stat", "lstat", "statx", "fcntl", "realpath",
        "readlink"},
       {"EIO", "EINTR", "EACCES"}},
      {"owners and attributes",
       {"fchmod", "fchown", "flistxattr", "fgetxattr", "fsetxattr",
        "fremovexattr"},
       {"EIO", "EINTR", "EPERM"}},
      {"the directory",
       {"renameat", "renameat2", "unlink", "unlinkat", "readdir", "flock",
        "dup"},
       {"EIO", "EINTR", "EACCES", "EXDEV"}},
  };
  // The folders a player has: the names as the game wrote them, the score
  // file a link into another folder, the names in small letters.
  struct Folder {
    const char* name;
    std::string score;   // the score file's name
    std::string target;  // where its records are
    std::string backup;
  };
  const Folder kFolders[] = {
      {"names in capitals", "GALAXY.SCO", "GALAXY.SCO", "GALAXY.BKP"},
      {"a linked score file", "GALAXY.SCO", "shared/GALAXY.SCO", "GALAXY.BKP"},
      {"names in small letters", "galaxy.sco", "galaxy.sco", "galaxy.bkp"},
  };
  int fired = 0;
  for (const Folder& folder : kFolders) {
    for (const auto& family : kFamilies) {
      for (const char* call : family.calls) {
        for (const char* error : family.errors) {
          for (const bool lasting : {false, true}) {
            for (int nth = 1;; ++nth) {
              // The run's own reads and writes of files, not of its output
              // or input.
              const std::string which =
                  std::string(call) == "read" || std::string(call) == "write"
                      ? "file"
                      : "any";
              const std::string fault =
                  std::string(call) + ":" + std::to_string(nth) + ":" + error +
                  ":" + (lasting ? "0" : "1") + ":" + which;
              SCOPED_TRACE(fault + ", " + folder.name);
              ASSERT_LT(nth, 200) << "the fault never stops firing";
              FreshDirectory();
              if (folder.target != folder.score) {
                ASSERT_EQ(mkdir(dir_->File("shared").c_str(), 0755), 0);
                ASSERT_EQ(symlink(folder.target.c_str(),
                                  dir_->File(folder.score).c_str()),
                          0);
              }
              const std::string score_path = dir_->File(folder.target);
              Write(folder.target, kThreeInput);
              ASSERT_EQ(chmod(score_path.c_str(), 0640), 0);
              // An attribute the new files must carry, where there are any.
              const bool attributes =
                  setxattr(score_path.c_str(), "user.origin", "dos", 3, 0) == 0;
              Write(folder.backup, old_backup);
              const std::string report =
                  reports.File("fired-" + std::to_string(fired));
              TakeStamps();
              testing::ScoreconvSession run(
                  Options({"galaxy"}, [&](ProcessOptions& o) {
                    o.output_on_terminal = false;
                    o.preload = FAULT_INJECTION_PATH;
                    o.environment.push_back("SCORECONV_FAULT=" + fault);
                    o.environment.push_back("SCORECONV_FAULT_REPORT=" + report);
                  }));
              run.PressKeysUntilTheEnd(std::chrono::milliseconds(20));
              const ProcessResult result = run.Finish();
              if (!testing::Exists(report)) break;  // past the last call
              ++fired;
              const std::string score = ReadFile(score_path);
              const std::string converted =
                  ConvertedLines(kThree, Stamp(false));
              const std::string backup = ReadFile(dir_->File(folder.backup));
              const bool score_converted = score == converted;
              EXPECT_TRUE(score == kThreeInput || score_converted)
                  << "score file of " << score.size() << " bytes";
              EXPECT_TRUE(backup == old_backup || backup == new_backup)
                  << "backup of " << backup.size() << " bytes";
              if (score_converted) {
                EXPECT_EQ(backup, new_backup);
              }
              if (std::string(error) == "EINTR" && !lasting) {
                EXPECT_EQ(result.exit_status, 0)
                    << "an interrupted call stopped the run: " << result.errors;
                EXPECT_TRUE(score_converted);
              }
              const std::string staging =
                  folder.score == "galaxy.sco" ? "galaxy.exp" : "GALAXY.EXP";
              for (const auto& name : DirectoryFiles()) {
                EXPECT_TRUE(name.first == folder.score ||
                            name.first == folder.backup ||
                            name.first == staging || name.first == "shared")
                    << name.first << " left";
              }
              const bool staging_left = testing::Exists(dir_->File(staging));
              if (staging_left && score_converted) {
                // The old file, that could not be removed after the swap.
                EXPECT_EQ(ReadFile(dir_->File(staging)), kThreeInput);
                EXPECT_NE(result.errors.find("now named " + staging),
                          std::string::npos)
                    << result.errors;
              } else if (staging_left) {
                EXPECT_EQ(converted.rfind(ReadFile(dir_->File(staging)), 0), 0u)
                    << "the staging file is not a start of the converted one";
                EXPECT_NE(result.errors.find(staging + " holds"),
                          std::string::npos)
                    << result.errors;
              }
              if (result.exit_status == 0) {
                EXPECT_TRUE(score_converted);
                EXPECT_FALSE(staging_left);
                EXPECT_EQ(result.errors, "");
                // As private, and with the attributes, the score file had.
                for (const std::string& path :
                     {score_path, dir_->File(folder.backup)}) {
                  struct stat info;
                  ASSERT_EQ(stat(path.c_str(), &info), 0);
                  EXPECT_EQ(info.st_mode & 07777, 0640u) << path;
                  char value[16];
                  if (attributes) {
                    EXPECT_EQ(getxattr(path.c_str(), "user.origin", value,
                                       sizeof value),
                              3)
                        << path << " lost its attribute";
                  }
                }
                continue;
              }
              EXPECT_EQ(result.exit_status, 1) << result.errors;
              EXPECT_EQ(result.errors.rfind("scoreconv: ", 0), 0u)
                  << result.errors;
              // The message names the files as they are in the folder.
              const std::string stem =
                  folder.score == "galaxy.sco" ? "galaxy." : "GALAXY.";
              EXPECT_TRUE(result.errors.find(stem) != std::string::npos ||
                          result.errors.find("the current directory") !=
                              std::string::npos)
                  << "names no file of the folder: " << result.errors;
              EXPECT_EQ(
                  result.errors.find(folder.score == "galaxy.sco" ? "GALAXY."
                                                                  : "galaxy."),
                  std::string::npos)
                  << "names a file that is not there: " << result.errors;
              EXPECT_EQ(
                  result.errors.find(" is converted") != std::string::npos,
                  score_converted)
                  << result.errors;
            }
          }
        }
      }
    }
  }
  // The library was in front of the calls: a walk where nothing fires
  // proves nothing.
  EXPECT_GT(fired, 300);
}

}  // namespace
}  // namespace scoreconv::end_to_end
