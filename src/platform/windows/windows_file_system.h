#ifndef SCORECONV_PLATFORM_WINDOWS_WINDOWS_FILE_SYSTEM_H_
#define SCORECONV_PLATFORM_WINDOWS_WINDOWS_FILE_SYSTEM_H_

#include <memory>

#include "platform/file_system.h"

namespace scoreconv {

// A new Windows file system with its own lock of the current directory;
// SystemFileSystem() is one of these, for the whole process.
std::unique_ptr<FileSystem> NewWindowsFileSystem();

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_WINDOWS_WINDOWS_FILE_SYSTEM_H_
