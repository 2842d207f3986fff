#ifndef SCORECONV_TESTS_SUPPORT_WINDOWS_PROCESS_H_
#define SCORECONV_TESTS_SUPPORT_WINDOWS_PROCESS_H_

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace scoreconv::testing {

// A fresh folder under the temporary folder, removed with what it holds.
class WindowsTempDir {
 public:
  WindowsTempDir();
  ~WindowsTempDir();
  WindowsTempDir(const WindowsTempDir&) = delete;
  WindowsTempDir& operator=(const WindowsTempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(std::string_view name) const;

  void Write(std::string_view name, std::string_view bytes) const;
  // Every file and folder in it: a file's bytes, or "<directory>".
  std::map<std::string, std::string> Files() const;

 private:
  std::string path_;
};

// Whether the volume of `folder` replaces a file that another program has
// open with delete sharing (POSIX rename semantics: NTFS on Windows 10;
// not FAT, most network drives, wine), as it says of itself.
bool ReplacesAnOpenFile(const std::string& folder);

struct WindowsRunResult {
  unsigned long exit_code = 0;
  bool timed_out = false;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// How the output pipe is read.
enum class OutputReader {
  kReads,   // to the end
  kCloses,  // not at all: closed at once, as a pager that quit early
  // The first kBytesReadBeforeClosing bytes, then closed, as `| head -c
  // 100` does.
  kReadsTheStartThenCloses,
};
inline constexpr size_t kBytesReadBeforeClosing = 100;

// Runs the built scoreconv.exe with `arguments` in `directory`, its
// standard input a pipe that holds `input` and is then closed, its output
// and errors pipes (killed after a minute).
WindowsRunResult RunScoreconvExe(const std::vector<std::string>& arguments,
                                 const std::string& directory,
                                 std::string_view input = "k",
                                 OutputReader reader = OutputReader::kReads);

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_WINDOWS_PROCESS_H_
