// InstallFileSystems: the "not on a drive" installation, the one this
// system meets, and the table of what was installed.
#include "shell/file_systems.h"

#include <string>

#include "engine/core/file_system.h"
#include "engine/core/memory.h"
#include "platform/win32/win32.h"

namespace {

constexpr int kMaxInstalled = 30;
constexpr int32_t kFilesPerFileSystem = 20;

FileSystem* g_installed[kMaxInstalled] = {};

}  // namespace

bool InstallFileSystems() {
  if (FileSystemsOpen(-1) == 0) return false;
  for (FileSystem*& fs : g_installed) fs = nullptr;

  std::string directory(GetCurrentDirectoryA(0, nullptr), '\0');
  const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(directory.size()), directory.data());
  if (length == 0 || length >= directory.size()) return false;
  directory.resize(length);

  // There are no drive letters here (the current drive number is always
  // 0), so the current directory is never on a drive.
  const std::string root = directory + "\\";
  FileSystem* fs = Win32FileSystemCreate(kFilesPerFileSystem, root.c_str(), "unc");
  if (fs == nullptr) return false;
  if (FileSystemsRegister(fs) == 0) {
    // Never listed, so the layer cannot free it.
    if (fs->releaseSlots != nullptr) fs->releaseSlots(fs);
    EngineFree(fs->root);
    EngineFree(fs);
    return false;
  }
  g_installed[0] = fs;
  FileSystemsSetDefault(fs);
  return true;
}

void UninstallFileSystems() {
  for (FileSystem*& fs : g_installed) {
    // A file system with files still open is refused and stays listed.
    if (fs != nullptr && FileSystemsUnregister(fs) != 0) fs = nullptr;
  }
}
