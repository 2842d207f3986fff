#ifndef SCORECONV_CONVERSION_CONVERSION_RUN_H_
#define SCORECONV_CONVERSION_CONVERSION_RUN_H_

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "conversion/command_line.h"
#include "conversion/score_file.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace scoreconv {

// MMDD for the game KELDRIM, MM-DD-YYYY for every other game.
std::string DateStamp(std::string_view game_name, CalendarDate date);

// The name under which the backup of `game_name` is written before it takes
// the name GAME.BKP; only a run killed outright leaves it behind.
std::string BackupTemporaryName(std::string_view game_name);

// One conversion from start to exit: shows the title, copies every record of
// GAME.SCO into a new backup that then takes the name GAME.BKP, writes every
// record again with the date stamp into GAME.EXP while echoing it, makes
// GAME.EXP the new GAME.SCO in one rename, reports success and waits up to
// 3 seconds for a key. A GAME.SCO that is a symbolic link is replaced where
// it points; the new files keep its owner and group where they may.
//
// The first failure throws RunError and leaves the files as they are at that
// moment, but for the temporary backup, which is removed: GAME.SCO and
// GAME.BKP are at every moment either the old file or the new one, whole.
// A stop signal ends the run between two records the same way, with a
// RunError of FailureKind::kStopped and status 128 + the signal's number.
//
// The caller holds the directory's lock (FileSystem::LockCurrentDirectory).
class ConversionRun {
 public:
  ConversionRun(std::string game_name, CalendarDate today, Console* console,
                FileSystem& files = SystemFileSystem());

  void Run();

 private:
  void RunSteps();
  // Between two steps: stops on a stop signal, sees to the terminal.
  void Checkpoint();
  void CopyToBackup();
  void ConvertToStaging();
  void ReplaceScoreFile();
  void OpenScoreFile(ScoreFieldReader* reader);
  void ReadPaddedRecord(ScoreFieldReader* reader);
  void StopIfAlreadyConverted();
  void StopIfSignalled() const;

  const std::string game_name_;
  const std::string score_path_;
  const std::string backup_path_;
  const std::string backup_temporary_path_;
  const std::string staging_path_;
  const CalendarDate today_;
  std::string date_stamp_;
  Console* const console_;
  FileSystem& files_;
  // Of the score file as the backup pass found it.
  FileOwnership ownership_;
  std::string replace_target_;
  ScoreRecord record_;
  bool replaced_ = false;
};

// The whole program: reads the command line, runs the conversion on the
// process's terminal, reports a failure in one line on standard error after
// giving the terminal back, and returns the exit status.
int RunScoreconv(int argc, char** argv);

}  // namespace scoreconv

#endif  // SCORECONV_CONVERSION_CONVERSION_RUN_H_
