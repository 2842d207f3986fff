#include "conversion/conversion_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>

#include "console/terminal.h"
#include "conversion/run_error.h"

namespace scoreconv {
namespace {

constexpr std::string_view kProgramName = "scoreconv";
constexpr std::string_view kUsage = "usage: scoreconv GAME";
constexpr std::string_view kShortStampGame = "KELDRIM";
constexpr int kWindowTop = 5;
constexpr int kWindowBottom = 23;
constexpr int kFinalWaitSeconds = 3;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void Report(std::string_view message) {
  std::string line(kProgramName);
  line += ": ";
  line += message;
  line += '\n';
  // One write, so the line is not torn apart by other output.
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

CalendarDate LocalDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  localtime_r(&now, &local);
  return CalendarDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string GameNameFromArguments(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& argument : arguments) {
    if (&argument != &arguments.front()) joined += ' ';
    joined += argument;
  }
  size_t first = 0;
  size_t end = joined.size();
  while (first < end && IsBlank(joined[first])) ++first;
  while (end > first && IsBlank(joined[end - 1])) --end;
  std::string name = joined.substr(first, end - first);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (name.find_first_of("/\\") != std::string::npos) {
    throw RunError("the game name " + Quoted(name) +
                       " may not hold '/' or '\\': the score files are in the "
                       "current directory (" +
                       std::string(kUsage) + ")",
                   kExitUsage);
  }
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
                             Console* console, const FileOps& ops)
    : game_name_(std::move(game_name)),
      score_path_(game_name_ + ".SCO"),
      backup_path_(game_name_ + ".BKP"),
      staging_path_(game_name_ + ".EXP"),
      today_(today),
      console_(console),
      ops_(ops) {}

void ConversionRun::StopIfSignalled() const {
  const int signal_number = PendingStopSignal();
  if (signal_number == 0) return;
  throw RunError(std::string("stopped by ") + SignalName(signal_number) + ": " +
                     Printable(score_path_) +
                     (replaced_ ? " is already converted" : " is unchanged"),
                 128 + signal_number);
}

void ConversionRun::Run() {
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
    if (e.system_error() == ENOENT) {
      throw RunError(std::string(e.what()) + " (" + std::string(kUsage) +
                         ", run in the game's directory)",
                     kExitFailure, ENOENT);
    }
    throw;
  }
}

void ConversionRun::ReadPaddedRecord(ScoreFieldReader* reader) {
  StopIfSignalled();
  reader->ReadRecord(&record_);
  const size_t length = record_.player_name.size();
  if (!PadPlayerName(&record_.player_name)) {
    throw RunError(Printable(score_path_) + " line " +
                   std::to_string(reader->record_line()) +
                   ": the player name " + Quoted(record_.player_name) +
                   " has " + std::to_string(length) + " characters; at most " +
                   std::to_string(kNameWidth) + " fit");
  }
}

void ConversionRun::CopyToBackup() {
  ScoreFieldReader reader(ops_);
  OpenScoreFile(&reader);
  ScoreLineWriter backup(ops_);
  backup.Create(backup_path_);
  while (!reader.AtEnd()) {
    ReadPaddedRecord(&reader);
    backup.WriteBackupLine(record_);
  }
  reader.Close();
  backup.Close();
}

void ConversionRun::ConvertToStaging() {
  ScoreFieldReader reader(ops_);
  OpenScoreFile(&reader);
  ScoreLineWriter staging(ops_);
  // The new score file keeps the old one's permissions.
  staging.Create(staging_path_, reader.permissions());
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
  // score file, whatever fails or crashes.
  if (ops_.Rename(staging_path_.c_str(), score_path_.c_str()) != 0) {
    ThrowSystemError(staging_path_, "take the name " + score_path_, errno);
  }
  replaced_ = true;
  // The rename itself must reach the disk before success is reported.
  const int directory = ops_.Open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (directory < 0) ThrowSystemError(".", "open", errno);
  const int synced = ops_.Fsync(directory);
  const int problem = errno;
  ops_.Close(directory);
  // Some file systems cannot flush a directory and say so with EINVAL.
  if (synced != 0 && problem != EINVAL) {
    throw RunError(Printable(score_path_) +
                   " was replaced, but the directory could not be flushed "
                   "to disk: " +
                   std::strerror(problem));
  }
}

int RunScoreconv(int argc, char** argv) {
  InstallStopSignalHandlers();
  std::string game_name;
  try {
    game_name = GameNameFromArguments(
        std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const RunError& e) {
    Report(e.what());
    return e.exit_status();
  }
  Terminal terminal(STDIN_FILENO, STDOUT_FILENO);
  Console console(&terminal, DetectConsoleOptions(terminal));
  ConversionRun run(std::move(game_name), LocalDate(), &console);
  try {
    run.Run();
    console.Finish();
    return 0;
  } catch (const RunError& e) {
    console.Finish();
    Report(e.what());
    return e.exit_status();
  } catch (const std::exception& e) {
    console.Finish();
    Report(std::string("internal error: ") + e.what());
    return kExitFailure;
  }
}

}  // namespace scoreconv
