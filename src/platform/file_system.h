#ifndef SCORECONV_PLATFORM_FILE_SYSTEM_H_
#define SCORECONV_PLATFORM_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace scoreconv {

// The file operations of a conversion, at the level of what the run does
// with its files, so that each operating system implements them its own way
// and a test can put a file system in memory, or one that fails at a chosen
// operation, in the real one's place.
//
// Every failure throws RunError with a one-line message that names the file
// and gives the system's reason: "PATH: cannot ACTION: REASON".

// The bytes a file name of the run may not hold: they would make it reach
// outside the current directory (on Windows, a drive letter too).
#ifdef _WIN32
inline constexpr std::string_view kPathBytes = "/\\:";
#else
inline constexpr std::string_view kPathBytes = "/\\";
#endif

// What a new file takes over from the file whose place it takes.
struct FileOwnership {
  // POSIX permission bits (07777). Where the system has only a read-only
  // attribute, 0200 missing means read-only.
  std::uint32_t permissions = 0644;
  // User and group; -1 where the system has none.
  std::int64_t owner = -1;
  std::int64_t group = -1;
};

// A score file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes into `buffer`; 0 at the end of the file.
  virtual size_t Read(char* buffer, size_t size) = 0;
  // Of the file as it was opened.
  virtual const FileOwnership& ownership() const = 0;
};

// A new file being written.
class OutputFile {
 public:
  // Closes the file if Close() was not called, without checking: a run
  // that stops keeps what already reached the file.
  virtual ~OutputFile() = default;
  // Writes all of `bytes`.
  virtual void Write(std::string_view bytes) = 0;
  // Flushes the file to the disk, then closes it.
  virtual void Close() = 0;
};

// How Create() makes a file.
struct CreateOptions {
  // Take over this file's owner and group, where the process may set them.
  const FileOwnership* like = nullptr;
  // Take over its permission bits too, exactly (the umask does not apply).
  bool same_permissions = false;
  // For a temporary file, the name it is to take: diagnostics give the
  // file that name, and a directory of that name is a failure at once.
  std::string_view reported_name;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Takes the exclusive lock of the current directory, held until the
  // process ends; false at once when another process holds it. Also keeps
  // the directory open to flush it later, so that a directory that cannot
  // be opened stops the run before it has changed anything.
  virtual bool LockCurrentDirectory() = 0;

  // Opens an existing regular file for reading, following symbolic links.
  // A directory, a FIFO, a device or a socket is refused before anything is
  // read from it. A missing file throws with FailureKind::kNotFound.
  virtual std::unique_ptr<InputFile> OpenForReading(
      const std::string& path) = 0;

  // The file whose place a new version of `path` must take: `path` itself,
  // or the final target of a symbolic link. Refuses a target whose
  // directory is on another file system than the current directory, where
  // no rename could put the new file in its place.
  virtual std::string ReplaceTarget(const std::string& path) = 0;

  // Creates `path` afresh: an existing file or link of that name is removed
  // first, so nothing but the new file is ever written. A directory of that
  // name is a failure.
  virtual std::unique_ptr<OutputFile> Create(const std::string& path,
                                             const CreateOptions& options) = 0;

  // Gives the closed file `from` the name `to` in one step, an existing `to`
  // replaced: at every moment `to` is the old file or the new one, whole.
  // Throws, with nothing changed, when the rename cannot be done or the
  // directories it changes cannot be opened to flush them. After the rename
  // it flushes those directories to the disk and returns the system's
  // reason if that failed, or "" when it worked.
  virtual std::string Replace(const std::string& from,
                              const std::string& to) = 0;

  // Removes the file `path` if it is there; failures are ignored (it is
  // what a run that stops does to its temporary file).
  virtual void Remove(const std::string& path) noexcept = 0;
};

// The operating system's file system.
FileSystem& SystemFileSystem();

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_FILE_SYSTEM_H_
