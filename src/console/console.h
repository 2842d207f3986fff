#ifndef SCORECONV_CONSOLE_CONSOLE_H_
#define SCORECONV_CONSOLE_CONSOLE_H_

#include <string>
#include <string_view>

#include "console/screen_renderer.h"
#include "console/terminal.h"
#include "console/text_screen.h"

namespace scoreconv {

// How the screen reaches the output.
struct ConsoleOptions {
  // Draw the 80 x 25 screen with control sequences; otherwise write the
  // lines shown as plain text.
  bool control_sequences = false;
  // Show code page 437 bytes as their UTF-8 characters; otherwise as ASCII
  // with "?" for the rest.
  bool utf8 = false;
};

// Control sequences only when the output is a terminal of at least 80 x 25
// cells and TERM is not "dumb"; UTF-8 when the locale says so.
ConsoleOptions DetectConsoleOptions(const Terminal& terminal, const char* term,
                                    const char* lc_all, const char* lc_ctype,
                                    const char* lang);
// The same, from the process's environment.
ConsoleOptions DetectConsoleOptions(const Terminal& terminal);

// The text screen on a real output: every operation changes the model and
// sends what changed to the terminal at once, in one write; without control
// sequences, the lines shown go out as plain text, gathered into larger
// writes. Finish() (also run by the destructor) gives the terminal back.
class Console {
 public:
  Console(Terminal* terminal, ConsoleOptions options);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void Clear();
  bool ShowTitleBlock(std::string_view title);
  void ShowLine(std::string_view text);
  void ShowEmptyLine();
  void SetWindow(int top, int bottom);
  void ShowEchoLine(std::string_view padded_name, double score,
                    std::string_view date_stamp);

  // Drops the keys typed so far: only a key pressed from now on ends the
  // next wait.
  void DiscardKeys();

  // Waits until a key is pressed or `seconds` have passed. False when a
  // stop signal ended the wait.
  bool Wait(int seconds);

  // Sends what is still held back, leaves the cursor at the start of the
  // line after the last text shown, resets the scrolling region and the
  // terminal modes. Safe to call more than once.
  void Finish();

  const TextScreen& screen() const { return screen_; }

 private:
  void Update();
  void SendPlainText();

  Terminal* terminal_;
  ConsoleOptions options_;
  TextScreen screen_;
  ScreenRenderer renderer_;
  std::string output_;
};

}  // namespace scoreconv

#endif  // SCORECONV_CONSOLE_CONSOLE_H_
