/*
 * Drives a terminal whose display sends its bytes through Write(), while SilenceInput() and
 * RestoreModes() bracket the time its modes are changed, sharing the saved modes.
 */
#ifndef SCORECONV_PLATFORM_POSIX_POSIX_TERMINAL_H_
#define SCORECONV_PLATFORM_POSIX_POSIX_TERMINAL_H_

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
  // The callback in display_ holds this object's address, so a copied one would still write
  // through the original.
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  bool OutputIsTerminal() const override;
  Display* display() override;
  bool InForeground() const override;
  std::optional<Size> OutputSize() const override;
  // The locale's variables decide.
  std::optional<bool> ShowsUtf8() const override { return std::nullopt; }
  void SilenceInput() override;
  void RestoreModes() override;
  void Write(std::string_view bytes) override;
  void DiscardTypedKeys() override;
  WaitResult WaitForKey(std::chrono::milliseconds limit) override;

 private:
  int input_fd_;
  int output_fd_;
  // Once true, Write() drops whatever bytes remain.
  bool output_failed_ = false;
  // Empty unless silenced: a second SilenceInput() returns early, so the silenced modes never
  // replace the saved ones.
  std::optional<struct termios> saved_modes_;
  VtDisplay display_{[this](std::string_view bytes) { Write(bytes); }, 80};
};

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_POSIX_POSIX_TERMINAL_H_
