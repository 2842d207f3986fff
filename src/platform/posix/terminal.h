#ifndef SCORECONV_PLATFORM_POSIX_TERMINAL_H_
#define SCORECONV_PLATFORM_POSIX_TERMINAL_H_

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/posix/descriptors.h"
#include "platform/terminal.h"
#include "platform/vt_display.h"

namespace scoreconv {

// The pauses of a PosixTerminal; tests lengthen them to play a race
// through them instead of through the machine's pace.
struct TerminalTiming {
  // How long a write waits for room before it tries again, whether or not
  // the kernel said there is room: a writer waiting on a terminal is not
  // always woken when its output queue is flushed.
  std::chrono::milliseconds recheck = kRecheck;
  // How long writes to a pipe that says it has room and then takes nothing
  // are tried again before the screen is given up: another writer on the
  // pipe may have taken its room, but not for ever. (A terminal that does
  // so is given up after a few tries.)
  std::chrono::milliseconds stall_patience{1000};
  // How long the output gets to take what it still can once an end signal
  // is pending.
  std::chrono::milliseconds stopping_patience{100};
  // How long the bytes that give the terminal back wait for it when the run
  // is ended from elsewhere (a hang-up, SIGTERM); typed at the terminal, or
  // at the end of a run, they wait until the terminal takes them.
  std::chrono::milliseconds final_patience{2000};
  // A key that may go on (an Esc, the start of an arrow key or of a UTF-8
  // character) waits this long for its next byte before it is taken as it
  // stands (a lone Esc), as vim's ttimeoutlen and tmux's escape-time do;
  // every other key ends the wait at once. 100 ms, vim's: a key that ssh,
  // a multiplexer or a slow line splits comes a packet later, tens of
  // milliseconds apart (an arrow key's ESC and its "[A" 45 ms apart would
  // leave "[A" for the shell at 40 ms), and only a lone Esc waits the
  // whole of it.
  std::chrono::milliseconds key_quiet{100};
  // The rest of a key that keeps coming in pieces is waited for no longer
  // than this in all.
  std::chrono::milliseconds key_rest_limit{400};
  // How long a terminal gets to answer a fence (Terminal::AskWhenShown)
  // before it is given up on, its queue to drain included; one that lets a
  // fence go unanswered is asked no more. A frame and the final one behind
  // it, 1,700 bytes, take 14 s to show at 1200 baud, the slowest line the
  // screen is drawn over in use. A terminal that never answers (none that
  // VtDisplay can draw on is known not to: the VT100 and every emulator
  // since answer), or a paused one, costs this once: frames held, the
  // wait's start put off, which a key cuts short.
  std::chrono::milliseconds fence_patience{20000};
};

// The modes to set to give a terminal back: `saved` (what it had before the
// run changed it) in each of the flags and characters that the run changed
// (`ours`, what it set) and that `now` still has as the run set them; the
// rest as `now` has them, since another program (a pager) has changed
// them since. Nothing when nothing is to be set back.
std::optional<struct termios> ModesToRestore(const struct termios& saved,
                                             const struct termios& ours,
                                             const struct termios& now);

// The modes of a wait for a key and of a screen that keys must not write
// over: no line collecting, no echo, and no flush of the output queue when
// Ctrl-C or Ctrl-Z is typed (the run gives its own output up as it ends).
struct termios KeyModes(struct termios modes);

// A terminal reached through file descriptors and termios.
//
// The output terminal, or pipe, is written through a descriptor of its
// own, opened non-blocking, so that no write sleeps in the kernel: a write
// waits for room in short pauses and looks again after each, and a signal
// that asks the run to stop or suspend ends the wait. The keyboard is read,
// and the terminal's modes changed, only on the terminal the output is
// shown on: with the output in a pipe or a file (a pager, a log), the
// keys belong to whoever reads them there, and type-ahead to the shell.
class PosixTerminal : public Terminal {
 public:
  // `screen`: the cells the display draws (the terminal may be larger).
  PosixTerminal(int input_fd, int output_fd, Size screen,
                TerminalTiming timing = {});
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  // The events are the signals': SIGTSTP (and SIGTTIN, SIGTTOU), SIGCONT
  // and SIGWINCH, recorded by the handlers InstallSignalHandlers() put in.
  bool EventPending() override;
  Events TakeEvents() override;
  void Suspend() override;

  bool OutputIsTerminal() const override { return output_is_terminal_; }
  // Its terminfo description (TERM) must have cursor addressing and a
  // scrolling region in the ANSI form VtDisplay sends.
  bool OutputCanBeDrawn() const override;
  Display* display() override;
  bool InForeground() const override;
  // The size the terminal reports, or, where it reports none (0 x 0, a
  // serial line), LINES and COLUMNS.
  std::optional<Size> OutputSize() const override;
  // The locale's variables decide.
  std::optional<bool> ShowsUtf8() const override { return std::nullopt; }
  // The records are code page 437, the plain lines those of any output.
  std::optional<CodePageCharacters> PcCodePage() const override {
    return std::nullopt;
  }
  PlainText PlainTextForm() const override { return {}; }
  void SilenceInput() override;
  void RestoreModes() override;
  // A fence is a device status report (ESC [ 5 n), which a terminal
  // answers (ESC [ 0 n) once it has taken everything sent before it; it is
  // sent once the output queue has drained (TIOCOUTQ; a pseudo-terminal
  // says nothing is queued) and the answer read from the keyboard.
  bool OutputHasRoom() override;
  void AskWhenShown() override;
  void Write(std::string_view bytes) override;
  void WriteFinal(std::string_view bytes) override;
  Failures WhatFailed() const override { return failures_; }
  // Where fences are asked, the keys typed are read and dropped, not
  // flushed: an answer among them must not be lost.
  void DiscardTypedKeys() override;
  WaitResult WaitForKey(std::chrono::milliseconds limit) override;

 private:
  using Clock = std::chrono::steady_clock;

  // Whether keys typed at the input terminal are meant for this program:
  // it is the terminal the output shows on, and the process is in its
  // foreground.
  bool ReadsKeyboard() const;
  // Whether a signal has come that a write waiting for room must act on
  // first: an end signal, unless the write is `ending` already, or, on an
  // output that is no terminal, a suspension.
  bool MustStopWaiting(bool ending) const;
  // Waits up to `limit` (without one: until there is room) for room on the
  // output; false when it stayed full, or when such a signal came before or
  // during the wait.
  bool WaitForRoom(std::optional<std::chrono::milliseconds> limit,
                   bool ending) const;
  // Pauses before a write is tried again: `pause`, or less when a signal
  // comes that the write must act on (MustStopWaiting).
  void PauseBeforeRetry(std::chrono::milliseconds pause, bool ending) const;
  // Reads what the keyboard has sent so far, without waiting, and takes
  // the keys and answers in it (TakeInput); `said_readable`: a wait said
  // it can be read. False when it could not be read, time and again, or
  // is at its end, and is left alone from then on.
  bool ReadTypedInput(bool said_readable = false);
  // Takes the keys of `bytes`, after the key begun before them.
  void TakeInput(std::string_view bytes);
  void TakeAnswers(int answers);
  // When the begun key's quiet is over: the next byte it waits for no
  // longer.
  Clock::time_point BegunKeyQuietEnd() const;
  // Takes the begun key as it stands: nothing more came.
  void EndBegunKey();
  // Waits up to `until` for the input to have something to read, as
  // poll() does: 1 when it has, 0 when it had nothing by then, -1 and
  // errno when it could not be watched.
  int WaitForInput(Clock::time_point until) const;
  // Reads the rest of the begun key, until it is whole or quiet.
  void FinishBegunKey();
  // After the key that ended a wait: what came with it is dropped.
  void DropWhatCameWithTheKey();
  // Whether a fence may be sent: the keyboard of the output's terminal is
  // read, in the modes SilenceInput() set, and the output is written
  // through a descriptor of this program's own.
  bool CanAskWhenShown() const;
  // Sends the fence that waits to be sent, once the output queue has
  // drained and the terminal takes it.
  void SendFenceOnceDrained();
  // Whether an answer is awaited, or a fence waits to be sent, and has
  // not been given up on.
  bool FenceOutstanding() const;
  // Before the terminal is given back: the answers still to come are read
  // first, for no longer than they would have been waited for (a run that
  // is ending on a signal waits at most `final_patience`), so that none
  // reaches the shell.
  void AwaitAnswers();
  // Sets `modes` on the output terminal, retrying what may pass; the
  // system's reason when it could not.
  std::string SetModesChecked(const struct termios& modes);

  const int input_fd_;
  const int output_fd_;
  const TerminalTiming timing_;
  const bool input_is_terminal_;
  const bool output_is_terminal_;
  // The input is the terminal the output shows on.
  const bool keyboard_is_output_;
  // Standard error goes to the terminal the output goes to: what the run
  // says at its end follows the output there.
  const bool errors_follow_output_;
  // A write to the output can wait for room: it is a pipe or a socket.
  const bool output_can_be_full_;
  // The output terminal or pipe, opened again non-blocking for this
  // program alone (its own open file, so the shell's and the pager's stay
  // as they are); -1 when it could not be, and the output is written as
  // it is, once it has room.
  int write_fd_ = -1;
  bool output_failed_ = false;
  int suspension_ = 0;  // taken from the signals, not yet carried out
  std::optional<struct termios> saved_modes_;
  struct termios own_modes_ = {};
  // The modes of SilenceInput() are set: a key is read as it comes, and
  // nothing typed, nor an answer, echoes.
  bool input_silenced_ = false;
  // The keyboard, read by its grammar: the bytes of a key that may still
  // go on, when its first and its last byte came, and whether it was begun
  // before the keys were discarded (and is dropped once whole).
  std::string begun_key_;
  Clock::time_point begun_key_at_{};
  Clock::time_point begun_key_last_byte_at_{};
  bool begun_key_discarded_ = false;
  // Whole keys read (not answers), not discarded, not yet taken by a wait.
  int keys_typed_ = 0;
  // Reads failed time and again where the input said something waits.
  bool keyboard_failed_ = false;
  // The bytes of the fence still to be sent, from its end; the answers
  // awaited for the fences sent; when the last fence asked is given up on.
  size_t fence_unsent_ = 0;
  int answers_awaited_ = 0;
  Clock::time_point fence_given_up_at_{};
  // A fence went unanswered for its patience: no more are asked.
  bool fences_given_up_ = false;
  Failures failures_;
  VtDisplay display_;
};

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_POSIX_TERMINAL_H_
