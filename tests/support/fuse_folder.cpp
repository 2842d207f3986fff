/*
 * Makes an 8 MiB disk image, formats it as FAT or exFAT and mounts it on a new folder, with the
 * system's own tools run through the shell. The constructor goes in stages, and a stage that fails
 * leaves its reason in why_not_ and returns. The destructor undoes just what was reached, as told
 * by mounted_ and loop_device_.
 */
#include "support/fuse_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace scoreconv::testing {
namespace {

// Where Debian puts them.
constexpr char kMkfsFat[] = "/sbin/mkfs.fat";
constexpr char kFuseFat[] = "/usr/bin/fusefat";
constexpr char kMkfsExfat[] = "/sbin/mkfs.exfat";
constexpr char kFuseExfat[] = "/sbin/mount.exfat-fuse";
constexpr char kLosetup[] = "/sbin/losetup";
constexpr char kFusermount[] = "/bin/fusermount";

bool Runs(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The first line a command prints, or "".
std::string Output(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char line[256] = {};
  const bool got = fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  std::string text = got ? line : "";
  // fgets keeps the line's end, which would otherwise split the commands built from this text.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

bool Executable(const char* path) { return access(path, X_OK) == 0; }

}  // namespace

const char* FuseFolder::Name(Kind kind) {
  return kind == Kind::kFat ? "FAT through fusefat" : "exFAT through FUSE";
}

FuseFolder::FuseFolder(Kind kind, const std::string& under)
    : path_(under + "/mounted") {
  const bool fat = kind == Kind::kFat;
  // Checked before anything is made, so that a machine lacking a tool gets neither image nor
  // folder.
  if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0 ||
      !Executable(kFusermount) || !Executable(fat ? kMkfsFat : kMkfsExfat) ||
      !Executable(fat ? kFuseFat : kFuseExfat) ||
      (!fat && !Executable(kLosetup))) {
    why_not_ = std::string("needs root, /dev/fuse and the Debian packages ") +
               (fat ? "dosfstools and fusefat" : "exfatprogs and exfat-fuse") +
               " with fuse3 to mount " + Name(kind);
    return;
  }
  const std::string image = under + "/disk.img";
  // The order counts: mkfs needs the file that truncate has just sized. mkdir fails if the folder
  // exists already.
  if (mkdir(path_.c_str(), 0755) != 0 || !Runs("truncate -s 8M " + image) ||
      !Runs(std::string(fat ? kMkfsFat : kMkfsExfat) + " " + image)) {
    why_not_ = std::string("could not make an image of ") + Name(kind);
    return;
  }
  std::string device = image;
  if (!fat) {
    // exfat-fuse mounts block devices only.
    loop_device_ = Output(std::string(kLosetup) + " -f --show " + image);
    if (loop_device_.empty()) {
      why_not_ = "no loop device for the exFAT image (a container?)";
      return;
    }
    device = loop_device_;
  }
  // A mounted file system has a device number of its own, so st_dev of the same path must change;
  // the command's exit status alone is not enough.
  struct stat before;
  struct stat after;
  // Both return once the folder is mounted.
  mounted_ = stat(path_.c_str(), &before) == 0 &&
             Runs(std::string(fat ? kFuseFat : kFuseExfat) +
                  (fat ? " -o rw+ " : " ") + device + " " + path_) &&
             stat(path_.c_str(), &after) == 0 && after.st_dev != before.st_dev;
  if (!mounted_) {
    why_not_ = std::string("could not mount ") + Name(kind) +
               " here (a container without the right to mount?)";
  }
}

FuseFolder::~FuseFolder() {
  // Unmounted first, as the mount keeps the loop device in use. A failed mount can leave
  // loop_device_ set with mounted_ false.
  if (mounted_) Runs(std::string(kFusermount) + " -u " + path_);
  if (!loop_device_.empty())
    Runs(std::string(kLosetup) + " -d " + loop_device_);
}

}  // namespace scoreconv::testing
