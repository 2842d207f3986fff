#include "conversion/conversion_run.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "platform/memory/memory_file_system.h"
#include "support/fake_terminal.h"

namespace scoreconv {
namespace {

using ::scoreconv::testing::FakeTerminal;
using Files = std::map<std::string, std::string>;

TEST(DateStamp, MonthAndDayForKeldrimTheWholeDateOtherwise) {
  const CalendarDate date{2026, 3, 7};
  EXPECT_EQ(DateStamp("KELDRIM", date), "0307");
  EXPECT_EQ(DateStamp("GALAXY", date), "03-07-2026");
  EXPECT_EQ(DateStamp("KELDRIMX", date), "03-07-2026");
  EXPECT_EQ(DateStamp("keldrim", date), "03-07-2026");  // folded before
  EXPECT_EQ(DateStamp("", CalendarDate{2026, 12, 20}), "12-20-2026");
}

const std::string kBackupTemporary = BackupTemporaryName("GALAXY.BKP");
constexpr char kCompletion[] =
    "\n\nGALAXY.SCO Conversion Completed Successfully!\n";

// Runs a conversion on a file system in memory, with the screen going
// nowhere and a key already waiting.
class ConversionRunTest : public ::testing::Test {
 protected:
  // The failure message, or "" when the run completed.
  std::string Convert(const std::string& game = "GALAXY") {
    std::string error;
    terminal_ = std::make_unique<FakeTerminal>();
    Console console(terminal_.get(), ConsoleOptions{});
    ConversionRun run(GameName{game, game, NameEncoding::kBytes},
                      CalendarDate{2026, 12, 20}, &console, *memory_);
    try {
      run.Run();
    } catch (const RunError& e) {
      error = e.what();
    }
    return error;
  }

  // A fresh file system holding `files`, as long on the disk.
  void Start(const Files& files) {
    memory_ = std::make_unique<MemoryFileSystem>();
    for (const auto& [name, bytes] : files) memory_->AddFile(name, bytes);
  }

  Files files() const { return memory_->Files(); }

  std::unique_ptr<MemoryFileSystem> memory_ =
      std::make_unique<MemoryFileSystem>();
  std::unique_ptr<FakeTerminal> terminal_ = std::make_unique<FakeTerminal>();
};

constexpr char kInput[] = "ANN,250\r\n";
const std::string kBackup =
    std::string("ANN") + std::string(27, ' ') + ", 250 \r\n";
const std::string kConverted =
    std::string("ANN") + std::string(27, ' ') + ", 250 ,12-20-2026\r\n";
constexpr char kOldBackup[] = "an older backup\r\n";

TEST_F(ConversionRunTest, CompletesWithTheBackupAndTheNewScoreFile) {
  Start({{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}});
  EXPECT_EQ(Convert(), "");
  EXPECT_EQ(files(),
            (Files{{"GALAXY.SCO", kConverted}, {"GALAXY.BKP", kBackup}}));
  // Keys typed during the run are dropped before the one wait.
  EXPECT_EQ(terminal_->discards, 1);
  EXPECT_EQ(terminal_->waits, 1);
  EXPECT_NE(terminal_->written.find(kCompletion), std::string::npos);
}

// Each failure leaves the score file as it was or wholly converted, and the
// old backup as it was or wholly replaced; the temporary backup never stays.
TEST_F(ConversionRunTest, EveryWriteFlushAndRenameIsChecked) {
  const struct {
    const char* name;
    FileOperation operation;
    std::string path;
    std::string error;
    Files after;
  } kCases[] = {
      {"backup create",
       FileOperation::kCreate,
       kBackupTemporary,
       "GALAXY.BKP: cannot create: Permission denied",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}},
      {"backup write",
       FileOperation::kWrite,
       kBackupTemporary,
       "GALAXY.BKP: cannot write: Permission denied",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}},
      {"backup flush",
       FileOperation::kFlush,
       kBackupTemporary,
       "GALAXY.BKP: cannot flush to disk: Permission denied",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}},
      {"backup rename",
       FileOperation::kReplace,
       kBackupTemporary,
       "GALAXY.BKP: cannot replace the old file: Permission denied",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}},
      {"backup directory flush",
       FileOperation::kDirectoryFlush,
       kBackupTemporary,
       "GALAXY.BKP was written, but the directory could not be flushed to "
       "disk: Permission denied; GALAXY.SCO is unchanged",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kBackup}}},
      {"staging create",
       FileOperation::kCreate,
       "GALAXY.EXP",
       "GALAXY.EXP: cannot create: Permission denied",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kBackup}}},
      {"staging flush",
       FileOperation::kFlush,
       "GALAXY.EXP",
       "GALAXY.EXP: cannot flush to disk: Permission denied",
       {{"GALAXY.SCO", kInput},
        {"GALAXY.BKP", kBackup},
        {"GALAXY.EXP", kConverted}}},
      {"rename",
       FileOperation::kReplace,
       "GALAXY.EXP",
       "GALAXY.EXP: cannot take the name GALAXY.SCO: Permission denied",
       {{"GALAXY.SCO", kInput},
        {"GALAXY.BKP", kBackup},
        {"GALAXY.EXP", kConverted}}},
      {"directory flush",
       FileOperation::kDirectoryFlush,
       "GALAXY.EXP",
       "GALAXY.SCO is converted, but the directory could not be flushed to "
       "disk: Permission denied",
       {{"GALAXY.SCO", kConverted}, {"GALAXY.BKP", kBackup}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start({{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}});
    memory_->Fail(c.operation, c.path, "Permission denied");
    EXPECT_EQ(Convert(), c.error);
    EXPECT_EQ(files(), c.after);
    EXPECT_EQ(terminal_->written.find(kCompletion), std::string::npos);
  }
}

TEST_F(ConversionRunTest, ABadRecordLeavesAnOlderBackupAsItWas) {
  for (const std::string& input :
       std::vector<std::string>{"ANN,250\r\nBOB\r\n",
                                "ANN,250\r\n" + std::string(31, 'X') + ",5\r\n",
                                std::string("ANN,250\r\nBOB,abc\r\n")}) {
    for (const bool had_backup : {true, false}) {
      Files before = {{"GALAXY.SCO", input}};
      if (had_backup) before["GALAXY.BKP"] = kOldBackup;
      Start(before);
      EXPECT_NE(Convert(), "");
      EXPECT_EQ(files(), before) << input;
    }
  }
}

// Known by its first line before anything is written, whether or not the
// old-layout reader could read the rest: KELDRIM's four-digit stamp reads
// as a score, and a name that is a number as the next score.
TEST_F(ConversionRunTest, AFileConvertedBeforeIsRecognisedAndLeftAlone) {
  const std::string ann = std::string("ANN") + std::string(27, ' ');
  const std::string agent = std::string("AGENT, 007") + std::string(20, ' ');
  const struct {
    std::string game;
    std::string converted;
    std::string stamp;
  } kCases[] = {
      {"GALAXY", ann + ", 250 ,12-19-2026\r\n" + ann + ", 300 ,12-19-2026\r\n",
       "12-19-2026"},
      // Reads whole in the old layout: ANN, 250 / 1219, 007 / 300, 1219.
      {"KELDRIM",
       ann + ", 250 ,1219\r\n" + std::string("007") + std::string(27, ' ') +
           ", 300 ,1219\r\n",
       "1219"},
      // Reads whole too: "AGENT", then the score 007 ...
      {"KELDRIM", agent + ", 250 ,1219\r\n", "1219"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.converted);
    Start({{c.game + ".SCO", c.converted}, {c.game + ".BKP", kOldBackup}});
    const Files before = files();
    EXPECT_EQ(Convert(c.game),
              c.game +
                  ".SCO line 1: the file is already converted (date "
                  "stamp " +
                  c.stamp + "); nothing was changed, and the earlier backup " +
                  c.game + ".BKP is untouched");
    EXPECT_EQ(files(), before);
  }
}

// A game that crashed while saving can leave its score file empty; the
// backup is then the only copy of the scores.
TEST_F(ConversionRunTest, AnEmptyScoreFileNeverEmptiesABackupWithRecords) {
  const std::string three =
      kBackup + std::string("BOB") + std::string(27, ' ') + ", 5 \r\n" +
      std::string("ZOE") + std::string(27, ' ') + ", 7 \r\n";
  const struct {
    const char* name;
    std::string score;
    std::optional<std::string> backup;
    std::string error;
  } kCases[] = {
      {"empty, beside a backup", "", three,
       "GALAXY.SCO holds no records, and the backup GALAXY.BKP of 3 records "
       "is kept; nothing was changed"},
      {"Ctrl-Z first, beside a backup",
       "\x1A"
       "ANN,1\r\n",
       kBackup,
       "GALAXY.SCO holds no records, and the backup GALAXY.BKP of 1 record "
       "is kept; nothing was changed"},
      {"empty, without a backup", "", std::nullopt, ""},
      {"empty, beside an empty backup", "", "", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Files before = {{"GALAXY.SCO", c.score}};
    if (c.backup) before["GALAXY.BKP"] = *c.backup;
    Start(before);
    EXPECT_EQ(Convert(), c.error);
    if (c.error.empty()) {
      EXPECT_EQ(files(), (Files{{"GALAXY.SCO", ""}, {"GALAXY.BKP", ""}}));
    } else {
      EXPECT_EQ(files(), before);
    }
  }
}

// The game writing its file while the run converts it: whatever it wrote
// stays where it is, and the run replaces nothing.
TEST_F(ConversionRunTest, AScoreFileChangedDuringTheRunIsNotReplaced) {
  const struct {
    const char* name;
    FileOperation moment;
    std::string path;
    std::function<void(MemoryFileSystem&)> change;
    std::string score_after;
    std::string backup_after;
  } kCases[] = {
      {"a record appended after the conversion pass", FileOperation::kFlush,
       "GALAXY.EXP",
       [](MemoryFileSystem& m) {
         m.ChangeFile("GALAXY.SCO", std::string(kInput) + "NEW,1\r\n");
       },
       std::string(kInput) + "NEW,1\r\n", kBackup},
      {"emptied between the passes", FileOperation::kCreate, "GALAXY.EXP",
       [](MemoryFileSystem& m) { m.ChangeFile("GALAXY.SCO", ""); }, "",
       kBackup},
      {"rewritten under a new file", FileOperation::kWrite, "GALAXY.EXP",
       [](MemoryFileSystem& m) {
         m.Remove("GALAXY.SCO");
         m.AddFile("GALAXY.SCO", "ZOE,9\r\n");
       },
       "ZOE,9\r\n", kBackup},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start({{"GALAXY.SCO", kInput}});
    bool changed = false;
    memory_->before_operation = [&](FileOperation operation,
                                    const std::string& path) {
      if (changed || operation != c.moment || path != c.path) return;
      changed = true;
      c.change(*memory_);
    };
    EXPECT_EQ(Convert(),
              "GALAXY.SCO changed during the run (is the game running?); "
              "nothing was replaced, GALAXY.EXP is removed, and GALAXY.BKP "
              "holds the records as the run first read them");
    memory_->before_operation = nullptr;
    EXPECT_TRUE(changed);
    EXPECT_EQ(files(), (Files{{"GALAXY.SCO", c.score_after},
                              {"GALAXY.BKP", c.backup_after}}));
    EXPECT_EQ(terminal_->written.find(kCompletion), std::string::npos);
  }
}

// Game folders copied from DOS disks hold their files in small letters.
TEST_F(ConversionRunTest, FindsTheFilesInAnyCase) {
  Start({{"galaxy.sco", kInput}, {"Galaxy.Bkp", kOldBackup}});
  EXPECT_EQ(Convert(), "");
  EXPECT_EQ(files(),
            (Files{{"galaxy.sco", kConverted}, {"Galaxy.Bkp", kBackup}}));
  // The screen names them as the game does.
  EXPECT_NE(terminal_->written.find("Creating Backup File: GALAXY.BKP\n"),
            std::string::npos);
  EXPECT_NE(terminal_->written.find(kCompletion), std::string::npos);

  Start({{"GALAXY.SCO", kInput}, {"galaxy.sco", "ZOE,9\r\n"}});
  const Files before = files();
  EXPECT_EQ(Convert(),
            "the names GALAXY.SCO and galaxy.sco differ only in case, and the "
            "utility cannot tell which is GALAXY.SCO; rename or remove all "
            "but one (nothing was changed)");
  EXPECT_EQ(files(), before);
}

TEST_F(ConversionRunTest, AGameNameTypedWithItsExtensionGetsAHint) {
  Start({{"galaxy.sco", kInput}});
  terminal_ = std::make_unique<FakeTerminal>();
  Console console(terminal_.get(), ConsoleOptions{});
  ConversionRun run(GameName{"GALAXY.SCO", "galaxy.sco", NameEncoding::kBytes},
                    CalendarDate{2026, 12, 20}, &console, *memory_);
  try {
    run.Run();
    ADD_FAILURE() << "converted GALAXY.SCO.SCO";
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(),
                 "GALAXY.SCO.SCO: cannot open: No such file or directory (the "
                 "game name goes without .SCO: scoreconv galaxy)");
  }
}

// Power lost after any one step of a run leaves on the disk the old score
// file or the whole new one, and the old backup or the whole new one; once
// success is shown, both new ones.
TEST_F(ConversionRunTest, APowerLossAtAnyStepLosesNothing) {
  std::string input;
  std::string backup;
  std::string converted;
  for (int i = 0; i < 3000; ++i) {  // several buffers' worth
    const std::string name = "P" + std::to_string(i);
    const std::string padded = name + std::string(30 - name.size(), ' ');
    input += name + "," + std::to_string(i) + "\r\n";
    backup += padded + ", " + std::to_string(i) + " \r\n";
    converted += padded + ", " + std::to_string(i) + " ,12-20-2026\r\n";
  }
  const Files before = {{"GALAXY.SCO", input}, {"GALAXY.BKP", kOldBackup}};

  // Every step of a whole run, counted.
  Start(before);
  int steps = 0;
  memory_->after_operation = [&](FileOperation, const std::string&) {
    ++steps;
  };
  ASSERT_EQ(Convert(), "");
  ASSERT_GT(steps, 10);

  for (int cut = 1; cut <= steps + 1; ++cut) {
    SCOPED_TRACE("power lost after step " + std::to_string(cut));
    Start(before);
    int step = 0;
    std::optional<Files> on_disk;
    bool success_shown = false;
    memory_->after_operation = [&](FileOperation, const std::string&) {
      if (++step != cut) return;
      on_disk = memory_->FilesAfterPowerLoss();
      success_shown =
          terminal_->written.find("Successfully") != std::string::npos;
    };
    ASSERT_EQ(Convert(), "");
    memory_->after_operation = nullptr;
    if (!on_disk) {  // after the last step: the run has ended
      on_disk = memory_->FilesAfterPowerLoss();
      success_shown = true;
    }
    const std::string score = on_disk->count("GALAXY.SCO") != 0
                                  ? on_disk->at("GALAXY.SCO")
                                  : "<missing>";
    const std::string kept_backup = on_disk->count("GALAXY.BKP") != 0
                                        ? on_disk->at("GALAXY.BKP")
                                        : "<missing>";
    EXPECT_TRUE(score == input || score == converted)
        << "score file of " << score.size() << " bytes";
    EXPECT_TRUE(kept_backup == kOldBackup || kept_backup == backup)
        << "backup of " << kept_backup.size() << " bytes";
    if (score == converted) {
      EXPECT_EQ(kept_backup, backup);
    }
    if (success_shown) {
      EXPECT_EQ(score, converted) << "success shown before the disk had it";
    }
  }
}

}  // namespace
}  // namespace scoreconv
