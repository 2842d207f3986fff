/*
 * Checks the sentences the program shows its user by calling the functions that word them and
 * comparing the returned strings, so no file is touched. One test runs a table of sentences
 * through the same two searches, to prove that control characters in names come out escaped. The
 * others compare whole sentences, for the count of records and for a failure retold under another
 * file's name. Each test builds its own names, so they can run in any order.
 */
#include "conversion/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scoreconv {
namespace {

// Every sentence that names a file, or shows a field of one, shows it made
// safe: a name can hold anything a file system allows, and a field anything
// a file holds, a terminal's control sequences too.
TEST(Messages, ShowEveryNameWithItsControlsEscaped) {
  RunFileNames files;
  // The escape byte is followed by a character that is not a hex digit, which ends the \x
  // sequence. A letter from A to F there would be read as part of the number.
  files.score = "G\x1B[2J.SCO";
  files.backup = "G\x1B[2J.BKP";
  files.staging = "G\x1B[2J.EXP";
  // The names share everything up to the first dot, so one search finds whichever of them a
  // sentence shows.
  files.backup_temporary = "G\x1B[2J.BKP.tmp";
  // A sentence is checked only if it is listed here, so a new one that shows a name needs a line
  // of its own. Functions with an optional owner, group or error text appear both with it empty
  // and with it filled, since the wording may differ.
  const std::vector<std::string> kSentences = {
      messages::EndedBy("SIGINT", files, messages::Stage::kNothingChanged),
      messages::EndedBy("SIGINT", files, messages::Stage::kStaging),
      messages::TitleTooLong(files.score, 90, 81),
      messages::UnknownOption(files.score),
      messages::NameHoldsAPathSeparator(files.score, "/\\"),
      messages::NameHoldsAForbiddenCharacter(files.score, '*'),
      messages::NameIsADevice(files.score),
      messages::NamesDifferOnlyInCase({files.score, files.backup}, files.score),
      messages::WithoutTheExtension(files.score),
      messages::ChangedWhileOpened(files),
      messages::IsTheRunsOwnFile(files, files.staging, files.backup,
                                 messages::kBackupRole),
      messages::IsTheRunsOwnFile(files, "", files.backup,
                                 messages::kBackupRole),
      messages::StagingIsADirectory(files),
      messages::BackupIsReadOnly(files, 0444),
      messages::BackupHasTheReadOnlyAttribute(files),
      messages::RunFileCannotBeReplaced(files.staging, messages::kStagingRole,
                                        "it is immutable"),
      messages::OwnerWouldLoseTheFile(files, "", 7, 02),
      messages::OwnerWouldLoseTheFile(files, "games\x1B", 7, 06),
      messages::GroupWouldLoseTheFile(files, "", 7, 02),
      messages::GroupWouldLoseTheFile(files, "games\x1B", 7, 04),
      messages::AlreadyConverted(files, 1, "12-21-2026", true),
      messages::EmptyAndTheBackupUnreadable(files, "Permission denied"),
      messages::EmptyBesideABackup(files, 3),
      messages::NameTooLong(files, 2, std::string(31, 'N'), 31, 30),
      messages::ChangedWhileCopied(files),
      messages::BothUnchanged(files),
      messages::BackupNotFlushed(files, "Input/output error"),
      messages::UnchangedWithABackup(files),
      messages::StagingNotCreated(files, "Read-only file system"),
      messages::StagingRemovedToFreeTheDisk(files, ""),
      messages::StagingRemovedToFreeTheDisk(files, "Read-only file system"),
      messages::TemporaryBackupLeft(files, true, "Read-only file system"),
      messages::StagingHoldsWhatWasWritten(files),
      messages::StagingHoldsTheConvertedRecords(files),
      messages::ChangedSinceTheBackup("it changed", files, ""),
      messages::ChangedSinceTheBackup("it changed", files,
                                      "Input/output error"),
      messages::OldFileLeftOver(files, "Permission denied"),
      messages::OldFileNotRestored("it changed", "Permission denied", files),
      messages::ConvertedNotFlushed(files, "Input/output error"),
      messages::OnLine(files.score, 3, "the score is missing"),
      messages::TextAfterCtrlZ(files.score),
      messages::EndsInsideAQuotedName(files.score),
      messages::NoClosingQuote(files.score),
      messages::UnexpectedAfterAQuotedName('X', files.score),
      messages::EndsBeforeTheScore(files.score),
      messages::ScoreMissing(files.score),
      messages::ScoreNotANumber(files.score),
      messages::ScoreOutOfRange(files.score),
  };
  for (const std::string& sentence : kSentences) {
    // This also covers the owner and group names that hold an escape byte, which the next check
    // does not look for.
    EXPECT_EQ(sentence.find('\x1B'), std::string::npos) << sentence;
    // Without this, a sentence that dropped the name or just its control character would pass. The
    // escape byte must become the four characters \x1B, with the [2J after it left as it is.
    EXPECT_NE(sentence.find("G\\x1B[2J."), std::string::npos) << sentence;
  }
}

TEST(Messages, CountRecordsInTheirNumber) {
  RunFileNames files;
  files.score = "G.SCO";
  files.backup = "G.BKP";
  // Only the noun follows the count: 1 gives "1 record is" and 2 gives "2 records is", because the
  // verb belongs to the backup.
  EXPECT_EQ(messages::EmptyBesideABackup(files, 1),
            "G.SCO holds no records, and the backup G.BKP of 1 record is "
            "kept; nothing was changed");
  EXPECT_EQ(messages::EmptyBesideABackup(files, 2),
            "G.SCO holds no records, and the backup G.BKP of 2 records is "
            "kept; nothing was changed");
}

// A failure of the temporary backup is told under the backup's name; only
// a message that starts with the temporary name is one of its own.
TEST(Messages, AFailureOfATemporaryFileNamesTheFileItBecomes) {
  const struct {
    // Both names are given raw, while the failure text already has its names escaped.
    const char* name;
    const char* reported;
    const char* failure;
    const char* told;
  } kCases[] = {
      {"G.BKP.tmp", "G.BKP", "G.BKP.tmp: cannot examine: Input/output error",
       "G.BKP: cannot examine: Input/output error"},
      // Both shown as every message shows names.
      {"G\x1B.BKP.tmp", "G\x1B.BKP",
       "G\\x1B.BKP.tmp: cannot examine: Input/output error",
       "G\\x1B.BKP: cannot examine: Input/output error"},
      {"G.BKP.tmp", "G.BKP",
       "the current directory: cannot examine: Input/output error",
       "the current directory: cannot examine: Input/output error"},
      {"G.BKP.tmp", "G.BKP", "G.BKP.tmp2: cannot examine: Input/output error",
       "G.BKP.tmp2: cannot examine: Input/output error"},
  };
  for (const auto& c : kCases) {
    // The name has to be escaped before it is compared with the start of the failure, or the
    // second case would not match. The match must also end where the name ends: G.BKP.tmp2 begins
    // with G.BKP.tmp, but a 2 follows instead of the colon, so that text comes back unchanged.
    EXPECT_EQ(messages::NamedAs(c.failure, c.name, c.reported), c.told);
  }
}

}  // namespace
}  // namespace scoreconv
