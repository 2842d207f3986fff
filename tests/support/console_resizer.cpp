// A Windows program that runs another in its own console, with the
// program's standard input NUL, so that no console input event tells it of
// what happens to the console, and changes the console buffer's size
// while it runs, as a user who drags the window's edge or another program
// in the console (mode con) does:
//
//   console_resizer.exe GO COLUMNS ROWS DUMP PROGRAM [ARGUMENTS...]
//
// Once the file GO exists (the test makes it while it holds the program
// where it wants the change), it makes the buffer COLUMNS x ROWS with the
// window all of it, and then the file GO.done. Once the program has ended,
// it writes what the buffer shows to the file DUMP, a line of UTF-8 per
// row, and exits with the program's exit code; 3 when the program ended
// before GO came, 2 when it could not run it.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                         static_cast<int>(text.size()), nullptr,
                                         0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      bytes.data(), length, nullptr, nullptr);
  return bytes;
}

// Every row of the buffer, one after another.
std::wstring Rows(HANDLE console, COORD* size) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(console, &info)) return L"";
  *size = info.dwSize;
  std::wstring cells(static_cast<size_t>(size->X) * size->Y, L' ');
  DWORD read = 0;
  ReadConsoleOutputCharacterW(console, cells.data(),
                              static_cast<DWORD>(cells.size()), COORD{0, 0},
                              &read);
  cells.resize(read);
  return cells;
}

HANDLE Inherited(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0,
                  TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 6) return 2;
  const std::wstring go = arguments[1];
  const COORD size = {static_cast<SHORT>(_wtoi(arguments[2])),
                      static_cast<SHORT>(_wtoi(arguments[3]))};
  const std::wstring dump = arguments[4];
  std::wstring command;
  for (int i = 5; i < count; ++i) {
    if (i > 5) command += L' ';
    command += L'"';
    command += arguments[i];
    command += L'"';
  }
  const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ,
                                  &inherit, OPEN_EXISTING, 0, nullptr);
  startup.hStdOutput = Inherited(GetStdHandle(STD_OUTPUT_HANDLE));
  startup.hStdError = Inherited(GetStdHandle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION process = {};
  if (console == INVALID_HANDLE_VALUE ||
      !CreateProcessW(arguments[5], command.data(), nullptr, nullptr, TRUE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return 2;
  }
  bool seen = false;
  while (!(seen = GetFileAttributesW(go.c_str()) != INVALID_FILE_ATTRIBUTES) &&
         WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
  }
  if (seen) {
    // A window must fit its buffer: made smaller first when the buffer
    // shrinks, after it when it grows.
    const SMALL_RECT window = {0, 0, static_cast<SHORT>(size.X - 1),
                               static_cast<SHORT>(size.Y - 1)};
    SetConsoleWindowInfo(console, TRUE, &window);
    SetConsoleScreenBufferSize(console, size);
    SetConsoleWindowInfo(console, TRUE, &window);
    CloseHandle(CreateFileW((go + L".done").c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, 0, nullptr));
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  COORD shown = {};
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  const std::wstring rows = Rows(console, &shown);
  FILE* file = _wfopen(dump.c_str(), L"wb");
  if (file == nullptr) return 2;
  for (size_t at = 0; shown.X > 0 && at < rows.size(); at += shown.X) {
    const std::string row = Utf8(rows.substr(at, shown.X)) + "\n";
    std::fwrite(row.data(), 1, row.size(), file);
  }
  std::fclose(file);
  return seen ? static_cast<int>(exit_code) : 3;
}
