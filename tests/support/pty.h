#ifndef SCORECONV_TESTS_SUPPORT_PTY_H_
#define SCORECONV_TESTS_SUPPORT_PTY_H_

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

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
  // Closes the keyboard and display's side: the terminal hangs up.
  void CloseMaster();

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

// How an OutputCapture reads.
struct CaptureOptions {
  // On a pseudo-terminal's master side: answers each device status report
  // (ESC [ 5 n) with ESC [ 0 n once it has read it, as a terminal does.
  bool answers_status_reports = false;
  // Reads no faster than this, as a terminal on a slow line takes what it
  // is sent (a 9600 baud line 960 bytes a second); 0: as fast as it comes.
  int bytes_per_second = 0;
};

// Collects, in a background thread, everything that arrives on a
// pseudo-terminal's master side or a pipe's read end, so that the writer
// never blocks (or, at a pace, blocks as on a slow line).
class OutputCapture {
 public:
  explicit OutputCapture(int fd, CaptureOptions options = {});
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

  // When the read that completed the first `text` received returned;
  // nothing while it has not come.
  std::optional<std::chrono::steady_clock::time_point> ReceivedAt(
      std::string_view text) const;
  // How many device status reports have been received.
  int StatusReports() const;
  // The most bytes that waited unread behind a status report as it was
  // answered: what the writer had sent beyond what the terminal had shown.
  int MostUnreadAtAnAnswer() const;
  // Answers the status reports received so far, and from now on those that
  // come (CaptureOptions::answers_status_reports).
  void AnswerStatusReports();
  // Answers none from now on, as a terminal that does not know them.
  void StopAnsweringStatusReports();

 private:
  void Collect();
  // Appends `bytes` read at `when`, and answers the reports they complete.
  void Append(std::string_view bytes,
              std::chrono::steady_clock::time_point when);
  void AnswerReportsLocked();
  // The bytes the pace lets the next read take, sleeping until it lets
  // one; 0 when asked to stop meanwhile.
  size_t Allowance(size_t buffer);

  int master_fd_;
  int stop_pipe_[2];
  mutable std::mutex mutex_;
  std::string received_;
  // The size of `received_` after each read, and when that read returned.
  std::vector<std::pair<size_t, std::chrono::steady_clock::time_point>> reads_;
  bool answers_ = false;
  int reports_ = 0;   // status reports received
  int answered_ = 0;  // and answered
  int most_unread_at_answer_ = 0;
  size_t reports_scanned_ = 0;  // where the next one may start
  const int bytes_per_second_;
  double allowance_ = 0;  // bytes the pace lets be read now
  std::chrono::steady_clock::time_point paced_at_;
  bool reading_ = false;  // between a read and its append
  bool ended_ = false;
  std::thread thread_;
};

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_PTY_H_
