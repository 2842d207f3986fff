#include "conversion/conversion_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "console/cp437.h"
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
// Each failure says what became of the files, and leaves them as it says.
TEST_F(ConversionRunTest, EveryWriteFlushAndRenameIsChecked) {
  const std::string kept = "GALAXY.SCO is unchanged and GALAXY.BKP is complete";
  const struct {
    const char* name;
    FileOperation operation;
    std::string path;
    FailureKind kind;
    std::string error;
    Files after;
  } kCases[] = {
      {"backup create",
       FileOperation::kCreate,
       kBackupTemporary,
       FailureKind::kOther,
       "GALAXY.BKP: cannot create: Permission denied; nothing was changed",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}},
      {"backup write",
       FileOperation::kWrite,
       kBackupTemporary,
       FailureKind::kNoSpace,
       "GALAXY.BKP: cannot write: Permission denied; nothing was changed",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}},
      {"backup flush",
       FileOperation::kFlush,
       kBackupTemporary,
       FailureKind::kOther,
       "GALAXY.BKP: cannot flush to disk: Permission denied; nothing was "
       "changed",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}},
      {"backup rename",
       FileOperation::kReplace,
       kBackupTemporary,
       FailureKind::kOther,
       "GALAXY.BKP: cannot replace the old file: Permission denied; "
       "GALAXY.SCO is unchanged, and so is GALAXY.BKP",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}},
      {"backup directory flush",
       FileOperation::kDirectoryFlush,
       kBackupTemporary,
       FailureKind::kOther,
       "GALAXY.BKP was written, but the directory could not be flushed to "
       "disk: Permission denied; GALAXY.SCO is unchanged; after a crash or "
       "power loss the directory may show the old GALAXY.BKP again, and " +
           kBackupTemporary + " with the new backup",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kBackup}}},
      {"staging create",
       FileOperation::kCreate,
       "GALAXY.EXP",
       FailureKind::kOther,
       "GALAXY.EXP: cannot create: Permission denied; " + kept,
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kBackup}}},
      // A full disk is freed of what cannot be used; a file the disk took
      // may be looked at.
      {"staging write, a full disk",
       FileOperation::kWrite,
       "GALAXY.EXP",
       FailureKind::kNoSpace,
       "GALAXY.EXP: cannot write: Permission denied; " + kept +
           "; GALAXY.EXP is removed, to free the disk",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kBackup}}},
      {"staging write",
       FileOperation::kWrite,
       "GALAXY.EXP",
       FailureKind::kOther,
       "GALAXY.EXP: cannot write: Permission denied; " + kept +
           "; GALAXY.EXP holds the records written before the failure",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kBackup}, {"GALAXY.EXP", ""}}},
      {"staging flush",
       FileOperation::kFlush,
       "GALAXY.EXP",
       FailureKind::kOther,
       "GALAXY.EXP: cannot flush to disk: Permission denied; " + kept +
           "; GALAXY.EXP holds the records written before the failure",
       {{"GALAXY.SCO", kInput},
        {"GALAXY.BKP", kBackup},
        {"GALAXY.EXP", kConverted}}},
      {"rename",
       FileOperation::kReplace,
       "GALAXY.EXP",
       FailureKind::kOther,
       "GALAXY.EXP: cannot take the name GALAXY.SCO: Permission denied; " +
           kept + "; GALAXY.EXP holds the converted records",
       {{"GALAXY.SCO", kInput},
        {"GALAXY.BKP", kBackup},
        {"GALAXY.EXP", kConverted}}},
      {"directory flush",
       FileOperation::kDirectoryFlush,
       "GALAXY.EXP",
       FailureKind::kOther,
       "GALAXY.SCO is converted, but the directory could not be flushed to "
       "disk: Permission denied; GALAXY.BKP is complete; after a crash or "
       "power loss the directory may show the old GALAXY.SCO again, and "
       "GALAXY.EXP with the converted records",
       {{"GALAXY.SCO", kConverted}, {"GALAXY.BKP", kBackup}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start({{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}});
    memory_->Fail(c.operation, c.path, "Permission denied", c.kind);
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
  // The first line the reader would read: after blank lines too, which
  // it skips; and however little each read hands over.
  for (const std::string& blank_start :
       {std::string(), std::string("\r\n \r\n"), std::string(300, '\n')}) {
    for (const size_t chunk : {size_t{1}, size_t{7}, size_t(-1)}) {
      for (const auto& c : kCases) {
        SCOPED_TRACE(c.converted + " after " +
                     std::to_string(blank_start.size()) + " blanks, chunk " +
                     std::to_string(chunk));
        Start({{c.game + ".SCO", blank_start + c.converted},
               {c.game + ".BKP", kOldBackup}});
        memory_->chunk = chunk;
        const Files before = files();
        const size_t line =
            1 + static_cast<size_t>(
                    std::count(blank_start.begin(), blank_start.end(), '\n'));
        EXPECT_EQ(Convert(c.game),
                  c.game + ".SCO line " + std::to_string(line) +
                      ": the file is already converted (date stamp " + c.stamp +
                      "); nothing was changed, and the earlier backup " +
                      c.game + ".BKP is untouched");
        EXPECT_EQ(files(), before);
      }
    }
  }
  // Without a backup, none is said to be untouched.
  Start({{"GALAXY.SCO", kCases[0].converted}});
  EXPECT_EQ(Convert(),
            "GALAXY.SCO line 1: the file is already converted (date stamp "
            "12-19-2026); nothing was changed");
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
      {"Ctrl-Z first, beside a backup", "\x1A\r\n", kBackup,
       "GALAXY.SCO holds no records, and the backup GALAXY.BKP of 1 record "
       "is kept; nothing was changed"},
      // Its last record without its line end counts all the same.
      {"empty, beside a backup whose last line has no CR LF", "",
       kBackup.substr(0, kBackup.size() - 2),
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
  // A backup that is there but cannot be read may be the only copy: only
  // one that is not there holds no records.
  Start({{"GALAXY.SCO", ""}, {"GALAXY.BKP", kBackup}});
  memory_->Fail(FileOperation::kOpen, "GALAXY.BKP", "Permission denied");
  EXPECT_EQ(Convert(),
            "GALAXY.SCO holds no records, and the backup GALAXY.BKP, which "
            "may hold the only copy of the scores, cannot be read "
            "(Permission denied); nothing was changed");
  EXPECT_EQ(files(), (Files{{"GALAXY.SCO", ""}, {"GALAXY.BKP", kBackup}}));
  // Held by another program, it is said as any held file, a sentence of
  // its own, not one set inside another's parentheses.
  Start({{"GALAXY.SCO", ""}, {"GALAXY.BKP", kBackup}});
  memory_->held_for_writing.insert("GALAXY.BKP");
  EXPECT_EQ(Convert(),
            "GALAXY.BKP: cannot open: it is in use by another program; close "
            "the game and run again (nothing was changed)");
  EXPECT_EQ(files(), (Files{{"GALAXY.SCO", ""}, {"GALAXY.BKP", kBackup}}));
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
      // The second pass stops at a record the first read well.
      {"a record cut short between the passes", FileOperation::kCreate,
       "GALAXY.EXP",
       [](MemoryFileSystem& m) { m.ChangeFile("GALAXY.SCO", "ANN,250\r\nBO"); },
       "ANN,250\r\nBO", kBackup},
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

// The game saving while the records are copied: the backup would be half
// the old file and half the new, and must not replace the old one.
TEST_F(ConversionRunTest, AScoreFileChangedWhileItIsCopiedKeepsTheOldBackup) {
  const std::string many = [] {
    std::string records;
    for (int i = 0; i < 5'000; ++i)
      records += "P" + std::to_string(i) + ",1\r\n";
    return records;
  }();
  const struct {
    const char* name;
    std::function<void(MemoryFileSystem&)> change;
  } kCases[] = {
      {"truncated and rewritten",
       [](MemoryFileSystem& m) { m.ChangeFile("GALAXY.SCO", "ZOE,9\r\n"); }},
      {"a new file in its place",
       [](MemoryFileSystem& m) {
         m.Remove("GALAXY.SCO");
         m.AddFile("GALAXY.SCO", "ZOE,9\r\n");
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start({{"GALAXY.SCO", many}, {"GALAXY.BKP", kOldBackup}});
    memory_->chunk = 4096;
    bool changed = false;
    memory_->before_operation = [&](FileOperation operation,
                                    const std::string& path) {
      if (changed || operation != FileOperation::kWrite ||
          path != kBackupTemporary) {
        return;
      }
      changed = true;
      c.change(*memory_);
    };
    EXPECT_EQ(Convert(),
              "GALAXY.SCO changed while it was copied (is the game running?); "
              "nothing was replaced, and GALAXY.BKP is as it was");
    memory_->before_operation = nullptr;
    EXPECT_TRUE(changed);
    EXPECT_EQ(files(),
              (Files{{"GALAXY.SCO", "ZOE,9\r\n"}, {"GALAXY.BKP", kOldBackup}}));
  }
}

// A game that holds its file open for writing would write on into the old
// file after the rename: refused before anything is written, and again at
// the replace.
TEST_F(ConversionRunTest, AFileTheGameHoldsOpenForWritingIsNotTaken) {
  Start({{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}});
  memory_->held_for_writing.insert("GALAXY.SCO");
  EXPECT_EQ(Convert(),
            "GALAXY.SCO: cannot open: it is in use by another program; close "
            "the game and run again (nothing was changed)");
  EXPECT_EQ(files(),
            (Files{{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}));

  Start({{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}});
  memory_->before_operation = [&](FileOperation operation,
                                  const std::string& path) {
    if (operation == FileOperation::kFlush && path == "GALAXY.EXP") {
      memory_->held_for_writing.insert("GALAXY.SCO");
    }
  };
  EXPECT_EQ(Convert(),
            "GALAXY.SCO is open for writing in another program (is the game "
            "running?); nothing was replaced, GALAXY.EXP is removed, and "
            "GALAXY.BKP holds the records as the run first read them");
  EXPECT_EQ(files(), (Files{{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kBackup}}));
}

// A file swapped in between the open and the resolve is not the one read:
// nothing is written.
TEST_F(ConversionRunTest, AFileSwappedBetweenTheOpenAndTheResolveIsRefused) {
  Start({{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}});
  memory_->before_operation = [&](FileOperation operation, const std::string&) {
    if (operation != FileOperation::kResolve) return;
    memory_->Remove("GALAXY.SCO");
    memory_->AddFile("GALAXY.SCO", "ZOE,9\r\n");
  };
  EXPECT_EQ(Convert(),
            "GALAXY.SCO changed while the run opened it; nothing was changed");
  memory_->before_operation = nullptr;
  EXPECT_EQ(files(),
            (Files{{"GALAXY.SCO", "ZOE,9\r\n"}, {"GALAXY.BKP", kOldBackup}}));
}

// A player who made the backup read-only asked to keep it.
TEST_F(ConversionRunTest, AReadOnlyBackupIsKept) {
  // Read-only is writable by nobody: a backup the group or others may
  // write is an ordinary one.
  const struct {
    std::uint32_t mode;
    bool kept;
  } kCases[] = {{0444, true},  {0400, true},  {0000, true},
                {0460, false}, {0402, false}, {0644, false}};
  for (const auto& c : kCases) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", c.mode);
    SCOPED_TRACE(mode);
    Start({{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}});
    FileOwnership backup;
    backup.permissions = c.mode;
    memory_->SetOwnership("GALAXY.BKP", backup);
    if (!c.kept) {
      EXPECT_EQ(Convert(), "");
      EXPECT_EQ(files(),
                (Files{{"GALAXY.SCO", kConverted}, {"GALAXY.BKP", kBackup}}));
      continue;
    }
    EXPECT_EQ(Convert(), std::string("GALAXY.BKP: the backup file cannot be "
                                     "created: the old one is read-only "
                                     "(mode ") +
                             mode +
                             "), and is kept; make it writable to have it "
                             "replaced (nothing was changed)");
    EXPECT_EQ(files(),
              (Files{{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}));
  }
}

// Windows marks a file read-only by an attribute, which has no mode: the
// message says it in its words.
TEST_F(ConversionRunTest, AReadOnlyBackupIsToldInTheSystemsWords) {
  Start({{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}});
  memory_->read_only_attributes = true;
  FileOwnership backup;
  backup.permissions = 0444;
  memory_->SetOwnership("GALAXY.BKP", backup);
  EXPECT_EQ(Convert(),
            "GALAXY.BKP: the backup file cannot be created: the old one has "
            "the read-only attribute, and is kept; clear it (attrib -r "
            "\"GALAXY.BKP\") to have it replaced (nothing was changed)");
  EXPECT_EQ(files(),
            (Files{{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}));
}

// A file of the run's that the system would not let it replace (in a
// sticky folder, immutable) stops it before anything is written, not half
// way through.
TEST_F(ConversionRunTest, ARunFileThatCannotBeReplacedStopsTheRunAtOnce) {
  const struct {
    std::string name;
    std::string role;
  } kCases[] = {
      {"GALAXY.BKP", "the backup"},
      {kBackupTemporary, "the temporary backup"},
      {"GALAXY.EXP", "the staging file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start({{"GALAXY.SCO", kInput}, {c.name, "left\r\n"}});
    memory_->not_replaceable[c.name] = "it is marked immutable";
    const Files before = files();
    EXPECT_EQ(Convert(), c.name + ", " + c.role +
                             " of this run, cannot be replaced: it is marked "
                             "immutable; nothing was changed");
    EXPECT_EQ(files(), before);
  }
}

// The new file belongs to whoever runs the conversion when the process may
// not give it the old owner or group: an account that would lose access to
// its scores is told before anything is written; one that keeps it
// through the group or others' bits is not.
TEST_F(ConversionRunTest, AnAccountThatWouldLoseItsScoreFileIsSaidSo) {
  const struct {
    const char* name;
    std::uint32_t permissions;
    NewOwnership now;  // of the new file; the old is 3001:3000
    // Whether the old owner is a member of the new file's group.
    bool in_new_group;
    // Whether the system names the old owner and group (both "games").
    bool named;
    std::string error;
    // The old file's access ACL, which the new one keeps; the group bits
    // are then its mask.
    std::vector<AclEntry> acl = {};
  } kCases[] = {
      {"the owner kept", 0644, {3001, 3000}, false, true, ""},
      {"another owner, the old one other",
       0644,
       {1000, 3000},
       false,
       true,
       "GALAXY.SCO belongs to games (uid 3001), which could no longer write "
       "it once converted: the new file would be this account's; run "
       "scoreconv as games or as root (nothing was changed)"},
      {"another owner, the old one in its group",
       0664,
       {1000, 3000},
       true,
       true,
       ""},
      {"another owner, others may write", 0666, {1000, 1000}, false, true, ""},
      {"another owner, an unknown account",
       0600,
       {1000, 3000},
       false,
       false,
       "GALAXY.SCO belongs to uid 3001, which could no longer read or write "
       "it once converted: the new file would be this account's; run "
       "scoreconv as "
       "that account or as root (nothing was changed)"},
      {"the group lost",
       0664,
       {3001, 1000},
       false,
       true,
       "GALAXY.SCO belongs to the group games (gid 3000), whose members could "
       "no longer write it once converted: this account cannot give the new "
       "file that group; run scoreconv as a member of it or as root (nothing "
       "was changed)"},
      {"the group lost, others alike", 0644, {3001, 1000}, false, true, ""},
      // The mask, not the owning group's entry, says what the group may.
      {"another owner, the old one in its group, the mask without write",
       0644,
       {1000, 3000},
       true,
       true,
       "GALAXY.SCO belongs to games (uid 3001), which could no longer write "
       "it once converted: the new file would be this account's; run "
       "scoreconv as games or as root (nothing was changed)",
       {{AclEntry::Tag::kOwner, -1, 6},
        {AclEntry::Tag::kOwningGroup, -1, 6},
        {AclEntry::Tag::kGroup, 4000, 4},
        {AclEntry::Tag::kMask, -1, 4},
        {AclEntry::Tag::kOthers, -1, 4}}},
      {"another owner, an entry of its own for the old one",
       0660,
       {1000, 3000},
       false,
       true,
       "",
       {{AclEntry::Tag::kOwner, -1, 6},
        {AclEntry::Tag::kUser, 3001, 6},
        {AclEntry::Tag::kOwningGroup, -1, 4},
        {AclEntry::Tag::kMask, -1, 6},
        {AclEntry::Tag::kOthers, -1, 0}}},
      {"the group lost, an entry of its own for the old group",
       0660,
       {3001, 1000},
       false,
       true,
       "",
       {{AclEntry::Tag::kOwner, -1, 6},
        {AclEntry::Tag::kOwningGroup, -1, 6},
        {AclEntry::Tag::kGroup, 3000, 6},
        {AclEntry::Tag::kMask, -1, 6},
        {AclEntry::Tag::kOthers, -1, 0}}},
      {"the group lost, its write masked anyway",
       0640,
       {3001, 1000},
       false,
       true,
       "GALAXY.SCO belongs to the group games (gid 3000), whose members could "
       "no longer read it once converted: this account cannot give the new "
       "file that group; run scoreconv as a member of it or as root (nothing "
       "was changed)",
       {{AclEntry::Tag::kOwner, -1, 6},
        {AclEntry::Tag::kOwningGroup, -1, 6},
        {AclEntry::Tag::kGroup, 4000, 0},
        {AclEntry::Tag::kMask, -1, 4},
        {AclEntry::Tag::kOthers, -1, 0}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start({{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}});
    FileOwnership owned;
    owned.permissions = c.permissions;
    owned.owner = 3001;
    owned.group = 3000;
    owned.acl = c.acl;
    memory_->SetOwnership("GALAXY.SCO", owned);
    memory_->new_ownership = c.now;
    if (c.named) {
      memory_->account_names[3001] = "games";
      memory_->group_names[3000] = "games";
    }
    if (c.in_new_group) memory_->memberships.insert({3001, c.now.group});
    EXPECT_EQ(Convert(), c.error);
    if (!c.error.empty()) {
      EXPECT_EQ(files(),
                (Files{{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}));
    }
  }
}

// Each name or membership is a look into the account database (files,
// a directory service that may be slow or away): asked only where a
// decision or a message needs it, and nothing for a file the run may give
// its owner and group, the common case.
TEST_F(ConversionRunTest, TheAccountDatabaseIsAskedOnlyWhatAMessageNeeds) {
  const struct {
    const char* name;
    std::uint32_t permissions;
    NewOwnership now;  // of the new file; the old is 3001:3000
    std::vector<std::string> asked;
    std::vector<AclEntry> acl = {};
  } kCases[] = {
      {"owner and group kept", 0600, {3001, 3000}, {}},
      {"another owner, its access kept by its group",
       0660,
       {1000, 3000},
       {"InGroup 3001 3000"}},
      {"another owner, which loses its access",
       0600,
       {1000, 3000},
       {"InGroup 3001 3000", "AccountName 3001"}},
      {"another owner, an entry of its own",
       0600,
       {1000, 3000},
       {},
       {{AclEntry::Tag::kOwner, -1, 6},
        {AclEntry::Tag::kUser, 3001, 6},
        {AclEntry::Tag::kOwningGroup, -1, 0},
        {AclEntry::Tag::kMask, -1, 6},
        {AclEntry::Tag::kOthers, -1, 0}}},
      {"another group, which keeps its access as others do",
       0666,
       {3001, 1000},
       {}},
      {"another group, which loses its access",
       0660,
       {3001, 1000},
       {"GroupName 3000"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start({{"GALAXY.SCO", kInput}});
    FileOwnership owned;
    owned.permissions = c.permissions;
    owned.owner = 3001;
    owned.group = 3000;
    owned.acl = c.acl;
    memory_->SetOwnership("GALAXY.SCO", owned);
    memory_->new_ownership = c.now;
    memory_->memberships.insert({3001, 3000});
    Convert();
    EXPECT_EQ(memory_->accounts_asked, c.asked);
  }
}

// Game folders copied from DOS disks hold their files in small letters.
// The title and the messages on the screen show the game's name in the
// PC's code page, the console's: Ø is 0x9D in code page 850 and in none of
// 437's bytes.
TEST_F(ConversionRunTest, TheNameIsShownInTheConsolesCodePage) {
  const std::string name = "\xC3\x98RE";  // ØRE
  CodePageCharacters cp850{};
  for (int byte = 0; byte < 256; ++byte) {
    cp850[static_cast<size_t>(byte)] =
        Cp437CodePoint(static_cast<unsigned char>(byte));
  }
  cp850[0x9D] = U'\u00D8';
  const struct {
    const char* name;
    CodePage code_page;
    std::string shown;
  } kCases[] = {
      {"code page 850", CodePage(cp850), "\x9DRE"},
      {"code page 437", CodePage(), "?RE"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start({{name + ".SCO", kInput}});
    terminal_ = std::make_unique<FakeTerminal>();
    ConsoleOptions options;
    options.code_page = c.code_page;
    options.plain_text.code_page_bytes = true;
    {
      Console console(terminal_.get(), options);
      ConversionRun run(GameName{name, name, NameEncoding::kUtf8},
                        CalendarDate{2026, 12, 20}, &console, *memory_);
      run.Run();
    }
    EXPECT_NE(terminal_->written.find(c.shown + " High Score File Conversion"),
              std::string::npos)
        << terminal_->written;
    EXPECT_NE(
        terminal_->written.find("Creating Backup File: " + c.shown + ".BKP"),
        std::string::npos);
    EXPECT_EQ(files().count(name + ".BKP"), 1u);
  }
}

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

// A game saves as many bytes as its file held, in place, at any step of a
// run, and may save its old score back at the next: on a file system that
// keeps times to 2 s (FAT) or 1 s (exFAT through FUSE) the file's size and
// times are as they were, and only its bytes tell. Whatever the clock, the
// save is never lost, and a run that completes has a backup of exactly the
// records it converted.
TEST_F(ConversionRunTest, ASaveOfAsManyBytesIsNeverLostWhateverTheClock) {
  const std::string input = "ANN,250\r\nBOB,300\r\nZOE,100\r\n";
  const std::string saved = "ANN,999\r\nBOB,300\r\nZOE,100\r\n";
  const Files before = {{"GALAXY.SCO", input}, {"GALAXY.BKP", kOldBackup}};
  auto lines = [](const std::string& records, bool converted) {
    std::string text;
    for (size_t at = 0; at < records.size();) {
      const size_t comma = records.find(',', at);
      const size_t end = records.find('\r', comma);
      const std::string name = records.substr(at, comma - at);
      text += name + std::string(30 - name.size(), ' ') + ", " +
              records.substr(comma + 1, end - comma - 1) + " " +
              (converted ? ",12-20-2026" : "") + "\r\n";
      at = end + 2;
    }
    return text;
  };
  // The game's save: one score for another where it stands, in whichever
  // file holds the game's scores then.
  auto save = [](MemoryFileSystem& m, const char* from, const char* to) {
    std::string bytes = *m.Contents("GALAXY.SCO");
    const size_t at = bytes.find(from);
    if (at == std::string::npos) return;  // a save lost in the last look
    bytes.replace(at, 3, to);
    m.ChangeFile("GALAXY.SCO", bytes);
  };
  // Every step of a whole run, counted; reads of a few bytes make many.
  Start(before);
  memory_->chunk = 4;
  int steps = 0;
  memory_->before_operation = [&](FileOperation, const std::string&) {
    ++steps;
  };
  ASSERT_EQ(Convert(), "");
  const struct {
    const char* name;
    std::int64_t resolution_ns;
  } kClocks[] = {{"FAT, 2 s", 2'000'000'000},
                 {"exFAT, 1 s", 1'000'000'000},
                 {"10 ms", 10'000'000},
                 {"1 ns", 1}};
  for (const bool undone : {false, true}) {
    // What the game holds once it has saved, in the old layout.
    const std::string& game = undone ? input : saved;
    for (const auto& clock : kClocks) {
      for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE(std::string(clock.name) + ", saved at step " +
                     std::to_string(step) +
                     (undone ? ", then saved back" : ""));
        Start(before);
        memory_->chunk = 4;
        memory_->time_resolution_ns = clock.resolution_ns;
        bool staged = false;   // the staging file is complete
        bool renamed = false;  // the new file has the score file's name
        // Where the run was when the game saved.
        bool at_a_flush = false;
        bool in_the_last_look = false;
        bool after_rename = false;
        int seen = 0;
        memory_->before_operation = [&](FileOperation operation,
                                        const std::string& path) {
          ++seen;
          if (undone && seen == step + 1) save(*memory_, "999", "250");
          if (seen != step) return;
          at_a_flush = operation == FileOperation::kFlush;
          in_the_last_look =
              staged && !renamed &&
              (operation == FileOperation::kRead ||
               (operation == FileOperation::kReplace && path == "GALAXY.EXP"));
          after_rename = renamed;
          save(*memory_, "250", "999");
        };
        memory_->after_operation = [&](FileOperation operation,
                                       const std::string& path) {
          staged = staged ||
                   (operation == FileOperation::kFlush && path == "GALAXY.EXP");
          renamed = renamed || (operation == FileOperation::kReplace &&
                                path == "GALAXY.EXP");
        };
        const std::string error = Convert();
        memory_->before_operation = nullptr;
        memory_->after_operation = nullptr;
        // Saved at the run's last step, and back once it has ended.
        if (undone && seen == step) save(*memory_, "999", "250");
        if (in_the_last_look) {
          // From the last read of the file to the rename, a moment no
          // system call closes (a file of tens of records is read in one):
          // a save there is lost, as on any file system where names cannot
          // be swapped.
          continue;
        }
        // A save while a new file is flushed, as a game that saves when a
        // player's turn ends: the bytes read no longer match.
        if (at_a_flush && !undone) {
          EXPECT_NE(error, "");
        }
        if (error.empty()) {
          // The save is where the game put it, and the backup holds the
          // records that were converted: the game's, or, saved into the new
          // file, those before it.
          EXPECT_EQ(files().at("GALAXY.SCO"), lines(game, true));
          EXPECT_EQ(files().at("GALAXY.BKP"),
                    lines(after_rename ? input : game, false));
          EXPECT_EQ(files().size(), 2u);
          continue;
        }
        // Nothing is replaced, and the message says so and what the backup
        // holds.
        EXPECT_FALSE(after_rename) << error;
        EXPECT_NE(error.find("GALAXY.SCO changed"), std::string::npos) << error;
        EXPECT_EQ(files().at("GALAXY.SCO"), game);
        const std::string backup = files().at("GALAXY.BKP");
        if (backup == kOldBackup) {
          EXPECT_NE(error.find("GALAXY.BKP is as it was"), std::string::npos)
              << error;
        } else {
          EXPECT_EQ(backup, lines(input, false));
          EXPECT_NE(error.find("GALAXY.BKP holds the records as the run first "
                               "read them"),
                    std::string::npos)
              << error;
        }
        EXPECT_EQ(files().size(), 2u) << "a file of the run's is left";
        EXPECT_EQ(terminal_->written.find(kCompletion), std::string::npos);
      }
    }
  }
}

// A file of the run's own that it could not remove is named, with what it
// holds: the user is the one to remove it then.
TEST_F(ConversionRunTest, AFileOfTheRunsThatCannotBeRemovedIsNamed) {
  const struct {
    const char* name;
    FileOperation failing;
    std::string path;
    FailureKind kind;
    std::function<void(MemoryFileSystem&)> change;
    std::string error;
  } kCases[] = {
      {"the temporary backup, partly written", FileOperation::kWrite,
       kBackupTemporary, FailureKind::kOther, nullptr,
       "GALAXY.BKP: cannot write: Input/output error; nothing was changed; "
       "the temporary backup " +
           kBackupTemporary +
           ", which holds part of the records, could not be removed "
           "(Read-only file system); delete it once the directory can be "
           "written"},
      {"the temporary backup, whole", FileOperation::kReplace, kBackupTemporary,
       FailureKind::kOther, nullptr,
       "GALAXY.BKP: cannot replace the old file: Input/output error; "
       "GALAXY.SCO is unchanged, and so is GALAXY.BKP; the temporary backup " +
           kBackupTemporary +
           ", a copy of every record, could not be removed (Read-only file "
           "system); delete it once the directory can be written"},
      // An older one, left by a run that stopped, that it could not
      // replace.
      {"the staging file, not created", FileOperation::kCreate, "GALAXY.EXP",
       FailureKind::kOther, nullptr,
       "GALAXY.EXP: cannot create: Input/output error; GALAXY.SCO is "
       "unchanged and GALAXY.BKP is complete; GALAXY.EXP, left by the failed "
       "create, could not be removed (Read-only file system)"},
      {"the staging file, on a full disk", FileOperation::kWrite, "GALAXY.EXP",
       FailureKind::kNoSpace, nullptr,
       "GALAXY.EXP: cannot write: Input/output error; GALAXY.SCO is "
       "unchanged and GALAXY.BKP is complete; GALAXY.EXP holds the records "
       "written before the failure, and could not be removed to free the "
       "disk (Read-only file system)"},
      {"the staging file, after the game saved", FileOperation::kFlush,
       "GALAXY.EXP", FailureKind::kOther,
       [](MemoryFileSystem& m) { m.ChangeFile("GALAXY.SCO", "ANN,999\r\n"); },
       "GALAXY.SCO changed during the run (is the game running?); nothing "
       "was replaced, GALAXY.EXP, which lacks what changed, could not be "
       "removed (Read-only file system), and GALAXY.BKP holds the records as "
       "the run first read them"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Start({{"GALAXY.SCO", kInput},
           {"GALAXY.BKP", kOldBackup},
           {"GALAXY.EXP", "left by a run that stopped\r\n"}});
    memory_->Fail(FileOperation::kRemove, c.path, "Read-only file system");
    if (c.change) {
      memory_->before_operation = [&](FileOperation operation,
                                      const std::string& path) {
        if (operation == c.failing && path == c.path) c.change(*memory_);
      };
    } else {
      memory_->Fail(c.failing, c.path, "Input/output error", c.kind);
    }
    EXPECT_EQ(Convert(), c.error);
    memory_->before_operation = nullptr;
    EXPECT_EQ(files().count(c.path), 1u);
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
