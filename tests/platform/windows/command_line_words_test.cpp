#include "platform/windows/command_line_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"

#if defined(_WIN32)
// windows.h first: shellapi.h builds on its types.
#include <windows.h>
// clang-format off
#include <shellapi.h>
// clang-format on
#endif

namespace scoreconv {
namespace {

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  for (const std::u16string& word : SplitCommandLine(Utf16FromUtf8(line))) {
    words.push_back(Utf8FromUtf16(word));
  }
  return words;
}

// A line as cmd or PowerShell hands it over, and its words as
// CommandLineToArgvW gives them.
struct Line {
  const char* line;
  std::vector<std::string> words;
};

const std::vector<Line>& Lines() {
  static const std::vector<Line> kLines = {
      {R"(scoreconv galaxy)", {"scoreconv", "galaxy"}},
      {R"(scoreconv   galaxy	 )", {"scoreconv", "galaxy"}},
      {R"("C:\Program Files\scoreconv.exe" galaxy)",
       {R"(C:\Program Files\scoreconv.exe)", "galaxy"}},
      // The program's name has no escapes; a quote ends it even before
      // text.
      {R"("C:\games\"galaxy)", {R"(C:\games\)", "galaxy"}},
      {R"(C:\pro"gram x)", {R"(C:\pro"gram)", "x"}},
      {R"(s "space wars")", {"s", "space wars"}},
      {R"(s space" "wars)", {"s", "space wars"}},
      {R"(s "")", {"s", ""}},
      {R"(s a "" b)", {"s", "a", "", "b"}},
      // Backslashes are themselves, but before a quote.
      {R"(s a\b\\c)", {"s", R"(a\b\\c)"}},
      {R"(s \"a)", {"s", R"("a)"}},
      {R"(s \\"a b")", {"s", R"(\a b)"}},
      {R"(s \\\"a)", {"s", R"(\"a)"}},
      {R"(s "a\\" b)", {"s", R"(a\)", "b"}},
      {R"(s "C:\games\\")", {"s", R"(C:\games\)"}},
      {R"(s "a\" b")", {"s", R"(a" b)"}},
      // Doubled quotes inside a quoted part: one quote, and the part ends.
      {R"(s "a""b")", {"s", R"(a"b)"}},
      {R"(s "a""b c")", {"s", R"(a"b)", "c"}},
      {R"(s """a b""")", {"s", R"("a)", R"(b")"}},
      {R"(s """")", {"s", R"(")"}},
      {R"(s """""")", {"s", R"("")"}},
      {R"(s a"b"c)", {"s", "abc"}},
      {R"(s "unended)", {"s", "unended"}},
      {R"(s -- -x)", {"s", "--", "-x"}},
      {"s caf\xC3\xA9 \xCE\xA9mega", {"s", "caf\xC3\xA9", "\xCE\xA9mega"}},
      {"", {}},
  };
  return kLines;
}

TEST(SplitCommandLine, SplitsAsWindowsDoes) {
  for (const Line& line : Lines()) {
    EXPECT_EQ(Words(line.line), line.words) << line.line;
  }
}

#if defined(_WIN32)
// The system's own splitting (shell32, which the program does without)
// gives every line the same words.
TEST(SplitCommandLine, AgreesWithCommandLineToArgvW) {
  for (const Line& line : Lines()) {
    if (*line.line == '\0') continue;  // the system's gives the program's path
    const std::u16string wide = Utf16FromUtf8(line.line);
    int count = 0;
    wchar_t** words = CommandLineToArgvW(
        reinterpret_cast<const wchar_t*>(wide.c_str()), &count);
    ASSERT_NE(words, nullptr) << line.line;
    std::vector<std::string> system;
    for (int i = 0; i < count; ++i) {
      const std::wstring word = words[i];
      system.push_back(Utf8FromUtf16(std::u16string(word.begin(), word.end())));
    }
    LocalFree(words);
    EXPECT_EQ(Words(line.line), system) << line.line;
  }
}
#endif

}  // namespace
}  // namespace scoreconv
