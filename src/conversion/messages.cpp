/*
 * Builds the text of the run's messages from the file names, numbers and reasons it is given.
 * Nothing here reads a file, prints or keeps state, so the functions can be called in any order,
 * but a message is true only at the point of the run it describes. Some results are clauses for
 * the caller to join, others whole messages; neither kind ends in a full stop or a line end. File
 * names pass through Shown, game names through QuotedName and text from a record through Quoted,
 * while the screen lines take a name already fit to draw. UnchangedWithABackup is the base for
 * most messages between the finished backup and the swap of the files.
 */
#include "conversion/messages.h"

#include <cstdio>

#include "common/run_error.h"
#include "conversion/command_line.h"

namespace scoreconv::messages {

namespace {

std::string Shown(std::string_view name) { return Printable(name); }

// The access of `lost` (the bits read 4, write 2) as a verb.
std::string Verb(std::uint32_t lost) {
  // Both bits must be set for the first answer, so 6 gives "read or write", 2 "write" and 4
  // "read". A value of 0 would also come out as "read", which is why callers pass `lost` only when
  // some access is lost.
  if ((lost & 06) == 06) return "read or write";
  return (lost & 02) != 0 ? "write" : "read";
}

// An account or group by its name and its number ("games (uid 3001)"), or
// by its number alone where it has no name.
std::string Named(std::string_view name, std::string_view number_kind,
                  std::int64_t number) {
  const std::string numbered =
      std::string(number_kind) + " " + std::to_string(number);
  return name.empty() ? numbered : Shown(name) + " (" + numbered + ")";
}

}  // namespace

std::string EndedBy(std::string_view signal_name, const RunFileNames& files,
                    Stage stage) {
  // Every stage sets this. The switch has no default, so a compiler that checks enum switches can
  // point out a new Stage with no case here; such a stage would leave the message ending after its
  // colon.
  std::string files_now;
  switch (stage) {
    case Stage::kNothingChanged:
      files_now = Shown(files.score) + " is unchanged";
      break;
    case Stage::kBackedUp:
      files_now = UnchangedWithABackup(files);
      break;
    case Stage::kStaging:
      // Spelled out instead of taken from StagingHoldsWhatWasWritten, because that one says
      // "before the failure" and here a signal ended the run.
      files_now = UnchangedWithABackup(files) + "; " + Shown(files.staging) +
                  " holds the records written before the stop";
      break;
    case Stage::kStaged:
      // The staging file is complete but has not taken the score file's name, so the score file is
      // still reported as unchanged.
      files_now = StagingHoldsTheConvertedRecords(files);
      break;
    case Stage::kConverted:
      files_now = Shown(files.score) + " is already converted";
      break;
  }
  // With SIGINT at kNothingChanged and a score file GAME.SCO this gives "stopped by SIGINT:
  // GAME.SCO is unchanged".
  return "stopped by " + std::string(signal_name) + ": " + files_now;
}

// The words after the name take 27 characters, so a name of 6 makes a title of 33. TitleTooLong
// quotes the same words, and a change of wording here has to be made there too.
std::string Title(std::string_view shown) {
  return std::string(shown) + " High Score File Conversion";
}

// The extension is fixed and in capitals, whatever the file's real name is: a backup found as
// galaxy.bkp is still announced with .BKP.
std::string CreatingTheBackup(std::string_view shown) {
  return "Creating Backup File: " + std::string(shown) + ".BKP";
}

std::string ConversionCompleted(std::string_view shown) {
  return std::string(shown) + ".SCO Conversion Completed Successfully!";
}

// `title_length` counts the whole title and not the name alone: a name of 60 characters is
// reported as 87. The dots in the quoted title stand for the name.
std::string TitleTooLong(std::string_view game_name, size_t title_length,
                         size_t fitting) {
  return "the game name " + QuotedName(game_name) +
         " is too long: the title \"... High Score File Conversion\" would "
         "have " +
         std::to_string(title_length) + " characters, and " +
         std::to_string(fitting) + " fit on the screen";
}

std::string UnknownOption(std::string_view option) {
  return "unknown option " + Quoted(option) +
         " (see scoreconv --help; a game whose name starts with '-' goes "
         "after '--')";
}

// Needs at least one separator, or the sentence would name nothing that is refused.
std::string NameHoldsAPathSeparator(std::string_view name,
                                    std::string_view separators) {
  std::string refused;
  for (size_t i = 0; i < separators.size(); ++i) {
    // The last separator is joined with " or " and those between with a comma: three of them read
    // 'a', 'b' or 'c', two read 'a' or 'b', and a single one gets no joining word.
    if (i > 0) refused += i + 1 == separators.size() ? " or " : ", ";
    refused += std::string("'") + separators[i] + "'";
  }
  return "the game name " + QuotedName(name) + " may not hold " + refused +
         ": the score files are in the current directory (" +
         std::string(kShortUsage) + ")";
}

// The cast to unsigned char matters where char is signed: a byte such as 0xE9 would be negative
// there, pass the test for being below 0x20 and be called a control character.
std::string NameHoldsAForbiddenCharacter(std::string_view name, char c) {
  // A control character is shown as Printable shows it in the name.
  const std::string which =
      static_cast<unsigned char>(c) < 0x20
          ? "the control character " + Printable(std::string(1, c))
          : std::string("'") + c + "'";
  return "the game name " + QuotedName(name) + " may not hold " + which +
         ", which Windows does not allow in file names (" +
         std::string(kShortUsage) + ")";
}

std::string NameIsADevice(std::string_view name) {
  return "the game name " + QuotedName(name) +
         " is a device on this system (like CON, NUL, COM1 or LPT1), and so "
         "are its files; a game of that name cannot be converted here (" +
         std::string(kShortUsage) + ")";
}

std::string NamesDifferOnlyInCase(const std::vector<std::string>& found,
                                  std::string_view wanted) {
  std::string names;
  for (size_t i = 0; i < found.size(); ++i) {
    // Joins as NameHoldsAPathSeparator does, with " and " before the last: two names read
    // "game.sco and GAME.SCO", three "A, B and C". The sentence makes sense for two names or more,
    // which is when FindRunFiles refuses them.
    if (i > 0) names += i + 1 == found.size() ? " and " : ", ";
    names += Shown(found[i]);
  }
  return "the names " + names +
         " differ only in case, and the utility cannot tell which is " +
         Shown(wanted) + "; rename or remove all but one (nothing was changed)";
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

// `what` stays at the front, so a message that begins with a file name still does, and NamedAs can
// still rename it afterwards.
std::string WithTheFiles(std::string_view what, std::string_view files) {
  return std::string(what) + "; " + std::string(files);
}

std::string NamedAs(std::string_view failure, std::string_view name,
                    std::string_view reported) {
  // The name is compared in its shown form, since that is how the messages here carry it. The
  // colon belongs to the match, so that GAME.SCO is not found at the start of a message about
  // GAME.SCO2.
  const std::string named = Shown(name) + ":";
  // A failure shorter than `named` is no problem: substr then returns all of it and the comparison
  // fails. Past this line the failure is known to be long enough for the cut below.
  if (failure.substr(0, named.size()) != named) return std::string(failure);
  // "GAME.TMP: cannot write" with the name GAME.TMP, reported as GAME.BKP, becomes "GAME.BKP:
  // cannot write".
  return Shown(reported) + ":" + std::string(failure.substr(named.size()));
}

std::string ChangedWhileOpened(const RunFileNames& files) {
  return Shown(files.score) +
         " changed while the run opened it; nothing was changed";
}

// An empty `link_target` means that the score file itself is the run's file, and the sentence says
// "is the same file as"; otherwise it names the target first and then the file it turned out to
// be.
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

std::string BackupIsReadOnly(const RunFileNames& files,
                             std::uint32_t permissions) {
  char mode[16];
  // Zero padding keeps four digits, so read-only for all is shown as 0444. A 32-bit value has at
  // most 11 octal digits, which fit in the buffer with the terminator.
  std::snprintf(mode, sizeof mode, "%04o", permissions);
  return Shown(files.backup) +
         ": the backup file cannot be created: the old one is read-only "
         "(mode " +
         std::string(mode) +
         "), and is kept; make it writable to have it replaced (nothing was "
         "changed)";
}

// The name stands in double quotes inside the attrib command so that the command still works when
// the name has spaces.
std::string BackupHasTheReadOnlyAttribute(const RunFileNames& files) {
  return Shown(files.backup) +
         ": the backup file cannot be created: the old one has the read-only "
         "attribute, and is kept; clear it (attrib -r \"" +
         Shown(files.backup) + "\") to have it replaced (nothing was changed)";
}

std::string RunFileCannotBeReplaced(std::string_view name,
                                    std::string_view role,
                                    std::string_view why) {
  return Shown(name) + ", " + std::string(role) +
         " of this run, cannot be replaced: " + std::string(why) +
         "; nothing was changed";
}

std::string OwnerWouldLoseTheFile(const RunFileNames& files,
                                  std::string_view owner_name,
                                  std::int64_t owner, std::uint32_t lost) {
  // Without a name the account has already been given by its number, as in "belongs to uid 3001",
  // so the advice refers back to "that account" instead of repeating it.
  const std::string run_as =
      owner_name.empty() ? "that account" : Shown(owner_name);
  return Shown(files.score) + " belongs to " + Named(owner_name, "uid", owner) +
         ", which could no longer " + Verb(lost) +
         " it once converted: the new file would be this account's; run "
         "scoreconv as " +
         run_as + " or as root (nothing was changed)";
}

// Advises becoming a member and not a particular account, because an ordinary POSIX account can
// give its file only a group it belongs to.
std::string GroupWouldLoseTheFile(const RunFileNames& files,
                                  std::string_view group_name,
                                  std::int64_t group, std::uint32_t lost) {
  return Shown(files.score) + " belongs to the group " +
         Named(group_name, "gid", group) + ", whose members could no longer " +
         Verb(lost) +
         " it once converted: this account cannot give the new file that "
         "group; run scoreconv as a member of it or as root (nothing was "
         "changed)";
}

// Without a backup the sentence stops at "nothing was changed", so that it does not speak of a
// file that is not there.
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
  // Only a count of 1 takes the singular; 0 reads "0 records".
  return Shown(files.score) + " holds no records, and the backup " +
         Shown(files.backup) + " of " + std::to_string(records) +
         (records == 1 ? " record" : " records") +
         " is kept; nothing was changed";
}

// `length` is taken as given and not measured from `name`, so the caller has to count it in the
// same characters as `fitting`.
std::string NameTooLong(const RunFileNames& files, std::int64_t line,
                        std::string_view name, size_t length, size_t fitting) {
  return Shown(files.score) + " line " + std::to_string(line) +
         ": the player name " + Quoted(name) + " has " +
         std::to_string(length) + " characters; at most " +
         std::to_string(fitting) + " fit";
}

std::string NothingWasChanged() { return "nothing was changed"; }

// True only until the temporary backup takes the backup's name: up to then the earlier backup has
// not been touched.
std::string ChangedWhileCopied(const RunFileNames& files) {
  return Shown(files.score) +
         " changed while it was copied (is the game running?); nothing was "
         "replaced, and " +
         Shown(files.backup) + " is as it was";
}

std::string BothUnchanged(const RunFileNames& files) {
  return Shown(files.score) + " is unchanged, and so is " + Shown(files.backup);
}

// The backup takes its name by a rename, which is a change to the directory. Until the directory
// is flushed a crash may undo it, and then the old backup and the temporary name are both back;
// the message names both so that the new backup can be found.
std::string BackupNotFlushed(const RunFileNames& files,
                             std::string_view reason) {
  return Shown(files.backup) +
         " was written, but the directory could not be flushed to disk: " +
         std::string(reason) + "; " + Shown(files.score) +
         " is unchanged; after a crash or power loss the directory may show "
         "the old " +
         Shown(files.backup) + " again, and " + Shown(files.backup_temporary) +
         " with the new backup";
}

std::string TemporaryBackupLeft(const RunFileNames& files, bool whole,
                                std::string_view reason) {
  return "the temporary backup " + Shown(files.backup_temporary) +
         (whole ? ", a copy of every record,"
                : ", which holds part of the records,") +
         " could not be removed (" + std::string(reason) +
         "); delete it once the directory can be written";
}

// Applies once the backup has its final name and before the score file is replaced. Callers add to
// it with "; ", so it has to stay a clause without an end mark.
std::string UnchangedWithABackup(const RunFileNames& files) {
  return Shown(files.score) + " is unchanged and " + Shown(files.backup) +
         " is complete";
}

std::string StagingNotCreated(const RunFileNames& files,
                              std::string_view not_removed) {
  // An empty reason means that there is no leftover to report, and the staging file is not
  // mentioned.
  if (not_removed.empty()) return UnchangedWithABackup(files);
  return UnchangedWithABackup(files) + "; " + Shown(files.staging) +
         ", left by the failed create, could not be removed (" +
         std::string(not_removed) + ")";
}

std::string StagingRemovedToFreeTheDisk(const RunFileNames& files,
                                        std::string_view not_removed) {
  if (!not_removed.empty()) {
    // The added words have no subject of their own, so StagingHoldsWhatWasWritten has to go on
    // ending with the clause about the staging file.
    return StagingHoldsWhatWasWritten(files) +
           ", and could not be removed to free the disk (" +
           std::string(not_removed) + ")";
  }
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
                                  const RunFileNames& files,
                                  std::string_view not_removed) {
  // Built first because it is the only part that varies; it lands in the middle of the sentence,
  // between the score file and the backup, so both forms must read on into ", and".
  const std::string staging =
      not_removed.empty()
          ? Shown(files.staging) + " is removed"
          : Shown(files.staging) +
                ", which lacks what changed, could not be removed (" +
                std::string(not_removed) + ")";
  return std::string(what) + " (is the game running?); nothing was replaced, " +
         staging + ", and " + Shown(files.backup) +
         " holds the records as the run first read them";
}

// After the swap the staging name belongs to the old score file, so the clauses that call the
// score file unchanged no longer apply. The old file is safe to delete as far as the records go,
// since the backup has them too.
std::string OldFileLeftOver(const RunFileNames& files,
                            std::string_view reason) {
  return Shown(files.score) + " is converted, but the old file, now named " +
         Shown(files.staging) +
         ", could not be removed: " + std::string(reason) + "; " +
         Shown(files.backup) + " is complete and holds the same records";
}

// The three files now differ: the score file is converted from the first reading, the staging name
// holds the old file with whatever changed since, and the backup has the records of the first
// reading. All three are named so that the later changes can be found.
std::string OldFileNotRestored(std::string_view what, std::string_view reason,
                               const RunFileNames& files) {
  return std::string(what) +
         ", and the old file could not be given its name back: " +
         std::string(reason) + "; " + Shown(files.score) +
         " is converted from the records as the run first read them, " +
         Shown(files.staging) + " holds the old file as it is now, and " +
         Shown(files.backup) + " the records as the run first read them";
}

// The counterpart of BackupNotFlushed for the second rename: if it is lost in a crash, the old
// score file is back under its name and the converted records are under the staging name.
std::string ConvertedNotFlushed(const RunFileNames& files,
                                std::string_view reason) {
  return Shown(files.score) +
         " is converted, but the directory could not be flushed to disk: " +
         std::string(reason) + "; " + Shown(files.backup) +
         " is complete; after a crash or power loss the directory may show "
         "the old " +
         Shown(files.score) + " again, and " + Shown(files.staging) +
         " with the converted records";
}

std::string OnLine(std::string_view path, std::int64_t line,
                   std::string_view problem) {
  return Shown(path) + " line " + std::to_string(line) + ": " +
         std::string(problem);
}

std::string TextAfterCtrlZ(std::string_view text) {
  return "a Ctrl-Z byte, which ends a file written on DOS, stands before "
         "more text, " +
         Quoted(text) +
         "; remove the Ctrl-Z, or the text if it is not the game's";
}

// `field` opens the sentence unquoted, so it is meant for kPlayerNameField or kScoreField and not
// for text read from a record.
std::string FieldTooLong(std::string_view field, size_t limit) {
  return std::string(field) + " is longer than " + std::to_string(limit) +
         " characters";
}

std::string EndsBeforeAName() {
  return "the file ends where a player name should be";
}

std::string EndsInsideAQuotedName(std::string_view name) {
  return "the file ends inside the quoted player name " + Quoted(name);
}

std::string NoClosingQuote(std::string_view name) {
  return "the quoted player name " + Quoted(name) +
         " has no closing quote on its line";
}

std::string UnexpectedAfterAQuotedName(char byte, std::string_view name) {
  // The view has an explicit length because a single char has no terminator; even a zero byte is
  // passed on as one character. It points at the parameter, which lives until the function
  // returns.
  return "unexpected " + Quoted(std::string_view(&byte, 1)) +
         " after the quoted player name " + Quoted(name);
}

std::string EndsBeforeTheScore(std::string_view name) {
  return "the file ends after the player name " + Quoted(name) +
         " with no score";
}

std::string ScoreMissing(std::string_view name) {
  return "the score of the player " + Quoted(name) + " is missing";
}

std::string ScoreNotANumber(std::string_view text) {
  return "score " + Quoted(text) + " is not a number";
}

std::string ScoreOutOfRange(std::string_view text) {
  return "score " + Quoted(text) + " is out of range";
}

// Adds no line end; whoever writes the message supplies it.
std::string Reported(std::string_view message) {
  return "scoreconv: " + std::string(message);
}

std::string AnotherConversionRunning() {
  return "another conversion is running in this directory; run again when "
         "it has ended";
}

std::string StandardOutputNotWritten(std::string_view reason) {
  return "standard output: cannot write: " + std::string(reason);
}

std::string StandardOutputNotClosed(std::string_view reason) {
  return "standard output: cannot close: " + std::string(reason);
}

// States that the conversion completed, so it fits only a run whose files are already done.
std::string ScreenNotWritten(std::string_view reason) {
  return "the screen could not be written to the standard output (" +
         std::string(reason) + "); the conversion itself completed";
}

// At least one of the two reasons must be given, or nothing would follow the colon.
std::string TerminalNotGivenBack(std::string_view modes,
                                 std::string_view screen, bool converted) {
  std::string what;
  if (!modes.empty()) {
    what += "its modes could not be set back (" + std::string(modes) + ")";
  }
  if (!screen.empty()) {
    // The joining words are needed only when both reasons are there; the screen's reason alone
    // starts the list itself.
    if (!what.empty()) what += ", and ";
    what += "its scrolling region and cursor could not be reset (" +
            std::string(screen) + ")";
  }
  return "the terminal was not given back as it was: " + what +
         "; the command reset sets it right" +
         (converted ? " (the conversion itself completed)" : "");
}

std::string InternalError(std::string_view what) {
  return "internal error: " + std::string(what);
}

}  // namespace scoreconv::messages
