#ifndef SCORECONV_TESTS_SUPPORT_PTY_H_
#define SCORECONV_TESTS_SUPPORT_PTY_H_

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace scoreconv::testing {

// A pseudo-terminal pair of a given size. The slave side is what a program
// sees as its terminal; the master side is the keyboard and the display.
class Pty {
 public:
  Pty(int rows, int columns);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  int slave() const { return slave_; }
  void CloseSlave();

  // Types `keys` as if on the keyboard.
  void Type(std::string_view keys) const;

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Collects, in a background thread, everything a pseudo-terminal's master
// side receives, so that a writer on the slave side never blocks.
class PtyCapture {
 public:
  explicit PtyCapture(int master_fd);
  // Stops collecting.
  ~PtyCapture();
  PtyCapture(const PtyCapture&) = delete;
  PtyCapture& operator=(const PtyCapture&) = delete;

  // What was received so far.
  std::string Received() const;
  // Waits until what was received contains `text`; false after `limit`.
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit) const;
  // Waits until the slave side is closed by every process (or `limit`
  // passed) and returns all that was received.
  std::string Finish(std::chrono::milliseconds limit);

 private:
  void Collect();

  int master_fd_;
  int stop_pipe_[2];
  mutable std::mutex mutex_;
  std::string received_;
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_PTY_H_
