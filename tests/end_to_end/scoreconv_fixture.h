#ifndef SCORECONV_TESTS_END_TO_END_SCORECONV_FIXTURE_H_
#define SCORECONV_TESTS_END_TO_END_SCORECONV_FIXTURE_H_

// What the end-to-end tests share: the built scoreconv run in a temporary
// directory, the files and screens it should leave, and the fixture that
// compares them.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fuse_folder.h"
#include "support/scoreconv_process.h"
#include "support/shell_session.h"
#include "support/temp_dir.h"
#include "support/tmux_session.h"
#include "support/vterm_screen.h"

// For a test that makes the program's own calls fail or wait through the
// fault library: in a sanitized build the sanitizers' runtime stands in
// front of those calls, where the library cannot (and a program that is
// not sanitized, wine, cannot load that build's library at all).
#if defined(SCORECONV_SANITIZED)
#define SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH()                   \
  GTEST_SKIP() << "the sanitizers' runtime stands in front of these " \
                  "calls, where the fault library cannot"
#else
#define SKIP_WHERE_THE_FAULT_LIBRARY_CANNOT_REACH() static_cast<void>(0)
#endif

namespace scoreconv::end_to_end {

using ::scoreconv::testing::ProcessOptions;
using ::scoreconv::testing::ProcessResult;
using ::scoreconv::testing::ReadFile;
using ::scoreconv::testing::TempDir;
using ::scoreconv::testing::TodaysStamp;
using ::scoreconv::testing::VtermScreen;
using ::scoreconv::testing::WriteFile;
using Files = std::map<std::string, std::string>;
using Screen = std::vector<std::string>;

inline std::string Padded(std::string name) {
  name.resize(30, ' ');
  return name;
}

struct Record {
  std::string name;
  std::string number_text;  // as written: sign position, digits, space
};

inline std::string BackupLines(const std::vector<Record>& records) {
  std::string lines;
  for (const Record& r : records) {
    lines += Padded(r.name) + "," + r.number_text + "\r\n";
  }
  return lines;
}

inline std::string ConvertedLines(const std::vector<Record>& records,
                                  const std::string& stamp) {
  std::string lines;
  for (const Record& r : records) {
    lines += Padded(r.name) + "," + r.number_text + "," + stamp + "\r\n";
  }
  return lines;
}

inline std::string EchoRow(const Record& r, const std::string& stamp) {
  std::string row = Padded(r.name);
  row.resize(42, ' ');
  row += r.number_text;
  row.resize(56, ' ');
  return row + stamp;
}

inline std::string Title(const std::string& game) {
  return game + " High Score File Conversion";
}

// (80 - length) / 2, halves going to the even neighbour.
inline std::string TitleIndent(const std::string& game) {
  const int twice = 80 - static_cast<int>(Title(game).size());
  int indent = twice / 2;
  if (twice % 2 != 0 && indent % 2 != 0) ++indent;
  return std::string(static_cast<size_t>(indent), ' ');
}

inline std::string TitleRow(const std::string& game) {
  return TitleIndent(game) + Title(game);
}

inline std::string UnderlineRow(const std::string& game) {
  return TitleIndent(game) + std::string(Title(game).size(), '_');
}

// Rows 1-6 of every run that gets as far as the backup message.
inline Screen ScreenStart(const std::string& game) {
  return {TitleRow(game),
          UnderlineRow(game),
          "",
          "",
          "Creating Backup File: " + game + ".BKP",
          ""};
}

// The terminal's top-left 25 rows of 80 columns, blanks at their ends
// removed.
inline Screen ShownRows(const std::string& output, int rows = 25,
                        int columns = 80) {
  VtermScreen terminal(rows, columns);
  terminal.Feed(output);
  Screen shown;
  for (int row = 1; row <= 25; ++row) {
    std::string text = terminal.Text(row);
    text.erase(text.find_last_not_of(' ') + 1);
    shown.push_back(text);
  }
  return shown;
}

inline Screen Rows25(Screen rows) {
  rows.resize(25);
  return rows;
}

// Expects a terminal fed `output` to show `expected` in its top rows. Only
// this comparison needs libvterm: without it, it is the one check skipped.
inline void ExpectScreen(const std::string& output, Screen expected,
                         int rows = 25, int columns = 80) {
  if (!testing::VtermAvailable()) return;
  Screen shown = ShownRows(output, rows, columns);
  shown.resize(expected.size());
  EXPECT_EQ(shown, expected);
}

// A score file long enough that a run on a terminal is still converting
// when a test sees its first echo lines.
struct LongFile {
  std::vector<Record> records;
  std::string input;
  explicit LongFile(int count) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "PLAYER " + std::to_string(i);
      records.push_back({name, " " + std::to_string(i) + " "});
      input += name + "," + std::to_string(i) + "\r\n";
    }
  }
  // The screen at the end of a run: title, the last records in the window.
  Screen FinalScreen(const std::string& stamp) const {
    Screen rows = {TitleRow("GALAXY"), UnderlineRow("GALAXY"), "", ""};
    for (size_t i = records.size() - 16; i < records.size(); ++i) {
      rows.push_back(EchoRow(records[i], stamp));
    }
    rows.push_back("");
    rows.push_back("GALAXY.SCO Conversion Completed Successfully!");
    return Rows25(rows);
  }
};

// The first write of the new file: a run held there has echoed records
// and has more to echo, in a LongFile of kLongRun records or more (larger
// than what the new file's writes gather at once).
inline const char kMidConversion[] = "write:1:name=GALAXY.EXP";
inline constexpr int kLongRun = 30'000;

// A run with calls made to fail or to answer as a file system may
// (through the fault library), in a folder of GALAXY.SCO (kThreeInput, of
// `mode`) and an older backup, and what it must leave.
struct FaultedRun {
  const char* name;
  // SCORECONV_FAULT.
  std::string faults;
  int exit_status;
  // All of the standard error; "@FOLDER@" stands for the folder's own path
  // (as realpath() gives it).
  std::string error;
  // DirectoryFiles() afterwards; for `linked`, the records where the link
  // leads as "shared/GALAXY.SCO" too.
  std::map<std::string, std::string> after;
  mode_t mode = 0640;
  // Files besides the two, beforehand: bytes, or "-> TARGET" for a link.
  std::map<std::string, std::string> beside = {};
  // GALAXY.SCO a link to shared/GALAXY.SCO.
  bool linked = false;
  // The score file carries the attribute user.origin (the case is left
  // out where the file system has none).
  bool attribute = false;
};

inline constexpr char kOlderBackup[] = "an older backup\r\n";

class ScoreconvTest : public ::testing::Test {
 protected:
  // Every file in the directory: its bytes, "<directory>" or "-> target".
  Files DirectoryFiles() const {
    Files files;
    DIR* listing = opendir(dir_->path().c_str());
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = dir_->File(name);
      struct stat info;
      lstat(path.c_str(), &info);
      if (S_ISDIR(info.st_mode)) {
        files[name] = "<directory>";
      } else if (S_ISFIFO(info.st_mode)) {
        files[name] = "<fifo>";
      } else if (S_ISLNK(info.st_mode)) {
        char target[256] = {};
        readlink(path.c_str(), target, sizeof target - 1);
        files[name] = std::string("-> ") + target;
      } else {
        files[name] = ReadFile(path);
      }
    }
    closedir(listing);
    return files;
  }

  void Write(const std::string& name, const std::string& bytes) {
    WriteFile(dir_->File(name), bytes);
  }

  ProcessResult Run(std::vector<std::string> arguments,
                    std::function<void(ProcessOptions&)> adjust = {}) {
    TakeStamps();
    return RunUnstamped(std::move(arguments), std::move(adjust));
  }

  // Runs `run` in a fresh folder and expects what it says; a run that
  // converted must also have left both files of the score file's mode.
  void ExpectFaultedRun(const FaultedRun& run);

  // The options of a run on a bare pseudo-terminal (OnABarePty) of `file`,
  // written as GALAXY.SCO with the stamps taken, that holds at
  // kMidConversion until the test releases it.
  ProcessOptions HeldMidConversion(const LongFile& file);

  // Taken before a run, as the run takes its own when it starts: a test is
  // not fooled by midnight passing after it.
  void TakeStamps() {
    short_stamp_ = TodaysStamp(true);
    full_stamp_ = TodaysStamp(false);
  }

  // The options of a run of scoreconv with `arguments` in the directory.
  ProcessOptions Options(std::vector<std::string> arguments,
                         std::function<void(ProcessOptions&)> adjust = {}) {
    ProcessOptions options;
    options.arguments = std::move(arguments);
    options.directory = dir_->path();
    if (adjust) adjust(options);
    return options;
  }

  // Run() for runs started together, after one TakeStamps().
  ProcessResult RunUnstamped(
      std::vector<std::string> arguments,
      std::function<void(ProcessOptions&)> adjust) const {
    ProcessOptions options;
    options.arguments = std::move(arguments);
    options.directory = dir_->path();
    if (adjust) adjust(options);
    return RunScoreconv(options);
  }

  void FreshDirectory() { dir_ = std::make_unique<TempDir>(); }

  // The date stamp of the last run.
  const std::string& Stamp(bool short_stamp) const {
    return short_stamp ? short_stamp_ : full_stamp_;
  }

  std::string short_stamp_;
  std::string full_stamp_;

  std::unique_ptr<TempDir> dir_ = std::make_unique<TempDir>();
};

inline const std::vector<Record> kThree = {
    {"ANN", " 250 "}, {"SMITH, JOHN", " 1200 "}, {"BOB", "-5 "}};
inline const char kThreeInput[] =
    "ANN,250\r\n\"SMITH, JOHN\",1200\r\nBOB,-5\r\n";

// The whole screen at the end of a run of kThree's records.
inline Screen ThreeRecordScreen(const std::string& game,
                                const std::string& stamp) {
  Screen expected = ScreenStart(game);
  for (const Record& r : kThree) expected.push_back(EchoRow(r, stamp));
  expected.push_back("");
  expected.push_back(game + ".SCO Conversion Completed Successfully!");
  return Rows25(expected);
}

// the terminal is the shell's again.
// Whether nothing the run set on the terminal is left set: its scrolling
// region reset after it was last set, or never set at all.
inline bool LeftNoRegionSet(const std::string& output) {
  const size_t region = output.rfind("\x1B[5;23r");
  return region == std::string::npos ||
         output.find("\x1B[r", region) != std::string::npos;
}

// Whether the run gave the terminal back after it last took it (clearing
// it to draw): the whole terminal made to scroll again, and no region of
// its own left set.
inline bool GaveTheTerminalBack(const std::string& output) {
  const size_t taken = output.rfind("\x1B[2J");
  return taken != std::string::npos &&
         output.find("\x1B[r", taken) != std::string::npos &&
         LeftNoRegionSet(output);
}

// The options of a run on a bare pseudo-terminal, as a tmux pane's command
// or ssh -t has it: the program leads its own session, and no shell could
// ever continue it.
inline ProcessOptions OnABarePty(const std::string& directory) {
  ProcessOptions options;
  options.arguments = {"galaxy"};
  options.directory = directory;
  return options;
}

inline ProcessOptions ScoreconvTest::HeldMidConversion(const LongFile& file) {
  Write("GALAXY.SCO", file.input);
  TakeStamps();
  ProcessOptions options = OnABarePty(dir_->path());
  options.hold_at = {kMidConversion};
  return options;
}

inline void ScoreconvTest::ExpectFaultedRun(const FaultedRun& run) {
  SCOPED_TRACE(std::string(run.name) + ": " + run.faults);
  FreshDirectory();
  const std::string score = run.linked ? "shared/GALAXY.SCO" : "GALAXY.SCO";
  if (run.linked) {
    ASSERT_EQ(mkdir(dir_->File("shared").c_str(), 0755), 0);
    ASSERT_EQ(symlink(score.c_str(), dir_->File("GALAXY.SCO").c_str()), 0);
  }
  Write(score, kThreeInput);
  ASSERT_EQ(chmod(dir_->File(score).c_str(), run.mode), 0);
  if (run.attribute &&
      setxattr(dir_->File(score).c_str(), "user.origin", "dos", 3, 0) != 0) {
    return;  // no user attributes on this file system
  }
  Write("GALAXY.BKP", kOlderBackup);
  for (const auto& [name, bytes] : run.beside) {
    if (bytes.rfind("-> ", 0) == 0) {
      ASSERT_EQ(symlink(bytes.substr(3).c_str(), dir_->File(name).c_str()), 0);
    } else {
      Write(name, bytes);
    }
  }
  const ProcessResult result = Run({"galaxy"}, [&](ProcessOptions& o) {
    o.output_on_terminal = false;
    o.preload = FAULT_INJECTION_PATH;
    o.environment.push_back("SCORECONV_FAULT=" + run.faults);
  });
  EXPECT_EQ(result.exit_status, run.exit_status);
  std::string error = run.error;
  char folder[PATH_MAX];
  ASSERT_NE(realpath(dir_->path().c_str(), folder), nullptr);
  for (size_t at; (at = error.find("@FOLDER@")) != std::string::npos;) {
    error.replace(at, 8, folder);
  }
  EXPECT_EQ(result.errors, error);
  Files after = DirectoryFiles();
  if (run.linked) after[score] = ReadFile(dir_->File(score));
  EXPECT_EQ(after, run.after);
  if (result.exit_status != 0) return;
  for (const std::string& name : {score, std::string("GALAXY.BKP")}) {
    struct stat info;
    ASSERT_EQ(stat(dir_->File(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, run.mode) << name;
  }
}

inline size_t Count(const std::string& text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size())) {
    ++count;
  }
  return count;
}

}  // namespace scoreconv::end_to_end

#endif  // SCORECONV_TESTS_END_TO_END_SCORECONV_FIXTURE_H_
