#include "console/console.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "common/utf8.h"

namespace scoreconv {
namespace {

// Plain lines are gathered up to this much before they are written: a pipe
// or a file gains nothing from one write per line.
constexpr size_t kPlainTextBatch = 32 * 1024;

// The model's rows 24 and 25 are never written, so the screen fits the
// 80 x 24 that most terminals open with, and the 80 x 23 pane that tmux
// leaves of it beside its status line.
constexpr int kRowsNeeded = 23;

bool FitsTheScreen(const Terminal& terminal) {
  const auto size = terminal.OutputSize();
  return size && size->rows >= kRowsNeeded &&
         size->columns >= TextScreen::kColumns;
}

}  // namespace

ConsoleOptions DetectConsoleOptions(const Terminal& terminal,
                                    const char* lc_all, const char* lc_ctype,
                                    const char* lang) {
  ConsoleOptions options;
  options.utf8 =
      terminal.ShowsUtf8().value_or(LocaleIsUtf8(lc_all, lc_ctype, lang));
  if (const std::optional<CodePageCharacters> characters =
          terminal.PcCodePage()) {
    options.code_page = CodePage(*characters);
  }
  options.plain_text = terminal.PlainTextForm();
  if (!terminal.OutputCanBeDrawn()) return options;
  options.drawable_output = true;
  // A run in the background must not draw over the shell's screen.
  options.draw_screen = FitsTheScreen(terminal) && terminal.InForeground();
  return options;
}

ConsoleOptions DetectConsoleOptions(const Terminal& terminal) {
  return DetectConsoleOptions(terminal, std::getenv("LC_ALL"),
                              std::getenv("LC_CTYPE"), std::getenv("LANG"));
}

Console::Console(Terminal* terminal, ConsoleOptions options, ConsoleClock clock)
    : terminal_(terminal),
      options_(options),
      renderer_(ByteGlyphs(options.code_page, options.utf8
                                                  ? ByteGlyphs::Form::kUtf8
                                                  : ByteGlyphs::Form::kAscii)),
      plain_glyphs_(options.code_page, options.plain_text.code_page_bytes
                                           ? ByteGlyphs::Form::kBytes
                                       : options.utf8
                                           ? ByteGlyphs::Form::kUtf8
                                           : ByteGlyphs::Form::kAscii),
      clock_(std::move(clock)) {
  if (options_.draw_screen) display_ = terminal_->display();
  if (display_ == nullptr) options_.draw_screen = false;
  if (options_.draw_screen) screen_.StopRecordingLines();
  if (!options_.drawable_output) screen_.StopKeepingCells();
}

Console::~Console() { Finish(); }

void Console::Update() {
  if (options_.draw_screen) {
    const auto now = clock_();
    if (now < next_frame_) {
      // A question's answer is taken at once: one the run has not read
      // when it is stopped from outside (SIGSTOP) would reach the shell's
      // line editor as typed.
      if (asked_at_) LookAtTheAnswer(now);
      return;
    }
    // A frame the output has no room for waits for the next moment rather
    // than queue behind what the terminal has not shown yet.
    next_frame_ = now + kFrameInterval;
    const bool room = LookAtTheAnswer(now);
    if (!room) return;
    SendFrame();
    // On a slow link the next frame goes once the terminal has shown this
    // one, so that no frame waits behind another already out of date. A
    // terminal that answers within a frame's time keeps up without being
    // asked again.
    if (!keeping_up_) Ask(now);
  } else if (screen_.shown_lines().size() >= kPlainTextBatch) {
    // The lines are rendered a batch at a time: most of a batch goes out
    // as it is held, in one append.
    SendPlainText();
  }
}

void Console::Ask(std::chrono::steady_clock::time_point now) {
  terminal_->AskWhenShown();
  asked_at_ = now;
}

bool Console::LookAtTheAnswer(std::chrono::steady_clock::time_point now) {
  const bool room = terminal_->OutputHasRoom();
  if (asked_at_ && room) {
    // Only an answer seen soon after the question says that it came soon.
    keeping_up_ = now - *asked_at_ <= 2 * kFrameInterval;
    asked_at_.reset();
  }
  return room;
}

void Console::SendAll() {
  if (options_.draw_screen) {
    SendFrame();
  } else {
    SendPlainText();
  }
}

void Console::SendFrame() {
  screen_.Settle();
  renderer_.Render(screen_, *display_);
  screen_.ClearDamage();
  display_->Present();
}

void Console::SendPlainText() {
  if (options_.draw_screen) return;
  const std::string_view lines = screen_.shown_lines();
  // Nearly always a batch of echo lines goes out as the screen holds it.
  if (!options_.plain_text.crlf && screen_.shown_lines_plain()) {
    terminal_->Write(lines);
  } else {
    RenderPlainLines(lines, plain_glyphs_, options_.plain_text.crlf, &output_);
    terminal_->Write(output_);
    output_.clear();
  }
  screen_.ClearShownLines();
}

void Console::Clear() {
  ServiceEvents();
  // Keys typed from now on must not echo over the screen.
  if (options_.draw_screen) terminal_->SilenceInput();
  screen_.Clear();
  Update();
}

bool Console::ShowTitleBlock(std::string_view title) {
  ServiceEvents();
  const bool shown = screen_.ShowTitleBlock(title);
  Update();
  return shown;
}

void Console::ShowLine(std::string_view text) {
  ServiceEvents();
  screen_.ShowLine(text);
  Update();
}

void Console::ShowEmptyLine() {
  ServiceEvents();
  screen_.ShowEmptyLine();
  Update();
}

void Console::SetWindow(int top, int bottom) {
  ServiceEvents();
  screen_.SetWindow(top, bottom);
  Update();
}

void Console::ShowEchoLine(std::string_view padded_name,
                           std::string_view number_text,
                           std::string_view date_stamp, bool plain_name) {
  ServiceEvents();
  screen_.ShowEchoLine(padded_name, number_text, date_stamp, plain_name);
  // A look at the clock costs more than an echo line held by the screen.
  // The lines between two looks take microseconds; a run that pauses among
  // them (a slow disk) shows at most that many fewer until it goes on.
  if (options_.draw_screen && ++echo_lines_unlooked_ < kEchoLinesPerLook) {
    return;
  }
  echo_lines_unlooked_ = 0;
  Update();
}

void Console::DiscardKeys() { terminal_->DiscardTypedKeys(); }

bool Console::Wait(int seconds) {
  SendAllBeforeTheWait();
  // Only the time the process runs counts: stopped during the wait (Ctrl-Z,
  // SIGSTOP) and continued later, it waits the rest. The wait goes in
  // slices, of which no more than the slice's length counts, however long
  // the process was stopped inside one.
  using Clock = std::chrono::steady_clock;
  constexpr auto kSlice = std::chrono::milliseconds(100);
  const Clock::duration total = std::chrono::seconds(seconds);
  Clock::duration waited{};
  while (waited < total) {
    const auto slice = std::min<Clock::duration>(kSlice, total - waited);
    const Clock::time_point start = Clock::now();
    const Terminal::WaitResult result = terminal_->WaitForKey(
        std::chrono::ceil<std::chrono::milliseconds>(slice));
    // A slice that timed out is whole, by the terminal's word.
    waited += result == Terminal::WaitResult::kTimeout
                  ? slice
                  : std::min<Clock::duration>(Clock::now() - start, slice);
    switch (result) {
      case Terminal::WaitResult::kKey:
        return true;
      case Terminal::WaitResult::kTimeout:
        break;
      case Terminal::WaitResult::kEndSignal:
        return false;
      case Terminal::WaitResult::kTerminalEvent:
        HandleEvents();
        SendAllBeforeTheWait();
        break;
    }
  }
  return true;
}

void Console::SendAllBeforeTheWait() {
  SendAll();
  // Silenced for the whole wait rather than for each slice of it: a key
  // typed between two slices neither echoes nor waits for Enter.
  terminal_->SilenceInput();
  // The wait is for the user to read the message: on a slow link the
  // terminal shows it seconds after it was sent, and the wait's time
  // counts from then.
  if (options_.draw_screen) terminal_->AskWhenShown();
}

void Console::Release() {
  if (!options_.draw_screen) {
    SendPlainText();
  } else if (!released_) {
    // The final state first: the last frame may be behind the model.
    SendFrame();
    display_->Release(screen_.cursor_row(), screen_.cursor_column());
  }
  released_ = true;
  terminal_->RestoreModes();
}

Terminal::Failures Console::Finish() {
  Release();
  return terminal_->WhatFailed();
}

void Console::StartPlainLines() {
  // Lines already going out plain go on as they are: those held back for
  // the next batch are still to be sent.
  if (!options_.draw_screen) return;
  Release();
  options_.draw_screen = false;
  // From the next line on.
  screen_.StartRecordingLines();
  screen_.ClearShownLines();
}

void Console::Reacquire() {
  if (!options_.drawable_output) return;
  Display* const display = terminal_->display();
  if (display == nullptr || !terminal_->InForeground() ||
      !FitsTheScreen(*terminal_)) {
    StartPlainLines();
    return;
  }
  SendPlainText();
  terminal_->SilenceInput();
  display_ = display;
  options_.draw_screen = true;
  released_ = false;
  screen_.StopRecordingLines();
  screen_.Settle();
  screen_.ClearDamage();
  renderer_.Redraw(screen_, *display_);
  display_->Present();
  Ask(clock_());
}

void Console::HandleEvents() {
  const Terminal::Events events = terminal_->TakeEvents();
  bool reacquire = events.continued || events.resized;
  if (events.suspend) {
    Release();
    terminal_->Suspend();
    // Continued, or the stop was dropped: either way the terminal may have
    // been the shell's meanwhile.
    reacquire = true;
  }
  if (reacquire) Reacquire();
}

}  // namespace scoreconv
