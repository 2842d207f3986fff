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
      // Only ASCII letters fold; other bytes must match.
      {{"\x82t\xC9.sco", "\x82T\xE9.BKP"},
       {"\x82t\xC9.sco", "\x82t\xC9.bkp", "\x82t\xC9.bkp.scoreconv-tmp",
        "\x82t\xC9.exp"}},
  };
  for (const auto& c : kCases) {
    const std::string game =
        c.names.score.rfind("\x82", 0) == 0 ? "\x82T\xC9" : "GALAXY";
    const RunFileNames names = FindRunFiles(game, c.listing);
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
      FindRunFiles("GALAXY", c.listing);
      ADD_FAILURE() << "not refused";
    } catch (const RunError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

TEST(SameButForCase, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(SameButForCase("galaxy.sco", "GALAXY.SCO"));
  EXPECT_FALSE(SameButForCase("galaxy.sco", "GALAXY.SC"));
  EXPECT_FALSE(SameButForCase("\xE9", "\xC9"));  // é and É in Latin-1
  EXPECT_FALSE(SameButForCase("[", "{"));        // 0x5B and 0x7B
}

}  // namespace
}  // namespace scoreconv
