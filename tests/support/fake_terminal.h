#ifndef SCORECONV_TESTS_SUPPORT_FAKE_TERMINAL_H_
#define SCORECONV_TESTS_SUPPORT_FAKE_TERMINAL_H_

#include <deque>
#include <string>
#include <vector>

#include "console/text_screen.h"
#include "platform/terminal.h"
#include "platform/vt_display.h"

namespace scoreconv::testing {

// A terminal in memory: by default not a terminal (so the screen goes out
// as plain lines), everything written kept in `written`, and a wait that
// ends at once with `wait_result`. As a terminal (`is_terminal`), it draws
// through a VtDisplay into `written` and reports `size`; the events a test
// queues are taken one set per TakeEvents(), and a suspension is counted.
class FakeTerminal : public Terminal {
 public:
  std::string written;
  WaitResult wait_result = WaitResult::kKey;
  int waits = 0;
  int discards = 0;
  bool is_terminal = false;
  // Whether its description has what the screen is drawn with.
  bool can_be_drawn = true;
  bool foreground = true;
  // What the giveback reports.
  Failures failures;
  Size size = {25, 80};
  std::deque<Events> events;
  int suspensions = 0;
  int silenced = 0;
  int restored = 0;
  // How many calls of WriteFinal (their bytes go to `written` too).
  int final_writes = 0;
  // What OutputHasRoom() answers, and how many times it was asked.
  bool has_room = true;
  int room_asked = 0;
  // How much had been written at each AskWhenShown().
  std::vector<size_t> asked_when_shown;
  // What the system says of its code page and of plain text.
  std::optional<CodePageCharacters> code_page;
  PlainText plain_text;

  bool EventPending() override { return !events.empty(); }
  Events TakeEvents() override {
    if (events.empty()) return Events();
    const Events taken = events.front();
    events.pop_front();
    return taken;
  }
  void Suspend() override { ++suspensions; }
  bool OutputIsTerminal() const override { return is_terminal; }
  bool OutputCanBeDrawn() const override { return is_terminal && can_be_drawn; }
  Display* display() override { return is_terminal ? &display_ : nullptr; }
  bool InForeground() const override { return foreground; }
  std::optional<Size> OutputSize() const override {
    if (!is_terminal) return std::nullopt;
    return size;
  }
  std::optional<bool> ShowsUtf8() const override { return false; }
  std::optional<CodePageCharacters> PcCodePage() const override {
    return code_page;
  }
  PlainText PlainTextForm() const override { return plain_text; }
  void SilenceInput() override { ++silenced; }
  void RestoreModes() override { ++restored; }
  bool OutputHasRoom() override {
    ++room_asked;
    return has_room;
  }
  void AskWhenShown() override { asked_when_shown.push_back(written.size()); }
  void Write(std::string_view bytes) override { written.append(bytes); }
  void WriteFinal(std::string_view bytes) override {
    ++final_writes;
    written.append(bytes);
  }
  Failures WhatFailed() const override { return failures; }
  void DiscardTypedKeys() override { ++discards; }
  WaitResult WaitForKey(std::chrono::milliseconds) override {
    ++waits;
    if (!events.empty()) return WaitResult::kTerminalEvent;
    return wait_result;
  }

 private:
  VtDisplay display_{this, TextScreen::kColumns};
};

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_FAKE_TERMINAL_H_
