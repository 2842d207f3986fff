#include "platform/windows/console_input.h"

#include <gtest/gtest.h>

namespace scoreconv {
namespace {

using Type = ConsoleInputRecord::Type;

ConsoleInputRecord Key(std::uint16_t virtual_key, bool down = true) {
  return {Type::kKey, down, virtual_key};
}

// A queue of a console's input records, as a user at it makes them: the
// modifiers pressed on the way to a key are no key; a key let go is none;
// the window's size changing is seen among the keys.
TEST(ConsoleInput, TellsKeysFromModifiersAndSeesTheWindowResized) {
  constexpr std::uint16_t kControl = 0x11, kShift = 0x10, kLeftControl = 0xA2,
                          kAlt = 0x12, kCapsLock = 0x14, kNumLock = 0x90,
                          kC = 'C', kK = 'K', kEscape = 0x1B, kSpace = 0x20;
  const struct {
    const char* name;
    std::vector<ConsoleInputRecord> records;
    bool key;
    bool resized;
  } kCases[] = {
      {"nothing", {}, false, false},
      {"Ctrl alone", {Key(kControl), Key(kControl, false)}, false, false},
      {"the left Ctrl alone", {Key(kLeftControl)}, false, false},
      {"Shift, Alt, the locks",
       {Key(kShift), Key(kAlt), Key(kCapsLock), Key(kNumLock)},
       false,
       false},
      {"a key let go", {Key(kK, false)}, false, false},
      {"a key", {Key(kK)}, true, false},
      {"Ctrl, then C", {Key(kControl), Key(kC)}, true, false},
      {"Escape", {Key(kEscape)}, true, false},
      {"space", {Key(kSpace)}, true, false},
      {"the window resized", {{Type::kWindowSize, false, 0}}, false, true},
      {"resized among the modifiers",
       {Key(kShift), {Type::kWindowSize, false, 0}, {Type::kOther, false, 0}},
       false,
       true},
      {"a key and a resize",
       {{Type::kWindowSize, false, 0}, Key(kK)},
       true,
       true},
  };
  for (const auto& c : kCases) {
    const ConsoleInput input = Classify(c.records);
    EXPECT_EQ(input.key, c.key) << c.name;
    EXPECT_EQ(input.resized, c.resized) << c.name;
  }
}

// The run's input mode from the console's: no echo, no line input,
// processed input (Ctrl-C a stop) and window input on, QuickEdit off where
// the mode shows it, everything else as it was.
TEST(RunInputMode, SilencesTheKeysAndTurnsQuickEditOff) {
  const struct {
    const char* name;
    std::uint32_t before;
    std::uint32_t run;
  } kCases[] = {
      // cmd's: processed, line, echo, mouse, insert, QuickEdit, extended
      // flags, auto position.
      {"cmd's console", 0x1F7, 0x1B9},
      {"QuickEdit already off", 0x1B7, 0x1B9},
      {"Insert off, kept so", 0x1D7, 0x199},
      // The virtual-terminal input of Windows Terminal's users stays.
      {"virtual-terminal input", 0x3F7, 0x3B9},
      // Extended flags hidden: QuickEdit and Insert are left as they are.
      {"no extended flags", 0x0007, 0x0009},
      {"no extended flags, QuickEdit's bit alone", 0x0047, 0x0049},
      {"nothing", 0x0000, 0x0009},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RunInputMode(c.before), c.run) << c.name;
  }
}

}  // namespace
}  // namespace scoreconv
