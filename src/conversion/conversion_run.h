#ifndef SCORECONV_CONVERSION_CONVERSION_RUN_H_
#define SCORECONV_CONVERSION_CONVERSION_RUN_H_

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/number_text.h"
#include "common/run_error.h"
#include "console/console.h"
#include "conversion/command_line.h"
#include "conversion/digested_input.h"
#include "conversion/file_names.h"
#include "conversion/messages.h"
#include "conversion/score_file.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace scoreconv {

// MMDD for the game KELDRIM, MM-DD-YYYY for every other game.
std::string DateStamp(std::string_view game_name, CalendarDate date);

// One conversion from start to exit: shows the title, copies every record of
// GAME.SCO into a new backup that then takes the name GAME.BKP, writes every
// record again with the date stamp into GAME.EXP while echoing it, makes
// GAME.EXP the new GAME.SCO in one rename, reports success and waits up to
// 3 seconds for a key. The files are found in any case of their names
// (FindRunFiles). A GAME.SCO that is a symbolic link is replaced where it
// points; the new files keep its owner, group, permission bits and extended
// attributes where they may.
//
// The score file is opened once and held to the end: both passes read it,
// and it is replaced only if its name still leads to it, unchanged, and it
// still holds the bytes both passes read: read once more before the backup
// and the score file are replaced, as a game's save of as many bytes leaves
// the times of a FAT or exFAT file as they were. Before
// anything is written the run refuses a file that is already converted, a
// score file that is one of the run's own files under another name, and an
// empty score file beside a backup that holds records.
//
// The first failure throws RunError and leaves the files as they are at that
// moment, but for the run's own files that would mislead or fill the disk:
// the temporary backup is removed, and so is GAME.EXP when the disk is full
// or the score file changed under the run (one that cannot be removed is
// named). GAME.SCO and GAME.BKP are at every moment either the old file or
// the new one, whole; the message says which files hold what.
// An end signal ends the run between two records the same way, with a
// EndRequest that says what became of the files.
//
// The caller holds the directory's lock (FileSystem::LockCurrentDirectory).
class ConversionRun {
 public:
  ConversionRun(GameName game, CalendarDate today, Console* console,
                FileSystem& files);

  void Run();

  // Throws the EndRequest of an end signal that has arrived, saying what
  // became of the files; nothing when none has.
  void EndIfSignalled() const {
    if (const int signal_number = PendingEndSignal()) EndBy(signal_number);
  }

 private:
  // Where the run is with its files, in its order. Each step is set as the
  // run enters it; a failure is said by what it means at its step
  // (WhatTheFailureMeans), and an end signal by what the files hold then
  // (FilesAt).
  enum class Step {
    kStarting,            // the screen drawn, the directory listed
    kOpening,             // the score file opened
    kChecking,            // what would stop the run looked for
    kCopying,             // the temporary backup created and written
    kCheckingTheCopy,     // the score file seen to be what was copied
    kReplacingTheBackup,  // the temporary backup given the backup's name
    kBackedUp,            // the backup replaced, nothing more begun
    kCreatingTheStaging,  // the staging file created
    kStaging,             // the converted records written into it
    kStaged,              // it is complete; checked, it replaces GAME.SCO
    kConverted,           // the staging file took the score file's name
  };
  // What the files hold at `step`, as an end signal's message says it.
  static messages::Stage FilesAt(Step step);

  // The end of the run that `signal_number` asked for, with what became of
  // its files: apart from the check above, which runs for every record.
  [[noreturn]] void EndBy(int signal_number) const;
  void RunSteps();
  // Between two steps: stops on an end signal, sees to the terminal.
  void Checkpoint();
  void OpenScoreFile();
  void RefuseTheRunsOwnFiles();
  void StopIfTheStagingNameIsADirectory();
  void StopIfTheBackupIsReadOnly();
  // A file the run itself writes, what it is to the run, and the name the
  // messages of its failures give it (the temporary backup's is the
  // backup's, as in every message of that file: CreateOptions).
  struct OwnFile {
    const std::string& name;
    std::string_view role;
    const std::string& reported;
  };
  std::array<OwnFile, 3> OwnFiles() const;
  void StopIfARunFileCannotBeReplaced();
  // `now`: whom the first file the run created belongs to.
  void StopIfAnAccountWouldLoseItsFile(const NewOwnership& now);
  void StopIfAlreadyConverted();
  void StopIfEmptyBesideABackup();
  // Throws kChanged when the score file is no longer what was first read.
  void CheckScoreFileUnchanged();
  void CopyToBackup();
  void ConvertToStaging();
  void ReplaceScoreFile();
  // Reads the next record into record_, its name filled to kNameWidth.
  void ReadPaddedRecord();
  // Throws kChanged when the score file, read again, no longer holds the
  // bytes of the first pass.
  void CheckScoreBytesUnchanged();

  // The RunError the run ends with for `error`, a failure at step_: what
  // it means for the files (WhatTheFailureMeans), and a run's file that
  // could not be removed.
  RunError Failure(const RunError& error);
  // The one place that says, for each step and kind of failure, what the
  // files hold; it removes what the run leaves that would mislead. (A
  // check that takes a failure for an answer, such as a backup that is not
  // there, catches it itself.)
  RunError WhatTheFailureMeans(const RunError& error);
  // A missing score file, with advice.
  RunError MissingScoreFile(const RunError& error) const;
  // After the backup was replaced: the staging file removed, and `what`
  // said with what each file holds.
  RunError ChangedSinceTheBackup(const std::string& what);
  // Removes the temporary backup while there is one (from its create to
  // its rename), saying in left_behind_ one that stays.
  void LeaveNoTemporaryBackup();

  const GameName game_;
  const std::string& game_name_ = game_.name;
  // The game name in the screen's code page.
  const std::string shown_name_;
  RunFileNames names_;
  const CalendarDate today_;
  std::string date_stamp_;
  Console* const console_;
  FileSystem& files_;
  // The score file, held from the first read to the replace, as it was
  // when it was opened, and the digest of what the first pass read.
  std::unique_ptr<DigestedInput> score_file_;
  FileIdentity score_identity_;
  ContentDigest first_read_;
  std::unique_ptr<ReplaceTarget> replace_target_;
  ScoreFieldReader reader_;
  // The record read last, its name filled to kNameWidth.
  PaddedName padded_name_;
  RecordView record_;
  char number_text_[kMaxNumberTextLength];
  // The directory's names, as listed before the score file was opened.
  std::vector<std::string> listing_;
  Step step_ = Step::kStarting;
  // What a run's file that could not be removed holds, said after any
  // message; "" when none was left.
  std::string left_behind_;
};

}  // namespace scoreconv

#endif  // SCORECONV_CONVERSION_CONVERSION_RUN_H_
