// The file system of Windows, through the Win32 API: files opened in binary
// (no CR LF translation), written whole, flushed, and moved over their
// target with MoveFileExW, which replaces the target in one step.

#include "platform/windows/windows_file_system.h"

#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <vector>

#include "common/run_error.h"
#include "platform/windows/windows_text.h"

namespace scoreconv {
namespace {

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;
// The largest piece one ReadFile or WriteFile call is given.
constexpr size_t kMaxPiece = 1 << 30;

[[noreturn]] void ThrowIsADirectory(std::string_view path,
                                    std::string_view action) {
  ThrowFileError(path, action, "Is a directory");
}

DWORD Attributes(const std::wstring& path) {
  return GetFileAttributesW(path.c_str());
}

bool IsDirectory(DWORD attributes) {
  return attributes != kNoAttributes &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class WindowsInputFile : public InputFile {
 public:
  WindowsInputFile(std::string path, HANDLE file, FileOwnership ownership)
      : path_(std::move(path)), file_(file), ownership_(ownership) {}
  ~WindowsInputFile() override { CloseHandle(file_); }

  size_t Read(char* buffer, size_t size) override {
    DWORD got = 0;
    const auto piece = static_cast<DWORD>(size < kMaxPiece ? size : kMaxPiece);
    if (!ReadFile(file_, buffer, piece, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
      ThrowWindowsError(path_, "read", error);
    }
    return got;
  }

  const FileOwnership& ownership() const override { return ownership_; }

 private:
  const std::string path_;
  const HANDLE file_;
  const FileOwnership ownership_;
};

class WindowsOutputFile : public OutputFile {
 public:
  WindowsOutputFile(std::string reported_name, std::wstring path, HANDLE file,
                    bool read_only)
      : reported_name_(std::move(reported_name)),
        path_(std::move(path)),
        file_(file),
        read_only_(read_only) {}
  ~WindowsOutputFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const auto piece = static_cast<DWORD>(
          bytes.size() < kMaxPiece ? bytes.size() : kMaxPiece);
      DWORD wrote = 0;
      if (!WriteFile(file_, bytes.data(), piece, &wrote, nullptr)) {
        ThrowWindowsError(reported_name_, "write", GetLastError());
      }
      if (wrote == 0)
        ThrowWindowsError(reported_name_, "write", ERROR_DISK_FULL);
      bytes.remove_prefix(wrote);
    }
  }

  void Close() override {
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    if (!FlushFileBuffers(file)) {
      const DWORD error = GetLastError();
      CloseHandle(file);
      ThrowWindowsError(reported_name_, "flush to disk", error);
    }
    if (!CloseHandle(file)) {
      ThrowWindowsError(reported_name_, "close", GetLastError());
    }
    // The score file's read-only attribute, carried over. A read-only file
    // can still be moved; Replace clears it on the file it replaces.
    if (read_only_ &&
        !SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY)) {
      ThrowWindowsError(reported_name_, "make read-only", GetLastError());
    }
  }

 private:
  const std::string reported_name_;
  const std::wstring path_;
  HANDLE file_;
  const bool read_only_;
};

// FNV-1a: a short, stable name for a directory's lock.
std::uint64_t Fingerprint(std::wstring_view text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (wchar_t c : text) {
    hash ^= static_cast<std::uint64_t>(towlower(c));
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written =
      GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  full.resize(written);
  return full;
}

std::wstring VolumeOf(const std::wstring& path) {
  wchar_t volume[MAX_PATH + 1] = {};
  if (!GetVolumePathNameW(path.c_str(), volume, MAX_PATH)) return L"";
  return volume;
}

class WindowsFileSystem : public FileSystem {
 public:
  ~WindowsFileSystem() override {
    if (lock_ != nullptr) CloseHandle(lock_);
  }

  // A named mutex for the directory's full path: it exists while a process
  // holds a handle to it and goes with the last one, however the process
  // ends. It leaves no file behind in the directory.
  bool LockCurrentDirectory() override {
    if (lock_ != nullptr) return true;
    wchar_t name[64];
    std::swprintf(name, 64, L"scoreconv-%016llx",
                  static_cast<unsigned long long>(Fingerprint(FullPath(L"."))));
    for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
      const std::wstring full_name = std::wstring(space) + name;
      const HANDLE mutex = CreateMutexW(nullptr, FALSE, full_name.c_str());
      if (mutex == nullptr) continue;  // no right to the global names
      if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
      }
      lock_ = mutex;
      return true;
    }
    // Without named objects runs cannot be kept apart; go on as without.
    return true;
  }

  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = Attributes(wide);
    if (attributes == kNoAttributes) {
      ThrowWindowsError(path, "open", GetLastError());
    }
    if (IsDirectory(attributes)) ThrowIsADirectory(path, "open");
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ThrowWindowsError(path, "open", GetLastError());
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
      CloseHandle(file);
      throw RunError(Printable(path, std::string::npos) +
                     ": cannot open: it is a device, not a regular file; only "
                     "a score file on the disk can be converted");
    }
    FileOwnership ownership;
    ownership.permissions =
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
    return std::make_unique<WindowsInputFile>(path, file, ownership);
  }

  std::string ReplaceTarget(const std::string& path) override {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = Attributes(wide);
    if (attributes == kNoAttributes ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      return path;
    }
    // A symbolic link: the file it finally leads to.
    const HANDLE file = CreateFileW(
        wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ThrowWindowsError(path, "follow the link", GetLastError());
    }
    std::vector<wchar_t> target(32768);
    const DWORD length = GetFinalPathNameByHandleW(
        file, target.data(), static_cast<DWORD>(target.size()),
        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (length == 0 || length >= target.size()) {
      ThrowWindowsError(path, "follow the link", error);
    }
    std::wstring resolved(target.data(), length);
    if (resolved.rfind(L"\\\\?\\", 0) == 0) resolved.erase(0, 4);
    if (VolumeOf(resolved) != VolumeOf(FullPath(L"."))) {
      throw RunError(Printable(path, std::string::npos) + " links to " +
                     Printable(NarrowPath(resolved), std::string::npos) +
                     ", which is on another file system than the current "
                     "directory: the new file could not take its place in one "
                     "step");
    }
    return NarrowPath(resolved);
  }

  std::unique_ptr<OutputFile> Create(const std::string& path,
                                     const CreateOptions& options) override {
    const std::string reported_name = options.reported_name.empty()
                                          ? path
                                          : std::string(options.reported_name);
    if (!options.reported_name.empty() &&
        IsDirectory(Attributes(WidePath(options.reported_name)))) {
      ThrowIsADirectory(reported_name, "create");
    }
    const std::wstring wide = WidePath(path);
    const DWORD attributes = Attributes(wide);
    if (IsDirectory(attributes)) ThrowIsADirectory(path, "create");
    // Start from a new file rather than write into an old one (or through
    // a link to one).
    if (attributes != kNoAttributes) {
      if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
      }
      if (!DeleteFileW(wide.c_str()) &&
          GetLastError() != ERROR_FILE_NOT_FOUND) {
        ThrowWindowsError(path, "create", GetLastError());
      }
    }
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ThrowWindowsError(path, "create", GetLastError());
    }
    const bool read_only = options.like != nullptr &&
                           options.same_permissions &&
                           (options.like->permissions & 0200) == 0;
    return std::make_unique<WindowsOutputFile>(reported_name, wide, file,
                                               read_only);
  }

  std::string Replace(const std::string& from, const std::string& to) override {
    const std::wstring wide_from = WidePath(from);
    const std::wstring wide_to = WidePath(to);
    // Windows refuses to replace a read-only file; the new file carries the
    // attribute itself when the old one had it.
    const DWORD attributes = Attributes(wide_to);
    const bool was_read_only = attributes != kNoAttributes &&
                               (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (was_read_only) {
      SetFileAttributesW(wide_to.c_str(),
                         attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    // WRITE_THROUGH: the call returns once the move is on the disk, so
    // there is no directory to flush after it.
    if (!MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = GetLastError();
      if (was_read_only) SetFileAttributesW(wide_to.c_str(), attributes);
      ThrowWindowsError(from, "take the name " + to, error);
    }
    return "";
  }

  void Remove(const std::string& path) noexcept override {
    DeleteFileW(WidePath(path).c_str());
  }

 private:
  HANDLE lock_ = nullptr;
};

}  // namespace

std::unique_ptr<FileSystem> NewWindowsFileSystem() {
  return std::make_unique<WindowsFileSystem>();
}

FileSystem& SystemFileSystem() {
  static WindowsFileSystem system;
  return system;
}

}  // namespace scoreconv
