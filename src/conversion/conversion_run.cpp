#include "conversion/conversion_run.h"

#include <cstdio>
#include <optional>

#include "common/file_messages.h"
#include "common/run_error.h"
#include "common/utf8.h"
#include "conversion/command_line.h"
#include "conversion/messages.h"
#include "platform/signals.h"

namespace scoreconv {
namespace {

constexpr std::string_view kShortStampGame = "KELDRIM";
constexpr int kWindowTop = 5;
constexpr int kWindowBottom = 23;
constexpr int kFinalWaitSeconds = 3;
// Enough for the first line of any converted file.
constexpr size_t kFirstLineLimit = 256;

// The first line the reader would read: its number (from 1) and its first
// bytes, as many as a converted line may need. Blanks and line ends before
// it are skipped, as the reader skips them. The file is then read again
// from its start.
struct FirstLine {
  std::int64_t number = 1;
  std::string start;
};

FirstLine FirstRecordLine(InputFile& file) {
  FirstLine line;
  bool found = false;  // a byte other than a blank or a line end
  bool after_cr = false;
  char buffer[4096];
  for (size_t got; line.start.size() < kFirstLineLimit &&
                   (got = file.Read(buffer, sizeof buffer)) > 0;) {
    for (size_t at = 0; at < got && line.start.size() < kFirstLineLimit; ++at) {
      const char c = buffer[at];
      if (!found && (c == '\r' || c == '\n')) {
        // A line of blanks: the record starts on a later one.
        if (c == '\r' || !after_cr) ++line.number;
        after_cr = c == '\r';
        line.start.clear();
        continue;
      }
      after_cr = false;
      found = found || (c != ' ' && c != '\t');
      // Blanks at the line's start are the line's: a name field may begin
      // with them.
      line.start += c;
    }
  }
  file.Rewind();
  return line;
}

bool EndsWithScoExtension(std::string_view name) {
  return name.size() > 4 && SameButForCase(name.substr(name.size() - 4), ".SCO",
                                           NameEncoding::kBytes);
}

// The game name as the screen shows it: the characters of a name that is
// text, each in the screen's code page (the PC's); bytes as they are.
std::string ShownName(const GameName& game, const Console& console) {
  return game.encoding == NameEncoding::kUtf8 && IsValidUtf8(game.name)
             ? console.code_page().FromUtf8(game.name)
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
      shown_name_(ShownName(game_, *console)),
      today_(today),
      console_(console),
      files_(files),
      reader_(files) {}

void ConversionRun::EndBy(int signal_number) const {
  RunFileNames names = names_;
  if (names.score.empty()) names.score = game_name_ + ".SCO";
  std::string message =
      messages::EndedBy(SignalName(signal_number), names, FilesAt(step_));
  if (!left_behind_.empty()) {
    message = messages::WithTheFiles(message, left_behind_);
  }
  throw EndRequest(message, signal_number);
}

void ConversionRun::Checkpoint() {
  EndIfSignalled();
  console_->ServiceEvents();
}

void ConversionRun::Run() {
  try {
    RunSteps();
  } catch (const EndRequest&) {
    LeaveNoTemporaryBackup();
    // A call that an end signal interrupted says only that; the stop
    // message says what became of the files.
    EndIfSignalled();
    throw;
  } catch (const RunError& e) {
    throw Failure(e);
  } catch (...) {
    // Whatever else ends the run leaves no half backup either.
    LeaveNoTemporaryBackup();
    throw;
  }
}

void ConversionRun::RunSteps() {
  EndIfSignalled();
  console_->Clear();
  const std::string title = messages::Title(shown_name_);
  if (!console_->ShowTitleBlock(title)) {
    throw RunError(messages::TitleTooLong(game_name_, title.size(),
                                          TextScreen::kMaxTitleLength));
  }
  // Fixed once, before any file is opened: every record gets the same stamp.
  date_stamp_ = DateStamp(game_name_, today_);
  console_->SetWindow(kWindowTop, kWindowBottom);
  // The screen names the files as the game knows them, whatever their case
  // in this directory.
  console_->ShowLine(messages::CreatingTheBackup(shown_name_));
  console_->ShowEmptyLine();
  listing_ = files_.ListCurrentDirectory();
  names_ = FindRunFiles(game_name_, listing_, game_.encoding);
  OpenScoreFile();
  RefuseTheRunsOwnFiles();
  StopIfTheStagingNameIsADirectory();
  StopIfTheBackupIsReadOnly();
  StopIfARunFileCannotBeReplaced();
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
  console_->ShowLine(messages::ConversionCompleted(shown_name_));
  if (!console_->Wait(kFinalWaitSeconds)) EndIfSignalled();
}

RunError ConversionRun::MissingScoreFile(const RunError& error) const {
  // Most often a mistyped game name or the wrong directory; or the name
  // was typed with its extension.
  std::string advice = messages::RunInTheGamesDirectory();
  if (EndsWithScoExtension(game_name_)) {
    const std::string stem = game_name_.substr(0, game_name_.size() - 4);
    for (const std::string& name : listing_) {
      if (SameButForCase(name, stem + ".SCO", game_.encoding)) {
        const std::string typed_stem =
            game_.typed.size() > 4
                ? game_.typed.substr(0, game_.typed.size() - 4)
                : stem;
        advice = messages::WithoutTheExtension(typed_stem);
        break;
      }
    }
  }
  return RunError(messages::WithAdvice(error.what(), advice), kExitFailure,
                  error.kind());
}

void ConversionRun::OpenScoreFile() {
  step_ = Step::kOpening;
  score_file_ =
      std::make_unique<DigestedInput>(files_.OpenForReading(names_.score));
  step_ = Step::kChecking;
  score_identity_ = score_file_->Identity();
  // Before anything is written: a link that cannot be followed stops here.
  replace_target_ = files_.ResolveReplaceTarget(names_.score);
  if (!replace_target_->identity().SameFile(score_identity_)) {
    throw RunError(messages::ChangedWhileOpened(names_));
  }
}

std::array<ConversionRun::OwnFile, 3> ConversionRun::OwnFiles() const {
  return {{{names_.backup, messages::kBackupRole, names_.backup},
           {names_.staging, messages::kStagingRole, names_.staging},
           {names_.backup_temporary, messages::kTemporaryBackupRole,
            names_.backup}}};
}

namespace {

// What `look` at the file `name` returns; a failure of it that names the
// file names it `reported` instead.
template <typename Look>
auto LookingAt(const std::string& name, const std::string& reported, Look look)
    -> decltype(look()) {
  try {
    return look();
  } catch (const RunError& e) {
    if (reported == name) throw;
    throw RunError(messages::NamedAs(e.what(), name, reported), e.exit_status(),
                   e.kind(), e.reason());
  }
}

}  // namespace

void ConversionRun::RefuseTheRunsOwnFiles() {
  for (const OwnFile& own : OwnFiles()) {
    // The name itself (a hard link, or the link's target is the file of
    // that name) or where it leads (the link runs through it): either way
    // writing the run's own file would destroy the records.
    for (const Links links : {Links::kDoNotFollow, Links::kFollow}) {
      const std::optional<FileStatus> found =
          LookingAt(own.name, own.reported,
                    [&] { return files_.Status(own.name, links); });
      if (!found || !found->identity.SameFile(score_identity_)) continue;
      const bool linked = replace_target_->path() != names_.score;
      throw RunError(messages::IsTheRunsOwnFile(
          names_, linked ? replace_target_->path() : "", own.name, own.role));
    }
  }
}

void ConversionRun::StopIfTheStagingNameIsADirectory() {
  // Found only after the backup was replaced, it would stop the run with
  // half of it done.
  const std::optional<FileStatus> staging =
      files_.Status(names_.staging, Links::kDoNotFollow);
  if (!staging || staging->kind != FileStatus::Kind::kDirectory) return;
  throw RunError(messages::StagingIsADirectory(names_));
}

void ConversionRun::StopIfTheBackupIsReadOnly() {
  // A player who made the backup read-only asked to keep it, as DOS, which
  // could not write over it, kept it.
  const std::optional<FileStatus> backup =
      files_.Status(names_.backup, Links::kFollow);
  if (!backup || backup->kind != FileStatus::Kind::kRegular ||
      (backup->permissions & 0222) != 0) {
    return;
  }
  if (backup->permissions_from_attribute) {
    throw RunError(messages::BackupHasTheReadOnlyAttribute(names_));
  }
  throw RunError(messages::BackupIsReadOnly(names_, backup->permissions));
}

void ConversionRun::StopIfARunFileCannotBeReplaced() {
  // Found only when the run writes it, it would stop the run with half of
  // it done.
  for (const OwnFile& file : OwnFiles()) {
    const std::string why = LookingAt(file.name, file.reported, [&] {
      return files_.WhyNotReplaceable(file.name);
    });
    if (why.empty()) continue;
    throw RunError(
        messages::RunFileCannotBeReplaced(file.name, file.role, why));
  }
}

namespace {

// What an entry of a file's access rules lets do, of what a game needs:
// read it and write it.
constexpr std::uint32_t kReadWrite = 06;

// The rules of a file as the system applies them: its ACL where it has
// one, else its permission bits. A named entry and the owning group's are
// limited by the mask.
class AccessRules {
 public:
  explicit AccessRules(const FileOwnership& file) : file_(file) {}

  std::uint32_t Owner() const {
    return Entry(AclEntry::Tag::kOwner, -1).value_or(Bits(6));
  }
  std::uint32_t OwningGroup() const {
    return Masked(Entry(AclEntry::Tag::kOwningGroup, -1).value_or(Bits(3)));
  }
  std::uint32_t Others() const {
    return Entry(AclEntry::Tag::kOthers, -1).value_or(Bits(0));
  }
  // The entry naming the user or group, if there is one.
  std::optional<std::uint32_t> User(std::int64_t uid) const {
    return Named(AclEntry::Tag::kUser, uid);
  }
  std::optional<std::uint32_t> Group(std::int64_t gid) const {
    return Named(AclEntry::Tag::kGroup, gid);
  }

 private:
  std::uint32_t Bits(int shift) const {
    return (file_.permissions >> shift) & kReadWrite;
  }
  std::optional<std::uint32_t> Entry(AclEntry::Tag tag, std::int64_t id) const {
    for (const AclEntry& entry : file_.acl) {
      if (entry.tag == tag && (id < 0 || entry.id == id)) {
        return entry.permissions & kReadWrite;
      }
    }
    return std::nullopt;
  }
  std::optional<std::uint32_t> Named(AclEntry::Tag tag, std::int64_t id) const {
    const std::optional<std::uint32_t> entry = Entry(tag, id);
    if (!entry) return std::nullopt;
    return Masked(*entry);
  }
  std::uint32_t Masked(std::uint32_t permissions) const {
    return permissions & Entry(AclEntry::Tag::kMask, -1).value_or(kReadWrite);
  }

  const FileOwnership& file_;
};

}  // namespace

void ConversionRun::StopIfAnAccountWouldLoseItsFile(const NewOwnership& now) {
  // A file this process creates belongs to it when it may not give the
  // file the old one's owner or group: the game's account could then no
  // longer save its scores. Seen on the first file the run creates, as the
  // system made it, before a record is written. The new file keeps the old
  // one's rules (bits and ACL), so only who they apply to changes. The
  // account database is asked only what that needs: nothing for a file
  // that keeps its owner and group.
  const FileOwnership& old = score_file_->ownership();
  if (old.owner < 0 || old.group < 0 || now.owner < 0 || now.group < 0) {
    return;
  }
  const AccessRules rules(old);
  // Root may do anything with any file.
  constexpr std::int64_t kRoot = 0;
  if (now.owner != old.owner && old.owner != kRoot) {
    // An entry of its own decides; else whether it is in the new group.
    const std::optional<std::uint32_t> own = rules.User(old.owner);
    std::uint32_t after = rules.Others();
    if (own) {
      after = *own;
    } else if (files_.InGroup(old.owner, now.group)) {
      after = rules.OwningGroup();
    }
    const std::uint32_t lost = rules.Owner() & ~after;
    if (lost != 0) {
      throw RunError(
          messages::OwnerWouldLoseTheFile(names_, files_.AccountName(old.owner),
                                          old.owner, lost),
          kExitFailure, FailureKind::kAccessLost);
    }
  }
  if (now.group != old.group) {
    const std::uint32_t after = rules.Group(old.group).value_or(rules.Others());
    const std::uint32_t lost = rules.OwningGroup() & ~after;
    if (lost != 0) {
      throw RunError(messages::GroupWouldLoseTheFile(
                         names_, files_.GroupName(old.group), old.group, lost),
                     kExitFailure, FailureKind::kAccessLost);
    }
  }
}

void ConversionRun::StopIfAlreadyConverted() {
  // Known by the layout of the first line the reader would read, before
  // anything is written: a converted file can read whole in the old layout
  // (a four-digit stamp reads as a score, the next name as a number), and
  // converting it again would replace the backup of the original records.
  const FirstLine first = FirstRecordLine(*score_file_);
  const std::optional<std::string> stamp = ConvertedLineStamp(first.start);
  if (!stamp) return;
  const bool backup_there =
      files_.Status(names_.backup, Links::kDoNotFollow).has_value();
  throw RunError(
      messages::AlreadyConverted(names_, first.number, *stamp, backup_there));
}

void ConversionRun::StopIfEmptyBesideABackup() {
  if (!reader_.AtEnd()) return;
  // A game that crashed while saving can leave its score file empty; the
  // backup of an earlier run then holds the only copy of the scores. Only
  // a backup that is not there holds none: one that cannot be read may.
  std::unique_ptr<InputFile> backup;
  try {
    backup = files_.OpenForReading(names_.backup);
  } catch (const RunError& e) {
    // A link that leads nowhere may lead to a disk not there now.
    if (e.kind() == FailureKind::kNotFound &&
        !files_.Status(names_.backup, Links::kDoNotFollow)) {
      return;
    }
    // A failure without a system's reason (a backup another program holds)
    // is a whole sentence of its own, which says what to do.
    if (e.reason().empty()) throw;
    throw RunError(messages::EmptyAndTheBackupUnreadable(names_, e.reason()));
  }
  const std::int64_t records = CountRecordLines(*backup);
  if (records == 0) return;
  throw RunError(messages::EmptyBesideABackup(names_, records));
}

void ConversionRun::ReadPaddedRecord() {
  const RecordView read = reader_.Read();
  if (!padded_name_.Fill(read.player_name)) {
    throw RunError(
        messages::NameTooLong(names_, reader_.record_line(), read.player_name,
                              read.player_name.size(), kNameWidth),
        kExitFailure, FailureKind::kBadRecord);
  }
  record_ = RecordView(padded_name_.view(), read.score, read.score_digits);
  record_.plain_name = read.plain_name;
}

void ConversionRun::CheckScoreFileUnchanged() {
  // The open file as it was at the first read (the same call then and
  // now), and both of its names still leading to it.
  if (!(score_file_->Identity() == score_identity_)) {
    ThrowChangedDuringTheRun(names_.score);
  }
  replace_target_->CheckUnchanged();
}

void ConversionRun::CheckScoreBytesUnchanged() {
  // Rewritten in place with as many bytes, a file on FAT or exFAT keeps
  // its size and its times to the second: only its bytes tell.
  if (!(score_file_->ReadWhole() == first_read_)) {
    ThrowChangedDuringTheRun(names_.score);
  }
}

void ConversionRun::CopyToBackup() {
  // An existing backup is replaced only by a complete one: the new one is
  // written under another name first, and removed if it does not get the
  // backup's name (Failure).
  step_ = Step::kCopying;
  {
    ScoreLineWriter backup(files_);
    CreateOptions options;
    options.like = &score_file_->ownership();
    // As private as the score file: its permission bits, but never a
    // set-id or sticky bit on a copy.
    options.permission_mask = 0777;
    options.reported_name = names_.backup;
    backup.Create(names_.backup_temporary, options);
    StopIfAnAccountWouldLoseItsFile(backup.ownership());
    while (!reader_.AtEnd()) {
      Checkpoint();
      ReadPaddedRecord();
      backup.WriteBackupLine(record_);
    }
    first_read_ = score_file_->digest();
    backup.Close();
  }
  step_ = Step::kCheckingTheCopy;
  CheckScoreFileUnchanged();
  CheckScoreBytesUnchanged();
  step_ = Step::kReplacingTheBackup;
  files_.Replace(names_.backup_temporary, names_.backup);
  step_ = Step::kBackedUp;
}

void ConversionRun::ConvertToStaging() {
  reader_.Rewind();
  step_ = Step::kCreatingTheStaging;
  ScoreLineWriter staging(files_);
  // The new score file keeps the old one's permissions, owner and group.
  CreateOptions options;
  options.like = &score_file_->ownership();
  staging.Create(names_.staging, options);
  step_ = Step::kStaging;
  while (!reader_.AtEnd()) {
    // The echo line sees to the terminal's events.
    EndIfSignalled();
    ReadPaddedRecord();
    // Made once, for the file and the screen.
    const std::string_view number_text = NumberTextOf(record_, number_text_);
    staging.WriteConvertedLine(record_.player_name, number_text, date_stamp_);
    console_->ShowEchoLine(record_.player_name, number_text, date_stamp_,
                           record_.plain_name);
  }
  staging.Close();
  step_ = Step::kStaged;
}

void ConversionRun::ReplaceScoreFile() {
  // Records that read well but are not those the backup holds: the game
  // saved since, with as many bytes or not.
  if (!(score_file_->digest() == first_read_)) {
    ThrowChangedDuringTheRun(names_.score);
  }
  EndIfSignalled();
  // One rename replaces the old file with the new: no moment without a
  // score file, whatever fails or crashes. The rename must also reach the
  // disk before success is reported.
  // Read to the end, and let go of before the rename, which some systems
  // refuse onto a file held open; the replace makes sure by the names that
  // the file is still the one read, unchanged.
  reader_.Close();
  if (!(score_file_->Identity() == score_identity_)) {
    ThrowChangedDuringTheRun(names_.score);
  }
  CheckScoreBytesUnchanged();
  score_file_.reset();
  replace_target_->Replace(names_.staging);
  step_ = Step::kConverted;
}

messages::Stage ConversionRun::FilesAt(Step step) {
  switch (step) {
    case Step::kStarting:
    case Step::kOpening:
    case Step::kChecking:
    case Step::kCopying:
    case Step::kCheckingTheCopy:
    case Step::kReplacingTheBackup:
      return messages::Stage::kNothingChanged;
    case Step::kBackedUp:
    case Step::kCreatingTheStaging:
      return messages::Stage::kBackedUp;
    case Step::kStaging:
      return messages::Stage::kStaging;
    case Step::kStaged:
      return messages::Stage::kStaged;
    case Step::kConverted:
      break;
  }
  return messages::Stage::kConverted;
}

namespace {

// `error` with what became of the files said after it.
RunError Saying(const RunError& error, std::string_view files) {
  return RunError(messages::WithTheFiles(error.what(), files),
                  error.exit_status(), error.kind(), error.reason());
}

}  // namespace

RunError ConversionRun::Failure(const RunError& error) {
  const RunError meant = WhatTheFailureMeans(error);
  if (left_behind_.empty()) return meant;
  return Saying(meant, left_behind_);
}

RunError ConversionRun::WhatTheFailureMeans(const RunError& error) {
  const FailureKind kind = error.kind();
  switch (step_) {
    case Step::kStarting:
    case Step::kChecking:
    case Step::kConverted:
      // Nothing written, or all of it done: the failure says all.
      return error;
    case Step::kOpening:
      if (kind == FailureKind::kNotFound) return MissingScoreFile(error);
      return error;
    case Step::kCopying:
      LeaveNoTemporaryBackup();
      // A record that cannot be read says so; the file's line is all a
      // reader needs. A lost account says what to do.
      if (kind == FailureKind::kBadRecord || kind == FailureKind::kAccessLost) {
        return error;
      }
      return Saying(error, messages::NothingWasChanged());
    case Step::kCheckingTheCopy:
      LeaveNoTemporaryBackup();
      // A game that saved while the records were copied leaves a backup
      // half of the old file and half of the new: it must not replace the
      // old one.
      if (kind == FailureKind::kChanged) {
        return RunError(messages::ChangedWhileCopied(names_));
      }
      // The score file read once more, and the read failed: the old
      // backup stays.
      return Saying(error, messages::BothUnchanged(names_));
    case Step::kReplacingTheBackup:
      // Renamed, the new backup has the backup's name, whatever a crash
      // may show of the directory.
      if (kind == FailureKind::kNotFlushed) {
        return RunError(messages::BackupNotFlushed(names_, error.reason()));
      }
      LeaveNoTemporaryBackup();
      return Saying(error, messages::BothUnchanged(names_));
    case Step::kBackedUp:
      // Going back to the score file's start, before the staging file.
      return Saying(error, messages::UnchangedWithABackup(names_));
    case Step::kCreatingTheStaging:
      // What a create that failed half way left, or an older staging file
      // it could not replace: either is the run's own, and named if it
      // stays.
      return Saying(error, messages::StagingNotCreated(
                               names_, files_.Remove(names_.staging)));
    case Step::kStaging:
      // A record the first pass read well: the game saved since.
      if (kind == FailureKind::kBadRecord) {
        return ChangedSinceTheBackup(ChangedDuringTheRun(names_.score));
      }
      // A full disk stays full with a partial file on it.
      if (kind == FailureKind::kNoSpace) {
        return Saying(error, messages::StagingRemovedToFreeTheDisk(
                                 names_, files_.Remove(names_.staging)));
      }
      return Saying(error, messages::StagingHoldsWhatWasWritten(names_));
    case Step::kStaged:
      switch (kind) {
        case FailureKind::kChanged:
        case FailureKind::kInUse:
          return ChangedSinceTheBackup(error.what());
        case FailureKind::kLeftOver:
          return RunError(messages::OldFileLeftOver(names_, error.reason()));
        case FailureKind::kNotRestored:
          // The game's last save, if it saved, is in the old file alone.
          return RunError(messages::OldFileNotRestored(error.what(),
                                                       error.reason(), names_));
        case FailureKind::kNotFlushed:
          return RunError(
              messages::ConvertedNotFlushed(names_, error.reason()));
        default:
          return Saying(error,
                        messages::StagingHoldsTheConvertedRecords(names_));
      }
  }
  return error;
}

RunError ConversionRun::ChangedSinceTheBackup(const std::string& what) {
  // What the game wrote meanwhile, or will write, is in no file but the
  // score file: it stays as it is, and the staging file lacks it.
  const std::string not_removed = files_.Remove(names_.staging);
  return RunError(messages::ChangedSinceTheBackup(what, names_, not_removed));
}

void ConversionRun::LeaveNoTemporaryBackup() {
  if (step_ != Step::kCopying && step_ != Step::kCheckingTheCopy &&
      step_ != Step::kReplacingTheBackup) {
    return;
  }
  const std::string reason = files_.Remove(names_.backup_temporary);
  if (!reason.empty()) {
    const bool whole = step_ != Step::kCopying;
    left_behind_ = messages::TemporaryBackupLeft(names_, whole, reason);
  }
}

}  // namespace scoreconv
