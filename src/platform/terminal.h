#ifndef SCORECONV_PLATFORM_TERMINAL_H_
#define SCORECONV_PLATFORM_TERMINAL_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/display.h"

namespace scoreconv {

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
    kStopSignal,
    kConsoleEvent,  // a suspension, continuation or resize waits to be seen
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
  virtual bool EventPending() const = 0;
  // Takes the events that arrived, and forgets them.
  virtual Events TakeEvents() = 0;
  // Carries out a suspension that was asked for, once the terminal has
  // been given back: the process stops as the request's default action
  // would, and the call returns when it is continued, or at once when the
  // system drops the stop (no shell could ever continue it: an orphaned
  // process group, such as a tmux pane's command or ssh -t's). Either way
  // the caller takes the terminal again.
  virtual void Suspend() = 0;

  // Whether the output is a terminal (or a console) that can be drawn on.
  virtual bool OutputIsTerminal() const = 0;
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

  // When the input is a terminal and the process in its foreground: saves
  // its modes (once) and stops it echoing keys and collecting lines, so that
  // keys typed while the screen is up do not write over it. Signals from
  // keys (Ctrl-C, Ctrl-Z) still work.
  virtual void SilenceInput() = 0;
  // Gives the terminal back the modes it had before the program changed
  // them.
  virtual void RestoreModes() = 0;

  // Writes all of `bytes` with as few calls as the output allows. After a
  // write error (the terminal is gone, the pipe closed), or a stop signal
  // while the write waits, further output is dropped: the screen is only a
  // view of the work.
  virtual void Write(std::string_view bytes) = 0;

  // Writes the few bytes that give the terminal back (its scrolling region,
  // the cursor), even when output was being dropped: screen output still
  // queued for a terminal that drains slowly is discarded first when the
  // run is stopping, and these bytes get a time limit of their own.
  virtual void WriteFinal(std::string_view bytes) = 0;

  // Drops the keys typed so far on an input terminal of which the process
  // is in the foreground, so that only a key pressed from now on ends the
  // next wait.
  virtual void DiscardTypedKeys() = 0;

  // Returns when a key is pressed, when `limit` has passed, when a stop
  // signal arrives, or when a console event waits, whichever is first; a
  // key typed and not discarded before the call ends it at once. On a
  // terminal the key that ends the wait is consumed, with the rest of its
  // bytes, and the terminal's modes are as they were when the call returns.
  // On other input a readable byte ends the wait and the end of input does
  // not. A terminal of which the process is in the background is not read:
  // the wait lasts its time.
  virtual WaitResult WaitForKey(std::chrono::milliseconds limit) = 0;
};

// The process's standard input and output as its terminal.
std::unique_ptr<Terminal> ProcessTerminal();

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_TERMINAL_H_
