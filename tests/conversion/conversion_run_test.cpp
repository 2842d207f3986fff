#include "conversion/conversion_run.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "support/fake_terminal.h"
#include "support/faulty_file_system.h"
#include "support/memory_file_system.h"

namespace scoreconv {
namespace {

using ::scoreconv::testing::FakeTerminal;
using ::scoreconv::testing::FaultyFileSystem;
using ::scoreconv::testing::FileOperation;
using ::scoreconv::testing::MemoryFileSystem;

TEST(DateStamp, MonthAndDayForKeldrimTheWholeDateOtherwise) {
  const CalendarDate date{2026, 3, 7};
  EXPECT_EQ(DateStamp("KELDRIM", date), "0307");
  EXPECT_EQ(DateStamp("GALAXY", date), "03-07-2026");
  EXPECT_EQ(DateStamp("KELDRIMX", date), "03-07-2026");
  EXPECT_EQ(DateStamp("keldrim", date), "03-07-2026");  // folded before
  EXPECT_EQ(DateStamp("", CalendarDate{2026, 12, 20}), "12-20-2026");
}

const std::string kBackupTemporary = BackupTemporaryName("GALAXY");

// Runs a conversion of GALAXY on a file system in memory, with the screen
// going nowhere and a key already waiting.
class ConversionRunTest : public ::testing::Test {
 protected:
  // The failure message, or "" when the run completed.
  std::string Convert() {
    std::string error;
    terminal_ = FakeTerminal();
    Console console(&terminal_, ConsoleOptions{});
    ConversionRun run("GALAXY", CalendarDate{2026, 12, 20}, &console, faulty_);
    try {
      run.Run();
    } catch (const RunError& e) {
      error = e.what();
    }
    return error;
  }

  using Files = std::map<std::string, std::string>;
  Files& files() { return memory_.files; }

  MemoryFileSystem memory_;
  FaultyFileSystem faulty_{memory_};
  FakeTerminal terminal_;
};

constexpr char kInput[] = "ANN,250\r\n";
const std::string kBackup =
    std::string("ANN") + std::string(27, ' ') + ", 250 \r\n";
const std::string kConverted =
    std::string("ANN") + std::string(27, ' ') + ", 250 ,12-20-2026\r\n";
constexpr char kOldBackup[] = "an older backup\r\n";

TEST_F(ConversionRunTest, CompletesWithTheBackupAndTheNewScoreFile) {
  files()["GALAXY.SCO"] = kInput;
  files()["GALAXY.BKP"] = kOldBackup;
  EXPECT_EQ(Convert(), "");
  EXPECT_EQ(files(),
            (Files{{"GALAXY.SCO", kConverted}, {"GALAXY.BKP", kBackup}}));
  // Keys typed during the run are dropped before the one wait.
  EXPECT_EQ(terminal_.discards, 1);
  EXPECT_EQ(terminal_.waits, 1);
  EXPECT_NE(terminal_.written.find(
                "\n\nGALAXY.SCO Conversion Completed Successfully!\n"),
            std::string::npos);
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
      {"backup write",
       FileOperation::kWrite,
       kBackupTemporary,
       "GALAXY.BKP: cannot write: No space left on device",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}},
      {"backup flush",
       FileOperation::kFlush,
       kBackupTemporary,
       "GALAXY.BKP: cannot flush to disk: No space left on device",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}},
      {"backup rename",
       FileOperation::kReplace,
       kBackupTemporary,
       kBackupTemporary + ": cannot take the name GALAXY.BKP: No space left "
                          "on device",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}}},
      {"backup directory flush",
       FileOperation::kDirectoryFlush,
       kBackupTemporary,
       "GALAXY.BKP was written, but the directory could not be flushed to "
       "disk: No space left on device; GALAXY.SCO is unchanged",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kBackup}}},
      {"staging create",
       FileOperation::kCreate,
       "GALAXY.EXP",
       "GALAXY.EXP: cannot create: No space left on device",
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kBackup}}},
      {"staging flush",
       FileOperation::kFlush,
       "GALAXY.EXP",
       "GALAXY.EXP: cannot flush to disk: No space left on device",
       {{"GALAXY.SCO", kInput},
        {"GALAXY.BKP", kBackup},
        {"GALAXY.EXP", kConverted}}},
      {"rename",
       FileOperation::kReplace,
       "GALAXY.EXP",
       "GALAXY.EXP: cannot take the name GALAXY.SCO: No space left on device",
       {{"GALAXY.SCO", kInput},
        {"GALAXY.BKP", kBackup},
        {"GALAXY.EXP", kConverted}}},
      {"directory flush",
       FileOperation::kDirectoryFlush,
       "GALAXY.EXP",
       "GALAXY.SCO is converted, but the directory could not be flushed to "
       "disk: No space left on device",
       {{"GALAXY.SCO", kConverted}, {"GALAXY.BKP", kBackup}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    files() = {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", kOldBackup}};
    faulty_.ClearFaults();
    faulty_.Fail(c.operation, c.path, "No space left on device");
    EXPECT_EQ(Convert(), c.error);
    EXPECT_EQ(files(), c.after);
  }
}

TEST_F(ConversionRunTest, ABadRecordLeavesAnOlderBackupAsItWas) {
  for (const std::string& input :
       std::vector<std::string>{"ANN,250\r\nBOB\r\n",
                                "ANN,250\r\n" + std::string(31, 'X') + ",5\r\n",
                                std::string("ANN,250\r\nBOB,abc\r\n")}) {
    for (const bool had_backup : {true, false}) {
      files() = {{"GALAXY.SCO", input}};
      if (had_backup) files()["GALAXY.BKP"] = kOldBackup;
      const Files before = files();
      EXPECT_NE(Convert(), "");
      EXPECT_EQ(files(), before) << input;
    }
  }
}

TEST_F(ConversionRunTest, AFileConvertedBeforeIsRecognisedAndLeftAlone) {
  for (const std::string stamp : {"12-19-2026", "1219"}) {
    const std::string converted =
        std::string("ANN") + std::string(27, ' ') + ", 250 ," + stamp + "\r\n" +
        std::string("BOB") + std::string(27, ' ') + ", 300 ," + stamp + "\r\n";
    files() = {{"GALAXY.SCO", converted}, {"GALAXY.BKP", kOldBackup}};
    const Files before = files();
    EXPECT_EQ(Convert(),
              "GALAXY.SCO line 1: the file is already converted (date stamp " +
                  stamp +
                  "); nothing was changed, and the earlier backup GALAXY.BKP "
                  "is untouched");
    EXPECT_EQ(files(), before);
  }
}

// A file that reads whole in the old layout is converted, whatever its first
// line looks like: names that are numbers make a converted line readable.
TEST_F(ConversionRunTest, AFileThatReadsInTheOldLayoutIsAlwaysConverted) {
  const std::string name = std::string("12345") + std::string(25, ' ');
  files() = {
      {"GALAXY.SCO", name + ", 250 ,1220\r\n" + name + ", 300 ,1220\r\n"}};
  EXPECT_EQ(Convert(), "");
  EXPECT_FALSE(files()["GALAXY.BKP"].empty());
}

}  // namespace
}  // namespace scoreconv
