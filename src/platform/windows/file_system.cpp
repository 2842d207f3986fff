// The file system of Windows, through the wide-character Win32 API: names
// are UTF-8 inside the program and UTF-16 full paths with the \\?\ prefix
// at the API, so that no code page changes a name and no 260-character
// limit cuts one; files are binary (no CR LF translation), written whole,
// flushed, and moved over their target in one step: by a rename with
// POSIX semantics where the volume has them, else by MoveFileExW.

#include "platform/file_system.h"

// windows.h first: the others build on its types.
#include <windows.h>
// clang-format off
#include <aclapi.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "common/file_messages.h"
#include "common/run_error.h"
#include "platform/signals.h"
#include "platform/windows/errors.h"
#include "platform/windows/paths.h"
#include "platform/windows/signals.h"

namespace scoreconv {
namespace {

constexpr DWORD kNoAttributes = INVALID_FILE_ATTRIBUTES;
// The largest piece one ReadFile or WriteFile call is given.
constexpr size_t kMaxPiece = 1 << 30;
// The information classes and flags of the calls with POSIX semantics,
// which the SDK declares only for programs that need Windows 10 (this one
// runs on older Windows too, and falls back where they are unknown).
constexpr auto kFileDispositionInfoEx =
    static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;
constexpr DWORD kSupportsPosixUnlinkRename = 0x400;
// Attributes a new score file takes over from the old one.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
    FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A call that Ctrl-C cancelled (CancelSynchronousIo), or that failed while
// a stop was pending, ends the run by the stop path.
void GiveUpIfEnding(DWORD error) {
  if (PendingEndSignal() != 0 && error != ERROR_SUCCESS) {
    ThrowStopped(PendingEndSignal());
  }
}

// Waits `ms` between two tries of an operation another program holds back;
// false when a stop arrives meanwhile.
bool PauseUnlessEnding(unsigned ms) {
  // Before the handlers are in place there is no event to wait for.
  if (EndEvent() == nullptr) {
    Sleep(ms);
    return true;
  }
  return WaitForSingleObject(EndEvent(), ms) == WAIT_TIMEOUT;
}

// `call` (which returns whether it succeeded) tried again while another
// program holds the file for a moment (RetryWhileHeld); the error it
// last met, or 0.
template <typename Call>
DWORD WhileHeld(Call call) {
  return RetryWhileHeld(
      [&]() -> unsigned long { return call() ? 0 : GetLastError(); },
      PauseUnlessEnding);
}

[[noreturn]] void ThrowIsADirectory(std::string_view path,
                                    std::string_view action) {
  ThrowFileError(path, action, "Is a directory");
}

// A program that holds the file open: one that may write it (the game),
// or one that reads it and keeps it from being replaced.
enum class Holder { kWriter, kReader };

[[noreturn]] void ThrowInUse(std::string_view path, Holder holder) {
  if (holder == Holder::kWriter) ThrowInUseByTheGame(path);
  ThrowHeldByAReader(path);
}

// Whether another program has the file open, whatever it lets others do
// with it: an open that shares nothing fails while another handle may
// read, write or delete the file (one that only looks at its attributes
// goes unseen). With `wait`, a program that holds it a moment (a scanner)
// is waited out. Any other failure of the open says nothing of other
// programs, and is left to the open that follows.
bool HeldByAnotherProgram(const std::wstring& path, bool wait) {
  auto attempt = [&]() -> unsigned long {
    const HANDLE probe =
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      CloseHandle(probe);
      return 0;
    }
    const DWORD error = GetLastError();
    return IsSharingViolation(error) ? error : 0;
  };
  if (!wait) return attempt() != 0;
  const DWORD error = RetryWhileHeld(attempt, PauseUnlessEnding);
  GiveUpIfEnding(error);
  return error != 0;
}

// Whether the file's volume replaces and removes a file another program
// holds open with delete sharing, as it says of itself (POSIX semantics:
// NTFS on Windows 10; not FAT, most network drives, wine).
bool ReplacesHeldFiles(const std::wstring& path) {
  const HANDLE file = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD flags = 0;
  const bool known = GetVolumeInformationByHandleW(file, nullptr, 0, nullptr,
                                                   nullptr, &flags, nullptr, 0);
  CloseHandle(file);
  return known && (flags & kSupportsPosixUnlinkRename) != 0;
}

// Whether a file another program holds open (HeldByAnotherProgram) can be
// replaced all the same: that program lets others delete it, and the
// volume replaces such a file.
bool ReplaceableWhileHeld(const std::wstring& path) {
  const HANDLE probe =
      CreateFileW(path.c_str(), DELETE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return ReplacesHeldFiles(path);
}

// The full path of a name, in the form without the length limit. Relative
// names are taken from the current folder.
std::wstring WidePath(std::string_view path) {
  const std::wstring wide = Wide(path);
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return wide;
  std::wstring full(length, L'\0');
  const DWORD written =
      GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  full.resize(written);
  return ExtendedLengthPath(full);
}

DWORD Attributes(const std::wstring& path) {
  return GetFileAttributesW(path.c_str());
}

bool IsDirectory(DWORD attributes) {
  return attributes != kNoAttributes &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
      time.dwLowDateTime);
}

std::optional<FileIdentity> IdentityOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return std::nullopt;
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.number = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                    info.nFileIndexLow;
  identity.size = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
      info.nFileSizeLow);
  identity.modified_ns = Ticks(info.ftLastWriteTime) * 100;
  identity.changed_ns = identity.modified_ns;
  return identity;
}

std::optional<FileIdentity> IdentityOfPath(const std::wstring& path,
                                           bool follow_links) {
  const HANDLE file = CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS |
          (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileIdentity> identity = IdentityOf(file);
  CloseHandle(file);
  return identity;
}

std::wstring VolumeOf(const std::wstring& path) {
  std::vector<wchar_t> volume(32768);
  if (!GetVolumePathNameW(path.c_str(), volume.data(),
                          static_cast<DWORD>(volume.size()))) {
    return L"";
  }
  return volume.data();
}

// What a new file carries over from the old score file besides its bytes:
// its security descriptor (its ACL), its attributes and its creation time.
// MoveFileExW keeps the moved file's own, so they are put on the new file
// when it is created, and the rename stays one step. They travel in
// FileOwnership's attributes under these names. Wine keeps no ACLs, so only
// a real Windows shows the security part working.
constexpr char kSecurityName[] = "windows.security";
constexpr char kAttributesName[] = "windows.attributes";
constexpr char kCreatedName[] = "windows.created";

template <typename T>
std::string BytesOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

template <typename T>
bool ValueOf(const FileOwnership& ownership, std::string_view name, T* value) {
  for (const auto& [key, bytes] : ownership.attributes) {
    if (key == name && bytes.size() == sizeof *value) {
      std::memcpy(value, bytes.data(), sizeof *value);
      return true;
    }
  }
  return false;
}

void ReadSettings(HANDLE file, FileOwnership* ownership) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr,
                      &descriptor) == ERROR_SUCCESS &&
      descriptor != nullptr) {
    const DWORD length = GetSecurityDescriptorLength(descriptor);
    ownership->attributes.emplace_back(
        kSecurityName,
        std::string(static_cast<const char*>(descriptor), length));
    LocalFree(descriptor);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(file, &info)) {
    ownership->attributes.emplace_back(
        kAttributesName, BytesOf(info.dwFileAttributes & kKeptAttributes));
    ownership->attributes.emplace_back(kCreatedName,
                                       BytesOf(info.ftCreationTime));
  }
}

// The old file's DACL (a protected one stays protected) and creation time
// onto the new file, through its handle.
void ApplySettings(HANDLE file, const FileOwnership& like) {
  for (const auto& [key, bytes] : like.attributes) {
    if (key != kSecurityName) continue;
    auto* descriptor = const_cast<char*>(bytes.data());
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) ||
        !present) {
      continue;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
    what |= (control & SE_DACL_PROTECTED) != 0
                ? PROTECTED_DACL_SECURITY_INFORMATION
                : UNPROTECTED_DACL_SECURITY_INFORMATION;
    SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, dacl,
                    nullptr);
  }
  FILETIME created;
  if (ValueOf(like, kCreatedName, &created)) {
    SetFileTime(file, &created, nullptr, nullptr);
  }
}

class WindowsInputFile : public InputFile {
 public:
  WindowsInputFile(std::string path, HANDLE file, FileOwnership ownership)
      : path_(std::move(path)), file_(file), ownership_(std::move(ownership)) {}
  ~WindowsInputFile() override { CloseHandle(file_); }

  size_t Read(char* buffer, size_t size) override {
    DWORD got = 0;
    const auto piece = static_cast<DWORD>(size < kMaxPiece ? size : kMaxPiece);
    if (!ReadFile(file_, buffer, piece, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
      GiveUpIfEnding(error);
      ThrowWindowsError(path_, "read", error);
    }
    return got;
  }

  void Rewind() override {
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(file_, start, nullptr, FILE_BEGIN)) {
      ThrowWindowsError(path_, "read", GetLastError());
    }
  }

  const FileOwnership& ownership() const override { return ownership_; }

  FileIdentity Identity() const override {
    const std::optional<FileIdentity> identity = IdentityOf(file_);
    if (!identity) ThrowWindowsError(path_, "examine", GetLastError());
    return *identity;
  }

 private:
  const std::string path_;
  const HANDLE file_;
  const FileOwnership ownership_;
};

// The attributes a temporary file takes once it has its final name, by
// the temporary's full path.
using DeferredAttributes = std::map<std::wstring, DWORD>;

class WindowsOutputFile : public OutputFile {
 public:
  // `deferred`, for a temporary file: where its attributes wait for its
  // rename, instead of being set when it is closed.
  WindowsOutputFile(std::string reported_name, std::wstring path, HANDLE file,
                    DWORD attributes, DeferredAttributes* deferred)
      : reported_name_(std::move(reported_name)),
        path_(std::move(path)),
        file_(file),
        attributes_(attributes),
        deferred_(deferred) {}
  ~WindowsOutputFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }

  void Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const auto piece = static_cast<DWORD>(
          bytes.size() < kMaxPiece ? bytes.size() : kMaxPiece);
      DWORD wrote = 0;
      if (!WriteFile(file_, bytes.data(), piece, &wrote, nullptr)) {
        const DWORD error = GetLastError();
        GiveUpIfEnding(error);
        ThrowWindowsError(reported_name_, "write", error);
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
      GiveUpIfEnding(error);
      ThrowWindowsError(reported_name_, "flush to disk", error);
    }
    if (!CloseHandle(file)) {
      ThrowWindowsError(reported_name_, "close", GetLastError());
    }
    // The score file's read-only, hidden and other attributes, carried
    // over. A read-only file can still be moved; Replace clears the
    // attribute on the file it replaces. A temporary file takes them only
    // with its name: read-only, it could not be deleted by DeleteFileW if
    // it never got that name.
    if (deferred_ != nullptr) {
      (*deferred_)[path_] = attributes_;
      return;
    }
    if (attributes_ != 0 && !SetFileAttributesW(path_.c_str(), attributes_)) {
      ThrowWindowsError(reported_name_, "set the attributes of",
                        GetLastError());
    }
  }

  // Windows files have no owner to keep apart from their ACL, which the
  // new file takes over.
  NewOwnership Ownership() const override { return {}; }

 private:
  const std::string reported_name_;
  const std::wstring path_;
  HANDLE file_;
  const DWORD attributes_;
  DeferredAttributes* const deferred_;
};

// Windows' own calls, for the sequences of paths.h (ReplaceByRename,
// RemoveFile), which say what each one must do.
class SystemCalls {
 public:
  unsigned long Attributes(const std::wstring& path) {
    return GetFileAttributesW(path.c_str());
  }
  void SetAttributes(const std::wstring& path, unsigned long attributes) {
    // No attribute at all is said as FILE_ATTRIBUTE_NORMAL.
    SetFileAttributesW(path.c_str(),
                       attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
  }

  unsigned long RenamePosix(const std::wstring& from, const std::wstring& to) {
    const HANDLE file = OpenForDeletion(from);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    // FILE_RENAME_INFO with the name after it; its first member is the
    // Flags of FileRenameInfoEx.
    const size_t name_at = offsetof(FILE_RENAME_INFO, FileName);
    const size_t name_bytes = to.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(name_at + name_bytes + sizeof(wchar_t));
    FILE_RENAME_INFO info = {};
    info.FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(buffer.data(), &info, name_at);
    const DWORD flags = kRenameReplaceIfExists | kRenamePosixSemantics;
    std::memcpy(buffer.data(), &flags, sizeof flags);
    std::memcpy(buffer.data() + name_at, to.c_str(), name_bytes);
    const bool renamed =
        SetFileInformationByHandle(file, kFileRenameInfoEx, buffer.data(),
                                   static_cast<DWORD>(buffer.size())) != 0;
    const DWORD error = renamed ? 0 : GetLastError();
    CloseHandle(file);
    return error;
  }

  // WRITE_THROUGH: the call returns once the move is flushed, as far as
  // the file system offers (the documentation promises it of a move done
  // by copying, which a rename in one folder never is); Windows has no
  // call that flushes a folder, and the rename with POSIX semantics no
  // such flag.
  unsigned long Move(const std::wstring& from, const std::wstring& to) {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : GetLastError();
  }

  unsigned long DeletePosix(const std::wstring& path) {
    const HANDLE file = OpenForDeletion(path);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD flags = kDispositionDelete | kDispositionPosixSemantics |
                  kDispositionIgnoreReadOnly;
    const bool deleted =
        SetFileInformationByHandle(file, kFileDispositionInfoEx, &flags,
                                   sizeof flags) != 0;
    const DWORD error = deleted ? 0 : GetLastError();
    CloseHandle(file);
    return error;
  }

  unsigned long Delete(const std::wstring& path) {
    return DeleteFileW(path.c_str()) ? 0 : GetLastError();
  }

  bool HeldElsewhere(const std::wstring& path) {
    return HeldByAnotherProgram(path, false);
  }
  bool Pause(unsigned ms) { return PauseUnlessEnding(ms); }

 private:
  // The file itself, a link as the link.
  static HANDLE OpenForDeletion(const std::wstring& path) {
    return CreateFileW(path.c_str(), DELETE | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                       nullptr);
  }
};

// Moves `from` over `to` (ReplaceByRename); 0 or the error.
DWORD MoveOver(const std::wstring& from, const std::wstring& to) {
  SystemCalls calls;
  return ReplaceByRename(calls, from, to);
}

class WindowsReplaceTarget : public ReplaceTarget {
 public:
  WindowsReplaceTarget(std::string name, std::string path, std::wstring wide,
                       FileIdentity by_name, FileIdentity by_target)
      : name_(std::move(name)),
        path_(std::move(path)),
        wide_(std::move(wide)),
        by_name_(by_name),
        by_target_(by_target) {}

  const std::string& path() const override { return path_; }
  const FileIdentity& identity() const override { return by_target_; }

  void CheckUnchanged() override {
    const std::optional<FileIdentity> by_target = IdentityOfPath(wide_, false);
    const std::optional<FileIdentity> by_name =
        IdentityOfPath(WidePath(name_), true);
    if (!by_target || !by_name || !(*by_target == by_target_) ||
        !(*by_name == by_name_)) {
      ThrowChangedDuringTheRun(name_);
    }
  }

  void Replace(const std::string& from) override {
    CheckUnchanged();
    const DWORD error = MoveOver(WidePath(from), wide_);
    if (error != 0) {
      GiveUpIfEnding(error);
      ThrowWindowsError(from, "take the name " + path_, error);
    }
  }

 private:
  const std::string name_;
  const std::string path_;
  const std::wstring wide_;
  const FileIdentity by_name_;
  const FileIdentity by_target_;
};

// What names the open folder `folder`, whose full path is `path`, for its
// lock (FolderLockName): FILE_ID_INFO where the system has it (Windows 8
// and later), else BY_HANDLE_FILE_INFORMATION; its final path, or `path`
// where the system gives none.
FolderIdentity IdentityOfFolder(HANDLE folder, const std::wstring& path) {
  FolderIdentity identity;
  FILE_ID_INFO id;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandleEx(folder, FileIdInfo, &id, sizeof id)) {
    identity.volume_serial = id.VolumeSerialNumber;
    static_assert(sizeof id.FileId.Identifier == 16);
    std::memcpy(identity.file_id.data(), id.FileId.Identifier, 16);
  } else if (GetFileInformationByHandle(folder, &info)) {
    identity.volume_serial = info.dwVolumeSerialNumber;
    const std::uint64_t index =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
        info.nFileIndexLow;
    for (size_t i = 0; i < 8; ++i) {
      identity.file_id[i] = static_cast<unsigned char>(index >> (8 * i));
    }
  }
  std::vector<wchar_t> final_path(32768);
  const DWORD length = GetFinalPathNameByHandleW(
      folder, final_path.data(), static_cast<DWORD>(final_path.size()),
      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  identity.final_path = length > 0 && length < final_path.size()
                            ? std::wstring(final_path.data(), length)
                            : path;
  return identity;
}

class WindowsFileSystem : public FileSystem {
 public:
  ~WindowsFileSystem() override {
    if (lock_ != nullptr) CloseHandle(lock_);
  }

  // A named mutex for the folder's identity: it exists while a process
  // holds a handle to it and goes with the last one, however the process
  // ends. It leaves no file behind in the folder.
  bool LockCurrentDirectory() override {
    if (lock_ != nullptr) return true;
    const std::wstring name = FolderLockName(CurrentFolderIdentity());
    for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
      const std::wstring full_name = std::wstring(space) + name;
      const HANDLE mutex = CreateMutexW(nullptr, FALSE, full_name.c_str());
      if (mutex == nullptr) {
        // It exists, made by a process this one may not open it from (an
        // elevated prompt): another run holds it.
        if (GetLastError() == ERROR_ACCESS_DENIED) return false;
        continue;  // no right to the global names
      }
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

  std::vector<std::string> ListCurrentDirectory() override {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    const HANDLE search =
        FindFirstFileW(PathInFolder(WidePath("."), L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (ListingComplete(error, true)) return names;
      ThrowWindowsError(kCurrentDirectory, "list it", error);
    }
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") names.push_back(Narrow(name));
    } while (FindNextFileW(search, &entry));
    const DWORD error = GetLastError();
    FindClose(search);
    // A name missed would let two names that differ only in case through.
    if (!ListingComplete(error, false)) {
      ThrowWindowsError(kCurrentDirectory, "list it", error);
    }
    return names;
  }

  std::optional<FileStatus> Status(const std::string& path,
                                   Links links) override {
    const std::wstring wide = WidePath(path);
    const std::optional<FileIdentity> identity =
        IdentityOfPath(wide, links == Links::kFollow);
    if (!identity) return std::nullopt;
    FileStatus status;
    status.identity = *identity;
    const DWORD attributes = Attributes(wide);
    if (IsDirectory(attributes)) {
      status.kind = FileStatus::Kind::kDirectory;
    } else if (links == Links::kDoNotFollow && attributes != kNoAttributes &&
               (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      status.kind = FileStatus::Kind::kSymbolicLink;
    }
    status.permissions = attributes != kNoAttributes &&
                                 (attributes & FILE_ATTRIBUTE_READONLY) != 0
                             ? 0444
                             : 0644;
    status.permissions_from_attribute = true;
    return status;
  }

  // A file another program holds open, whatever it lets others do with
  // it, unless the volume replaces it all the same: Windows would not let
  // the run rename over it or delete it once half the run is done. One
  // its ACL denies the run shows only when the run tries.
  std::string WhyNotReplaceable(const std::string& path) override {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = Attributes(wide);
    if (attributes == kNoAttributes || IsDirectory(attributes)) return "";
    if (!HeldByAnotherProgram(wide, true) || ReplaceableWhileHeld(wide)) {
      return "";
    }
    return InUseByAnotherProgram();
  }

  std::unique_ptr<InputFile> OpenForReading(const std::string& path) override {
    const std::wstring wide = WidePath(path);
    if (wide.rfind(L"\\\\.\\", 0) == 0) {  // \\.\NUL and the like
      ThrowNotARegularFile(path, kADevice);
    }
    const DWORD attributes = Attributes(wide);
    if (attributes == kNoAttributes) {
      ThrowWindowsError(path, "open", GetLastError());
    }
    if (IsDirectory(attributes)) ThrowIsADirectory(path, "open");
    // Another program that has it open, whatever it lets others do with
    // it, would make the final rename fail, after the backup was
    // replaced: found now, before the run holds it open itself, unless
    // the volume replaces it all the same. A scanner's moment is waited
    // out; a program that keeps it open is not, and is not waited for
    // twice.
    const bool held = HeldByAnotherProgram(wide, true);
    // Others may go on reading it, but no program may write to it while
    // the run holds it: the two passes read the same records. Delete
    // sharing lets the replace rename over it.
    HANDLE file = INVALID_HANDLE_VALUE;
    auto open = [&] {
      file = CreateFileW(wide.c_str(), GENERIC_READ | READ_CONTROL,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      return file != INVALID_HANDLE_VALUE;
    };
    const DWORD error = held ? (open() ? 0 : GetLastError()) : WhileHeld(open);
    if (file == INVALID_HANDLE_VALUE) {
      GiveUpIfEnding(error);
      // A game that keeps it open for writing.
      if (IsSharingViolation(error)) ThrowInUse(path, Holder::kWriter);
      ThrowWindowsError(path, "open", error);
    }
    if (held && !ReplaceableWhileHeld(wide)) {
      CloseHandle(file);
      ThrowInUse(path, Holder::kReader);
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
      CloseHandle(file);
      ThrowNotARegularFile(path, kADevice);
    }
    FileOwnership ownership;
    ownership.permissions =
        (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
    ReadSettings(file, &ownership);
    return std::make_unique<WindowsInputFile>(path, file, ownership);
  }

  std::unique_ptr<ReplaceTarget> ResolveReplaceTarget(
      const std::string& path) override {
    const std::wstring wide = WidePath(path);
    const DWORD attributes = Attributes(wide);
    std::string target = path;
    std::wstring wide_target = wide;
    if (attributes != kNoAttributes &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // A symbolic link: the file it finally leads to.
      const HANDLE file = CreateFileW(
          wide.c_str(), 0,
          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        ThrowWindowsError(path, "follow the link", GetLastError());
      }
      std::vector<wchar_t> resolved(32768);
      const DWORD length = GetFinalPathNameByHandleW(
          file, resolved.data(), static_cast<DWORD>(resolved.size()),
          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      const DWORD error = GetLastError();
      CloseHandle(file);
      if (length == 0 || length >= resolved.size()) {
        ThrowWindowsError(path, "follow the link", error);
      }
      const std::wstring final_path(resolved.data(), length);
      const LinkTarget linked = TargetOfLink(
          path, final_path, VolumeOf(ExtendedLengthPath(final_path)),
          VolumeOf(WidePath(".")));
      wide_target = linked.path;
      target = linked.shown;
    }
    const std::optional<FileIdentity> by_target =
        IdentityOfPath(wide_target, false);
    if (!by_target) ThrowWindowsError(path, "open", GetLastError());
    const std::optional<FileIdentity> by_name = IdentityOfPath(wide, true);
    if (!by_name) ThrowWindowsError(path, "open", GetLastError());
    return std::make_unique<WindowsReplaceTarget>(path, target, wide_target,
                                                  *by_name, *by_target);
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
    SystemCalls calls;
    const DWORD removed = RemoveFile(calls, wide);
    if (removed != 0) {
      GiveUpIfEnding(removed);
      ThrowWindowsError(path, "create", removed);
    }
    const HANDLE file =
        CreateFileW(wide.c_str(), GENERIC_WRITE | WRITE_DAC, 0, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      ThrowWindowsError(reported_name, "create", GetLastError());
    }
    DWORD kept = 0;
    if (options.like != nullptr) {
      ApplySettings(file, *options.like);
      ValueOf(*options.like, kAttributesName, &kept);
      if ((options.like->permissions & options.permission_mask & 0200) == 0) {
        kept |= FILE_ATTRIBUTE_READONLY;
      }
    }
    // A temporary file (one that is to take another name) takes its
    // attributes with that name.
    return std::make_unique<WindowsOutputFile>(
        reported_name, wide, file, kept,
        options.reported_name.empty() ? nullptr : &deferred_attributes_);
  }

  void Replace(const std::string& from, const std::string& to) override {
    const std::wstring wide_from = WidePath(from);
    const std::wstring wide_to = WidePath(to);
    const bool old_there = Attributes(wide_to) != kNoAttributes;
    const DWORD error = MoveOver(wide_from, wide_to);
    if (error != 0) {
      GiveUpIfEnding(error);
      // With no old file, the new one could not be given its name.
      ThrowWindowsError(
          to, old_there ? "replace the old file" : "take its name", error);
    }
    // The file is whole in its place: an attribute it then fails to take
    // (hardly possible on a file this run just made) would not make the
    // run's report true by failing it, so it is let go.
    const auto deferred = deferred_attributes_.find(wide_from);
    if (deferred == deferred_attributes_.end()) return;
    if (deferred->second != 0) {
      SetFileAttributesW(wide_to.c_str(), deferred->second);
    }
    deferred_attributes_.erase(deferred);
  }

  // A scanner that holds the file a moment is waited out here too, or the
  // temporary file would stay; read-only, it goes all the same.
  std::string Remove(const std::string& path) noexcept override {
    const std::wstring wide = WidePath(path);
    deferred_attributes_.erase(wide);
    SystemCalls calls;
    const DWORD error = RemoveFile(calls, wide);
    return error == 0 ? "" : SystemReason(error);
  }

  // Windows gives files no account numbers (FileOwnership's owner and
  // group are -1): there is nothing to name.
  std::string AccountName(std::int64_t) override { return ""; }
  std::string GroupName(std::int64_t) override { return ""; }
  bool InGroup(std::int64_t, std::int64_t) override { return false; }

 private:
  // The current folder's identity, for the lock's name; opened a second
  // time while the first open holds it, to see whether its ID holds.
  FolderIdentity CurrentFolderIdentity() {
    const std::wstring here = WidePath(".");
    auto open = [&] {
      return CreateFileW(here.c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
    };
    const HANDLE first = open();
    if (first == INVALID_HANDLE_VALUE) {
      ThrowWindowsError(kCurrentDirectory, "open it to lock it",
                        GetLastError());
    }
    FolderIdentity identity = IdentityOfFolder(first, here);
    const HANDLE second = open();
    const DWORD error = GetLastError();
    if (second == INVALID_HANDLE_VALUE) {
      CloseHandle(first);
      ThrowWindowsError(kCurrentDirectory, "open it to lock it", error);
    }
    const FolderIdentity again = IdentityOfFolder(second, here);
    identity.stable = again.volume_serial == identity.volume_serial &&
                      again.file_id == identity.file_id;
    CloseHandle(second);
    CloseHandle(first);
    return identity;
  }

  HANDLE lock_ = nullptr;
  DeferredAttributes deferred_attributes_;
};

}  // namespace

std::unique_ptr<FileSystem> NewSystemFileSystem() {
  return std::make_unique<WindowsFileSystem>();
}

}  // namespace scoreconv
