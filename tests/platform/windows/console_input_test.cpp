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

}  // namespace
}  // namespace scoreconv
