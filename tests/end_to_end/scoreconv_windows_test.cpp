// The built scoreconv.exe, run in a temporary folder with its output on a
// pipe, its files compared byte for byte.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "conversion/conversion_run.h"
#include "platform/process.h"
#include "platform/windows/console_text.h"
#include "platform/windows/errors.h"
#include "support/windows_process.h"

namespace scoreconv {
namespace {

using ::scoreconv::testing::ReplacesAnOpenFile;
using ::scoreconv::testing::RunScoreconvExe;
using ::scoreconv::testing::WindowsRunResult;
using ::scoreconv::testing::WindowsTempDir;
using Files = std::map<std::string, std::string>;

// Checks what a run of the converter leaves behind: its exit code, its two output streams and the
// bytes of the files in the folder. The expected bytes are spelled out here from one three-record
// input, and only the date stamp comes from the program's own DateStamp. A test writes its files
// into dir_, calls Run, which sets stamp_ and then starts the program, and then compares
// dir_->Files() with a map of names to bytes. Converted(stamp_) therefore has to be built after
// Run. Comparing whole maps also makes a leftover or missing file fail the test, not just wrong
// contents.
std::string Padded(std::string name) {
  // Pads a short name with spaces to 30 characters, so "ANN" gains 27; a longer name would be cut
  // to 30 without a word.
  name.resize(30, ' ');
  return name;
}

// Three shapes of record: a plain name, a quoted name whose comma must not split the field, and a
// negative score.
constexpr char kInput[] = "ANN,250\r\n\"SMITH, JOHN\",1200\r\nBOB,-5\r\n";
// The backup drops the quotes, pads the name and gives the number a place for its sign: 250
// becomes " 250 " and -5 becomes "-5 ", each with a space after it.
const std::string kBackup = Padded("ANN") + ", 250 \r\n" +
                            Padded("SMITH, JOHN") + ", 1200 \r\n" +
                            Padded("BOB") + ",-5 \r\n";

// The same lines as kBackup with a comma and the stamp added before each line end, so a change to
// the number layout has to be made in both.
std::string Converted(const std::string& stamp) {
  return Padded("ANN") + ", 250 ," + stamp + "\r\n" + Padded("SMITH, JOHN") +
         ", 1200 ," + stamp + "\r\n" + Padded("BOB") + ",-5 ," + stamp + "\r\n";
}

class ScoreconvWindowsTest : public ::testing::Test {
 protected:
  // Starts the program in the current dir_ and returns once its result is in, so files must be
  // written before the call. Each call overwrites stamp_.
  WindowsRunResult Run(const std::vector<std::string>& arguments,
                       std::string_view input = "k") {
    // Taken before the run, as the run takes its own when it starts.
    stamp_ = DateStamp("GALAXY", LocalDate());
    return RunScoreconvExe(arguments, dir_->path(), input);
  }
  // The new folder is made before the old one is destroyed, so the two exist together for a
  // moment. What the test wrote earlier is out of reach afterwards.
  void Fresh() { dir_ = std::make_unique<WindowsTempDir>(); }

  std::unique_ptr<WindowsTempDir> dir_ = std::make_unique<WindowsTempDir>();
  // Empty until the first Run.
  std::string stamp_;
};

TEST_F(ScoreconvWindowsTest, ConvertsWithPlainLinesOnAPipe) {
  dir_->Write("GALAXY.SCO", kInput);
  dir_->Write("GALAXY.BKP", "an older backup\r\n");
  const WindowsRunResult result = Run({"galaxy"});
  EXPECT_EQ(result.exit_code, 0u) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(dir_->Files(), (Files{{"GALAXY.SCO", Converted(stamp_)},
                                  {"GALAXY.BKP", kBackup}}));
  std::string row = Padded("ANN");
  row.resize(42, ' ');
  row += " 250 ";
  row.resize(56, ' ');
  row += stamp_;
  EXPECT_EQ(result.output.rfind("                        GALAXY High Score "
                                "File Conversion\r\n",
                                0),
            0u)
      << result.output;
  EXPECT_NE(result.output.find("\r\nCreating Backup File: GALAXY.BKP\r\n\r\n" +
                               row + "\r\n"),
            std::string::npos);
  EXPECT_NE(result.output.find("\r\n\r\nGALAXY.SCO Conversion Completed "
                               "Successfully!\r\n"),
            std::string::npos);
  EXPECT_EQ(result.output.find('\x1B'), std::string::npos);
}

// A read-only score file (how a game install may keep it) is converted and
// stays read-only.
TEST_F(ScoreconvWindowsTest, AReadOnlyScoreFileStaysReadOnly) {
  dir_->Write("GALAXY.SCO", kInput);
  // Set after Write, since the attribute would keep the test itself from writing the file.
  ASSERT_TRUE(SetFileAttributesA(dir_->File("GALAXY.SCO").c_str(),
                                 FILE_ATTRIBUTE_READONLY));
  const WindowsRunResult result = Run({"galaxy"});
  EXPECT_EQ(result.exit_code, 0u) << result.errors;
  // at() throws when the file is missing, which ends the test before the attribute check. That
  // check alone would pass then, because GetFileAttributesA reports failure with all bits set.
  EXPECT_EQ(dir_->Files().at("GALAXY.SCO"), Converted(stamp_));
  const DWORD attributes = GetFileAttributesA(dir_->File("GALAXY.SCO").c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
}

// A backup the player made read-only is kept, and the message speaks of
// the attribute, as Windows users know it, not of a mode.
TEST_F(ScoreconvWindowsTest, AReadOnlyBackupIsKept) {
  dir_->Write("GALAXY.SCO", kInput);
  dir_->Write("GALAXY.BKP", "an older backup\r\n");
  ASSERT_TRUE(SetFileAttributesA(dir_->File("GALAXY.BKP").c_str(),
                                 FILE_ATTRIBUTE_READONLY));
  const WindowsRunResult result = Run({"galaxy"});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.errors,
            "scoreconv: GALAXY.BKP: the backup file cannot be created: the "
            "old one has the read-only attribute, and is kept; clear it "
            "(attrib -r \"GALAXY.BKP\") to have it replaced (nothing was "
            "changed)\r\n");
  EXPECT_EQ(dir_->Files(), (Files{{"GALAXY.SCO", kInput},
                                  {"GALAXY.BKP", "an older backup\r\n"}}));
}

TEST_F(ScoreconvWindowsTest, EachFailureStopsTheRunAndKeepsTheFiles) {
  const std::string long_name(31, 'X');
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    Files before;
    unsigned long exit_code;
    std::string error;
    Files after;  // empty: as before
  } kCases[] = {
      {"missing score file",
       {"galaxy"},
       {{"GALAXY.BKP", "old"}},
       1,
       "scoreconv: GALAXY.SCO: cannot open: No such file or directory "
       "(usage: scoreconv GAME, run in the game's directory)\r\n",
       {}},
      {"a folder in the backup's place",
       {"galaxy"},
       {{"GALAXY.SCO", kInput}, {"GALAXY.BKP", "<directory>"}},
       1,
       "scoreconv: GALAXY.BKP: cannot create: Is a directory; nothing was "
       "changed\r\n",
       {}},
      {"a record without its score",
       {"galaxy"},
       {{"GALAXY.SCO", "ANN,250\r\nBOB\r\n"}, {"GALAXY.BKP", "old"}},
       1,
       "scoreconv: GALAXY.SCO line 2: the file ends after the player name "
       "\"BOB\" with no score\r\n",
       {}},
      {"a name of 31 characters",
       {"galaxy"},
       {{"GALAXY.SCO", long_name + ",5\r\n"}},
       1,
       "scoreconv: GALAXY.SCO line 1: the player name \"" + long_name +
           "\" has 31 characters; at most 30 fit\r\n",
       {}},
      {"a folder in the staging file's place",
       {"galaxy"},
       {{"GALAXY.SCO", kInput}, {"GALAXY.EXP", "<directory>"}},
       1,
       "scoreconv: GALAXY.EXP: cannot create: Is a directory; nothing was "
       "changed\r\n",
       {}},
      {"a drive in the name",
       {"c:galaxy"},
       {{"GALAXY.SCO", kInput}},
       2,
       "scoreconv: the game name \"C:GALAXY\" may not hold '/', '\\' or ':': "
       "the score files are in the current directory (usage: scoreconv "
       "GAME)\r\n",
       {}},
      {"a folder in the name",
       {"..\\galaxy"},
       {{"GALAXY.SCO", kInput}},
       2,
       "scoreconv: the game name \"..\\GALAXY\" may not hold '/', '\\' or "
       "':': the score files are in the current directory (usage: scoreconv "
       "GAME)\r\n",
       {}},
      {"a wildcard in the name",
       {"gal*"},
       {{"GALAXY.SCO", kInput}},
       2,
       "scoreconv: the game name \"GAL*\" may not hold '*', which Windows "
       "does not allow in file names (usage: scoreconv GAME)\r\n",
       {}},
      {"a pipe sign in the name",
       {"gal|axy"},
       {{"GALAXY.SCO", kInput}},
       2,
       "scoreconv: the game name \"GAL|AXY\" may not hold '|', which Windows "
       "does not allow in file names (usage: scoreconv GAME)\r\n",
       {}},
      {"a device for a name",
       {"con"},
       {{"GALAXY.SCO", kInput}},
       2,
       "scoreconv: the game name \"CON\" is a device on this system (like "
       "CON, NUL, COM1 or LPT1), and so are its files; a game of that name "
       "cannot be converted here (usage: scoreconv GAME)\r\n",
       {}},
      {"a device with its extension",
       {"Lpt1.sco"},
       {{"GALAXY.SCO", kInput}},
       2,
       "scoreconv: the game name \"LPT1.SCO\" is a device on this system "
       "(like CON, NUL, COM1 or LPT1), and so are its files; a game of that "
       "name cannot be converted here (usage: scoreconv GAME)\r\n",
       {}},
      {"an unknown option",
       {"-x"},
       {{"GALAXY.SCO", kInput}},
       2,
       "scoreconv: unknown option \"-x\" (see scoreconv --help; a game whose "
       "name starts with '-' goes after '--')\r\n",
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    for (const auto& [name, bytes] : c.before) {
      if (bytes == "<directory>") {
        ASSERT_TRUE(CreateDirectoryA(dir_->File(name).c_str(), nullptr));
      } else {
        dir_->Write(name, bytes);
      }
    }
    const WindowsRunResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.errors, c.error);
    EXPECT_EQ(dir_->Files(), c.after.empty() ? c.before : c.after);
  }
}

TEST_F(ScoreconvWindowsTest, ASecondRunOnAConvertedFileChangesNothing) {
  dir_->Write("GALAXY.SCO", kInput);
  ASSERT_EQ(Run({"galaxy"}).exit_code, 0u);
  // Taken from the disk instead of built from stamp_, because the next Run sets stamp_ anew. It
  // includes the backup, which must keep the original scores and not receive the stamped lines.
  const Files converted = dir_->Files();
  const WindowsRunResult again = Run({"galaxy"});
  EXPECT_EQ(again.exit_code, 1u);
  EXPECT_NE(again.errors.find("is already converted"), std::string::npos)
      << again.errors;
  EXPECT_EQ(dir_->Files(), converted);
}

// The name reaches the program in its own characters: the ANSI code page
// would make Ωmega OMEGA, another game's file.
TEST_F(ScoreconvWindowsTest, ANameOutsideTheCodePageConvertsItsOwnFile) {
  // A hex escape takes in every hex digit that follows it; M is not one, so \xA9 ends where it
  // should.
  const std::string omega = "\xCE\xA9MEGA";  // Ωmega, folded
  dir_->Write(omega + ".SCO", kInput);
  // The bystander: it must keep its bytes, and no OMEGA.BKP may appear beside it.
  dir_->Write("OMEGA.SCO", "ZOE,9\r\n");
  const WindowsRunResult result = Run({"\xCE\xA9mega"});
  EXPECT_EQ(result.exit_code, 0u) << result.errors;
  EXPECT_EQ(dir_->Files(), (Files{{omega + ".SCO", Converted(stamp_)},
                                  {omega + ".BKP", kBackup},
                                  {"OMEGA.SCO", "ZOE,9\r\n"}}));
}

// A hidden score file (as some installers keep it) stays hidden.
TEST_F(ScoreconvWindowsTest, AHiddenScoreFileStaysHidden) {
  dir_->Write("GALAXY.SCO", kInput);
  ASSERT_TRUE(SetFileAttributesA(dir_->File("GALAXY.SCO").c_str(),
                                 FILE_ATTRIBUTE_HIDDEN));
  const WindowsRunResult result = Run({"galaxy"});
  EXPECT_EQ(result.exit_code, 0u) << result.errors;
  const DWORD attributes = GetFileAttributesA(dir_->File("GALAXY.SCO").c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(dir_->Files().at("GALAXY.SCO"), Converted(stamp_));
}

// With the game holding its file open for writing, nothing is written.
TEST_F(ScoreconvWindowsTest, AScoreFileInUseByAnotherProgramIsRefused) {
  dir_->Write("GALAXY.SCO", kInput);
  const HANDLE held = CreateFileA(
      dir_->File("GALAXY.SCO").c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const WindowsRunResult result = Run({"galaxy"});
  CloseHandle(held);
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.errors,
            "scoreconv: GALAXY.SCO: cannot open: it is in use by another "
            "program; close the game and run again (nothing was changed)\r\n");
  EXPECT_EQ(dir_->Files(), (Files{{"GALAXY.SCO", kInput}}));
}

TEST_F(ScoreconvWindowsTest, VersionAndHelpAnswerOnStandardOutput) {
  const WindowsRunResult version = Run({"--version"});
  EXPECT_EQ(version.exit_code, 0u);
  EXPECT_EQ(version.output.rfind("scoreconv ", 0), 0u);
  // /? is how Windows asks; the help speaks of Windows.
  for (const char* asked : {"--help", "/?"}) {
    SCOPED_TRACE(asked);
    const WindowsRunResult help = Run({asked});
    EXPECT_EQ(help.exit_code, 0u) << help.errors;
    EXPECT_EQ(help.output.rfind("usage: scoreconv [--] GAME\r\n", 0), 0u);
    EXPECT_NE(help.output.find("README.txt"), std::string::npos);
    EXPECT_EQ(help.output.find("scoreconv(1)"), std::string::npos);
  }
  EXPECT_TRUE(dir_->Files().empty());
}

// Another program that reads the score file and keeps it from being
// replaced (it opened it without delete sharing) is found before anything
// is written; one that holds it a moment (a virus scanner) is waited out.
TEST_F(ScoreconvWindowsTest, AReaderHoldingTheScoreFileIsFoundOrWaitedOut) {
  dir_->Write("GALAXY.SCO", kInput);
  auto hold = [&] {
    return CreateFileA(dir_->File("GALAXY.SCO").c_str(), GENERIC_READ,
                       FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const WindowsRunResult refused = Run({"galaxy"});
  CloseHandle(held);
  EXPECT_EQ(refused.exit_code, 1u);
  EXPECT_EQ(refused.errors,
            "scoreconv: GALAXY.SCO: cannot open: another program has it open "
            "and keeps it from being replaced; close that program and run "
            "again (nothing was changed)\r\n");
  EXPECT_EQ(dir_->Files(), (Files{{"GALAXY.SCO", kInput}}));

  // Let go of a moment after the run starts, well within the few seconds
  // it waits.
  held = hold();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread scanner([held] {
    Sleep(300);
    CloseHandle(held);
  });
  const WindowsRunResult waited = Run({"galaxy"});
  scanner.join();
  EXPECT_EQ(waited.exit_code, 0u) << waited.errors;
  EXPECT_EQ(dir_->Files().at("GALAXY.SCO"), Converted(stamp_));
}

// A program that reads a file and lets others read it (a viewer), also
// write it, or also delete and rename it (a backup tool, a game that keeps
// its file open): opened with each sharing.
struct Sharing {
  const char* name;
  DWORD share;
};
constexpr Sharing kSharings[] = {
    {"read sharing", FILE_SHARE_READ},
    {"read and write sharing", FILE_SHARE_READ | FILE_SHARE_WRITE},
    {"read, write and delete sharing",
     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
};

// Another program holding the score file or the old backup, whatever it
// lets others do with it, is met before anything is written: Windows
// would not let the new file take its name at the end, after the backup
// was replaced. Where the volume replaces a file held open with delete
// sharing, the run replaces it instead.
class HeldRunFileTest : public ScoreconvWindowsTest {
 protected:
  void ExpectMetBeforeAnythingChanges(const char* held,
                                      const std::string& error) {
    const std::string older_backup = "an older backup\r\n";
    for (const Sharing& sharing : kSharings) {
      SCOPED_TRACE(std::string(held) + " held with " + sharing.name);
      Fresh();
      dir_->Write("GALAXY.SCO", kInput);
      dir_->Write("GALAXY.BKP", older_backup);
      const HANDLE holder =
          CreateFileA(dir_->File(held).c_str(), GENERIC_READ, sharing.share,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(holder, INVALID_HANDLE_VALUE);
      const WindowsRunResult result = Run({"galaxy"});
      CloseHandle(holder);
      if ((sharing.share & FILE_SHARE_DELETE) != 0 &&
          ReplacesAnOpenFile(dir_->path())) {
        EXPECT_EQ(result.exit_code, 0u) << result.errors;
        EXPECT_EQ(dir_->Files(), (Files{{"GALAXY.SCO", Converted(stamp_)},
                                        {"GALAXY.BKP", kBackup}}));
        continue;
      }
      EXPECT_EQ(result.exit_code, 1u);
      EXPECT_EQ(result.errors, error);
      EXPECT_EQ(dir_->Files(),
                (Files{{"GALAXY.SCO", kInput}, {"GALAXY.BKP", older_backup}}));
    }
  }
};

TEST_F(HeldRunFileTest, AProgramHoldingTheScoreFileIsMetBeforeAnythingChanges) {
  ExpectMetBeforeAnythingChanges(
      "GALAXY.SCO",
      "scoreconv: GALAXY.SCO: cannot open: another program has it open and "
      "keeps it from being replaced; close that program and run again "
      "(nothing was changed)\r\n");
}

TEST_F(HeldRunFileTest, AProgramHoldingTheBackupIsMetBeforeAnythingChanges) {
  ExpectMetBeforeAnythingChanges(
      "GALAXY.BKP",
      "scoreconv: GALAXY.BKP, the backup of this run, cannot be replaced: it "
      "is in use by another program (close that program and run again); "
      "nothing was changed\r\n");
}

// A read-only score file gives a read-only backup; the old backup, held by
// a program that only looks at it (its attributes, its size), cannot be
// replaced, which shows only when the run tries: the temporary backup is
// removed all the same, and the message says what stays.
TEST_F(ScoreconvWindowsTest, NothingOfAFailedRunStaysBesideAReadOnlyScoreFile) {
  const std::string older_backup = "an older backup\r\n";
  dir_->Write("GALAXY.SCO", kInput);
  dir_->Write("GALAXY.BKP", older_backup);
  ASSERT_TRUE(SetFileAttributesA(dir_->File("GALAXY.SCO").c_str(),
                                 FILE_ATTRIBUTE_READONLY));
  const HANDLE looking =
      CreateFileA(dir_->File("GALAXY.BKP").c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(looking, INVALID_HANDLE_VALUE);
  const WindowsRunResult result = Run({"galaxy"});
  CloseHandle(looking);
  const DWORD attributes = GetFileAttributesA(dir_->File("GALAXY.SCO").c_str());
  EXPECT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  if (ReplacesAnOpenFile(dir_->path())) {
    EXPECT_EQ(result.exit_code, 0u) << result.errors;
    EXPECT_EQ(dir_->Files(), (Files{{"GALAXY.SCO", Converted(stamp_)},
                                    {"GALAXY.BKP", kBackup}}));
    return;
  }
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.errors,
            "scoreconv: GALAXY.BKP: cannot replace the old file: Permission "
            "denied; GALAXY.SCO is unchanged, and so is GALAXY.BKP\r\n");
  EXPECT_EQ(dir_->Files(),
            (Files{{"GALAXY.SCO", kInput}, {"GALAXY.BKP", older_backup}}));
}

// A name outside ASCII is text: found in any case of its letters, its
// backup and staging file named in the score file's case, and shown as
// text in messages (on a pipe in the PC's code page, the console's or else
// the OEM one, as type and find read it).
TEST_F(ScoreconvWindowsTest, ANameOutsideAsciiIsText) {
  dir_->Write("CAF\xC3\x89.SCO", kInput);                // CAFÉ.SCO
  const WindowsRunResult result = Run({"caf\xC3\xA9"});  // café
  EXPECT_EQ(result.exit_code, 0u) << result.errors;
  EXPECT_EQ(dir_->Files(), (Files{{"CAF\xC3\x89.SCO", Converted(stamp_)},
                                  {"CAF\xC3\x89.BKP", kBackup}}));
  Fresh();
  const WindowsRunResult missing = Run({"caf\xC3\xA9"});
  EXPECT_EQ(missing.exit_code, 1u);
  EXPECT_EQ(missing.errors,
            "scoreconv: CAF" + InCodePage("\xC3\x89", SystemTextCodePage()) +
                ".SCO: cannot open: No such file or directory (usage: "
                "scoreconv GAME, run in the game's directory)\r\n");
}

// A reader that stops early (more quit on its first page, `| head -c
// 100`) loses the rest of the screen and nothing else: the conversion goes
// on to its end, exit status 0, and the run says the screen was cut, in
// the words it uses on POSIX systems.
TEST_F(ScoreconvWindowsTest, AReaderThatStopsEarlyKeepsTheConversion) {
  const std::string stamp = DateStamp("GALAXY", LocalDate());
  // Far more than a pipe holds: the run is still writing when the reader
  // goes.
  std::string large_input;
  std::string large_backup;
  std::string large_converted;
  for (int i = 0; i < 30'000; ++i) {
    const std::string name = "PLAYER " + std::to_string(i);
    const std::string number = std::to_string(i);
    large_input += name + "," + number + "\r\n";
    large_backup += Padded(name) + ", " + number + " \r\n";
    large_converted += Padded(name) + ", " + number + " ," + stamp + "\r\n";
  }
  const struct {
    const char* name;
    std::string input;
    testing::OutputReader reader;
    Files after;
  } kCases[] = {
      {"a small file, the reader gone before the first write",
       kInput,
       testing::OutputReader::kCloses,
       {{"GALAXY.SCO", Converted(stamp)}, {"GALAXY.BKP", kBackup}}},
      {"a file larger than the pipe, its start read",
       large_input,
       testing::OutputReader::kReadsTheStartThenCloses,
       {{"GALAXY.SCO", large_converted}, {"GALAXY.BKP", large_backup}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Fresh();
    dir_->Write("GALAXY.SCO", c.input);
    const WindowsRunResult result =
        RunScoreconvExe({"galaxy"}, dir_->path(), "k", c.reader);
    EXPECT_EQ(result.exit_code, 0u) << result.errors;
    EXPECT_EQ(result.errors,
              "scoreconv: the screen could not be written to the standard "
              "output (Broken pipe); the conversion itself completed\r\n");
    EXPECT_EQ(result.output.rfind("                        GALAXY High Score "
                                  "File Conversion\r\n",
                                  0) == 0,
              c.reader == testing::OutputReader::kReadsTheStartThenCloses)
        << result.output;
    // Not printed on a failure: 30,000 records would drown it.
    const Files files = dir_->Files();
    EXPECT_TRUE(files == c.after) << files.size() << " files";
  }
}

// The program's file, as the loader reads it.
std::string ProgramFile() {
  std::string bytes;
  if (FILE* file = std::fopen(SCORECONV_PATH, "rb")) {
    char piece[65536];
    for (size_t got; (got = std::fread(piece, 1, sizeof piece, file)) > 0;) {
      bytes.append(piece, got);
    }
    std::fclose(file);
  }
  return bytes;
}

// The DLLs a PE file imports, at load time or delayed, in capitals.
std::vector<std::string> ImportedDlls(const std::string& image) {
  std::vector<std::string> dlls;
  if (image.size() < sizeof(IMAGE_DOS_HEADER)) return dlls;
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, image.data(), sizeof dos);
  IMAGE_NT_HEADERS64 nt;
  if (static_cast<size_t>(dos.e_lfanew) + sizeof nt > image.size()) return dlls;
  std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
  const size_t sections = static_cast<size_t>(dos.e_lfanew) + sizeof(DWORD) +
                          sizeof(IMAGE_FILE_HEADER) +
                          nt.FileHeader.SizeOfOptionalHeader;
  // Where an address of the loaded image lies in the file.
  auto offset = [&](DWORD address) -> size_t {
    for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section;
      std::memcpy(&section, image.data() + sections + i * sizeof section,
                  sizeof section);
      if (address >= section.VirtualAddress &&
          address < section.VirtualAddress + section.SizeOfRawData) {
        return address - section.VirtualAddress + section.PointerToRawData;
      }
    }
    return image.size();
  };
  auto name_at = [&](DWORD address) {
    const size_t at = offset(address);
    std::string name = at < image.size() ? image.c_str() + at : "";
    for (char& c : name) c = static_cast<char>(std::toupper(c));
    return name;
  };
  const IMAGE_DATA_DIRECTORY imports =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (size_t at = offset(imports.VirtualAddress);
       imports.VirtualAddress != 0 &&
       at + sizeof(IMAGE_IMPORT_DESCRIPTOR) <= image.size();
       at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, image.data() + at, sizeof descriptor);
    if (descriptor.Name == 0) break;
    dlls.push_back(name_at(descriptor.Name));
  }
  const IMAGE_DATA_DIRECTORY delayed =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
  for (size_t at = offset(delayed.VirtualAddress);
       delayed.VirtualAddress != 0 &&
       at + sizeof(IMAGE_DELAYLOAD_DESCRIPTOR) <= image.size();
       at += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
    IMAGE_DELAYLOAD_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, image.data() + at, sizeof descriptor);
    if (descriptor.DllNameRVA == 0) break;
    dlls.push_back(name_at(descriptor.DllNameRVA));
  }
  return dlls;
}

// A console program that has loaded user32 (or gdi32, which loads it) is
// never told of a log-off or a shutdown, and shell32 loads user32: the
// program imports none of them, at load time or delayed.
TEST(ScoreconvExe, ImportsNeitherShell32NorUser32) {
  const std::vector<std::string> dlls = ImportedDlls(ProgramFile());
  ASSERT_NE(std::find(dlls.begin(), dlls.end(), "KERNEL32.DLL"), dlls.end())
      << "no import table read";
  for (const char* kept_out : {"SHELL32.DLL", "USER32.DLL", "GDI32.DLL"}) {
    EXPECT_EQ(std::find(dlls.begin(), dlls.end(), kept_out), dlls.end())
        << kept_out;
  }
}

// The manifest is in the program, as resource 1 of type RT_MANIFEST, and
// says it is long-path aware.
TEST(ScoreconvExe, CarriesItsLongPathAwareManifest) {
  const std::wstring path = Wide(SCORECONV_PATH);
  const HMODULE program =
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(program, nullptr) << GetLastError();
  const HRSRC found =
      FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest";
  const HGLOBAL loaded = LoadResource(program, found);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(program, found));
  FreeLibrary(program);
  EXPECT_NE(manifest.find("http://schemas.microsoft.com/SMI/2016/"
                          "WindowsSettings"),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("<ws2:longPathAware>true</ws2:longPathAware>"),
            std::string::npos)
      << manifest;
}

}  // namespace
}  // namespace scoreconv
