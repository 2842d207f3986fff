#include "platform/posix/descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/signals.h"
#include "support/process_facts.h"
#include "support/temp_dir.h"

namespace scoreconv {
namespace {

using std::chrono::milliseconds;

// A pipe whose writing end takes nothing more.
struct FullPipe {
  int fds[2] = {-1, -1};
  FullPipe() {
    if (pipe(fds) != 0) ADD_FAILURE() << "no pipe";
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(fds[1], block.data(), block.size()) > 0) {
    }
    while (write(fds[1], "x", 1) > 0) {
    }
    fcntl(fds[1], F_SETFL, 0);
  }
  ~FullPipe() {
    close(fds[0]);
    close(fds[1]);
  }
  int writer() const { return fds[1]; }
};

// Runs `wait` in a child process, with the signal handlers installed, and
// its outcome: 1 when it said there is room, 0 when not, -1 when it did not
// end within the time the test gives it (it is killed then). `while_it_waits`
// runs in the test once the child sleeps in its wait.
int InAChild(const std::function<bool()>& wait,
             const std::function<void(pid_t)>& while_it_waits = nullptr) {
  const pid_t child = fork();
  if (child == 0) {
    InstallSignalHandlers();
    _exit(wait() ? 1 : 0);
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool told = while_it_waits == nullptr;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (!told && testing::DescribeProcess(child).WaitsForRoom()) {
      while_it_waits(child);
      told = true;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

TEST(CanBeFull, APipeOrASocketThatIsWrittenAndNothingElse) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  const testing::TempDir dir;
  const int file = open(dir.File("log").c_str(), O_WRONLY | O_CREAT, 0600);
  const int null = open("/dev/null", O_WRONLY);
  int closed = dup(null);
  close(closed);
  const struct {
    const char* name;
    int fd;
    bool can_be_full;
  } kCases[] = {
      {"a pipe's writing end", pipe_ends[1], true},
      {"a pipe's reading end", pipe_ends[0], false},
      {"a socket", sockets[0], true},
      {"a regular file", file, false},
      {"a device", null, false},
      {"a descriptor that is not open", closed, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CanBeFull(c.fd), c.can_be_full) << c.name;
  }
  for (const int fd :
       {pipe_ends[0], pipe_ends[1], sockets[0], sockets[1], file, null}) {
    close(fd);
  }
}

TEST(WaitToWrite, SaysWhetherThereIsRoomWithinItsTime) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const auto never = [] { return false; };
  EXPECT_TRUE(WaitToWrite(fds[1], std::nullopt, never)) << "an empty pipe";
  close(fds[0]);
  close(fds[1]);
  const FullPipe full;
  EXPECT_FALSE(WaitToWrite(full.writer(), milliseconds(0), never));
  EXPECT_FALSE(WaitToWrite(full.writer(), milliseconds(20), never));
}

// On a full pipe nobody reads, and without a time limit, only a signal the
// caller must act on ends the wait: one taken before it, one that comes
// between the look and the wait, one that comes while it waits.
TEST(WaitToWrite, ASignalEndsAWaitWithoutLimitWheneverItComes) {
  const FullPipe full;
  EXPECT_EQ(InAChild([&] {
              raise(SIGTERM);  // taken: its handler has run
              return WaitToWrite(full.writer(), std::nullopt,
                                 [] { return PendingEndSignal() != 0; });
            }),
            0)
      << "a signal taken before the wait";
  EXPECT_EQ(InAChild([&] {
              return WaitToWrite(full.writer(), std::nullopt, [] {
                // Comes just after the look: blocked, it waits to be let in.
                raise(SIGTERM);
                return false;
              });
            }),
            0)
      << "a signal between the look and the wait";
  EXPECT_EQ(InAChild(
                [&] {
                  return WaitToWrite(full.writer(), std::nullopt,
                                     [] { return PendingEndSignal() != 0; });
                },
                [](pid_t child) { kill(child, SIGTERM); }),
            0)
      << "a signal during the wait";
}

// A full pipe whose reader is gone has no room, and never will: the wait
// says there is, so that the write says what is wrong, rather than be
// asked again at once, and for ever. Beyond select()'s reach as well.
TEST(WaitToWrite, APipeWithoutAReaderIsLeftToTheWrite) {
  struct rlimit files;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  const int beyond_select = FD_SETSIZE + 10;
  for (const bool high : {false, true}) {
    SCOPED_TRACE(high ? "beyond select()" : "within select()");
    if (high && files.rlim_max <= static_cast<rlim_t>(beyond_select)) {
      GTEST_SKIP() << "no descriptor beyond select() may be opened here";
    }
    EXPECT_EQ(InAChild([&] {
                struct rlimit raised = files;
                raised.rlim_cur = files.rlim_max;
                setrlimit(RLIMIT_NOFILE, &raised);
                FullPipe full;
                close(full.fds[0]);
                const int fd =
                    high ? dup2(full.writer(), beyond_select) : full.writer();
                return WaitToWrite(fd, std::nullopt, [] { return false; });
              }),
              1);
  }
}

// A pause lasts its time, but a signal the caller must act on ends it: one
// taken before it, one that comes between the look and the pause, one that
// comes during it. (Each child pauses far longer than the test lets it
// live.)
TEST(PauseUnless, LastsItsTimeUnlessASignalComes) {
  const auto never = [] { return false; };
  EXPECT_TRUE(PauseUnless(milliseconds(20), never));
  const auto ended = [] { return PendingEndSignal() != 0; };
  constexpr milliseconds kLong{10 * 60 * 1000};
  EXPECT_EQ(InAChild([&] {
              raise(SIGTERM);
              return PauseUnless(kLong, ended);
            }),
            0)
      << "a signal taken before the pause";
  bool raised = false;
  EXPECT_EQ(InAChild([&] {
              return PauseUnless(kLong, [&] {
                if (!raised) raise(SIGTERM);  // blocked, it waits to be let in
                raised = true;
                return PendingEndSignal() != 0;
              });
            }),
            0)
      << "a signal between the look and the pause";
  EXPECT_EQ(InAChild([&] { return PauseUnless(kLong, ended); },
                     [](pid_t child) { kill(child, SIGTERM); }),
            0)
      << "a signal during the pause";
}

}  // namespace
}  // namespace scoreconv
