#ifndef SCORECONV_PLATFORM_POSIX_TERMINAL_H_
#define SCORECONV_PLATFORM_POSIX_TERMINAL_H_

#include <termios.h>

#include <optional>

#include "platform/terminal.h"
#include "platform/vt_display.h"

namespace scoreconv {

// A terminal reached through file descriptors and termios.
class PosixTerminal : public Terminal {
 public:
  PosixTerminal(int input_fd, int output_fd);
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  // The events are the signals': SIGTSTP (and SIGTTIN, SIGTTOU), SIGCONT
  // and SIGWINCH, recorded by the handlers InstallSignalHandlers() put in.
  bool EventPending() const override;
  Events TakeEvents() override;
  void Suspend() override;

  bool OutputIsTerminal() const override;
  Display* display() override;
  bool InForeground() const override;
  std::optional<Size> OutputSize() const override;
  // The locale's variables decide.
  std::optional<bool> ShowsUtf8() const override { return std::nullopt; }
  // Silences the input terminal, or, when the input is not a terminal, the
  // output's: typed keys echo on the terminal whatever the input is.
  void SilenceInput() override;
  void RestoreModes() override;
  void Write(std::string_view bytes) override;
  void WriteFinal(std::string_view bytes) override;
  void DiscardTypedKeys() override;
  WaitResult WaitForKey(std::chrono::milliseconds limit) override;

 private:
  // The terminal whose modes the program sets: the input's, else the
  // output's; -1 when neither is a terminal.
  int ModesFd() const;

  int input_fd_;
  int output_fd_;
  bool output_failed_ = false;
  int suspension_ = 0;  // taken from the signals, not yet carried out
  int saved_modes_fd_ = -1;
  std::optional<struct termios> saved_modes_;
  VtDisplay display_{this, 80};
};

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_POSIX_TERMINAL_H_
