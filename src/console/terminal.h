#ifndef SCORECONV_CONSOLE_TERMINAL_H_
#define SCORECONV_CONSOLE_TERMINAL_H_

#include <termios.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace scoreconv {

// The process's side of a terminal session: the input and output
// descriptors, the terminal modes, and the one timed wait for a key. It
// does not know what is shown.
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

  Terminal(int input_fd, int output_fd);
  // Restores the modes.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool OutputIsTerminal() const;
  // Whether the process is in the foreground of its terminal (the input's,
  // else the output's); true when neither is a terminal. A process in the
  // background must not change the terminal's modes nor read from it.
  bool InForeground() const;
  // The output terminal's size, if it is a terminal that reports one.
  std::optional<Size> OutputSize() const;

  // When the input is a terminal and the process in its foreground: saves
  // its modes (once) and stops it echoing keys and collecting lines, so that
  // keys typed while the screen is up do not write over it. Signals from
  // keys (Ctrl-C, Ctrl-Z) still work.
  void SilenceInput();
  // Gives the input terminal back the modes saved by SilenceInput.
  void RestoreModes();

  // Writes all of `bytes` with as few write() calls as the descriptor
  // allows. After a write error (the terminal is gone, the pipe closed), or
  // a stop signal while the write waits, further output is dropped: the
  // screen is only a view of the work.
  void Write(std::string_view bytes);

  // Drops the keys typed so far on an input terminal of which the process
  // is in the foreground, so that only a key pressed from now on ends the
  // next wait.
  void DiscardTypedKeys();

  // Returns when a key is pressed, when `limit` has passed, when a stop
  // signal arrives, or when a console event waits, whichever is first; a
  // key typed and not discarded before the call ends it at once. On a
  // terminal the key that ends the wait is consumed, with the rest of its
  // bytes, and the terminal's modes are as they were when the call returns.
  // On other input a readable byte ends the wait and the end of input does
  // not. A terminal of which the process is in the background is not read:
  // the wait lasts its time.
  WaitResult WaitForKey(std::chrono::milliseconds limit);

 private:
  int input_fd_;
  int output_fd_;
  bool output_failed_ = false;
  std::optional<struct termios> saved_modes_;
};

}  // namespace scoreconv

#endif  // SCORECONV_CONSOLE_TERMINAL_H_
