#ifndef SCORECONV_CONVERSION_RUN_ERROR_H_
#define SCORECONV_CONVERSION_RUN_ERROR_H_

#include <stdexcept>
#include <string>
#include <string_view>

namespace scoreconv {

// Exit statuses of the utility.
inline constexpr int kExitFailure = 1;  // an operation failed or input was bad
inline constexpr int kExitUsage = 2;    // the command line was refused

// The one exception type of the utility. Whatever fails throws it with a
// complete one-line message (without the program's name); main reports it
// once and ends with its exit status.
class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& message, int exit_status = kExitFailure,
                    int system_error = 0)
      : std::runtime_error(message),
        exit_status_(exit_status),
        system_error_(system_error) {}

  int exit_status() const { return exit_status_; }
  // The errno value behind the failure, or 0 when the system did not fail.
  int system_error() const { return system_error_; }

 private:
  int exit_status_;
  int system_error_;
};

// Throws "PATH: cannot ACTION: REASON" with the system's text for
// `error_number` as the reason.
[[noreturn]] void ThrowSystemError(std::string_view path,
                                   std::string_view action, int error_number);

// `bytes` made safe for a diagnostic on a terminal: printable ASCII stays,
// every other byte becomes \xNN, and text beyond `limit` bytes is cut and
// marked with "...".
std::string Printable(std::string_view bytes, size_t limit = 40);

// Printable(bytes) in double quotes.
std::string Quoted(std::string_view bytes);

}  // namespace scoreconv

#endif  // SCORECONV_CONVERSION_RUN_ERROR_H_
