#ifndef SCORECONV_TESTS_SUPPORT_FUSE_FOLDER_H_
#define SCORECONV_TESTS_SUPPORT_FUSE_FOLDER_H_

#include <string>

namespace scoreconv::testing {

// A folder on a file system of the disks old games live on, made in an
// image of its own and mounted through FUSE: FAT (fusefat, which keeps
// times to 2 s and has no chmod) or exFAT (exfat-fuse on a loop device,
// times to 1 s). Unmounted, and its loop device let go, when it goes.
// Mounting needs root, /dev/fuse and the Debian packages dosfstools and
// fusefat, or exfatprogs and exfat-fuse, with fuse3; where it cannot be
// done, why_not() says so, for the test to skip with.
class FuseFolder {
 public:
  enum class Kind { kFat, kExfat };

  // The image and the folder are made in `under`.
  FuseFolder(Kind kind, const std::string& under);
  ~FuseFolder();
  FuseFolder(const FuseFolder&) = delete;
  FuseFolder& operator=(const FuseFolder&) = delete;

  // "" when the folder is mounted; else what kept it from being.
  const std::string& why_not() const { return why_not_; }
  const std::string& path() const { return path_; }
  static const char* Name(Kind kind);

 private:
  std::string path_;
  std::string loop_device_;
  std::string why_not_;
  bool mounted_ = false;
};

}  // namespace scoreconv::testing

#endif  // SCORECONV_TESTS_SUPPORT_FUSE_FOLDER_H_
