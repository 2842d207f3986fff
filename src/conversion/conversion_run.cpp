#include "conversion/conversion_run.h"

#include <cstdio>
#include <optional>

#include "common/run_error.h"
#include "common/utf8.h"
#include "console/cp437.h"
#include "conversion/command_line.h"
#include "platform/signals.h"

namespace scoreconv {
namespace {

constexpr std::string_view kShortStampGame = "KELDRIM";
constexpr int kWindowTop = 5;
constexpr int kWindowBottom = 23;
constexpr int kFinalWaitSeconds = 3;
// Enough for the first line of any converted file.
constexpr size_t kFirstLineLimit = 256;

// Removes a file when the run leaves its scope without having given the
// file its real name.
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

// The first bytes of `file`, as many as a first line may need; the file is
// then read again from its start.
std::string FileStart(InputFile& file) {
  std::string start(kFirstLineLimit, '\0');
  size_t length = 0;
  while (length < start.size()) {
    const size_t got = file.Read(start.data() + length, start.size() - length);
    if (got == 0) break;
    length += got;
  }
  start.resize(length);
  file.Rewind();
  return start;
}

// The lines of `path` that hold more than blanks, up to a Ctrl-Z; 0 when
// there is no such file.
std::int64_t CountRecordLines(FileSystem& files, const std::string& path) {
  std::unique_ptr<InputFile> file;
  try {
    file = files.OpenForReading(path);
  } catch (const RunError&) {
    return 0;  // no backup, or none that can be read: nothing to keep
  }
  std::int64_t lines = 0;
  bool line_has_text = false;
  char buffer[64 * 1024];
  for (size_t got; (got = file->Read(buffer, sizeof buffer)) > 0;) {
    for (size_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\x1A') return lines + (line_has_text ? 1 : 0);
      if (c == '\r' || c == '\n') {
        if (line_has_text) ++lines;
        line_has_text = false;
      } else if (c != ' ' && c != '\t') {
        line_has_text = true;
      }
    }
  }
  return lines + (line_has_text ? 1 : 0);
}

bool EndsWithScoExtension(std::string_view name) {
  return name.size() > 4 && SameButForCase(name.substr(name.size() - 4), ".SCO",
                                           NameEncoding::kBytes);
}

// The game name as the screen shows it: the characters of a name that is
// text, each in the screen's code page; bytes as they are.
std::string ShownName(const GameName& game) {
  return game.encoding == NameEncoding::kUtf8 && IsValidUtf8(game.name)
             ? Cp437FromUtf8(game.name)
             : game.name;
}

}  // namespace

std::string DateStamp(std::string_view game_name, CalendarDate date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day,
                date.year);
  const std::string full(text);
  if (game_name == kShortStampGame)
    return full.substr(0, 2) + full.substr(3, 2);
  return full;
}

ConversionRun::ConversionRun(GameName game, CalendarDate today,
                             Console* console, FileSystem& files)
    : game_(std::move(game)),
      shown_name_(ShownName(game_)),
      today_(today),
      console_(console),
      files_(files),
      reader_(files) {}

void ConversionRun::StopIfSignalled() const {
  const int signal_number = PendingStopSignal();
  if (signal_number == 0) return;
  const std::string& score =
      names_.score.empty() ? game_name_ + ".SCO" : names_.score;
  throw StopRequest(std::string("stopped by ") + SignalName(signal_number) +
                        ": " + Printable(score) +
                        (replaced_ ? " is already converted" : " is unchanged"),
                    signal_number);
}

void ConversionRun::Checkpoint() {
  StopIfSignalled();
  console_->ServiceEvents();
}

void ConversionRun::Run() {
  try {
    RunSteps();
  } catch (const StopRequest&) {
    // A call that a stop signal interrupted says only that; the stop
    // message says what became of the files.
    StopIfSignalled();
    throw;
  }
}

void ConversionRun::RunSteps() {
  StopIfSignalled();
  console_->Clear();
  const std::string title = shown_name_ + " High Score File Conversion";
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
  // The screen names the files as the game knows them, whatever their case
  // in this directory.
  console_->ShowLine("Creating Backup File: " + shown_name_ + ".BKP");
  console_->ShowEmptyLine();
  const std::vector<std::string> listing = files_.ListCurrentDirectory();
  names_ = FindRunFiles(game_name_, listing, game_.encoding);
  OpenScoreFile(listing);
  RefuseTheRunsOwnFiles();
  StopIfAlreadyConverted();
  reader_.Attach(score_file_.get(), names_.score);
  StopIfEmptyBesideABackup();
  CopyToBackup();
  ConvertToStaging();
  ReplaceScoreFile();
  // Keys typed during the run must not end the final wait, but one pressed
  // the moment the completion message appears must: drop them before the
  // message is shown, not after.
  console_->DiscardKeys();
  console_->ShowEmptyLine();
  console_->ShowLine(shown_name_ + ".SCO Conversion Completed Successfully!");
  if (!console_->Wait(kFinalWaitSeconds)) StopIfSignalled();
}

void ConversionRun::ThrowMissingScoreFile(
    const RunError& error, const std::vector<std::string>& listing) const {
  // Most often a mistyped game name or the wrong directory; or the name
  // was typed with its extension.
  std::string advice =
      std::string(kShortUsage) + ", run in the game's directory";
  if (EndsWithScoExtension(game_name_)) {
    const std::string stem = game_name_.substr(0, game_name_.size() - 4);
    for (const std::string& name : listing) {
      if (SameButForCase(name, stem + ".SCO", game_.encoding)) {
        const std::string typed_stem =
            game_.typed.size() > 4
                ? game_.typed.substr(0, game_.typed.size() - 4)
                : stem;
        advice = "the game name goes without .SCO: scoreconv " +
                 Printable(typed_stem, std::string::npos);
        break;
      }
    }
  }
  throw RunError(std::string(error.what()) + " (" + advice + ")", kExitFailure,
                 error.kind());
}

void ConversionRun::OpenScoreFile(const std::vector<std::string>& listing) {
  try {
    score_file_ = files_.OpenForReading(names_.score);
  } catch (const RunError& e) {
    if (e.kind() == FailureKind::kNotFound) ThrowMissingScoreFile(e, listing);
    throw;
  }
  score_identity_ = score_file_->Identity();
  // Before anything is written: a link that cannot be followed stops here.
  replace_target_ = files_.ResolveReplaceTarget(names_.score);
  if (!replace_target_->identity().SameFile(score_identity_)) {
    throw RunError(Printable(names_.score) +
                   " changed while the run opened it; nothing was changed");
  }
}

void ConversionRun::RefuseTheRunsOwnFiles() {
  const struct {
    const std::string& name;
    const char* role;
  } kOwnFiles[] = {
      {names_.backup, "the backup"},
      {names_.staging, "the staging file"},
      {names_.backup_temporary, "the temporary backup"},
  };
  for (const auto& own : kOwnFiles) {
    // The name itself (a hard link, or the link's target is the file of
    // that name) or where it leads (the link runs through it): either way
    // writing the run's own file would destroy the records.
    for (const bool follow : {false, true}) {
      const std::optional<FileIdentity> found =
          files_.Identify(own.name, follow);
      if (!found || !found->SameFile(score_identity_)) continue;
      const bool linked = replace_target_->path() != names_.score;
      throw RunError(
          Printable(names_.score, std::string::npos) +
          (linked ? " links to " +
                        Printable(replace_target_->path(), std::string::npos) +
                        ", which is "
                  : " is the same file as ") +
          Printable(own.name, std::string::npos) + ", " + own.role +
          " of this run: converting it would destroy the scores; nothing was "
          "changed");
    }
  }
}

void ConversionRun::StopIfAlreadyConverted() {
  // Known by the first line's layout, before anything is written: a
  // converted file can read whole in the old layout (a four-digit stamp
  // reads as a score, the next name as a number), and converting it again
  // would replace the backup of the original records.
  const std::optional<std::string> stamp =
      ConvertedLineStamp(FileStart(*score_file_));
  if (!stamp) return;
  throw RunError(Printable(names_.score) +
                 " line 1: the file is already converted (date stamp " +
                 Printable(*stamp) +
                 "); nothing was changed, and the earlier backup " +
                 Printable(names_.backup) + " is untouched");
}

void ConversionRun::StopIfEmptyBesideABackup() {
  if (!reader_.AtEnd()) return;
  // A game that crashed while saving can leave its score file empty; the
  // backup of an earlier run then holds the only copy of the scores. Its
  // records are its lines: a name in it may hold a comma.
  const std::int64_t records = CountRecordLines(files_, names_.backup);
  if (records == 0) return;
  throw RunError(Printable(names_.score) +
                 " holds no records, and the backup " +
                 Printable(names_.backup) + " of " + std::to_string(records) +
                 (records == 1 ? " record" : " records") +
                 " is kept; nothing was changed");
}

void ConversionRun::ReadPaddedRecord() {
  Checkpoint();
  reader_.ReadRecord(&record_);
  const size_t length = record_.player_name.size();
  if (!PadPlayerName(&record_.player_name)) {
    throw RunError(
        Printable(names_.score) + " line " +
            std::to_string(reader_.record_line()) + ": the player name " +
            Quoted(record_.player_name) + " has " + std::to_string(length) +
            " characters; at most " + std::to_string(kNameWidth) + " fit",
        kExitFailure, FailureKind::kBadRecord);
  }
}

void ConversionRun::CopyToBackup() {
  const FileOwnership& ownership = score_file_->ownership();
  // An existing backup is replaced only by a complete one: the new one is
  // written under another name first.
  TemporaryFileGuard temporary(files_, names_.backup_temporary);
  ScoreLineWriter backup(files_);
  CreateOptions options;
  options.like = &ownership;
  // As private as the score file: its permission bits, but never a set-id
  // or sticky bit on a copy.
  options.permission_mask = 0777;
  options.reported_name = names_.backup;
  backup.Create(names_.backup_temporary, options);
  while (!reader_.AtEnd()) {
    ReadPaddedRecord();
    backup.WriteBackupLine(record_);
  }
  backup.Close();
  try {
    files_.Replace(names_.backup_temporary, names_.backup);
  } catch (const RunError& e) {
    if (e.kind() != FailureKind::kNotFlushed) throw;
    temporary.Keep();
    throw RunError(Printable(names_.backup) +
                   " was written, but the directory could not be flushed to "
                   "disk: " +
                   e.reason() + "; " + Printable(names_.score) +
                   " is unchanged");
  }
  temporary.Keep();
}

void ConversionRun::ConvertToStaging() {
  reader_.Rewind();
  ScoreLineWriter staging(files_);
  // The new score file keeps the old one's permissions, owner and group.
  CreateOptions options;
  options.like = &score_file_->ownership();
  staging.Create(names_.staging, options);
  while (!reader_.AtEnd()) {
    ReadPaddedRecord();
    staging.WriteConvertedLine(record_, date_stamp_);
    console_->ShowEchoLine(record_.player_name, record_.score, date_stamp_);
  }
  staging.Close();
}

void ConversionRun::ReplaceScoreFile() {
  StopIfSignalled();
  // One rename replaces the old file with the new: no moment without a
  // score file, whatever fails or crashes. The rename must also reach the
  // disk before success is reported.
  // Read to the end, and let go of before the rename, which some systems
  // refuse onto a file held open; the replace makes sure by the name that
  // the file is still the one read, unchanged.
  reader_.Close();
  score_file_.reset();
  try {
    replace_target_->Replace(names_.staging, score_identity_);
  } catch (const RunError& e) {
    if (e.kind() == FailureKind::kChanged) {
      // What the game wrote meanwhile is in no file but the score file:
      // it stays as it is, and the staging file lacks it.
      files_.Remove(names_.staging);
      throw RunError(std::string(e.what()) +
                     " (is the game running?); nothing was replaced, " +
                     Printable(names_.staging) + " is removed, and " +
                     Printable(names_.backup) +
                     " holds the records as the run first read them");
    }
    if (e.kind() != FailureKind::kNotFlushed) throw;
    replaced_ = true;
    throw RunError(Printable(names_.score) +
                   " is converted, but the directory could not be flushed to "
                   "disk: " +
                   e.reason());
  }
  replaced_ = true;
}

}  // namespace scoreconv
