#ifndef SCORECONV_TESTS_SUPPORT_PROCESS_FACTS_H_
#define SCORECONV_TESTS_SUPPORT_PROCESS_FACTS_H_

#include <sys/types.h>

#include <string>
#include <string_view>

namespace scoreconv::testing {

// What a process is and does, as /proc tells it at one moment.
struct ProcessFacts {
  std::string name;
  char state = 'X';   // R, S, T, Z, ...; X when it is gone
  std::string wchan;  // the kernel function it sleeps in
  // A signal sent to it that it has not taken yet (its handler has not
  // run).
  bool signal_pending = false;

  // Stopped by a signal (job control). Not 't', a tracer's stop: the
  // sanitizers' leak check at exit holds the process so for a moment,
  // which is no stop of the run's.
  bool Stopped() const { return state == 'T'; }
  bool Ended() const { return state == 'Z' || state == 'X'; }
  bool SleepsIn(std::string_view function) const {
    return wchan.find(function) != std::string::npos;
  }
  // Sleeps waiting for room on an output that is not read: in a write to
  // a pipe (pipe_write, anon_pipe_write, as kernels name it), or in the
  // poll() or select() with which a write waits for room (which a run
  // that can no longer write does not get past).
  bool WaitsForRoom() const {
    for (const char* function :
         {"pipe_write", "poll_schedule_timeout", "do_sys_poll", "do_select"}) {
      if (SleepsIn(function)) return true;
    }
    return false;
  }
};

ProcessFacts DescribeProcess(pid_t process);

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_PROCESS_FACTS_H_
