#ifndef SCORECONV_CONVERSION_MESSAGES_H_
#define SCORECONV_CONVERSION_MESSAGES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/file_names.h"

namespace scoreconv::messages {

// The sentences the program says, in one place, so that they can be read
// side by side and a change of wording is one edit: what the run says of
// its files and their records, of the command line, what the screen shows
// of the run, and what the program reports beside a run. Names are shown
// with Printable(); `files` are the run's file names. What a failure is
// (its kind, its exit status) the caller says.
//
// Written elsewhere, and only quoted here: what the file systems say of a
// file (common/file_messages); the system's reason for a failure, or the
// platform's few words where the system gave none (a terminal that kept
// other modes, a write that wrote nothing); a signal's name (SignalName).
// The help and version texts are command_line's.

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

// What the screen shows of the run, in the screen's code page: `shown` is
// the game name as the screen shows it, drawn as it is.
// "GAME High Score File Conversion".
std::string Title(std::string_view shown);
// "Creating Backup File: GAME.BKP".
std::string CreatingTheBackup(std::string_view shown);
// "GAME.SCO Conversion Completed Successfully!".
std::string ConversionCompleted(std::string_view shown);

// The game name whose title does not fit on its line.
std::string TitleTooLong(std::string_view game_name, size_t title_length,
                         size_t fitting);

// The command line refused.
std::string UnknownOption(std::string_view option);
// The game name holds one of `separators`, each of which would lead out of
// the current directory.
std::string NameHoldsAPathSeparator(std::string_view name,
                                    std::string_view separators);
// The game name holds `c`, which Windows refuses in file names.
std::string NameHoldsAForbiddenCharacter(std::string_view name, char c);
std::string NameIsADevice(std::string_view name);

// The names `found` (in order) are each `wanted` but for case.
std::string NamesDifferOnlyInCase(const std::vector<std::string>& found,
                                  std::string_view wanted);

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
// `permissions`, the backup's bits, said as four octal digits.
std::string BackupIsReadOnly(const RunFileNames& files,
                             std::uint32_t permissions);
// The same where the system marks a file read-only by an attribute
// (Windows), in its words.
std::string BackupHasTheReadOnlyAttribute(const RunFileNames& files);
std::string RunFileCannotBeReplaced(std::string_view name,
                                    std::string_view role,
                                    std::string_view why);
// The score file's account `owner` (or its group `group`), named
// `owner_name` (`group_name`; "" where unknown), would lose `lost`, the
// access of the permission bits read 4 and write 2 (not 0).
std::string OwnerWouldLoseTheFile(const RunFileNames& files,
                                  std::string_view owner_name,
                                  std::int64_t owner, std::uint32_t lost);
std::string GroupWouldLoseTheFile(const RunFileNames& files,
                                  std::string_view group_name,
                                  std::int64_t group, std::uint32_t lost);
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

// What the program reports beside a run, each line of it on the standard
// error as Reported() makes it: "scoreconv: MESSAGE".
std::string Reported(std::string_view message);
std::string AnotherConversionRunning();
// The standard output refused to be written, or closed, for `reason`.
std::string StandardOutputNotWritten(std::string_view reason);
std::string StandardOutputNotClosed(std::string_view reason);
std::string ScreenNotWritten(std::string_view reason);
// The terminal's modes (`modes`, the reason, or "") or its scrolling
// region and cursor (`screen`, or "") could not be set back.
std::string TerminalNotGivenBack(std::string_view modes,
                                 std::string_view screen, bool converted);
std::string InternalError(std::string_view what);

}  // namespace scoreconv::messages

#endif  // SCORECONV_CONVERSION_MESSAGES_H_
