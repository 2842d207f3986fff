/*
 * Chooses a single-byte code page from the caller's candidates and, independently, gives text CR
 * LF line ends; neither function keeps state.
 */
#include "platform/windows/code_page.h"

namespace scoreconv {

unsigned TextCodePage(unsigned console, unsigned oem,
                      const std::function<bool(unsigned)>& single_byte) {
  constexpr unsigned kIbmPc = 437;
  // Zero is ruled out first, so `single_byte` is never asked about it.
  if (console != 0 && single_byte(console)) return console;
  if (oem != 0 && single_byte(oem)) return oem;
  return kIbmPc;
}

std::string WithCrLf(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 32);
  for (size_t at = 0; at < text.size(); ++at) {
    // Looks back in the input, not in `lines`: "a\r\nb\n" becomes "a\r\nb\r\n", and "\n\n" becomes
    // "\r\n\r\n".
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) {
      lines.push_back('\r');
    }
    lines.push_back(text[at]);
  }
  return lines;
}

}  // namespace scoreconv
