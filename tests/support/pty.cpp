/*
 * Gives a test both ends of a pseudo-terminal and records what is written to it. Pty owns the two
 * descriptors; OutputCapture borrows the master and runs a thread that polls it, reads it, at a
 * limited rate if asked, and adds to received_. Status report requests found in that output are
 * answered on the master. mutex_ guards the record that the thread shares with the test, and a
 * byte in stop_pipe_ ends the thread. The master must stay open until the capture is finished or
 * destroyed.
 */
#include "support/pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace scoreconv::testing {

// Both 0 and an error end the loop, as a master gives EIO once the last slave is closed. `fd` is
// closed here, so the caller must not use it again.
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return text;
}

Pty::Pty(int rows, int columns) {
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty failed: " << std::strerror(errno);
  }
  // A started program would otherwise inherit both across exec, and a slave left open there keeps
  // the master from reporting its end. Copies made with dup2() do not carry the flag.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
}

Pty::~Pty() {
  CloseSlave();
  if (master_ >= 0) close(master_);
}

void Pty::CloseSlave() {
  if (slave_ >= 0) close(slave_);
  // Makes a second call, or the destructor's, do nothing; the old number may belong to another
  // file by then.
  slave_ = -1;
}

void Pty::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void Pty::Resize(int rows, int columns) const {
  struct winsize size = {};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) {
    ADD_FAILURE() << "resize failed: " << std::strerror(errno);
  }
}

void Pty::Type(std::string_view keys) const {
  while (!keys.empty()) {
    const ssize_t wrote = write(master_, keys.data(), keys.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      ADD_FAILURE() << "typing failed: " << std::strerror(errno);
      return;
    }
    // A write may take only some of the keys; the rest is offered again.
    keys.remove_prefix(static_cast<size_t>(wrote));
  }
}

namespace {

constexpr std::string_view kStatusReport = "\x1B[5n";
constexpr std::string_view kReady = "\x1B[0n";

}  // namespace

OutputCapture::OutputCapture(int master_fd, CaptureOptions options)
    : master_fd_(master_fd),
      answers_(options.answers_status_reports),
      bytes_per_second_(options.bytes_per_second),
      paced_at_(std::chrono::steady_clock::now()) {
  // Must come before the thread starts, since Collect() polls this pipe from its first turn.
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe failed";
  thread_ = std::thread([this] { Collect(); });
}

// Returns how many bytes may be read now, waiting until one is due; 0 means a stop was asked for.
// At 9600 bytes per second at most 96 are saved up. At 50 the cap would be 0.5, so it is raised to
// 1, or no byte would ever be due.
size_t OutputCapture::Allowance(size_t buffer) {
  if (bytes_per_second_ <= 0) return buffer;
  // A line carries no more than its rate, however long it was idle: what
  // was not sent in time is not sent faster later.
  const double most = std::max(1.0, bytes_per_second_ / 100.0);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    allowance_ = std::min(
        most, allowance_ +
                  bytes_per_second_ *
                      std::chrono::duration<double>(now - paced_at_).count());
    paced_at_ = now;
    if (allowance_ >= 1) {
      return std::min(buffer, static_cast<size_t>(allowance_));
    }
    struct pollfd stop = {stop_pipe_[0], POLLIN, 0};
    // With 0.25 saved at 1000 bytes per second, 0.75 ms are missing. Rounded down, that would be a
    // poll of 0 ms and a busy loop.
    const auto byte_time =
        std::chrono::duration<double>((1 - allowance_) / bytes_per_second_);
    if (poll(&stop, 1, static_cast<int>(std::ceil(byte_time.count() * 1000))) ==
        1) {
      return 0;
    }
  }
}

void OutputCapture::Append(std::string_view bytes,
                           std::chrono::steady_clock::time_point when) {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.append(bytes);
  // Pairs the total size after this read with its time, for ReceivedAt() to search.
  reads_.emplace_back(received_.size(), when);
  for (size_t at; (at = received_.find(kStatusReport, reports_scanned_)) !=
                  std::string::npos;) {
    ++reports_;
    reports_scanned_ = at + kStatusReport.size();
  }
  // A report cut in two is found once its end has come.
  if (received_.size() >= kStatusReport.size()) {
    // Only the last 3 bytes can begin a request of 4: with 10 received and none found, the next
    // search starts at 7. The max keeps the position from moving back.
    reports_scanned_ = std::max(reports_scanned_,
                                received_.size() - (kStatusReport.size() - 1));
  }
  AnswerReportsLocked();
}

// The caller holds mutex_. While answers_ is false, answered_ falls behind reports_; the backlog
// then gets one answer for each request.
void OutputCapture::AnswerReportsLocked() {
  for (; answers_ && answered_ < reports_; ++answered_) {
    if (write(master_fd_, kReady.data(), kReady.size()) !=
        static_cast<ssize_t>(kReady.size())) {
      ADD_FAILURE() << "answering failed: " << std::strerror(errno);
    }
    // Output still waiting on the master as the answer goes out; the largest count is kept.
    int unread = 0;
    if (ioctl(master_fd_, FIONREAD, &unread) == 0) {
      most_unread_at_answer_ = std::max(most_unread_at_answer_, unread);
    }
  }
}

int OutputCapture::MostUnreadAtAnAnswer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return most_unread_at_answer_;
}

void OutputCapture::AnswerStatusReports() {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_ = true;
  // Requests held back so far are answered now, not at the next output.
  AnswerReportsLocked();
}

void OutputCapture::StopAnsweringStatusReports() {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_ = false;
}

int OutputCapture::StatusReports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

std::optional<std::chrono::steady_clock::time_point> OutputCapture::ReceivedAt(
    std::string_view text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const size_t at = received_.find(text);
  if (at == std::string::npos) return std::nullopt;
  // The first read whose total reaches the end of the text brought its last byte. With totals 5
  // and 12, a text of 4 bytes at 3 ends at 7, so the second time is returned.
  for (const auto& [size, when] : reads_) {
    if (size >= at + text.size()) return when;
  }
  return std::nullopt;
}

OutputCapture::~OutputCapture() {
  if (thread_.joinable()) {
    const char stop = 0;
    (void)!write(stop_pipe_[1], &stop, 1);
    // The thread polls the pipe, so it must be gone before the pipe is closed.
    thread_.join();
  }
  close(stop_pipe_[0]);
  close(stop_pipe_[1]);
}

void OutputCapture::Collect() {
  for (;;) {
    struct pollfd fds[2] = {{master_fd_, POLLIN, 0},
                            {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Looked at before the stop pipe, so without a rate limit, output already waiting is read
    // before a stop is heeded.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const size_t allowed = Allowance(sizeof buffer);
      if (allowed == 0) break;  // asked to stop
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stays true until Append() is done, covering the time when bytes have left the terminal
        // but are not yet in received_.
        reading_ = true;
      }
      const ssize_t got = read(master_fd_, buffer, allowed);
      const auto when = std::chrono::steady_clock::now();
      if (got > 0) {
        // Charged with what was really read, which may be less than was allowed.
        if (bytes_per_second_ > 0) allowance_ -= static_cast<double>(got);
        Append(std::string_view(buffer, static_cast<size_t>(got)), when);
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_ = false;
      }
      if (got > 0) continue;
      if (got < 0 && errno == EINTR) continue;
      break;  // EIO: every slave descriptor is closed
    }
    if (fds[1].revents) break;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Each way out of the loop comes here; Finish() waits for it.
  ended_ = true;
}

std::string OutputCapture::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

// Looks every 2 ms. A limit of 0 gives false without looking.
bool OutputCapture::WaitFor(std::string_view text,
                            std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (received_.find(text) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

std::string OutputCapture::ReceivedOnceDrained(
    std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Asked before reading_ is checked: bytes leave the queue only while reading_ is true, so
    // empty and then not reading means they are in received_. A failed ioctl counts as empty.
    int unread = 0;
    const bool empty = ioctl(master_fd_, FIONREAD, &unread) != 0 || unread == 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if ((empty && !reading_) || std::chrono::steady_clock::now() > deadline) {
        return received_;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Lets the thread reach the end by itself within `limit`, then stops and joins it, so the text no
// longer grows. A second call returns the same text.
std::string OutputCapture::Finish(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (ended_) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (thread_.joinable()) {
    const char stop = 0;
    (void)!write(stop_pipe_[1], &stop, 1);
    thread_.join();
  }
  return Received();
}

}  // namespace scoreconv::testing
