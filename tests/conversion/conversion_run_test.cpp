#include "conversion/conversion_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "conversion/run_error.h"
#include "support/temp_dir.h"

namespace scoreconv {
namespace {

using ::scoreconv::testing::Exists;
using ::scoreconv::testing::ReadFile;
using ::scoreconv::testing::TempDir;
using ::scoreconv::testing::WriteFile;

TEST(GameNameFromArguments, JoinsTrimsAndFoldsToCapitals) {
  const struct {
    std::vector<std::string> arguments;
    std::string name;
  } kCases[] = {
      {{"keldrim"}, "KELDRIM"},
      {{"  Galaxy\t "}, "GALAXY"},
      {{"space", "quest"}, "SPACE QUEST"},
      {{"a  b"}, "A  B"},
      {{}, ""},
      {{"   "}, ""},
      {{"caf\x82", "x-1_2.v"}, "CAF\x82 X-1_2.V"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GameNameFromArguments(c.arguments), c.name);
  }
}

TEST(GameNameFromArguments, RefusesNamesThatLeaveTheDirectory) {
  for (const char* name : {"../x", "a/b", "/x", "c:\\x", "\\"}) {
    try {
      GameNameFromArguments({name});
      ADD_FAILURE() << name << " accepted";
    } catch (const RunError& e) {
      EXPECT_EQ(e.exit_status(), kExitUsage);
    }
  }
}

TEST(DateStamp, MonthAndDayForKeldrimTheWholeDateOtherwise) {
  const CalendarDate date{2026, 3, 7};
  EXPECT_EQ(DateStamp("KELDRIM", date), "0307");
  EXPECT_EQ(DateStamp("GALAXY", date), "03-07-2026");
  EXPECT_EQ(DateStamp("KELDRIMX", date), "03-07-2026");
  EXPECT_EQ(DateStamp("keldrim", date), "03-07-2026");  // folded before
  EXPECT_EQ(DateStamp("", CalendarDate{2026, 12, 20}), "12-20-2026");
}

// Makes the Nth call of one file operation fail with a given error.
struct Fault {
  int call_to_fail = 0;
  int calls = 0;
  int error = 0;
  bool Strike() { return ++calls == call_to_fail; }
};
Fault g_fsync_fault;
Fault g_rename_fault;

FileOps FaultyOps() {
  FileOps ops = SystemFileOps();
  ops.Fsync = [](int fd) {
    if (g_fsync_fault.Strike()) {
      errno = g_fsync_fault.error;
      return -1;
    }
    return ::fsync(fd);
  };
  ops.Rename = [](const char* from, const char* to) {
    if (g_rename_fault.Strike()) {
      errno = g_rename_fault.error;
      return -1;
    }
    return ::rename(from, to);
  };
  return ops;
}

// Runs a conversion of GALAXY in a fresh directory, in this process, with
// the screen going nowhere and a key already waiting.
class ConversionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(old_dir_, sizeof old_dir_), old_dir_);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    g_fsync_fault = {};
    g_rename_fault = {};
  }
  void TearDown() override { ASSERT_EQ(chdir(old_dir_), 0); }

  // The failure message, or "" when the run completed.
  std::string Convert() {
    int keys[2];
    EXPECT_EQ(pipe(keys), 0);
    EXPECT_EQ(write(keys[1], "k", 1), 1);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::string error;
    {
      Terminal terminal(keys[0], nowhere);
      Console console(&terminal, ConsoleOptions{});
      const FileOps ops = FaultyOps();
      ConversionRun run("GALAXY", CalendarDate{2026, 12, 20}, &console, ops);
      try {
        run.Run();
      } catch (const RunError& e) {
        error = e.what();
      }
    }
    close(nowhere);
    close(keys[0]);
    close(keys[1]);
    return error;
  }

  TempDir dir_;
  char old_dir_[4096];
};

constexpr char kInput[] = "ANN,250\r\n";
const std::string kBackup =
    std::string("ANN") + std::string(27, ' ') + ", 250 \r\n";
const std::string kConverted =
    std::string("ANN") + std::string(27, ' ') + ", 250 ,12-20-2026\r\n";

TEST_F(ConversionRunTest, CompletesWithTheBackupAndTheNewScoreFile) {
  WriteFile("GALAXY.SCO", kInput);
  EXPECT_EQ(Convert(), "");
  EXPECT_EQ(ReadFile("GALAXY.SCO"), kConverted);
  EXPECT_EQ(ReadFile("GALAXY.BKP"), kBackup);
  EXPECT_FALSE(Exists("GALAXY.EXP"));
}

TEST_F(ConversionRunTest, EveryFlushAndTheRenameAreChecked) {
  const struct {
    const char* name;
    Fault* fault;
    Fault setting;
    std::string error;
    std::string score_file;
    bool staging_complete;
  } kCases[] = {
      {"backup fsync",
       &g_fsync_fault,
       {1, 0, EIO},
       "GALAXY.BKP: cannot flush to disk: Input/output error",
       kInput,
       false},
      {"staging fsync",
       &g_fsync_fault,
       {2, 0, EIO},
       "GALAXY.EXP: cannot flush to disk: Input/output error",
       kInput,
       true},
      {"rename",
       &g_rename_fault,
       {1, 0, EXDEV},
       "GALAXY.EXP: cannot take the name GALAXY.SCO: Invalid cross-device link",
       kInput,
       true},
      {"directory fsync",
       &g_fsync_fault,
       {3, 0, EIO},
       "GALAXY.SCO was replaced, but the directory could not be flushed to "
       "disk: Input/output error",
       kConverted,
       false},
      // A file system that cannot flush directories says EINVAL; the run
      // still completes.
      {"directory fsync unsupported",
       &g_fsync_fault,
       {3, 0, EINVAL},
       "",
       kConverted,
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const char* name : {"GALAXY.SCO", "GALAXY.BKP", "GALAXY.EXP"}) {
      unlink(name);
    }
    WriteFile("GALAXY.SCO", kInput);
    g_fsync_fault = {};
    g_rename_fault = {};
    *c.fault = c.setting;
    EXPECT_EQ(Convert(), c.error);
    EXPECT_EQ(ReadFile("GALAXY.SCO"), c.score_file);
    EXPECT_EQ(ReadFile("GALAXY.BKP"), kBackup);
    EXPECT_EQ(Exists("GALAXY.EXP"), c.staging_complete);
    if (c.staging_complete) {
      EXPECT_EQ(ReadFile("GALAXY.EXP"), kConverted);
    }
  }
}

}  // namespace
}  // namespace scoreconv
