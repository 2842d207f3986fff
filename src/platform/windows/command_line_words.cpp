#include "platform/windows/command_line_words.h"

namespace scoreconv {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The program's name, from the line's start; `*at` past it and the blanks
// after it.
std::u16string ProgramName(std::u16string_view line, size_t* at) {
  std::u16string name;
  if (!line.empty() && line[0] == u'"') {
    const size_t end = line.find(u'"', 1);
    name = line.substr(1, end == std::u16string_view::npos ? end : end - 1);
    *at = end == std::u16string_view::npos ? line.size() : end + 1;
  } else {
    size_t end = 0;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    name = line.substr(0, end);
    *at = end;
  }
  while (*at < line.size() && IsBlank(line[*at])) ++*at;
  return name;
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> words;
  if (line.empty()) return words;
  size_t at = 0;
  words.push_back(ProgramName(line, &at));
  std::u16string word;
  bool started = false;
  // Quotes counted in the current quoted part: 0 outside one, 1 inside,
  // 2 once a quote inside it came; a third in a row is the argument's own
  // and leaves the part.
  int quotes = 0;
  while (at < line.size()) {
    const char16_t c = line[at];
    if (IsBlank(c) && quotes == 0) {
      if (started) words.push_back(word);
      word.clear();
      started = false;
      ++at;
      continue;
    }
    started = true;
    if (c == u'\\') {
      size_t end = at;
      while (end < line.size() && line[end] == u'\\') ++end;
      const size_t count = end - at;
      if (end < line.size() && line[end] == u'"') {
        word.append(count / 2, u'\\');
        if (count % 2 == 1) {
          word.push_back(u'"');  // escaped: the argument's own
          ++end;
        }
      } else {
        word.append(count, u'\\');
      }
      at = end;
      continue;
    }
    if (c != u'"') {
      word.push_back(c);
      ++at;
      continue;
    }
    // A run of quotes: the first starts or ends a quoted part; within the
    // run, every third counted is a quote of the argument's.
    ++quotes;
    for (++at; at < line.size() && line[at] == u'"'; ++at) {
      if (++quotes == 3) {
        word.push_back(u'"');
        quotes = 0;
      }
    }
    if (quotes == 2) quotes = 0;
  }
  if (started) words.push_back(word);
  return words;
}

}  // namespace scoreconv
