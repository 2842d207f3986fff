// A Windows program that runs another in its own console and says the
// console's input modes before and after: what a program leaves of the
// console it shared is seen the way the next command would find it.
//
//   console_mode_probe.exe PROGRAM [ARGUMENTS...]
//
// prints "input modes before=HEX after=HEX" and the program's exit code.

#include <windows.h>

#include <cstdio>
#include <string>

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 2) return 2;
  std::wstring command;
  for (int i = 1; i < count; ++i) {
    if (i > 1) command += L' ';
    command += L'"';
    command += arguments[i];
    command += L'"';
  }
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD before = 0;
  GetConsoleMode(input, &before);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(arguments[1], command.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return 3;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  DWORD after = 0;
  GetConsoleMode(input, &after);
  std::printf("input modes before=%lx after=%lx exit=%lx\n", before, after,
              exit_code);
  return 0;
}
