#ifndef SCORECONV_PLATFORM_WINDOWS_COMMAND_LINE_WORDS_H_
#define SCORECONV_PLATFORM_WINDOWS_COMMAND_LINE_WORDS_H_

#include <string>
#include <string_view>
#include <vector>

namespace scoreconv {

// The words of a Windows command line (GetCommandLineW), the program's
// name first, split as CommandLineToArgvW and the C runtime split it,
// without shell32, which loads user32 (a console program that has loaded
// it is never told of a log-off or a shutdown). Pure, for tests on every
// system.
//
// The program's name runs to the next quote when it starts with one (no
// escapes: a path holds no quote), else to the first blank (space or tab).
// Then blanks outside quotes part the arguments; a quote starts or ends a
// quoted part, and blanks inside it are the argument's; backslashes are
// themselves, but before a quote: 2n of them are n and the quote is one
// that starts or ends a quoted part, 2n + 1 are n and a quote of the
// argument's. Inside a quoted part a doubled quote ("") is a quote of the
// argument's and ends the part (three in a row, from outside, are one
// quote). An argument of quotes alone ("") is empty, and still an
// argument.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_COMMAND_LINE_WORDS_H_
