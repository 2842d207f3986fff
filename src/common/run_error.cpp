#include "common/run_error.h"

#include "common/utf8.h"

namespace scoreconv {

namespace {

NameEncoding g_shown_as = NameEncoding::kBytes;

void AppendEscaped(std::string_view bytes, std::string* text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    *text += "\\x";
    *text += kHex[byte >> 4];
    *text += kHex[byte & 0xF];
  }
}

// Characters that move the text or the cursor rather than show: C0 and C1
// controls, DEL, the line and paragraph separators, and the marks that turn
// the direction of what follows (a name could hide another behind them).
bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E ||
         c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

void ShowTextAs(NameEncoding encoding) { g_shown_as = encoding; }

std::string Printable(std::string_view bytes, size_t limit) {
  std::string text;
  size_t at = 0;
  while (at < bytes.size() && at < limit) {
    const size_t from = at;
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
      ++at;
      continue;
    }
    if (g_shown_as == NameEncoding::kBytes) {
      // A control byte from a score file or the command line must not
      // reach the terminal that shows the diagnostic.
      AppendEscaped(bytes.substr(at, 1), &text);
      ++at;
      continue;
    }
    const char32_t code = DecodeUtf8(bytes, &at);
    const std::string_view sequence = bytes.substr(from, at - from);
    const bool broken = code == kReplacementCharacter && sequence.size() != 3;
    if (broken || IsControl(code)) {
      AppendEscaped(sequence, &text);
    } else {
      text += sequence;
    }
  }
  if (at < bytes.size()) text += "...";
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
