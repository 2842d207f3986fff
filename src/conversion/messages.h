#ifndef SCORECONV_CONVERSION_MESSAGES_H_
#define SCORECONV_CONVERSION_MESSAGES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "conversion/file_names.h"

namespace scoreconv::messages {

// The sentences the conversion says of its files, in one place, so that
// they can be read side by side and a change of wording is one edit.
// Names are shown with Printable(); `files` are the run's file names.
// What a failure is (its kind, its exit status) the caller says.

// How far a run had come with its files when an end signal stopped it.
enum class Stage {
  kNothingChanged,  // the backup not yet replaced
  kBackedUp,        // the backup replaced, the staging file not begun
  kStaging,         // the staging file partly written
  kStaged,          // the staging file complete
  kConverted,       // the staging file took the score file's name
};

// "stopped by SIGNAL: " and what became of the files at `stage`.
std::string EndedBy(std::string_view signal_name, const RunFileNames& files,
                    Stage stage);

// The game name whose title does not fit on its line.
std::string TitleTooLong(std::string_view game_name, size_t title_length,
                         size_t fitting);

// `what` with advice after it in parentheses.
std::string WithAdvice(std::string_view what, std::string_view advice);
// Advice for a score file not found: how the command is used.
std::string RunInTheGamesDirectory();
// Advice for a game name typed with its extension, `stem` without it.
std::string WithoutTheExtension(std::string_view stem);

// `what` and what became of the files: "WHAT; FILES".
std::string WithTheFiles(std::string_view what, std::string_view files);

// `failure`, a message that names the file `name` first ("NAME: cannot
// ..."), naming it `reported` instead; any other message as it is.
std::string NamedAs(std::string_view failure, std::string_view name,
                    std::string_view reported);

// What the run's files are called in sentences.
inline constexpr std::string_view kBackupRole = "the backup";
inline constexpr std::string_view kStagingRole = "the staging file";
inline constexpr std::string_view kTemporaryBackupRole = "the temporary backup";

// Before anything is written.
std::string ChangedWhileOpened(const RunFileNames& files);
// The score file is, or `link_target` (when not empty) leads to, one of the
// run's own files, `own` in its `role`.
std::string IsTheRunsOwnFile(const RunFileNames& files,
                             std::string_view link_target, std::string_view own,
                             std::string_view role);
std::string StagingIsADirectory(const RunFileNames& files);
// `mode` as four octal digits.
std::string BackupIsReadOnly(const RunFileNames& files, std::string_view mode);
// The same where the system marks a file read-only by an attribute
// (Windows), in its words.
std::string BackupHasTheReadOnlyAttribute(const RunFileNames& files);
std::string RunFileCannotBeReplaced(std::string_view name,
                                    std::string_view role,
                                    std::string_view why);
// The account `owner` (or the group `group`, `in_group`), shown with
// `named`, would lose `verb` ("read", "write", "read or write") access.
std::string OwnerWouldLoseTheFile(const RunFileNames& files,
                                  std::string_view owner, std::string_view verb,
                                  std::string_view run_as);
std::string GroupWouldLoseTheFile(const RunFileNames& files,
                                  std::string_view group,
                                  std::string_view verb);
std::string AlreadyConverted(const RunFileNames& files, std::int64_t line,
                             std::string_view stamp, bool backup_there);
std::string EmptyAndTheBackupUnreadable(const RunFileNames& files,
                                        std::string_view reason);
std::string EmptyBesideABackup(const RunFileNames& files, std::int64_t records);
std::string NameTooLong(const RunFileNames& files, std::int64_t line,
                        std::string_view name, size_t length, size_t fitting);

// While the backup is written and put in place.
std::string NothingWasChanged();
std::string ChangedWhileCopied(const RunFileNames& files);
std::string BothUnchanged(const RunFileNames& files);
// The backup renamed, the rename not flushed: what a restart may show.
std::string BackupNotFlushed(const RunFileNames& files,
                             std::string_view reason);
// The run's temporary backup, `whole` or not, left because it could not be
// removed for `reason`.
std::string TemporaryBackupLeft(const RunFileNames& files, bool whole,
                                std::string_view reason);

// While the new file is written and put in place.
std::string UnchangedWithABackup(const RunFileNames& files);
// The staging file could not be created; what stands under its name could
// not be removed, for `not_removed` (the reason, or "").
std::string StagingNotCreated(const RunFileNames& files,
                              std::string_view not_removed);
// The partial staging file removed to free a full disk; `not_removed`, the
// reason, when it could not be.
std::string StagingRemovedToFreeTheDisk(const RunFileNames& files,
                                        std::string_view not_removed);
std::string StagingHoldsWhatWasWritten(const RunFileNames& files);
std::string StagingHoldsTheConvertedRecords(const RunFileNames& files);
// `what` changed since the backup was made; the staging file, which lacks
// what changed, removed (`not_removed`, the reason, when it could not be).
std::string ChangedSinceTheBackup(std::string_view what,
                                  const RunFileNames& files,
                                  std::string_view not_removed);
std::string OldFileLeftOver(const RunFileNames& files, std::string_view reason);
// `what` went wrong after the swap, which could not be undone (`reason`).
std::string OldFileNotRestored(std::string_view what, std::string_view reason,
                               const RunFileNames& files);
// The score file replaced, the rename not flushed: what a restart may show.
std::string ConvertedNotFlushed(const RunFileNames& files,
                                std::string_view reason);

// What is wrong with a record of a score file, each said after "PATH line
// N: " (OnLine). Fields are shown with Quoted().
std::string OnLine(std::string_view path, std::int64_t line,
                   std::string_view problem);
std::string TextAfterCtrlZ(std::string_view text);
// `field` ("the player name", "the score") runs past `limit` characters.
std::string FieldTooLong(std::string_view field, size_t limit);
std::string EndsBeforeAName();
std::string EndsInsideAQuotedName(std::string_view name);
std::string NoClosingQuote(std::string_view name);
std::string UnexpectedAfterAQuotedName(char byte, std::string_view name);
std::string EndsBeforeTheScore(std::string_view name);
std::string ScoreMissing(std::string_view name);
std::string ScoreNotANumber(std::string_view text);
std::string ScoreOutOfRange(std::string_view text);
// The field names FieldTooLong takes.
inline constexpr std::string_view kPlayerNameField = "the player name";
inline constexpr std::string_view kScoreField = "the score";

// What the program reports beside a run.
std::string AnotherConversionRunning();
// The standard output refused `action` ("write", "close") for `reason`.
std::string StandardOutputFailed(std::string_view action,
                                 std::string_view reason);
std::string ScreenNotWritten(std::string_view reason);
// The terminal's modes (`modes`, the reason, or "") or its scrolling
// region and cursor (`screen`, or "") could not be set back.
std::string TerminalNotGivenBack(std::string_view modes,
                                 std::string_view screen, bool converted);
std::string InternalError(std::string_view what);

}  // namespace scoreconv::messages

#endif  // SCORECONV_CONVERSION_MESSAGES_H_
