#include "conversion/messages.h"

#include "common/run_error.h"
#include "conversion/command_line.h"

namespace scoreconv::messages {

namespace {

std::string Shown(std::string_view name) { return Printable(name); }

}  // namespace

std::string EndedBy(std::string_view signal_name, std::string_view score,
                    bool replaced) {
  return "stopped by " + std::string(signal_name) + ": " + Shown(score) +
         (replaced ? " is already converted" : " is unchanged");
}

std::string TitleTooLong(std::string_view game_name, size_t title_length,
                         size_t fitting) {
  return "the game name " + QuotedName(game_name) +
         " is too long: the title \"... High Score File Conversion\" would "
         "have " +
         std::to_string(title_length) + " characters, and " +
         std::to_string(fitting) + " fit on the screen";
}

std::string WithAdvice(std::string_view what, std::string_view advice) {
  return std::string(what) + " (" + std::string(advice) + ")";
}

std::string RunInTheGamesDirectory() {
  return std::string(kShortUsage) + ", run in the game's directory";
}

std::string WithoutTheExtension(std::string_view stem) {
  return "the game name goes without .SCO: scoreconv " + Shown(stem);
}

std::string WithTheFiles(std::string_view what, std::string_view files) {
  return std::string(what) + "; " + std::string(files);
}

std::string ChangedWhileOpened(const RunFileNames& files) {
  return Shown(files.score) +
         " changed while the run opened it; nothing was changed";
}

std::string IsTheRunsOwnFile(const RunFileNames& files,
                             std::string_view link_target, std::string_view own,
                             std::string_view role) {
  return Shown(files.score) +
         (!link_target.empty()
              ? " links to " + Shown(link_target) + ", which is "
              : std::string(" is the same file as ")) +
         Shown(own) + ", " + std::string(role) +
         " of this run: converting it would destroy the scores; nothing was "
         "changed";
}

std::string StagingIsADirectory(const RunFileNames& files) {
  return Shown(files.staging) +
         ": cannot create: Is a directory; nothing was changed";
}

std::string BackupIsReadOnly(const RunFileNames& files, std::string_view mode) {
  return Shown(files.backup) +
         ": the backup file cannot be created: the old one is read-only "
         "(mode " +
         std::string(mode) +
         "), and is kept; make it writable to have it replaced (nothing was "
         "changed)";
}

std::string RunFileCannotBeReplaced(std::string_view name,
                                    std::string_view role,
                                    std::string_view why) {
  return Shown(name) + ", " + std::string(role) +
         " of this run, cannot be replaced: " + std::string(why) +
         "; nothing was changed";
}

std::string OwnerWouldLoseTheFile(const RunFileNames& files,
                                  std::string_view owner, std::string_view verb,
                                  std::string_view run_as) {
  return Shown(files.score) + " belongs to " + std::string(owner) +
         ", which could no longer " + std::string(verb) +
         " it once converted: the new file would be this account's; run "
         "scoreconv as " +
         std::string(run_as) + " or as root (nothing was changed)";
}

std::string GroupWouldLoseTheFile(const RunFileNames& files,
                                  std::string_view group,
                                  std::string_view verb) {
  return Shown(files.score) + " belongs to the group " + std::string(group) +
         ", whose members could no longer " + std::string(verb) +
         " it once converted: this account cannot give the new file that "
         "group; run scoreconv as a member of it or as root (nothing was "
         "changed)";
}

std::string AlreadyConverted(const RunFileNames& files, std::int64_t line,
                             std::string_view stamp, bool backup_there) {
  return Shown(files.score) + " line " + std::to_string(line) +
         ": the file is already converted (date stamp " + Shown(stamp) +
         "); nothing was changed" +
         (backup_there ? ", and the earlier backup " + Shown(files.backup) +
                             " is untouched"
                       : "");
}

std::string EmptyAndTheBackupUnreadable(const RunFileNames& files,
                                        std::string_view reason) {
  return Shown(files.score) + " holds no records, and the backup " +
         Shown(files.backup) +
         ", which may hold the only copy of the scores, cannot be read (" +
         std::string(reason) + "); nothing was changed";
}

std::string EmptyBesideABackup(const RunFileNames& files,
                               std::int64_t records) {
  return Shown(files.score) + " holds no records, and the backup " +
         Shown(files.backup) + " of " + std::to_string(records) +
         (records == 1 ? " record" : " records") +
         " is kept; nothing was changed";
}

std::string NameTooLong(const RunFileNames& files, std::int64_t line,
                        std::string_view name, size_t length, size_t fitting) {
  return Shown(files.score) + " line " + std::to_string(line) +
         ": the player name " + Quoted(name) + " has " +
         std::to_string(length) + " characters; at most " +
         std::to_string(fitting) + " fit";
}

std::string NothingWasChanged() { return "nothing was changed"; }

std::string ChangedWhileCopied(const RunFileNames& files) {
  return Shown(files.score) +
         " changed while it was copied (is the game running?); nothing was "
         "replaced, and " +
         Shown(files.backup) + " is as it was";
}

std::string BothUnchanged(const RunFileNames& files) {
  return Shown(files.score) + " is unchanged, and so is " + Shown(files.backup);
}

std::string BackupNotFlushed(const RunFileNames& files,
                             std::string_view reason) {
  return Shown(files.backup) +
         " was written, but the directory could not be flushed to disk: " +
         std::string(reason) + "; " + Shown(files.score) + " is unchanged";
}

std::string UnchangedWithABackup(const RunFileNames& files) {
  return Shown(files.score) + " is unchanged and " + Shown(files.backup) +
         " is complete";
}

std::string StagingRemovedToFreeTheDisk(const RunFileNames& files) {
  return UnchangedWithABackup(files) + "; " + Shown(files.staging) +
         " is removed, to free the disk";
}

std::string StagingHoldsWhatWasWritten(const RunFileNames& files) {
  return UnchangedWithABackup(files) + "; " + Shown(files.staging) +
         " holds the records written before the failure";
}

std::string StagingHoldsTheConvertedRecords(const RunFileNames& files) {
  return UnchangedWithABackup(files) + "; " + Shown(files.staging) +
         " holds the converted records";
}

std::string ChangedSinceTheBackup(std::string_view what,
                                  const RunFileNames& files) {
  return std::string(what) + " (is the game running?); nothing was replaced, " +
         Shown(files.staging) + " is removed, and " + Shown(files.backup) +
         " holds the records as the run first read them";
}

std::string OldFileLeftOver(const RunFileNames& files,
                            std::string_view reason) {
  return Shown(files.score) + " is converted, but the old file, now named " +
         Shown(files.staging) +
         ", could not be removed: " + std::string(reason) + "; " +
         Shown(files.backup) + " is complete and holds the same records";
}

std::string OldFileNotRestored(std::string_view what, std::string_view reason,
                               const RunFileNames& files) {
  return std::string(what) +
         ", and the old file could not be given its name back: " +
         std::string(reason) + "; " + Shown(files.score) +
         " is converted from the records as the run first read them, " +
         Shown(files.staging) + " holds the old file as it is now, and " +
         Shown(files.backup) + " the records as the run first read them";
}

std::string ConvertedNotFlushed(const RunFileNames& files,
                                std::string_view reason) {
  return Shown(files.score) +
         " is converted, but the directory could not be flushed to disk: " +
         std::string(reason) + "; " + Shown(files.backup) + " is complete";
}

}  // namespace scoreconv::messages
