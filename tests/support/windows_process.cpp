/*
 * Runs the program under test as a child process with its three standard streams on pipes, and
 * offers scratch directories whose contents a test can compare as a map. A run writes the whole
 * input first, then drains output and errors in two threads while the calling thread waits for the
 * process. Both threads are joined before the result is returned, since they fill it in.
 */
#include "support/windows_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/windows/errors.h"

namespace scoreconv::testing {
namespace {

// For example, "/tmp/a" becomes "Z:\tmp\a".
std::string WindowsPath(std::string path) {
  // Under wine the build's paths are Unix ones; its drive Z: is the root.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Serves files and pipes alike: a file stops it at its end, a pipe once every write handle to it
// is closed and its data is read.
std::string ReadAll(HANDLE pipe) {
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

// Works depth first, because RemoveDirectoryW removes only an empty directory.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      // Following these two would recurse into the same directory or climb to its parent.
      if (name == L"." || name == L"..") continue;
      const std::wstring full = path + L"\\" + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        // DeleteFileW refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(full.c_str());
      }
    } while (FindNextFileW(search, &entry));
    // An open search handle would keep the directory from going away below.
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

WindowsTempDir::WindowsTempDir() {
  char base[MAX_PATH + 1];
  GetTempPathA(sizeof base, base);
  // Shared by all objects, so two directories made within one clock tick still get different
  // names.
  static int counter = 0;
  // The process number and the time: wine hands out the same numbers to
  // one test process after another.
  path_ = std::string(base) + "scoreconv-test-" +
          std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(GetTickCount64()) + "-" + std::to_string(++counter);
  if (!CreateDirectoryA(path_.c_str(), nullptr)) {
    ADD_FAILURE() << "cannot create " << path_;
  }
}

WindowsTempDir::~WindowsTempDir() { RemoveTree(Wide(path_)); }

std::string WindowsTempDir::File(std::string_view name) const {
  return path_ + "\\" + std::string(name);
}

void WindowsTempDir::Write(std::string_view name,
                           std::string_view bytes) const {
  const HANDLE file =
      CreateFileW(Wide(File(name)).c_str(), GENERIC_WRITE, 0, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
  DWORD wrote = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote,
            nullptr);
  CloseHandle(file);
}

// Looks at one level only: a subdirectory appears by name but is not entered.
std::map<std::string, std::string> WindowsTempDir::Files() const {
  std::map<std::string, std::string> files;
  WIN32_FIND_DATAW entry;
  const HANDLE search = FindFirstFileW(Wide(path_ + "\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return files;
  do {
    const std::string name = Narrow(entry.cFileName);
    if (name == "." || name == "..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      files[name] = "<directory>";
      continue;
    }
    // Sharing is for reading only, so a file still open for writing elsewhere cannot be opened and
    // shows as "<unreadable>".
    const HANDLE file =
        CreateFileW(Wide(File(name)).c_str(), GENERIC_READ, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    files[name] = file == INVALID_HANDLE_VALUE ? "<unreadable>" : ReadAll(file);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return files;
}

bool ReplacesAnOpenFile(const std::string& folder) {
  wchar_t volume[MAX_PATH + 1];
  DWORD flags = 0;
  constexpr DWORD kSupportsPosixUnlinkRename = 0x400;
  // The order matters: each call needs the result of the one before, and a failure of either gives
  // false.
  return GetVolumePathNameW(Wide(folder).c_str(), volume, MAX_PATH) &&
         GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags,
                               nullptr, 0) &&
         (flags & kSupportsPosixUnlinkRename) != 0;
}

WindowsRunResult RunScoreconvExe(const std::vector<std::string>& arguments,
                                 const std::string& directory,
                                 std::string_view input, OutputReader reader) {
  WindowsRunResult result;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  CreatePipe(&in_read, &in_write, &inherit, 0);
  CreatePipe(&out_read, &out_write, &inherit, 0);
  CreatePipe(&err_read, &err_write, &inherit, 0);
  // Our ends must stay out of the child. If it inherited in_write, it would hold its own input
  // open and never see the end of it.
  for (HANDLE ours : {in_write, out_read, err_read}) {
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
  }
  const std::string program = WindowsPath(SCORECONV_PATH);
  std::string command = "\"" + program + "\"";
  for (const std::string& argument : arguments) {
    command += " \"" + argument + "\"";
  }
  // The wide call, so that a name in any script reaches the program whole.
  std::wstring wide_command = Wide(command);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line, so it gets the string's own buffer. TRUE lets
  // the child inherit its pipe ends.
  if (!CreateProcessW(Wide(program).c_str(), wide_command.data(), nullptr,
                      nullptr, TRUE, 0, nullptr, Wide(directory).c_str(),
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << program << ": " << GetLastError();
    return result;
  }
  // While a write end stayed open here, ReadAll would wait forever even after the child had ended.
  for (HANDLE theirs : {in_read, out_write, err_write}) CloseHandle(theirs);
  DWORD wrote = 0;
  WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &wrote,
            nullptr);
  // This is how the child sees the end of its input.
  CloseHandle(in_write);
  // Closed before any reading, so the child's writes to its output fail. The null marks the handle
  // as closed for the thread and for the cleanup at the end.
  if (reader == OutputReader::kCloses) {
    CloseHandle(out_read);
    out_read = nullptr;
  }
  // Read in threads, so that a hung run meets the time-out.
  std::thread output([&] {
    if (out_read == nullptr) return;
    if (reader != OutputReader::kReadsTheStartThenCloses) {
      result.output = ReadAll(out_read);
      return;
    }
    char buffer[kBytesReadBeforeClosing];
    DWORD got = 0;
    // Each read asks only for what is left of the limit: after a first read of 100 bytes, the next
    // asks for 100 fewer. The child's output beyond the limit is never taken.
    while (result.output.size() < kBytesReadBeforeClosing &&
           ReadFile(out_read, buffer,
                    static_cast<DWORD>(kBytesReadBeforeClosing -
                                       result.output.size()),
                    &got, nullptr) &&
           got > 0) {
      result.output.append(buffer, got);
    }
    CloseHandle(out_read);
    out_read = nullptr;
  });
  // Errors need a thread of their own: a child blocked on a full error pipe would never finish its
  // output.
  std::thread errors([&] { result.errors = ReadAll(err_read); });
  // Waits up to 60 seconds. Killing the child also closes its pipe ends, which lets the reading
  // threads finish and the joins below return.
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    result.timed_out = true;
    TerminateProcess(process.hProcess, 99);
    ADD_FAILURE() << "scoreconv.exe did not end; killed";
  }
  output.join();
  errors.join();
  GetExitCodeProcess(process.hProcess, &result.exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // Still open only if the output was read to its end; the other two ways of reading have closed
  // it already.
  if (out_read != nullptr) CloseHandle(out_read);
  CloseHandle(err_read);
  return result;
}

}  // namespace scoreconv::testing
