#include "conversion/conversion_run.h"

#include <cstdio>
#include <exception>

#include "common/run_error.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace scoreconv {
namespace {

constexpr std::string_view kProgramName = "scoreconv";
constexpr std::string_view kShortStampGame = "KELDRIM";
constexpr int kWindowTop = 5;
constexpr int kWindowBottom = 23;
constexpr int kFinalWaitSeconds = 3;
// Enough for the first line of any converted file.
constexpr size_t kFirstLineLimit = 256;

void Report(std::string_view message) {
  std::string line(kProgramName);
  line += ": ";
  line += message;
  line += '\n';
  // One write, so the line is not torn apart by other output.
  WriteToStandardError(line);
}

// Removes a temporary file when the run leaves its scope without having
// given the file its real name.
class TemporaryFileGuard {
 public:
  TemporaryFileGuard(FileSystem& files, const std::string& path)
      : files_(files), path_(path) {}
  ~TemporaryFileGuard() {
    if (!kept_) files_.Remove(path_);
  }
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

  void Keep() { kept_ = true; }

 private:
  FileSystem& files_;
  const std::string& path_;
  bool kept_ = false;
};

// The first bytes of `path`, as many as a first line may need.
std::string FileStart(FileSystem& files, const std::string& path) {
  const std::unique_ptr<InputFile> file = files.OpenForReading(path);
  std::string start(kFirstLineLimit, '\0');
  size_t length = 0;
  while (length < start.size()) {
    const size_t got = file->Read(start.data() + length, start.size() - length);
    if (got == 0) break;
    length += got;
  }
  start.resize(length);
  return start;
}

// Writes `text` on the standard output; the exit status.
int PrintOut(std::string_view text) {
  const std::string problem = WriteToStandardOutput(text);
  if (problem.empty()) return 0;
  Report("standard output: cannot write: " + problem);
  return kExitFailure;
}

}  // namespace

std::string BackupTemporaryName(std::string_view game_name) {
  std::string name(game_name);
  name += ".BKP.scoreconv-tmp";
  return name;
}

std::string DateStamp(std::string_view game_name, CalendarDate date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day,
                date.year);
  const std::string full(text);
  if (game_name == kShortStampGame)
    return full.substr(0, 2) + full.substr(3, 2);
  return full;
}

ConversionRun::ConversionRun(std::string game_name, CalendarDate today,
                             Console* console, FileSystem& files)
    : game_name_(std::move(game_name)),
      score_path_(game_name_ + ".SCO"),
      backup_path_(game_name_ + ".BKP"),
      backup_temporary_path_(BackupTemporaryName(game_name_)),
      staging_path_(game_name_ + ".EXP"),
      today_(today),
      console_(console),
      files_(files) {}

void ConversionRun::StopIfSignalled() const {
  const int signal_number = PendingStopSignal();
  if (signal_number == 0) return;
  throw RunError(std::string("stopped by ") + SignalName(signal_number) + ": " +
                     Printable(score_path_) +
                     (replaced_ ? " is already converted" : " is unchanged"),
                 128 + signal_number, FailureKind::kStopped);
}

void ConversionRun::Checkpoint() {
  StopIfSignalled();
  console_->ServiceEvents();
}

void ConversionRun::Run() {
  try {
    RunSteps();
  } catch (const RunError& e) {
    // A call that a stop signal interrupted says only that; the stop
    // message says what became of the files.
    if (e.kind() == FailureKind::kStopped) StopIfSignalled();
    throw;
  }
}

void ConversionRun::RunSteps() {
  StopIfSignalled();
  console_->Clear();
  const std::string title = game_name_ + " High Score File Conversion";
  if (!console_->ShowTitleBlock(title)) {
    throw RunError("the game name " + Quoted(game_name_) +
                   " is too long: the title \"... High Score File "
                   "Conversion\" would have " +
                   std::to_string(title.size()) + " characters, and " +
                   std::to_string(TextScreen::kMaxTitleLength) +
                   " fit on the screen");
  }
  // Fixed once, before any file is opened: every record gets the same stamp.
  date_stamp_ = DateStamp(game_name_, today_);
  console_->SetWindow(kWindowTop, kWindowBottom);
  console_->ShowLine("Creating Backup File: " + backup_path_);
  console_->ShowEmptyLine();
  CopyToBackup();
  ConvertToStaging();
  ReplaceScoreFile();
  // Keys typed during the run must not end the final wait, but one pressed
  // the moment the completion message appears must: drop them before the
  // message is shown, not after.
  console_->DiscardKeys();
  console_->ShowEmptyLine();
  console_->ShowLine(score_path_ + " Conversion Completed Successfully!");
  if (!console_->Wait(kFinalWaitSeconds)) StopIfSignalled();
}

void ConversionRun::OpenScoreFile(ScoreFieldReader* reader) {
  try {
    reader->Open(score_path_);
  } catch (const RunError& e) {
    // Most often a mistyped game name or the wrong directory.
    if (e.kind() == FailureKind::kNotFound) {
      throw RunError(std::string(e.what()) + " (" + std::string(kShortUsage) +
                         ", run in the game's directory)",
                     kExitFailure, e.kind());
    }
    throw;
  }
}

void ConversionRun::ReadPaddedRecord(ScoreFieldReader* reader) {
  Checkpoint();
  reader->ReadRecord(&record_);
  const size_t length = record_.player_name.size();
  if (!PadPlayerName(&record_.player_name)) {
    throw RunError(
        Printable(score_path_) + " line " +
            std::to_string(reader->record_line()) + ": the player name " +
            Quoted(record_.player_name) + " has " + std::to_string(length) +
            " characters; at most " + std::to_string(kNameWidth) + " fit",
        kExitFailure, FailureKind::kBadRecord);
  }
}

void ConversionRun::StopIfAlreadyConverted() {
  std::optional<std::string> stamp;
  try {
    stamp = ConvertedLineStamp(FileStart(files_, score_path_));
  } catch (const RunError&) {
    return;  // the failure already at hand is the one to report
  }
  if (!stamp) return;
  throw RunError(Printable(score_path_) +
                 " line 1: the file is already converted (date stamp " +
                 Printable(*stamp) +
                 "); nothing was changed, and the earlier backup " +
                 Printable(backup_path_) + " is untouched");
}

void ConversionRun::CopyToBackup() {
  ScoreFieldReader reader(files_);
  OpenScoreFile(&reader);
  ownership_ = reader.ownership();
  // Before anything is written: a link that cannot be followed stops here.
  replace_target_ = files_.ReplaceTarget(score_path_);
  // An existing backup is replaced only by a complete one: the new one is
  // written under another name first.
  TemporaryFileGuard temporary(files_, backup_temporary_path_);
  ScoreLineWriter backup(files_);
  CreateOptions options;
  options.like = &ownership_;
  options.reported_name = backup_path_;
  backup.Create(backup_temporary_path_, options);
  try {
    while (!reader.AtEnd()) {
      ReadPaddedRecord(&reader);
      backup.WriteBackupLine(record_);
    }
  } catch (const RunError& e) {
    // Most often the file this run would convert was converted before.
    if (e.kind() == FailureKind::kBadRecord) StopIfAlreadyConverted();
    throw;
  }
  reader.Close();
  backup.Close();
  const std::string problem =
      files_.Replace(backup_temporary_path_, backup_path_);
  temporary.Keep();
  if (!problem.empty()) {
    throw RunError(Printable(backup_path_) +
                   " was written, but the directory could not be flushed to "
                   "disk: " +
                   problem + "; " + Printable(score_path_) + " is unchanged");
  }
}

void ConversionRun::ConvertToStaging() {
  ScoreFieldReader reader(files_);
  OpenScoreFile(&reader);
  ScoreLineWriter staging(files_);
  // The new score file keeps the old one's permissions, owner and group.
  CreateOptions options;
  options.like = &ownership_;
  options.same_permissions = true;
  staging.Create(staging_path_, options);
  while (!reader.AtEnd()) {
    ReadPaddedRecord(&reader);
    staging.WriteConvertedLine(record_, date_stamp_);
    console_->ShowEchoLine(record_.player_name, record_.score, date_stamp_);
  }
  reader.Close();
  staging.Close();
}

void ConversionRun::ReplaceScoreFile() {
  StopIfSignalled();
  // One rename replaces the old file with the new: no moment without a
  // score file, whatever fails or crashes. The rename must also reach the
  // disk before success is reported.
  const std::string problem = files_.Replace(staging_path_, replace_target_);
  replaced_ = true;
  if (!problem.empty()) {
    throw RunError(Printable(score_path_) +
                   " is converted, but the directory could not be flushed to "
                   "disk: " +
                   problem);
  }
}

namespace {

// The program but for dying from a stop signal, so that everything it made
// is cleaned up first; sets `*stop_signal` when one stopped it.
int RunProgram(int argc, char** argv, int* stop_signal) {
  std::string game_name;
  FileSystem& files = SystemFileSystem();
  try {
    const CommandLine command = ParseCommandLine(
        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (command.action) {
      case CommandLine::Action::kHelp:
        return PrintOut(HelpText());
      case CommandLine::Action::kVersion:
        return PrintOut(VersionText());
      case CommandLine::Action::kConvert:
        game_name = command.game_name;
        break;
    }
    // Before the screen or any file is touched: a second run in the same
    // directory would read a half-converted file or write over the first
    // one's files.
    if (!files.LockCurrentDirectory()) {
      throw RunError(
          "another conversion is running in this directory; run again when "
          "it has ended");
    }
  } catch (const RunError& e) {
    Report(e.what());
    return e.exit_status();
  }
  const std::unique_ptr<Terminal> terminal = ProcessTerminal();
  Console console(terminal.get(), DetectConsoleOptions(*terminal));
  ConversionRun run(std::move(game_name), LocalDate(), &console, files);
  try {
    run.Run();
    console.Finish();
    return 0;
  } catch (const RunError& e) {
    console.Finish();
    Report(e.what());
    if (e.kind() == FailureKind::kStopped) *stop_signal = PendingStopSignal();
    return e.exit_status();
  } catch (const std::exception& e) {
    console.Finish();
    Report(std::string("internal error: ") + e.what());
    return kExitFailure;
  }
}

}  // namespace

int RunScoreconv(int argc, char** argv) {
  PrepareStandardStreams();
  InstallSignalHandlers();
  int stop_signal = 0;
  const int status = RunProgram(argc, argv, &stop_signal);
  // As the shell's conventions ask: a run stopped by a signal dies from it,
  // so that a calling script stops too.
  if (stop_signal != 0) DieFromSignal(stop_signal);
  return status;
}

}  // namespace scoreconv
