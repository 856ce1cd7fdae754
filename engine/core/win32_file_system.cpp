// The Win32 file system: its root joined with the path behind the path's
// first ':', opened and read synchronously through the Win32 file calls of
// platform/ (no open in the system asks for overlapped I/O). Positions are
// 64-bit throughout.
#include <cstring>
#include <string>

#include "engine/core/file_system.h"
#include "engine/core/memory.h"
#include "platform/win32/win32.h"

namespace {

FileSystemFile* GetSlot(FileSystem* fs, int32_t index) {
  return index >= 0 && index < fs->slotCount ? &fs->slots[index] : nullptr;
}

void ReleaseSlots(FileSystem* fs) {
  EngineFree(fs->slots);
  fs->slots = nullptr;
}

void ReleaseSlot(FileSystemFile* file) {
  file->state = kFileSlotFree;
  file->opened = 0;
  file->openFlag = 0;
  file->handle = nullptr;
}

int32_t Open(FileSystem* fs, FileSystemFile* file, const char* path, uint32_t mode) {
  char joined[kFileSystemMaxPath + 1];
  if (!Win32FileSystemJoinPath(fs->root, path, joined, sizeof joined)) return 5;
  const bool write = (mode & kFileModeWrite) != 0;
  const bool read = (mode & kFileModeRead) != 0;
  DWORD access = write ? (read ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE) : GENERIC_READ;
  DWORD share = write ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  DWORD disposition = write ? ((mode & kFileModeAppend) != 0 ? OPEN_ALWAYS : CREATE_ALWAYS) : OPEN_EXISTING;
  DWORD attributes = write ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  HANDLE handle = CreateFileA(joined, access, share, nullptr, disposition, attributes, nullptr);
  FileSystemsSetLastError(GetLastError());
  if (handle == INVALID_HANDLE_VALUE) return 3;
  file->handle = handle;
  file->state = kFileSlotReady;
  file->openFlag = 2;
  file->position = 0;
  DWORD high = 0;
  const DWORD low = GetFileSize(handle, &high);
  file->size = low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS
                   ? 0
                   : (static_cast<uint64_t>(high) << 32) | low;
  if ((mode & kFileModeAppend) != 0) {
    LONG endHigh = 0;
    const DWORD end = SetFilePointer(handle, 0, &endHigh, FILE_END);
    file->position = (static_cast<uint64_t>(static_cast<uint32_t>(endHigh)) << 32) | end;
  }
  return 1;
}

void Close(FileSystemFile* file) {
  file->state = kFileSlotFree;
  CloseHandle(file->handle);
  file->handle = nullptr;
}

// ReadFile and WriteFile count in 32 bits; larger transfers go in pieces.
constexpr size_t kPiece = 0x40000000;

size_t Read(FileSystemFile* file, void* buffer, size_t bytes) {
  if (file->state != kFileSlotReady) return 0;
  file->state = kFileSlotBusy;
  size_t done = 0;
  while (done < bytes) {
    const DWORD ask = static_cast<DWORD>(bytes - done < kPiece ? bytes - done : kPiece);
    DWORD got = 0;
    if (!ReadFile(file->handle, static_cast<char*>(buffer) + done, ask, &got, nullptr)) {
      FileSystemsSetLastError(GetLastError());
      file->position += done;
      file->state = kFileSlotError;
      return done;
    }
    done += got;
    if (got < ask) break;
  }
  file->position += done;
  file->lastBytes = static_cast<uint32_t>(done);
  file->state = kFileSlotReady;
  return done;
}

size_t Write(FileSystemFile* file, const void* buffer, size_t bytes) {
  if (file->state != kFileSlotReady) return 0;
  file->state = kFileSlotBusy;
  size_t done = 0;
  bool failed = false;
  while (done < bytes && !failed) {
    const DWORD ask = static_cast<DWORD>(bytes - done < kPiece ? bytes - done : kPiece);
    DWORD put = 0;
    failed = !WriteFile(file->handle, static_cast<const char*>(buffer) + done, ask, &put, nullptr);
    done += put;
    if (put < ask) failed = true;
  }
  if (failed) FileSystemsSetLastError(GetLastError());
  file->position += done;
  if (file->position > file->size) file->size = file->position;
  file->lastBytes = static_cast<uint32_t>(done);
  file->state = failed ? kFileSlotError : kFileSlotReady;
  return done;
}

int64_t Seek(FileSystemFile* file, int64_t offset, int32_t whence) {
  DWORD method;
  switch (whence) {
    case kFileSeekStart: method = FILE_BEGIN; break;
    case kFileSeekCurrent: method = FILE_CURRENT; break;
    case kFileSeekEnd: method = FILE_END; break;
    default: return -1;
  }
  LONG high = static_cast<LONG>(static_cast<uint64_t>(offset) >> 32);
  SetLastError(ERROR_SUCCESS);
  const DWORD low = SetFilePointer(file->handle, static_cast<LONG>(static_cast<uint32_t>(offset)), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    FileSystemsSetLastError(GetLastError());
    return -1;
  }
  file->position = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
  return static_cast<int64_t>(file->position);
}

int32_t Wait(FileSystemFile* file, int32_t) { return file->state; }
int32_t WaitForOne(FileSystemFile* file) { return file->state; }

int32_t EndOfFile(FileSystemFile* file) {
  return file->position == UINT64_MAX || file->position >= file->size ? 1 : 0;
}

int32_t Exists(FileSystem* fs, const char* path) {
  char joined[kFileSystemMaxPath + 1];
  if (!Win32FileSystemJoinPath(fs->root, path, joined, sizeof joined)) return 0;
  return GetFileAttributesA(joined) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

}  // namespace

bool Win32FileSystemJoinPath(const char* root, const char* path, char* out, size_t capacity) {
  if (root == nullptr || path == nullptr || out == nullptr || capacity == 0) return false;
  const char* colon = std::strchr(path, ':');
  const char* rest = colon != nullptr ? colon + 1 : path;
  const size_t rootLength = std::strlen(root);
  const size_t restLength = std::strlen(rest);
  if (rootLength + restLength > kFileSystemMaxPath || rootLength + restLength + 1 > capacity) return false;
  std::memcpy(out, root, rootLength);
  for (size_t i = 0; i < restLength; ++i) out[rootLength + i] = rest[i] == '/' ? '\\' : rest[i];
  out[rootLength + restLength] = 0;
  return true;
}

FileSystem* Win32FileSystemCreate(int32_t slotCount, const char* root, const char* name) {
  if (slotCount < 0 || root == nullptr || name == nullptr) return nullptr;
  const size_t nameLength = std::strlen(name);
  const size_t rootLength = std::strlen(root);
  if (nameLength == 0 || nameLength >= sizeof FileSystem().name || rootLength > kFileSystemMaxPath) return nullptr;
  if (!FileSystemsCanAdd(name, root)) return nullptr;

  auto* fs = static_cast<FileSystem*>(EngineCalloc(1, sizeof(FileSystem), kHintEngine));
  if (fs == nullptr) return nullptr;
  *fs = FileSystem();
  fs->slots = static_cast<FileSystemFile*>(EngineCalloc(slotCount == 0 ? 1 : slotCount, sizeof(FileSystemFile),
                                                        kHintEngine));
  fs->root = static_cast<char*>(EngineMalloc(rootLength + 1, kHintEngine));
  if (fs->slots == nullptr || fs->root == nullptr) {
    EngineFree(fs->slots);
    EngineFree(fs->root);
    EngineFree(fs);
    return nullptr;
  }
  std::memcpy(fs->root, root, rootLength + 1);
  std::memcpy(fs->name, name, nameLength + 1);
  fs->slotCount = slotCount;
  for (int32_t i = 0; i < slotCount; ++i) {
    fs->slots[i] = FileSystemFile();
    fs->slots[i].owner = fs;
  }
  fs->getSlot = GetSlot;
  fs->releaseSlots = ReleaseSlots;
  fs->open = Open;
  fs->close = Close;
  fs->read = Read;
  fs->write = Write;
  fs->seek = Seek;
  fs->wait = Wait;
  fs->releaseSlot = ReleaseSlot;
  fs->endOfFile = EndOfFile;
  fs->waitForOne = WaitForOne;
  fs->exists = Exists;
  fs->state = 2;

  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
  std::string drive = std::string(root) + "\\";
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
  fs->bytesPerSector = GetDiskFreeSpaceA(drive.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                         &totalClusters)
                           ? bytesPerSector
                           : 0;
  SetErrorMode(previous);
  return fs;
}
