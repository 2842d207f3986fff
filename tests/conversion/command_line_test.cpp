#include "conversion/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_error.h"

namespace scoreconv {
namespace {

TEST(GameNameFromArguments, JoinsTrimsAndFoldsToCapitals) {
  // Words are joined by one space, and blanks are cut only at the two ends: "a  b" keeps both of
  // its inner spaces. No arguments, or only blanks, give an empty name and not an error.
  const struct {
    std::vector<std::string> arguments;
    std::string name;
  } kCases[] = {
      {{"keldrim"}, "KELDRIM"},
      {{"  Galaxy\t "}, "GALAXY"},
      {{"space", "quest"}, "SPACE QUEST"},
      {{"a  b"}, "A  B"},
      {{}, ""},
      {{"   "}, ""},
      {{"caf\x82", "x-1_2.v"}, "CAF\x82 X-1_2.V"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GameNameFromArguments(c.arguments, NameEncoding::kBytes,
                                    System::kPosix),
              c.name);
  }
  // Text: every letter; bytes: a-z alone.
  EXPECT_EQ(GameNameFromArguments({"caf\xC3\xA9"}, NameEncoding::kUtf8,
                                  System::kPosix),
            "CAF\xC3\x89");
  // The same two bytes as above, but neither lies in a-z, so byte folding changes only "caf".
  EXPECT_EQ(GameNameFromArguments({"caf\xC3\xA9"}, NameEncoding::kBytes,
                                  System::kPosix),
            "CAF\xC3\xA9");
  // The literal is split before the "e" because a hex escape takes every hex digit that follows:
  // "\x9Fe" would be read as one escape too large for a char.
  EXPECT_EQ(GameNameFromArguments({"stra\xC3\x9F"
                                   "e"},
                                  NameEncoding::kUtf8, System::kPosix),
            "STRA\xC3\x9F"
            "E");  // ß has no one capital
  EXPECT_EQ(
      GameNameFromArguments({"caf\xE9"}, NameEncoding::kUtf8, System::kPosix),
      "CAF\xE9");  // not UTF-8: bytes all the same
}

// Where the files would land outside the directory, or would be no
// files at all: by each system's own rules.
TEST(GameNameFromArguments, RefusesNamesThatLeaveTheDirectoryOrAreDevices) {
  // A backslash is refused on POSIX too, while a colon and device names matter only on Windows.
  const struct {
    const char* name;
    System system;
    bool refused;
  } kCases[] = {
      {"../x", System::kPosix, true},  {"a/b", System::kPosix, true},
      {"\\", System::kPosix, true},    {"c:x", System::kPosix, false},
      {"con", System::kPosix, false},  {"c:\\x", System::kWindows, true},
      {"c:x", System::kWindows, true}, {"/x", System::kWindows, true},
      {"con", System::kWindows, true}, {"galaxy", System::kWindows, false},
  };
  for (const auto& c : kCases) {
    // Reset for each case, so that a name accepted without an exception counts as not refused.
    bool refused = false;
    try {
      GameNameFromArguments({c.name}, NameEncoding::kBytes, c.system);
    } catch (const RunError& e) {
      refused = true;
      EXPECT_EQ(e.exit_status(), kExitUsage);
    }
    EXPECT_EQ(refused, c.refused)
        << c.name << (c.system == System::kWindows ? " on Windows" : "");
  }
}

TEST(IsDeviceName, KnowsWindowsDevicesInAnyCaseAndNothingElsewhere) {
  // Trailing dots and spaces, and whatever follows the first dot, do not hide a device: "CON
  // .SCO.SCO" still counts as CON.
  for (const char* name :
       {"CON", "con", "Prn", "AUX", "nul", "COM1", "com9", "LPT1", "lpt9",
        "NUL.", "CON  ", "Lpt1.sco", "CON .SCO.SCO", "CONIN$", "conout$",
        // The superscript digits, each of them, in any case, with an
        // extension too.
        "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3", "LPT\xC2\xB9",
        "LPT\xC2\xB2", "LPT\xC2\xB3", "com\xC2\xB2.sco", "Lpt\xC2\xB3"}) {
    EXPECT_TRUE(IsDeviceName(name, System::kWindows)) << name;
    EXPECT_FALSE(IsDeviceName(name, System::kPosix)) << name;
  }
  // Near misses: COM and LPT need exactly one digit from 1 to 9 or one of the superscripts 1, 2
  // and 3, so COM0, COM10 and a doubled superscript are ordinary names. In ".CON" nothing stands
  // before the dot.
  for (const char* name :
       {"CONSOLE", "COM", "COM0", "COM10", "LPT", "GALAXY", "NULL", "", "AUX1",
        "XCON", ".CON", "COM\xC2\xB4", "COM\xC2\xB9\xC2\xB9"}) {
    EXPECT_FALSE(IsDeviceName(name, System::kWindows)) << name;
  }
}

// What Windows allows in no file name would make the run look for a file
// that cannot be there ("No such file or directory", exit status 1): it is
// the command line that is wrong, and the message says which character.
TEST(GameNameFromArguments, RefusesWhatWindowsAllowsInNoFileName) {
  const struct {
    const char* typed;
    const char* which;
  } kCases[] = {
      {"gal*", "'*'"},
      {"gal?xy", "'?'"},
      {"<galaxy", "'<'"},
      {"galaxy>", "'>'"},
      {"a|b", "'|'"},
      {"gal\"axy", "'\"'"},
      {"gal\x01", "the control character \\x01"},
      {"ga\x1Fl", "the control character \\x1F"},
      // The first of them is the one named.
      {"a?b*", "'?'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.typed);
    try {
      GameNameFromArguments({c.typed}, NameEncoding::kUtf8, System::kWindows);
      ADD_FAILURE() << "accepted";
    } catch (const RunError& e) {
      EXPECT_EQ(e.exit_status(), kExitUsage);
      EXPECT_EQ(std::string(e.what()),
                "the game name " +
                    QuotedName(Capitals(c.typed, NameEncoding::kUtf8)) +
                    " may not hold " + c.which +
                    ", which Windows does not allow in file names (usage: "
                    "scoreconv GAME)");
    }
    // POSIX systems allow them all.
    EXPECT_EQ(
        GameNameFromArguments({c.typed}, NameEncoding::kUtf8, System::kPosix),
        Capitals(c.typed, NameEncoding::kUtf8));
  }
  // Everything else a name holds stays allowed: blanks, punctuation,
  // characters outside ASCII.
  EXPECT_EQ(GameNameFromArguments({"space quest-2 (v1.1) & [caf\xC3\xA9]!"},
                                  NameEncoding::kUtf8, System::kWindows),
            "SPACE QUEST-2 (V1.1) & [CAF\xC3\x89]!");
}

TEST(PathBytes, AreThoseThatLeaveTheDirectory) {
  // The strings are compared whole, so the order of the bytes matters as well.
  EXPECT_EQ(PathBytes(System::kPosix), "/\\");
  EXPECT_EQ(PathBytes(System::kWindows), "/\\:");
}

// /? is how Windows asks for help; elsewhere it is a name that leaves the
// directory.
TEST(ParseCommandLine, SlashQuestionMarkIsHelpOnWindows) {
  EXPECT_EQ(
      ParseCommandLine({"/?"}, NameEncoding::kUtf8, System::kWindows).action,
      CommandLine::Action::kHelp);
  // After --, and on POSIX, it is a game name, which may not hold '/'.
  for (const auto& [arguments, system] :
       {std::pair{std::vector<std::string>{"--", "/?"}, System::kWindows},
        std::pair{std::vector<std::string>{"/?"}, System::kPosix}}) {
    try {
      ParseCommandLine(arguments, NameEncoding::kUtf8, system);
      // Reached only if nothing was thrown; it records the failure and lets the loop go on to the
      // next pair.
      ADD_FAILURE() << "/? taken for a game";
    } catch (const RunError& e) {
      EXPECT_EQ(e.exit_status(), kExitUsage);
    }
  }
}

TEST(HelpText, SpeaksOfEachSystemsWays) {
  // Each text is searched for its own system's terms and for the absence of the other's, so a
  // passage shared by mistake fails the test.
  const std::string posix = HelpText(System::kPosix);
  const std::string windows = HelpText(System::kWindows);
  EXPECT_NE(posix.find("scoreconv(1)"), std::string::npos);
  EXPECT_NE(posix.find("dies from that signal"), std::string::npos);
  EXPECT_EQ(posix.find("/?"), std::string::npos);
  EXPECT_NE(windows.find("/?"), std::string::npos);
  EXPECT_NE(windows.find("README.txt"), std::string::npos);
  EXPECT_NE(windows.find("0xC000013A"), std::string::npos);
  EXPECT_EQ(windows.find("scoreconv(1)"), std::string::npos);
  EXPECT_EQ(windows.find("signal"), std::string::npos);
}

TEST(ParseCommandLine, KnowsItsOptionsAndTheirEnd) {
  using Action = CommandLine::Action;
  // Only the first "--" ends the options; a later one is part of the name, so "--", "-a", "b",
  // "--" gives "-A B --". Words on both sides of it join into one name.
  const struct {
    std::vector<std::string> arguments;
    Action action;
    std::string game_name;
  } kCases[] = {
      {{"galaxy"}, Action::kConvert, "GALAXY"},
      {{"--help"}, Action::kHelp, ""},
      {{"-h"}, Action::kHelp, ""},
      {{"--version"}, Action::kVersion, ""},
      {{"galaxy", "--help"}, Action::kHelp, ""},
      {{"--help", "-x"}, Action::kHelp, ""},  // the first one decides
      {{"--", "-X"}, Action::kConvert, "-X"},
      {{"--", "--help"}, Action::kConvert, "--HELP"},
      {{"--", "-a", "b", "--"}, Action::kConvert, "-A B --"},
      {{"space", "--", "quest"}, Action::kConvert, "SPACE QUEST"},
      {{}, Action::kConvert, ""},
      {{""}, Action::kConvert, ""},
  };
  for (const auto& c : kCases) {
    const CommandLine command =
        ParseCommandLine(c.arguments, NameEncoding::kBytes, System::kPosix);
    EXPECT_EQ(command.action, c.action)
        << ::testing::PrintToString(c.arguments);
    // Compared for help and version too: in "galaxy --help" the word already read must not remain
    // as the name.
    EXPECT_EQ(command.game.name, c.game_name);
  }
}

// Arguments are judged from left to right: "-x" before "--help" is refused, though the reverse
// order shows the help. A lone "-" is refused as an option, not taken as a name.
TEST(ParseCommandLine, RefusesOtherOptionsPointingToHelp) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{
           {"-x"}, {"--bogus"}, {"-"}, {"galaxy", "-v"}, {"-x", "--help"}}) {
    try {
      ParseCommandLine(arguments, NameEncoding::kBytes, System::kPosix);
      ADD_FAILURE() << ::testing::PrintToString(arguments) << " accepted";
    } catch (const RunError& e) {
      EXPECT_EQ(e.exit_status(), kExitUsage);
      EXPECT_NE(std::string(e.what()).find("--help"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace scoreconv
