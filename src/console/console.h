#ifndef SCORECONV_CONSOLE_CONSOLE_H_
#define SCORECONV_CONSOLE_CONSOLE_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/code_page.h"
#include "console/screen_renderer.h"
#include "console/text_screen.h"
#include "platform/terminal.h"

namespace scoreconv {

// How the screen reaches the output.
struct ConsoleOptions {
  // Draw the 80 x 25 screen on the terminal's display; otherwise write the
  // lines shown as plain text.
  bool draw_screen = false;
  // Show the code page's bytes as their UTF-8 characters; otherwise as
  // ASCII with "?" for the rest.
  bool utf8 = false;
  // The PC's code page, which the records' bytes are in.
  CodePage code_page;
  // How plain lines go out (in the code page's bytes, with CR LF).
  Terminal::PlainText plain_text;
  // The output is a terminal (or console) that can be drawn on, so that
  // drawing may start or stop as it is resized or changes hands.
  bool drawable_output = false;
};

// Drawing only when the output is a terminal that can be drawn on
// (Terminal::OutputCanBeDrawn) of at least 80 x 23 cells (the screen's rows
// 24 and 25 stay blank), and the process is in the terminal's foreground;
// UTF-8 when the terminal or the locale says so; the code page and the
// plain lines as the terminal says (code page 437 where it does not).
ConsoleOptions DetectConsoleOptions(const Terminal& terminal,
                                    const char* lc_all, const char* lc_ctype,
                                    const char* lang);
// The same, from the process's environment.
ConsoleOptions DetectConsoleOptions(const Terminal& terminal);

// The time now, on a clock that never goes back: what paces the frames.
using ConsoleClock = std::function<std::chrono::steady_clock::time_point()>;

// The text screen on a real output. Every operation changes the model; on a
// terminal that is drawn on, the model is sent in frames: the cells that
// differ from what the terminal shows, at most one frame per kFrameInterval
// and only when the output has room for it (Terminal::OutputHasRoom), each
// followed by a question whether the terminal has shown it
// (Terminal::AskWhenShown), so that the terminal never falls behind the
// run and at most one frame is on its way; the final state always goes
// out (before the wait, when the terminal is given back). Without
// drawing, the lines shown go out as plain text, gathered into larger
// writes. Finish() (also run by the destructor) gives the terminal back.
//
// It follows what happens to the terminal (ServiceEvents): on a suspension
// it gives the terminal back as Finish() does and lets the process stop; on
// being continued or resized it takes the terminal again and redraws the
// whole screen from the model at once, or, on a terminal now smaller than
// 80 x 23 or of which the process is now in the background, goes on in
// plain lines from the next line shown.
class Console {
 public:
  static constexpr std::chrono::milliseconds kFrameInterval{10};
  // Echo lines come some ten thousand times faster than frames: the clock
  // is looked at once per this many of them, and at every other step.
  static constexpr int kEchoLinesPerLook = 16;

  explicit Console(Terminal* terminal, ConsoleOptions options,
                   ConsoleClock clock = &std::chrono::steady_clock::now);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void Clear();
  bool ShowTitleBlock(std::string_view title);
  void ShowLine(std::string_view text);
  void ShowEmptyLine();
  void SetWindow(int top, int bottom);
  // The number text is the score's (WriteNumberText).
  // `plain_name`: the caller knows the name is printable ASCII, and it is
  // not looked at again for plain lines.
  void ShowEchoLine(std::string_view padded_name, std::string_view number_text,
                    std::string_view date_stamp, bool plain_name = false);

  // Drops the keys typed so far: only a key pressed from now on ends the
  // next wait.
  void DiscardKeys();

  // Waits until a key is pressed or `seconds` have passed since the
  // terminal showed the screen as it is (on a slow link, seconds after it
  // was sent), seeing to suspensions and resizes meanwhile. False when an
  // end signal ended it.
  bool Wait(int seconds);

  // Sees to a suspension, continuation or resize that has arrived; cheap
  // when none has, so that a run may call it between any two steps. Every
  // operation that changes the model calls it first, so that a switch to
  // plain lines never falls inside a line; Wait() sees to them as they
  // come, and DiscardKeys() leaves them be.
  void ServiceEvents() {
    if (terminal_->EventPending()) HandleEvents();
  }

  bool drawing() const { return options_.draw_screen; }

  // Sends what is still held back, leaves the cursor at the start of the
  // line after the last text shown, gives the display back (its scrolling,
  // the cursor, the attributes) and the terminal its modes. Safe to call
  // more than once. What could not be given back, for the report.
  Terminal::Failures Finish();

  // The model, with every echo line written into it.
  const TextScreen& screen() {
    screen_.Settle();
    return screen_;
  }
  // The code page the screen's bytes are in: text for the screen is put
  // in it (CodePage::FromUtf8).
  const CodePage& code_page() const { return options_.code_page; }

 private:
  void Update();
  // Asks the terminal to say when it has shown what was sent so far.
  void Ask(std::chrono::steady_clock::time_point now);
  // Whether the output has room for a frame: the terminal has answered the
  // last question, if there was one, and how soon tells whether it keeps
  // up with frames.
  bool LookAtTheAnswer(std::chrono::steady_clock::time_point now);
  // Sends the model's state now: the frame, or the plain text held back.
  void SendAll();
  void SendFrame();
  void SendPlainText();
  // Sends the model's state and sets the terminal up for the wait.
  void SendAllBeforeTheWait();
  void HandleEvents();
  // Gives the terminal back as at the end, to let the shell have it.
  void Release();
  // Takes the terminal again after it was released or changed: draws the
  // whole screen when it can, otherwise goes on in plain lines.
  void Reacquire();
  void StartPlainLines();

  Terminal* terminal_;
  ConsoleOptions options_;
  Display* display_ = nullptr;  // the terminal's, while drawing
  TextScreen screen_;
  ScreenRenderer renderer_;
  // What the bytes of plain lines go out as.
  ByteGlyphs plain_glyphs_;
  ConsoleClock clock_;
  std::chrono::steady_clock::time_point next_frame_{};
  // When the question not yet answered was asked.
  std::optional<std::chrono::steady_clock::time_point> asked_at_;
  // The terminal answered a question within a frame's time: frames go
  // without questions.
  bool keeping_up_ = false;
  int echo_lines_unlooked_ = 0;  // shown since the clock was looked at
  std::string output_;
  bool released_ = false;
};

}  // namespace scoreconv

#endif  // SCORECONV_CONSOLE_CONSOLE_H_
