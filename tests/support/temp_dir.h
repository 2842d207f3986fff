#ifndef SCORECONV_TESTS_SUPPORT_TEMP_DIR_H_
#define SCORECONV_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <string_view>

namespace scoreconv::testing {

// A fresh directory under $TMPDIR (or /tmp), or under `base`, removed with
// all it holds when the object goes away.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Whole-file helpers that fail the current test (and return empty) on error.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);
bool Exists(const std::string& path);

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_TEMP_DIR_H_
