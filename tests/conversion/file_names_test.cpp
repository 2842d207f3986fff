#include "conversion/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_error.h"

namespace scoreconv {
namespace {

TEST(FindRunFiles, TakesTheNamesAsTheDirectoryHasThemInAnyCase) {
  const struct {
    std::vector<std::string> listing;
    RunFileNames names;
  } kCases[] = {
      {{},
       {"GALAXY.SCO", "GALAXY.BKP", "GALAXY.BKP.scoreconv-tmp", "GALAXY.EXP"}},
      {{"GALAXY.SCO", "README"},
       {"GALAXY.SCO", "GALAXY.BKP", "GALAXY.BKP.scoreconv-tmp", "GALAXY.EXP"}},
      // Missing files take the score file's case, letter by letter.
      {{"galaxy.sco"},
       {"galaxy.sco", "galaxy.bkp", "galaxy.bkp.scoreconv-tmp", "galaxy.exp"}},
      {{"Galaxy.Sco"},
       {"Galaxy.Sco", "Galaxy.Bkp", "Galaxy.Bkp.scoreconv-tmp", "Galaxy.Exp"}},
      // A file that is there keeps its own.
      {{"galaxy.sco", "GALAXY.BKP", "Galaxy.exp"},
       {"galaxy.sco", "GALAXY.BKP", "GALAXY.BKP.scoreconv-tmp", "Galaxy.exp"}},
  };
  for (const auto& c : kCases) {
    const RunFileNames names =
        FindRunFiles("GALAXY", c.listing, NameEncoding::kBytes);
    EXPECT_EQ(names.score, c.names.score);
    EXPECT_EQ(names.backup, c.names.backup);
    EXPECT_EQ(names.backup_temporary, c.names.backup_temporary);
    EXPECT_EQ(names.staging, c.names.staging);
  }
}

TEST(FindRunFiles, RefusesNamesThatDifferOnlyInCase) {
  const struct {
    std::vector<std::string> listing;
    std::string error;
  } kCases[] = {
      {{"GALAXY.SCO", "galaxy.sco"},
       "the names GALAXY.SCO and galaxy.sco differ only in case, and the "
       "utility cannot tell which is GALAXY.SCO; rename or remove all but "
       "one (nothing was changed)"},
      {{"galaxy.sco", "galaxy.bkp", "Galaxy.Bkp", "GALAXY.BKP"},
       "the names GALAXY.BKP, Galaxy.Bkp and galaxy.bkp differ only in case, "
       "and the utility cannot tell which is GALAXY.BKP; rename or remove "
       "all but one (nothing was changed)"},
  };
  for (const auto& c : kCases) {
    try {
      FindRunFiles("GALAXY", c.listing, NameEncoding::kBytes);
      ADD_FAILURE() << "not refused";
    } catch (const RunError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// Names that are bytes fold their ASCII letters alone; names that are
// text, every letter, and the stem of a missing file is the score file's
// own, however many bytes its case takes.
TEST(FindRunFiles, FoldsTheLettersOfNamesThatAreText) {
  const struct {
    const char* game;  // in capitals, as the command line folds it
    NameEncoding encoding;
    std::vector<std::string> listing;
    RunFileNames names;
  } kCases[] = {
      {"\x82T\xC9",
       NameEncoding::kBytes,
       {"\x82t\xC9.sco", "\x82T\xE9.BKP"},
       {"\x82t\xC9.sco", "\x82t\xC9.bkp", "\x82t\xC9.bkp.scoreconv-tmp",
        "\x82t\xC9.exp"}},
      {"CAF\xC3\x89",
       NameEncoding::kUtf8,  // CAFÉ, beside café
       {"caf\xC3\xA9.sco"},
       {"caf\xC3\xA9.sco", "caf\xC3\xA9.bkp", "caf\xC3\xA9.bkp.scoreconv-tmp",
        "caf\xC3\xA9.exp"}},
      {"CAF\xC3\x89",
       NameEncoding::kBytes,  // the same bytes, not text
       {"caf\xC3\xA9.sco"},
       {"CAF\xC3\x89.SCO", "CAF\xC3\x89.BKP", "CAF\xC3\x89.BKP.scoreconv-tmp",
        "CAF\xC3\x89.EXP"}},
      {"ZAXXON",
       NameEncoding::kBytes,  // z, the last letter, folds too
       {"zaxxon.sco"},
       {"zaxxon.sco", "zaxxon.bkp", "zaxxon.bkp.scoreconv-tmp", "zaxxon.exp"}},
      {"PIXEL",
       NameEncoding::kUtf8,  // a dotless i: two bytes for one
       {"p\xC4\xB1xel.sco"},
       {"p\xC4\xB1xel.sco", "p\xC4\xB1xel.bkp",
        "p\xC4\xB1xel.bkp.scoreconv-tmp", "p\xC4\xB1xel.exp"}},
      {"\xCE\xA9MEGA",
       NameEncoding::kUtf8,  // ΩMEGA is not OMEGA
       {"omega.sco", "\xCF\x89mega.SCO"},
       {"\xCF\x89mega.SCO", "\xCF\x89mega.BKP",
        "\xCF\x89mega.BKP.scoreconv-tmp", "\xCF\x89mega.EXP"}},
  };
  for (const auto& c : kCases) {
    const RunFileNames names = FindRunFiles(c.game, c.listing, c.encoding);
    EXPECT_EQ(names.score, c.names.score);
    EXPECT_EQ(names.backup, c.names.backup);
    EXPECT_EQ(names.backup_temporary, c.names.backup_temporary);
    EXPECT_EQ(names.staging, c.names.staging);
  }
}

}  // namespace
}  // namespace scoreconv
