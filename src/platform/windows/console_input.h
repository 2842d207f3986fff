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

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_CONSOLE_INPUT_H_
