#ifndef SCORECONV_PLATFORM_TERMINAL_H_
#define SCORECONV_PLATFORM_TERMINAL_H_

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display.h"

namespace scoreconv {

// The character that each byte of a code page shows, byte by byte.
using CodePageCharacters = std::array<char32_t, 256>;

// The process's side of a terminal session (a terminal, a console window,
// or a pipe or file in their place): the input and the output, the
// terminal's modes, and the one timed wait for a key. It does not know what
// is shown.
class Terminal {
 public:
  struct Size {
    int rows;
    int columns;
  };
  enum class WaitResult {
    kKey,
    kTimeout,
    kEndSignal,
    kTerminalEvent,  // a suspension, continuation or resize waits to be seen
  };

  // What went wrong with the terminal, each with the system's reason (or
  // what happened); empty where nothing did.
  struct Failures {
    // The output could not be written, and what the screen showed was
    // dropped from then on (a full disk, a closed pipe).
    std::string output;
    // What could not be given back at the end: the modes the terminal had
    // before the run, the bytes that reset its scrolling and cursor.
    std::string modes;
    std::string screen;
    // The output stopped inside a line (cut short as the run ended) on the
    // terminal that standard error goes to as well: what is said there
    // next starts a line of its own.
    bool inside_a_line = false;
    bool GivenBack() const { return modes.empty() && screen.empty(); }
  };

  // What happened to the terminal session since it was last asked.
  struct Events {
    bool suspend = false;    // a suspension was asked for (Ctrl-Z)
    bool continued = false;  // the process was continued after a stop
    bool resized = false;    // the output's size changed
  };

  // Restores the modes.
  virtual ~Terminal() = default;

  // Whether an event waits to be taken; cheap, for a look between steps.
  // Not const: where looking is a call (a console's input), it remembers
  // when it last looked, so as to look only so often.
  virtual bool EventPending() = 0;
  // Takes the events that arrived, and forgets them.
  virtual Events TakeEvents() = 0;
  // Carries out a suspension that was asked for, once the terminal has
  // been given back: the process stops as the request's default action
  // would, and the call returns when it is continued, or at once when the
  // system drops the stop (no shell could ever continue it: an orphaned
  // process group, such as a tmux pane's command or ssh -t's). Either way
  // the caller takes the terminal again.
  virtual void Suspend() = 0;

  // Whether the output is a terminal (or a console).
  virtual bool OutputIsTerminal() const = 0;
  // Whether the output is a terminal that can be drawn on: one whose
  // description says it has what display() needs (cursor addressing, a
  // scrolling region).
  virtual bool OutputCanBeDrawn() const = 0;
  // What draws on the output, when it can be drawn on; null otherwise.
  virtual Display* display() = 0;
  // Whether the process is in the foreground of its terminal (the input's,
  // else the output's); true when neither is a terminal. A process in the
  // background must not change the terminal's modes nor read from it.
  virtual bool InForeground() const = 0;
  // The output terminal's size, if it is a terminal that reports one.
  virtual std::optional<Size> OutputSize() const = 0;
  // Whether the output shows UTF-8, when the terminal itself decides it
  // rather than the locale's environment variables.
  virtual std::optional<bool> ShowsUtf8() const = 0;

  // The characters of the PC's code page, which the score file's bytes
  // are in, where the system says which code page that is (on Windows the
  // console's output code page, else the OEM one, as a single-byte code
  // page); none elsewhere, where the records are taken as code page 437.
  // Made once, when the terminal is.
  virtual std::optional<CodePageCharacters> PcCodePage() const = 0;

  // How text goes out where it is not drawn on, by the system's
  // conventions for the output.
  struct PlainText {
    // The PC's code page's bytes as they are, rather than their characters
    // in UTF-8 or ASCII: on Windows, a file or a pipe takes the text of
    // every program in the console's code page.
    bool code_page_bytes = false;
    // Lines end in CR LF (Windows' files and pipes), rather than LF.
    bool crlf = false;
  };
  virtual PlainText PlainTextForm() const = 0;

  // When the output is a terminal and the process in its foreground: saves
  // its modes (once) and stops it echoing keys and collecting lines, so that
  // keys typed while the screen is up do not write over it. Signals from
  // keys (Ctrl-C, Ctrl-Z) still work. Nothing when the output is not a
  // terminal: the keyboard then belongs to whoever reads the output (a
  // pager) or to the shell.
  virtual void SilenceInput() = 0;
  // Gives the terminal back the modes it had before the program changed
  // them, in what the program changed and finds still as it set it;
  // retries what may pass, and records what could not be done
  // (WhatFailed).
  virtual void RestoreModes() = 0;

  // Whether the output would take a write now without waiting for room:
  // false while a terminal has not yet shown what it was sent (a slow link,
  // a paused terminal), and while it has not answered a question asked
  // with AskWhenShown(). True where the output does not queue (a console).
  // Takes what the terminal has answered since it was last asked.
  virtual bool OutputHasRoom() = 0;

  // Asks the terminal to say once it has shown everything written to it so
  // far (a fence): until it answers, OutputHasRoom() says no and a wait for
  // a key (WaitForKey) does not count its time, so that a frame follows
  // the last only once that is shown, and the wait starts when its message
  // does. Only where the keyboard of the output's terminal is read, in the
  // modes of SilenceInput(), so that the answer comes back here and never
  // to another program; nothing elsewhere (a pipe, a file, a console, whose
  // writes do not queue). A terminal that does not answer, or one paused
  // (Ctrl-S), is given up on after a while, and everything goes on as if it
  // had answered. The answer is never taken for a key; one still to come
  // when the terminal is given back (RestoreModes) is waited for first,
  // for no longer than it would have been.
  virtual void AskWhenShown() = 0;

  // Writes all of `bytes` with as few calls as the output allows. After a
  // write error (the terminal is gone, the pipe closed), or an end signal
  // while the write waits, further output is dropped: the screen is only a
  // view of the work.
  virtual void Write(std::string_view bytes) = 0;

  // Writes the few bytes that give the terminal back (its scrolling region,
  // the cursor), even when output was being dropped: screen output still
  // queued is discarded first when the output failed, or when the run is
  // stopping and more than a last frame is queued (the last frame, the
  // screen's final state, goes out before them). They wait until the
  // terminal takes them (one paused with Ctrl-S is still there), but only
  // for a while once the run is ended from elsewhere
  // (EndRequestedFromElsewhere). What could not be sent is recorded
  // (WhatFailed).
  virtual void WriteFinal(std::string_view bytes) = 0;

  // What went wrong so far: the output, RestoreModes(), WriteFinal().
  virtual Failures WhatFailed() const = 0;

  // Drops the keys typed so far, when the keyboard is read (see
  // WaitForKey), so that only a key pressed from now on ends the next
  // wait. The terminal's answers among them still count (AskWhenShown).
  virtual void DiscardTypedKeys() = 0;

  // Returns when a key is pressed, when `limit` has passed since the
  // terminal answered the last AskWhenShown() (or was given up on; at once
  // when nothing is asked), when a stop signal arrives, or when a terminal
  // event waits, whichever is first; a key typed and not discarded before
  // the call ends it at once. The keyboard is read only when it is the
  // terminal the output shows on and the process is in its foreground. The
  // key that ends the wait is consumed whole, by the grammar of what
  // keyboards send (key_sequence.h): a letter at once, a key that may go
  // on (a lone Esc, an arrow key that ssh splits) once its last byte has
  // come or nothing more comes for a moment; what had already come with
  // it (the rest of a paste) is dropped too, and what comes after it is
  // left for the next program. The terminal's modes are as they were when
  // the call returns. On other input (a pipe, a file) one byte is read and
  // ends the wait, and the end of input does not. An input terminal that
  // is not read leaves the wait to its time.
  virtual WaitResult WaitForKey(std::chrono::milliseconds limit) = 0;
};

// The process's standard input and output as its terminal, whose display
// draws a screen of `screen` cells.
std::unique_ptr<Terminal> ProcessTerminal(Terminal::Size screen);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_TERMINAL_H_
