// A Windows program that runs another in its own console and says the
// console's input modes before, while it runs and after: what a program
// leaves of the console it shared is seen the way the next command would
// find it.
//
//   console_mode_probe.exe [--ctrl-c-twice] PROGRAM [ARGUMENTS...]
//
// prints "input modes before=HEX during=HEX after=HEX" and the program's
// exit code; during is the first mode seen while the program ran that
// differs from before (before itself when none did). With --ctrl-c-twice,
// once the program has changed the mode, the probe sends the console two
// Ctrl-C events back to back (taking them itself), and waits at most 30
// seconds for the program to end.

#include <windows.h>

#include <cstdio>
#include <string>

BOOL WINAPI TakeCtrlC(DWORD) { return TRUE; }

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  const bool ctrl_c_twice = arguments != nullptr && count > 1 &&
                            std::wstring(arguments[1]) == L"--ctrl-c-twice";
  const int first = ctrl_c_twice ? 2 : 1;
  if (arguments == nullptr || count <= first) return 2;
  if (ctrl_c_twice) SetConsoleCtrlHandler(TakeCtrlC, TRUE);
  std::wstring command;
  for (int i = first; i < count; ++i) {
    if (i > first) command += L' ';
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
  if (!CreateProcessW(arguments[first], command.data(), nullptr, nullptr, TRUE,
                      0, nullptr, nullptr, &startup, &process)) {
    return 3;
  }
  DWORD during = before;
  bool sent = false;
  while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
    DWORD now = before;
    if (during == before && GetConsoleMode(input, &now)) during = now;
    if (ctrl_c_twice && !sent && during != before) {
      sent = true;
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      if (WaitForSingleObject(process.hProcess, 30'000) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 0xDEAD);
      }
    }
  }
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  DWORD after = 0;
  GetConsoleMode(input, &after);
  std::printf("input modes before=%lx during=%lx after=%lx exit=%lx\n", before,
              during, after, exit_code);
  return 0;
}
