#ifndef SCORECONV_TESTS_SUPPORT_FAKE_TERMINAL_H_
#define SCORECONV_TESTS_SUPPORT_FAKE_TERMINAL_H_

#include <string>

#include "platform/terminal.h"

namespace scoreconv::testing {

// A terminal in memory: not a terminal (so the screen goes out as plain
// lines), everything written kept in `written`, and a wait that ends at
// once with `wait_result`.
class FakeTerminal : public Terminal {
 public:
  std::string written;
  WaitResult wait_result = WaitResult::kKey;
  int waits = 0;
  int discards = 0;

  bool OutputIsTerminal() const override { return false; }
  Display* display() override { return nullptr; }
  bool InForeground() const override { return true; }
  std::optional<Size> OutputSize() const override { return std::nullopt; }
  std::optional<bool> ShowsUtf8() const override { return false; }
  void SilenceInput() override {}
  void RestoreModes() override {}
  void Write(std::string_view bytes) override { written.append(bytes); }
  void DiscardTypedKeys() override { ++discards; }
  WaitResult WaitForKey(std::chrono::milliseconds) override {
    ++waits;
    return wait_result;
  }
};

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_FAKE_TERMINAL_H_
