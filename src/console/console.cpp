#include "console/console.h"

#include <cstdlib>
#include <cstring>

#include "console/cp437.h"

namespace scoreconv {
namespace {

// Plain text is gathered up to this much before it is written: a pipe or a
// file gains nothing from one write per line.
constexpr size_t kPlainTextBatch = 32 * 1024;

}  // namespace

ConsoleOptions DetectConsoleOptions(const Terminal& terminal, const char* term,
                                    const char* lc_all, const char* lc_ctype,
                                    const char* lang) {
  ConsoleOptions options;
  options.utf8 = LocaleIsUtf8(lc_all, lc_ctype, lang);
  if (!terminal.OutputIsTerminal()) return options;
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return options;
  const auto size = terminal.OutputSize();
  options.control_sequences = size && size->rows >= TextScreen::kRows &&
                              size->columns >= TextScreen::kColumns;
  return options;
}

ConsoleOptions DetectConsoleOptions(const Terminal& terminal) {
  return DetectConsoleOptions(terminal, std::getenv("TERM"),
                              std::getenv("LC_ALL"), std::getenv("LC_CTYPE"),
                              std::getenv("LANG"));
}

Console::Console(Terminal* terminal, ConsoleOptions options)
    : terminal_(terminal), options_(options), renderer_(options.utf8) {
  screen_.set_recording(options.control_sequences, !options.control_sequences);
}

Console::~Console() { Finish(); }

void Console::Update() {
  if (options_.control_sequences) {
    output_.clear();
    renderer_.Render(screen_.changes(), &output_);
    terminal_->Write(output_);
  } else {
    RenderPlainLines(screen_.shown_lines(), options_.utf8, &output_);
    if (output_.size() >= kPlainTextBatch) SendPlainText();
  }
  screen_.ClearChanges();
}

void Console::SendPlainText() {
  if (options_.control_sequences) return;
  terminal_->Write(output_);
  output_.clear();
}

void Console::Clear() {
  // Keys typed from now on must not echo over the screen.
  if (options_.control_sequences) terminal_->SilenceInput();
  screen_.Clear();
  Update();
}

bool Console::ShowTitleBlock(std::string_view title) {
  const bool shown = screen_.ShowTitleBlock(title);
  Update();
  return shown;
}

void Console::ShowLine(std::string_view text) {
  screen_.ShowLine(text);
  Update();
}

void Console::ShowEmptyLine() {
  screen_.ShowEmptyLine();
  Update();
}

void Console::SetWindow(int top, int bottom) {
  screen_.SetWindow(top, bottom);
  Update();
}

void Console::ShowEchoLine(std::string_view padded_name, double score,
                           std::string_view date_stamp) {
  screen_.ShowEchoLine(padded_name, score, date_stamp);
  Update();
}

void Console::DiscardKeys() { terminal_->DiscardTypedKeys(); }

bool Console::Wait(int seconds) {
  SendPlainText();
  return terminal_->WaitForKey(std::chrono::seconds(seconds)) !=
         Terminal::WaitResult::kStopSignal;
}

void Console::Finish() {
  SendPlainText();
  if (options_.control_sequences) {
    output_.clear();
    renderer_.Finish(screen_.cursor_row(), screen_.cursor_column(), &output_);
    terminal_->Write(output_);
    output_.clear();
  }
  terminal_->RestoreModes();
}

}  // namespace scoreconv
