/*
 * Sorts console input records and works out the run's input mode from plain values, with no system
 * call: Classify folds a batch into two flags, asking IsModifierKey about keys that go down, and
 * RunInputMode stands on its own.
 */
#include "platform/windows/console_input.h"

namespace scoreconv {

bool IsModifierKey(std::uint16_t virtual_key) {
  // The virtual-key codes of the modifiers and locks, both sides of each.
  constexpr std::uint16_t kShift = 0x10, kControl = 0x11, kMenu = 0x12,
                          kCapital = 0x14, kLeftWindows = 0x5B,
                          kRightWindows = 0x5C, kApplications = 0x5D,
                          kNumLock = 0x90, kScrollLock = 0x91,
                          kLeftShift = 0xA0, kRightMenu = 0xA5;
  // The closing range, 0xA0 to 0xA5, also takes in the left and right Ctrl codes, which have no
  // constant here.
  return virtual_key == kShift || virtual_key == kControl ||
         virtual_key == kMenu || virtual_key == kCapital ||
         virtual_key == kLeftWindows || virtual_key == kRightWindows ||
         virtual_key == kApplications || virtual_key == kNumLock ||
         virtual_key == kScrollLock ||
         (virtual_key >= kLeftShift && virtual_key <= kRightMenu);
}

ConsoleInput Classify(const std::vector<ConsoleInputRecord>& records) {
  ConsoleInput input;
  for (const ConsoleInputRecord& record : records) {
    switch (record.type) {
      case ConsoleInputRecord::Type::kKey:
        // A release does not count, so letting go of a key pressed before the batch is no key
        // press.
        if (record.key_down && !IsModifierKey(record.virtual_key)) {
          input.key = true;
        }
        break;
      case ConsoleInputRecord::Type::kWindowSize:
        input.resized = true;
        break;
      case ConsoleInputRecord::Type::kOther:
        break;
    }
  }
  return input;
}

std::uint32_t RunInputMode(std::uint32_t before) {
  // The input mode flags of wincon.h.
  constexpr std::uint32_t kProcessedInput = 0x0001, kLineInput = 0x0002,
                          kEchoInput = 0x0004, kWindowInput = 0x0008,
                          kQuickEditMode = 0x0040, kExtendedFlags = 0x0080;
  // From 0x00F7 this gives 0x00F9, and clearing QuickEdit leaves 0x00B9; from 0x0007, without the
  // extended flag, it gives 0x0009.
  std::uint32_t mode =
      (before & ~(kEchoInput | kLineInput)) | kProcessedInput | kWindowInput;
  if ((before & kExtendedFlags) != 0) mode &= ~kQuickEditMode;
  return mode;
}

}  // namespace scoreconv
