#include "conversion/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/run_error.h"

namespace scoreconv {
namespace {

TEST(GameNameFromArguments, JoinsTrimsAndFoldsToCapitals) {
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
    EXPECT_EQ(GameNameFromArguments(c.arguments, NameEncoding::kBytes), c.name);
  }
  // Text: every letter; bytes: a-z alone.
  EXPECT_EQ(GameNameFromArguments({"caf\xC3\xA9"}, NameEncoding::kUtf8),
            "CAF\xC3\x89");
  EXPECT_EQ(GameNameFromArguments({"caf\xC3\xA9"}, NameEncoding::kBytes),
            "CAF\xC3\xA9");
  EXPECT_EQ(GameNameFromArguments({"stra\xC3\x9F"
                                   "e"},
                                  NameEncoding::kUtf8),
            "STRA\xC3\x9F"
            "E");  // ß has no one capital
  EXPECT_EQ(GameNameFromArguments({"caf\xE9"}, NameEncoding::kUtf8),
            "CAF\xE9");  // not UTF-8: bytes all the same
}

TEST(GameNameFromArguments, RefusesNamesThatLeaveTheDirectory) {
  for (const char* name : {"../x", "a/b", "/x", "c:\\x", "\\"}) {
    try {
      GameNameFromArguments({name}, NameEncoding::kBytes);
      ADD_FAILURE() << name << " accepted";
    } catch (const RunError& e) {
      EXPECT_EQ(e.exit_status(), kExitUsage);
    }
  }
}

TEST(ParseCommandLine, KnowsItsOptionsAndTheirEnd) {
  using Action = CommandLine::Action;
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
        ParseCommandLine(c.arguments, NameEncoding::kBytes);
    EXPECT_EQ(command.action, c.action)
        << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(command.game.name, c.game_name);
  }
}

TEST(ParseCommandLine, RefusesOtherOptionsPointingToHelp) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{
           {"-x"}, {"--bogus"}, {"-"}, {"galaxy", "-v"}, {"-x", "--help"}}) {
    try {
      ParseCommandLine(arguments, NameEncoding::kBytes);
      ADD_FAILURE() << ::testing::PrintToString(arguments) << " accepted";
    } catch (const RunError& e) {
      EXPECT_EQ(e.exit_status(), kExitUsage);
      EXPECT_NE(std::string(e.what()).find("--help"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace scoreconv
