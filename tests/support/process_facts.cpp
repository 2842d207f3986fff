#include "support/process_facts.h"

#include <fstream>

namespace scoreconv::testing {
namespace {

// Whether a mask of signals from /proc's status ("0000000000004000") has
// any set.
bool AnySignal(std::string_view mask) {
  return mask.find_first_not_of("0 \t") != std::string_view::npos;
}

}  // namespace

ProcessFacts DescribeProcess(pid_t process) {
  const std::string proc = "/proc/" + std::to_string(process);
  std::ifstream comm_file(proc + "/comm");
  std::ifstream stat_file(proc + "/stat");
  std::ifstream wchan_file(proc + "/wchan");
  std::ifstream status_file(proc + "/status");
  ProcessFacts facts;
  std::string stat;
  std::getline(comm_file, facts.name);
  std::getline(stat_file, stat);
  std::getline(wchan_file, facts.wchan);
  const size_t paren = stat.rfind(')');
  if (paren != std::string::npos && paren + 2 < stat.size()) {
    facts.state = stat[paren + 2];
  }
  // Pending for the thread (SigPnd) or for the whole process (ShdPnd).
  for (std::string line; std::getline(status_file, line);) {
    for (const std::string_view field : {"SigPnd:", "ShdPnd:"}) {
      if (line.rfind(field, 0) == 0 &&
          AnySignal(std::string_view(line).substr(field.size()))) {
        facts.signal_pending = true;
      }
    }
  }
  return facts;
}

}  // namespace scoreconv::testing
