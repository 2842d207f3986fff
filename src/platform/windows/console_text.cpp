/*
 * Finds the code page for text through the Windows API and converts with a given one, either byte
 * by byte into a table of 256 characters or from UTF-8 through UTF-16 into bytes.
 */
#include "platform/windows/console_text.h"

#include "platform/windows/code_page.h"
#include "platform/windows/errors.h"

namespace scoreconv {

UINT SystemTextCodePage() {
  // The test passes a page Windows knows with one byte per character at most, so UTF-8 (65001)
  // fails it.
  return TextCodePage(GetConsoleOutputCP(), GetOEMCP(), [](unsigned page) {
    CPINFO info;
    return GetCPInfo(page, &info) && info.MaxCharSize == 1;
  });
}

CodePageCharacters CodePageCharactersOf(UINT code_page) {
  CodePageCharacters characters{};
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    wchar_t wide[2] = {};
    int made = MultiByteToWideChar(
        code_page, MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS, &byte, 1, wide, 2);
    // Not every code page takes the pictures' flag.
    if (made == 0) {
      made = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &byte, 1,
                                 wide, 2);
    }
    // A byte that fails both calls, or makes two UTF-16 units, gets 0.
    characters[static_cast<size_t>(value)] =
        made == 1 ? static_cast<char32_t>(wide[0]) : U'\0';
  }
  return characters;
}

std::string InCodePage(std::string_view utf8, UINT code_page) {
  const std::wstring wide = Wide(utf8);
  // WideCharToMultiByte takes a length of 0 as an error, so empty text returns first.
  if (wide.empty()) return "";
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                          nullptr, 0, "?", nullptr);
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, wide.data(), size,
                      bytes.data(), length, "?", nullptr);
  return bytes;
}

}  // namespace scoreconv
