/*
 * Turns the words of the command line into an action or a checked game name, and builds the help
 * and version texts. ParseCommandLine sorts the arguments into options and words, and hands the
 * words to GameNameFromArguments, which joins them, folds them to capitals and then tests the
 * result for path bytes, forbidden bytes and device names. A refusal leaves as a RunError with
 * kExitUsage, so a CommandLine that is returned has passed every test. Nothing is kept between
 * calls; the rules that differ by system come in through the System argument.
 */
#include "conversion/command_line.h"

#include "common/letter_case.h"
#include "common/run_error.h"
#include "conversion/messages.h"

namespace scoreconv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsWindowsDeviceName(std::string_view stem) {
  // A device is a device with any extension, and Windows ignores blanks at
  // the end of the name before it.
  stem = stem.substr(0, stem.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  // Folded here because IsDeviceName takes a name in any case: "com1.txt" is cut to "com1" and
  // compared as "COM1".
  std::string name;
  for (char c : stem) name += AsciiUpper(c);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (name == device) return true;
  }
  // Keeps substr(3) below within the name, where a shorter one would throw, and lets a bare "COM"
  // or "LPT" pass as an ordinary name.
  if (name.size() < 4) return false;
  const std::string_view prefix = std::string_view(name).substr(0, 3);
  if (prefix != "COM" && prefix != "LPT") return false;
  const std::string_view number = std::string_view(name).substr(3);
  // 1-9, and the superscripts ¹ ² ³ in UTF-8.
  if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
  // Each superscript is two bytes, so "COM" with one is five bytes long. "COM10" also leaves two
  // bytes here, matches none of them and is no device.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

std::string_view PathBytes(System system) {
  return system == System::kWindows ? "/\\:" : "/\\";
}

bool IsForbiddenInNames(char c, System system) {
  if (system != System::kWindows) return false;
  // Where char is signed, bytes from 0x80 up are negative; as unsigned they are 128 to 255, clear
  // of the control range, so UTF-8 letters pass.
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 1 && byte < 0x20) ||
         std::string_view("*?<>|\"").find(c) != std::string_view::npos;
}

bool IsDeviceName(std::string_view name, System system) {
  return system == System::kWindows && IsWindowsDeviceName(name);
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments,
                             NameEncoding encoding, System system) {
  CommandLine command;
  std::vector<std::string> words;
  bool options_ended = false;
  for (const std::string& argument : arguments) {
    if (!options_ended && system == System::kWindows && argument == "/?") {
      command.action = CommandLine::Action::kHelp;
      return command;
    }
    // An empty argument is a word, not an option. A lone "-" does start with '-' and is refused
    // below; after "--" even a second "--" is a word.
    if (options_ended || argument.empty() || argument[0] != '-') {
      words.push_back(argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "-h" || argument == "--help") {
      // Returns at once, so later arguments are not looked at: "--help -x" shows the help, while
      // "-x --help" is refused for "-x".
      command.action = CommandLine::Action::kHelp;
      return command;
    } else if (argument == "--version") {
      command.action = CommandLine::Action::kVersion;
      return command;
    } else {
      throw RunError(messages::UnknownOption(argument), kExitUsage);
    }
  }
  command.game.name = GameNameFromArguments(words, encoding, system);
  command.game.typed = JoinedArguments(words);
  command.game.encoding = encoding;
  return command;
}

std::string JoinedArguments(const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& argument : arguments) {
    // Compares addresses, not text, to find the first word: "A" "A" still gives "A A".
    if (&argument != &arguments.front()) joined += ' ';
    joined += argument;
  }
  // Trimmed after joining, so the spaces that empty words add at either end go too. When all is
  // blank, `first` reaches `end` and the result is empty.
  size_t first = 0;
  size_t end = joined.size();
  while (first < end && IsBlank(joined[first])) ++first;
  while (end > first && IsBlank(joined[end - 1])) --end;
  return joined.substr(first, end - first);
}

std::string GameNameFromArguments(const std::vector<std::string>& arguments,
                                  NameEncoding encoding, System system) {
  const std::string name = Capitals(JoinedArguments(arguments), encoding);
  const std::string_view path_bytes = PathBytes(system);
  if (name.find_first_of(path_bytes) != std::string::npos) {
    throw RunError(messages::NameHoldsAPathSeparator(name, path_bytes),
                   kExitUsage);
  }
  // Runs after the path test, so on Windows a ':' is reported as a path separator. The first
  // forbidden byte in the name is the one reported.
  for (const char c : name) {
    if (!IsForbiddenInNames(c, system)) continue;
    throw RunError(messages::NameHoldsAForbiddenCharacter(name, c), kExitUsage);
  }
  if (IsDeviceName(name, system)) {
    throw RunError(messages::NameIsADevice(name), kExitUsage);
  }
  return name;
}

std::string HelpText(System system) {
  const bool windows = system == System::kWindows;
  std::string text = windows ? R"(usage: scoreconv [--] GAME
       scoreconv /? | --help | --version
)"
                             : R"(usage: scoreconv [--] GAME
       scoreconv --help | --version
)";
  text += R"(
Converts the high-score file of an old PC game to the record layout of the
game's newer version. Run it in the game's directory: it copies every record
of GAME.SCO into the backup GAME.BKP, writes every record again, with the
name filled to 30 characters and today's date, into GAME.EXP while showing
it on the screen, and then gives GAME.EXP the name GAME.SCO. GAME is folded
to capitals; the files are in the current directory. Each of GAME.SCO and
GAME.BKP is at every moment the old file or the new one, whole.

Options:
)";
  if (windows) text += "  /?             show this help and exit\n";
  text += R"(  -h, --help     show this help and exit
      --version  show the version and exit
  --             no options follow (for a game whose name starts with '-')

Exit status: 0 after a completed conversion; 1 after a failure, with one
line on standard error saying what failed and what became of the files;
2 when the command line is refused. )";
  // The text so far ends in "refused. " without a line end, because either ending continues that
  // same line.
  text += windows ? R"(Ctrl-C ends the run, gives the console
back and leaves the files whole; the exit status is then -1073741510
(0xC000013A), as for any program Ctrl-C ends.

See README.txt, beside scoreconv.exe, for the file layouts.
)"
                  : R"(A run stopped by a signal (Ctrl-C)
gives the terminal back, cleans up and dies from that signal.

See scoreconv(1) for the file layouts.
)";
  return text;
}

// SCORECONV_VERSION must be a macro for a string literal, since the compiler joins it to the
// literals beside it.
std::string VersionText() { return "scoreconv " SCORECONV_VERSION "\n"; }

}  // namespace scoreconv
