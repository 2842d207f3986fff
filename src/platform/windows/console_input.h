#ifndef SCORECONV_PLATFORM_WINDOWS_CONSOLE_INPUT_H_
#define SCORECONV_PLATFORM_WINDOWS_CONSOLE_INPUT_H_

#include <cstdint>
#include <vector>

namespace scoreconv {

// One record of a Windows console's input (INPUT_RECORD), as far as the
// program looks at it: the decisions below need no system to be made, and
// are built and tested everywhere.
struct ConsoleInputRecord {
  enum class Type { kKey, kWindowSize, kOther };
  Type type = Type::kOther;
  bool key_down = false;
  std::uint16_t virtual_key = 0;
};

// Whether a virtual key is a modifier or a lock alone (Shift, Ctrl, Alt,
// the Windows keys, Caps Lock, Num Lock, Scroll Lock): the console reports
// it going down on the way to another key (Ctrl, to type Ctrl-C).
bool IsModifierKey(std::uint16_t virtual_key);

// What a batch of a console's input records holds for the program: a key
// pressed (a key going down that is not a modifier alone), the window's
// size changed, or both.
struct ConsoleInput {
  bool key = false;
  bool resized = false;
};
ConsoleInput Classify(const std::vector<ConsoleInputRecord>& records);

// The console's input mode while the run owns the console, from the mode
// it had (`before`, which is given back as it was): keys neither echo nor
// wait for Enter; Ctrl-C stays a stop (processed input); a change of the
// window's size comes as an input record. QuickEdit is off, so that a
// click in the window, which in conhost freezes every write to it until a
// key, cannot stall the run while it holds the score file; where `before`
// does not show the QuickEdit and Insert flags (no ENABLE_EXTENDED_FLAGS:
// another program set a mode without it), they could not be given back as
// they are, and are left alone.
std::uint32_t RunInputMode(std::uint32_t before);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_CONSOLE_INPUT_H_
