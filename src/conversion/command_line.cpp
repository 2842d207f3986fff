#include "conversion/command_line.h"

#include "common/run_error.h"
#include "platform/file_system.h"

namespace scoreconv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             NameEncoding encoding) {
  CommandLine command;
  std::vector<std::string> words;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    if (options_ended || argument.empty() || argument[0] != '-') {
      words.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "-h" || argument == "--help") {
      command.action = CommandLine::Action::kHelp;
      return command;
    } else if (argument == "--version") {
      command.action = CommandLine::Action::kVersion;
      return command;
    } else {
      throw RunError("unknown option " + Quoted(argument) +
                         " (see scoreconv --help; a game whose name starts "
                         "with '-' goes after '--')",
                     kExitUsage);
    }
  }
  command.game.name = GameNameFromArguments(words, encoding);
  command.game.typed = JoinedArguments(words);
  command.game.encoding = encoding;
  return command;
}

std::string JoinedArguments(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& argument : arguments) {
    if (&argument != &arguments.front()) joined += ' ';
    joined += argument;
  }
  size_t first = 0;
  size_t end = joined.size();
  while (first < end && IsBlank(joined[first])) ++first;
  while (end > first && IsBlank(joined[end - 1])) --end;
  return joined.substr(first, end - first);
}

std::string GameNameFromArguments(const std::vector<std::string>& arguments,
                                  NameEncoding encoding) {
  const std::string name = Capitals(JoinedArguments(arguments), encoding);
  if (name.find_first_of(kPathBytes) != std::string::npos) {
    std::string refused;
    for (size_t i = 0; i < kPathBytes.size(); ++i) {
      if (i > 0) refused += i + 1 == kPathBytes.size() ? " or " : ", ";
      refused += std::string("'") + kPathBytes[i] + "'";
    }
    throw RunError("the game name " + QuotedName(name) + " may not hold " +
                       refused +
                       ": the score files are in the current directory (" +
                       std::string(kShortUsage) + ")",
                   kExitUsage);
  }
  if (IsDeviceName(name)) {
    throw RunError("the game name " + QuotedName(name) +
                       " is a device on this system (like CON, NUL, COM1 or "
                       "LPT1), and so are its files; a game of that name "
                       "cannot be converted here (" +
                       std::string(kShortUsage) + ")",
                   kExitUsage);
  }
  return name;
}

std::string HelpText() {
  return R"(usage: scoreconv [--] GAME
       scoreconv --help | --version

Converts the high-score file of an old PC game to the record layout of the
game's newer version. Run it in the game's directory: it copies every record
of GAME.SCO into the backup GAME.BKP, writes every record again, with the
name filled to 30 characters and today's date, into GAME.EXP while showing
it on the screen, and then gives GAME.EXP the name GAME.SCO. GAME is folded
to capitals; the files are in the current directory. Each of GAME.SCO and
GAME.BKP is at every moment the old file or the new one, whole.

Options:
  -h, --help     show this help and exit
      --version  show the version and exit
  --             no options follow (for a game whose name starts with '-')

Exit status: 0 after a completed conversion; 1 after a failure, with one
line on standard error saying what failed and what became of the files;
2 when the command line is refused. A run stopped by a signal (Ctrl-C)
gives the terminal back, cleans up and dies from that signal.

See scoreconv(1) for the file layouts.
)";
}

std::string VersionText() { return "scoreconv " SCORECONV_VERSION "\n"; }

}  // namespace scoreconv
