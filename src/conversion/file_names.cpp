#include "conversion/file_names.h"

#include <algorithm>

#include "common/run_error.h"
#include "conversion/messages.h"

namespace scoreconv {
namespace {

// The name of `listing` that is `wanted` but for case; "" when there is
// none. More than one is refused.
std::string FindOne(const std::string& wanted,
                    const std::vector<std::string>& listing,
                    NameEncoding encoding) {
  std::vector<std::string> found;
  for (const std::string& name : listing) {
    if (SameButForCase(name, wanted, encoding)) found.push_back(name);
  }
  if (found.size() <= 1) return found.empty() ? "" : found.front();
  std::sort(found.begin(), found.end());
  throw RunError(messages::NamesDifferOnlyInCase(found, wanted));
}

// `canonical` (an extension in capitals) in the case of `model` (the
// score file's extension), letter by letter: .sco gives .bkp, .Sco .Bkp.
std::string InCaseOf(std::string_view model, std::string_view canonical) {
  std::string result(canonical);
  for (size_t i = 0; i < result.size() && i < model.size(); ++i) {
    if (IsAsciiLower(model[i])) result[i] = AsciiLower(result[i]);
  }
  return result;
}

}  // namespace

std::string BackupTemporaryName(std::string_view backup_name) {
  std::string name(backup_name);
  name += ".scoreconv-tmp";
  return name;
}

RunFileNames FindRunFiles(std::string_view game_name,
                          const std::vector<std::string>& listing,
                          NameEncoding encoding) {
  const std::string game(game_name);
  RunFileNames names;
  names.score = FindOne(game + ".SCO", listing, encoding);
  if (names.score.empty()) names.score = game + ".SCO";
  // The score file's own stem and the case of its extension, four ASCII
  // bytes: the stem's case may take more bytes or fewer than the game
  // name's (a dotless i, a long s).
  const size_t stem_length = names.score.size() - 4;
  const std::string stem = names.score.substr(0, stem_length);
  const std::string_view extension =
      std::string_view(names.score).substr(stem_length);
  names.backup = FindOne(game + ".BKP", listing, encoding);
  if (names.backup.empty()) names.backup = stem + InCaseOf(extension, ".BKP");
  names.staging = FindOne(game + ".EXP", listing, encoding);
  if (names.staging.empty()) {
    names.staging = stem + InCaseOf(extension, ".EXP");
  }
  names.backup_temporary = BackupTemporaryName(names.backup);
  return names;
}

}  // namespace scoreconv
