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

  // Changes the terminal's size, as a window resized; the foreground
  // process group gets SIGWINCH.
  void Resize(int rows, int columns) const;

 private:
  int master_ = -1;
  int slave_ = -1;
};

// Everything `fd` gives until its end (a pipe whose writers are gone), read
// in this thread; then closes it.
std::string ReadToEnd(int fd);

// Collects, in a background thread, everything that arrives on a
// pseudo-terminal's master side or a pipe's read end, so that the writer
// never blocks.
class OutputCapture {
 public:
  explicit OutputCapture(int fd);
  // Stops collecting.
  ~OutputCapture();
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;

  // What was received so far.
  std::string Received() const;
  // Waits until what was received contains `text`; false after `limit`.
  bool WaitFor(std::string_view text, std::chrono::milliseconds limit) const;
  // What was received, once everything written so far has been: nothing is
  // left to read and no read is being appended (or `limit` passed).
  std::string ReceivedOnceDrained(std::chrono::milliseconds limit) const;
  // Waits until every writer has closed its end (or `limit` passed) and
  // returns all that was received.
  std::string Finish(std::chrono::milliseconds limit);

 private:
  void Collect();

  int master_fd_;
  int stop_pipe_[2];
  mutable std::mutex mutex_;
  std::string received_;
  bool reading_ = false;  // between a read and its append
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_PTY_H_
