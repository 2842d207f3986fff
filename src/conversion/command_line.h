#ifndef SCORECONV_CONVERSION_COMMAND_LINE_H_
#define SCORECONV_CONVERSION_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/letter_case.h"
#include "platform/process.h"

namespace scoreconv {

// The short usage that diagnostics point to.
inline constexpr std::string_view kShortUsage = "usage: scoreconv GAME";

// The game a conversion is for, as the command line names it.
struct GameName {
  // In capitals (GameNameFromArguments): the stem of its files' names and
  // the start of the title.
  std::string name;
  // As typed, not folded: for advice.
  std::string typed;
  // How the name, and the names of the directory, read.
  NameEncoding encoding = NameEncoding::kBytes;
};

// What the command line asks for.
struct CommandLine {
  enum class Action { kConvert, kHelp, kVersion };
  Action action = Action::kConvert;
  GameName game;  // for kConvert
};

// The bytes a game name may not hold on `system`: they would make its
// files' names reach outside the current directory ('/' and '\', and on
// Windows ':', a drive letter).
std::string_view PathBytes(System system);

// Whether `system` allows the byte `c` in no file name, besides those of
// PathBytes: on Windows * ? < > | " and the control characters (1-31);
// nothing but NUL on POSIX systems, where the arguments never hold it.
bool IsForbiddenInNames(char c, System system);

// Whether `name` is a device on `system`, whatever extension follows it,
// so that its files are not files at all. On Windows: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9 and COM or LPT with a superscript
// digit (Windows counts those too), in any case, before the first dot,
// with or without the blanks there, which Windows drops. Nothing on POSIX
// systems.
bool IsDeviceName(std::string_view name, System system);

// Reads the arguments that follow the program's name. Before "--", the
// first of "-h", "--help" and "--version" (and on Windows "/?", its own
// way to ask) decides the action, and any other argument that starts with
// '-' is refused with a RunError of status kExitUsage that points to
// --help. The remaining arguments make the game name
// (GameNameFromArguments), read as `encoding` says, by `system`'s rules.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             NameEncoding encoding, System system);

// The game name from the words of the command line: joined by single
// spaces, blanks at both ends removed, and in capitals (Capitals: a-z, and
// every letter of a name that is UTF-8 text), every other byte kept. A name
// holding a byte of PathBytes(system) would reach outside the current
// directory, one holding a byte the system allows in no file name
// (IsForbiddenInNames) could name no file, and a device name
// (IsDeviceName) is no file's; each is refused with a RunError of status
// kExitUsage that says which byte, or that it is a device.
std::string GameNameFromArguments(const std::vector<std::string>& arguments,
                                  NameEncoding encoding, System system);

// The words joined by single spaces, blanks at both ends removed, nothing
// folded.
std::string JoinedArguments(const std::vector<std::string>& arguments);

// What --help prints: the usage, what the utility does, the files it reads
// and writes, the options and the exit statuses, in the words of `system`
// (on Windows: /?, Ctrl-C's exit status, README.txt for more).
std::string HelpText(System system);

// What --version prints: "scoreconv" and the version.
std::string VersionText();

}  // namespace scoreconv

#endif  // SCORECONV_CONVERSION_COMMAND_LINE_H_
