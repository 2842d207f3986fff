#ifndef SCORECONV_CONVERSION_FILE_NAMES_H_
#define SCORECONV_CONVERSION_FILE_NAMES_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/letter_case.h"

namespace scoreconv {

// The names of a game's files as they stand in its directory.
struct RunFileNames {
  std::string score;             // GAME.SCO
  std::string backup;            // GAME.BKP
  std::string backup_temporary;  // the backup while it is written
  std::string staging;           // GAME.EXP
};

// The name under which the backup `backup_name` is written before it takes
// its name; only a run killed outright leaves it behind.
std::string BackupTemporaryName(std::string_view backup_name);

// The files of `game_name` (in capitals) among the names of its directory,
// found without regard to the case of letters (SameButForCase, the names
// read as `encoding` says), as game folders copied from DOS disks have them
// in small letters: a name found once is the file's. A backup or staging
// file not found takes the score file's stem and the case of its extension
// (galaxy.sco gives galaxy.bkp and galaxy.exp); a score file not found is
// GAME.SCO. Two or more names that differ only in case are refused with a
// RunError that lists them.
RunFileNames FindRunFiles(std::string_view game_name,
                          const std::vector<std::string>& listing,
                          NameEncoding encoding);

}  // namespace scoreconv

#endif  // SCORECONV_CONVERSION_FILE_NAMES_H_
