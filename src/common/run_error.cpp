#include "common/run_error.h"

namespace scoreconv {

void ThrowFileError(std::string_view path, std::string_view action,
                    std::string_view reason, FailureKind kind) {
  std::string message = Printable(path);
  message += ": cannot ";
  message += action;
  message += ": ";
  message += reason;
  throw RunError(message, kExitFailure, kind, std::string(reason));
}

std::string Printable(std::string_view bytes, size_t limit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  const size_t shown = bytes.size() > limit ? limit : bytes.size();
  for (size_t i = 0; i < shown; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else {
      // A control byte from a score file or the command line must not reach
      // the terminal that shows the diagnostic.
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  if (shown < bytes.size()) text += "...";
  return text;
}

namespace {

// Built in place: GCC 12 warns falsely about the operator+ chain.
std::string InQuotes(const std::string& text) {
  std::string quoted = "\"";
  quoted += text;
  quoted += '"';
  return quoted;
}

}  // namespace

std::string Quoted(std::string_view bytes) {
  // Contents of a field may be long; what a reader needs is its start.
  constexpr size_t kShown = 40;
  return InQuotes(Printable(bytes, kShown));
}

std::string QuotedName(std::string_view bytes) {
  return InQuotes(Printable(bytes));
}

}  // namespace scoreconv
