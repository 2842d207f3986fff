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

// Calls `leave` when the scope is left without Cancel(): what a run that
// stops undoes.
template <typename Leave>
class OnLeaving {
 public:
  explicit OnLeaving(Leave leave) : leave_(std::move(leave)) {}
  ~OnLeaving() {
    if (armed_) leave_();
  }
  OnLeaving(const OnLeaving&) = delete;
  OnLeaving& operator=(const OnLeaving&) = delete;

  void Cancel() { armed_ = false; }

 private:
  Leave leave_;
  bool armed_ = true;
};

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
      messages::EndedBy(SignalName(signal_number), names, stage_);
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
    // A call that an end signal interrupted says only that; the stop
    // message says what became of the files.
    EndIfSignalled();
    throw;
  } catch (const RunError& e) {
    if (left_behind_.empty()) throw;
    throw RunError(messages::WithTheFiles(e.what(), left_behind_),
                   e.exit_status(), e.kind(), e.reason());
  }
}

void ConversionRun::RunSteps() {
  EndIfSignalled();
  console_->Clear();
  const std::string title = shown_name_ + " High Score File Conversion";
  if (!console_->ShowTitleBlock(title)) {
    throw RunError(messages::TitleTooLong(game_name_, title.size(),
                                          TextScreen::kMaxTitleLength));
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
  console_->ShowLine(shown_name_ + ".SCO Conversion Completed Successfully!");
  if (!console_->Wait(kFinalWaitSeconds)) EndIfSignalled();
}

void ConversionRun::ThrowMissingScoreFile(
    const RunError& error, const std::vector<std::string>& listing) const {
  // Most often a mistyped game name or the wrong directory; or the name
  // was typed with its extension.
  std::string advice = messages::RunInTheGamesDirectory();
  if (EndsWithScoExtension(game_name_)) {
    const std::string stem = game_name_.substr(0, game_name_.size() - 4);
    for (const std::string& name : listing) {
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
  throw RunError(messages::WithAdvice(error.what(), advice), kExitFailure,
                 error.kind());
}

void ConversionRun::OpenScoreFile(const std::vector<std::string>& listing) {
  try {
    score_file_ =
        std::make_unique<DigestedInput>(files_.OpenForReading(names_.score));
  } catch (const RunError& e) {
    if (e.kind() == FailureKind::kNotFound) ThrowMissingScoreFile(e, listing);
    throw;
  }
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
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", backup->permissions);
  throw RunError(messages::BackupIsReadOnly(names_, mode));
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

std::string Verb(std::uint32_t lost) {
  if (lost == kReadWrite) return "read or write";
  return (lost & 02) != 0 ? "write" : "read";
}

std::string Named(const std::string& name, const char* number_kind,
                  std::int64_t number) {
  const std::string numbered =
      std::string(number_kind) + " " + std::to_string(number);
  return name.empty() ? numbered : Printable(name) + " (" + numbered + ")";
}

}  // namespace

void ConversionRun::StopIfAnAccountWouldLoseItsFile(
    const NewOwnership& now) const {
  // A file this process creates belongs to it when it may not give the
  // file the old one's owner or group: the game's account could then no
  // longer save its scores. Seen on the first file the run creates, as the
  // system made it, before a record is written. The new file keeps the old
  // one's rules (bits and ACL), so only who they apply to changes.
  const FileOwnership& old = score_file_->ownership();
  if (old.owner < 0 || old.group < 0 || now.owner < 0 || now.group < 0) {
    return;
  }
  const AccessRules rules(old);
  // Root may do anything with any file.
  constexpr std::int64_t kRoot = 0;
  if (now.owner != old.owner && old.owner != kRoot) {
    const std::uint32_t after = rules.User(old.owner).value_or(
        now.old_owner_in_new_group ? rules.OwningGroup() : rules.Others());
    const std::uint32_t lost = rules.Owner() & ~after;
    if (lost != 0) {
      const std::string owner = Named(now.old_owner_name, "uid", old.owner);
      throw RunError(
          messages::OwnerWouldLoseTheFile(names_, owner, Verb(lost),
                                          now.old_owner_name.empty()
                                              ? "that account"
                                              : Printable(now.old_owner_name)),
          kExitFailure, FailureKind::kAccessLost);
    }
  }
  if (now.group != old.group) {
    const std::uint32_t after = rules.Group(old.group).value_or(rules.Others());
    const std::uint32_t lost = rules.OwningGroup() & ~after;
    if (lost != 0) {
      const std::string group = Named(now.old_group_name, "gid", old.group);
      throw RunError(messages::GroupWouldLoseTheFile(names_, group, Verb(lost)),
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
    throw RunError(messages::EmptyAndTheBackupUnreadable(
        names_, e.reason().empty() ? std::string(e.what()) : e.reason()));
  }
  const std::int64_t records = CountRecordLines(*backup);
  if (records == 0) return;
  throw RunError(messages::EmptyBesideABackup(names_, records));
}

void ConversionRun::ReadPaddedRecord() {
  Checkpoint();
  if (!reader_.ReadPaddedRecord(&record_)) {
    throw RunError(messages::NameTooLong(
                       names_, reader_.record_line(), record_.player_name,
                       record_.player_name.size(), kNameWidth),
                   kExitFailure, FailureKind::kBadRecord);
  }
}

namespace {

// `error` with what became of the files said after it.
[[noreturn]] void ThrowSaying(const RunError& error, const std::string& files) {
  throw RunError(messages::WithTheFiles(error.what(), files),
                 error.exit_status(), error.kind(), error.reason());
}

}  // namespace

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
  const FileOwnership& ownership = score_file_->ownership();
  // An existing backup is replaced only by a complete one: the new one is
  // written under another name first, and removed if it does not get the
  // backup's name.
  bool whole = false;
  OnLeaving remove_temporary([&] {
    const std::string reason = files_.Remove(names_.backup_temporary);
    if (!reason.empty()) {
      left_behind_ = messages::TemporaryBackupLeft(names_, whole, reason);
    }
  });
  try {
    ScoreLineWriter backup(files_);
    CreateOptions options;
    options.like = &ownership;
    // As private as the score file: its permission bits, but never a
    // set-id or sticky bit on a copy.
    options.permission_mask = 0777;
    options.reported_name = names_.backup;
    backup.Create(names_.backup_temporary, options);
    StopIfAnAccountWouldLoseItsFile(backup.ownership());
    while (!reader_.AtEnd()) {
      ReadPaddedRecord();
      backup.WriteBackupLine(record_);
    }
    first_read_ = score_file_->digest();
    backup.Close();
    whole = true;
  } catch (const RunError& e) {
    // A record that cannot be read says so; the file's line is all a
    // reader needs. A lost account says what to do.
    if (e.kind() == FailureKind::kBadRecord ||
        e.kind() == FailureKind::kAccessLost) {
      throw;
    }
    ThrowSaying(e, messages::NothingWasChanged());
  }
  // A game that saved while the records were copied leaves a backup half
  // of the old file and half of the new: it must not replace the old one.
  try {
    CheckScoreFileUnchanged();
    CheckScoreBytesUnchanged();
  } catch (const RunError& e) {
    if (e.kind() != FailureKind::kChanged) throw;
    throw RunError(messages::ChangedWhileCopied(names_));
  }
  try {
    files_.Replace(names_.backup_temporary, names_.backup);
  } catch (const RunError& e) {
    if (e.kind() != FailureKind::kNotFlushed) {
      ThrowSaying(e, messages::BothUnchanged(names_));
    }
    remove_temporary.Cancel();
    throw RunError(messages::BackupNotFlushed(names_, e.reason()));
  }
  remove_temporary.Cancel();
  stage_ = messages::Stage::kBackedUp;
}

void ConversionRun::ConvertToStaging() {
  reader_.Rewind();
  bool created = false;
  try {
    ScoreLineWriter staging(files_);
    // The new score file keeps the old one's permissions, owner and group.
    CreateOptions options;
    options.like = &score_file_->ownership();
    staging.Create(names_.staging, options);
    created = true;
    stage_ = messages::Stage::kStaging;
    while (!reader_.AtEnd()) {
      ReadPaddedRecord();
      staging.WriteConvertedLine(record_, date_stamp_);
      console_->ShowEchoLine(record_.player_name, record_.score, date_stamp_);
    }
    staging.Close();
    stage_ = messages::Stage::kStaged;
  } catch (const RunError& e) {
    if (!created) {
      // What a create that failed half way left, or an older staging file
      // it could not replace: either is the run's own, and named if it
      // stays.
      const std::string not_removed = files_.Remove(names_.staging);
      ThrowSaying(e, messages::StagingNotCreated(names_, not_removed));
    }
    // A record the first pass read well: the game saved since.
    if (e.kind() == FailureKind::kBadRecord) {
      ThrowChangedSinceTheBackup(ChangedDuringTheRun(names_.score));
    }
    // A full disk stays full with a partial file on it.
    if (e.kind() == FailureKind::kNoSpace) {
      ThrowSaying(e, messages::StagingRemovedToFreeTheDisk(
                         names_, files_.Remove(names_.staging)));
    }
    ThrowSaying(e, messages::StagingHoldsWhatWasWritten(names_));
  }
  // Records that read well but are not those the backup holds: the game
  // saved since, with as many bytes or not.
  if (!(score_file_->digest() == first_read_)) {
    ThrowChangedSinceTheBackup(ChangedDuringTheRun(names_.score));
  }
}

void ConversionRun::ThrowChangedSinceTheBackup(const std::string& what) {
  // What the game wrote meanwhile, or will write, is in no file but the
  // score file: it stays as it is, and the staging file lacks it.
  const std::string not_removed = files_.Remove(names_.staging);
  throw RunError(messages::ChangedSinceTheBackup(what, names_, not_removed));
}

void ConversionRun::ReplaceScoreFile() {
  EndIfSignalled();
  // One rename replaces the old file with the new: no moment without a
  // score file, whatever fails or crashes. The rename must also reach the
  // disk before success is reported.
  try {
    // Read to the end, and let go of before the rename, which some
    // systems refuse onto a file held open; the replace makes sure by the
    // names that the file is still the one read, unchanged.
    reader_.Close();
    if (!(score_file_->Identity() == score_identity_)) {
      ThrowChangedDuringTheRun(names_.score);
    }
    CheckScoreBytesUnchanged();
    score_file_.reset();
    replace_target_->Replace(names_.staging);
  } catch (const RunError& e) {
    switch (e.kind()) {
      case FailureKind::kChanged:
      case FailureKind::kInUse:
        ThrowChangedSinceTheBackup(e.what());
      case FailureKind::kLeftOver:
        stage_ = messages::Stage::kConverted;
        throw RunError(messages::OldFileLeftOver(names_, e.reason()));
      case FailureKind::kNotRestored:
        // The game's last save, if it saved, is in the old file alone.
        stage_ = messages::Stage::kConverted;
        throw RunError(
            messages::OldFileNotRestored(e.what(), e.reason(), names_));
      case FailureKind::kNotFlushed:
        stage_ = messages::Stage::kConverted;
        throw RunError(messages::ConvertedNotFlushed(names_, e.reason()));
      default:
        ThrowSaying(e, messages::StagingHoldsTheConvertedRecords(names_));
    }
  }
  stage_ = messages::Stage::kConverted;
}

}  // namespace scoreconv
