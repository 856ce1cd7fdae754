// The Win32 file system: its root joined with the path behind the path's
// first ':', opened, read and written through the Win32 file calls of
// platform/. A file opened for asynchronous use does overlapped transfers
// at its own position, each with an event: one that completes at once
// ends there; one that is pending ends at a wait, which asks for the
// overlapped result. Either way the position moves through the file's own
// seek, the slot becomes ready (or error) and the completion callback is
// called. Positions are 64-bit throughout.
#include <cstring>
#include <string>

#include "engine/core/file_system.h"
#include "engine/core/memory.h"
#include "platform/files/data_limits.h"
#include "platform/win32/win32.h"

namespace {

FileSystemFile* GetSlot(FileSystem* fs, int32_t index) {
  return index >= 0 && index < fs->slotCount ? &fs->slots[index] : nullptr;
}

void ReleaseSlots(FileSystem* fs) {
  EngineFree(fs->slots);
  fs->slots = nullptr;
}

void CloseEvent(FileSystemFile* file) {
  if (file->event != nullptr) CloseHandle(file->event);
  file->event = nullptr;
}

void ReleaseSlot(FileSystemFile* file) {
  CloseEvent(file);
  file->state = kFileSlotFree;
  file->opened = 0;
  file->openFlag = 0;
  file->asynchronous = 0;
  file->pendingOperation = kFileOpNone;
  file->handle = nullptr;
}

int64_t Seek(FileSystemFile* file, int64_t offset, int32_t whence);

// An asynchronous operation has ended: the slot takes its final state and
// the caller hears of it.
void Finish(FileSystemFile* file, int32_t state, uint64_t bytes) {
  const int32_t operation = file->pendingOperation;
  CloseEvent(file);
  file->pendingOperation = kFileOpNone;
  file->state = state;
  if (file->completion != nullptr) file->completion(file, bytes, state, operation, file->completionData);
}

int32_t Open(FileSystem* fs, FileSystemFile* file, const char* path, uint32_t mode) {
  char joined[kFileSystemMaxPath + 1];
  if (!Win32FileSystemJoinPath(fs->root, path, joined, sizeof joined)) return 5;
  const bool write = (mode & kFileModeWrite) != 0;
  const bool read = (mode & kFileModeRead) != 0;
  const bool async = (mode & kFileModeAsync) != 0;
  DWORD access = write ? (read ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE) : GENERIC_READ;
  DWORD share = write ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  DWORD disposition = write ? ((mode & kFileModeAppend) != 0 ? OPEN_ALWAYS : CREATE_ALWAYS) : OPEN_EXISTING;
  DWORD attributes = write ? (async ? DWORD(0) : DWORD(FILE_ATTRIBUTE_NORMAL)) : DWORD(FILE_ATTRIBUTE_READONLY);
  if (async) {
    attributes |= FILE_FLAG_OVERLAPPED | FILE_FLAG_NO_BUFFERING;
    file->asynchronous = 1;
    file->state = kFileSlotBusy;
    file->pendingOperation = kFileOpOpen;
  }
  HANDLE handle = CreateFileA(joined, access, share, nullptr, disposition, attributes, nullptr);
  FileSystemsSetLastError(GetLastError());
  if (handle == INVALID_HANDLE_VALUE) return 3;
  file->handle = handle;
  // An asynchronous open stays busy until a wait ends it.
  if (!async) file->state = kFileSlotReady;
  file->openFlag = 2;
  file->position = 0;
  DWORD high = 0;
  const DWORD low = GetFileSize(handle, &high);
  file->size = low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS
                   ? 0
                   : (static_cast<uint64_t>(high) << 32) | low;
  // A data file past the limit of its kind is damage: refused before a
  // reader could walk or hold it.
  if (!write && platform::DataFileTooLarge(joined, file->size)) {
    CloseHandle(handle);
    file->handle = nullptr;
    return 3;
  }
  if ((mode & kFileModeAppend) != 0) {
    LONG endHigh = 0;
    const DWORD end = SetFilePointer(handle, 0, &endHigh, FILE_END);
    file->position = (static_cast<uint64_t>(static_cast<uint32_t>(endHigh)) << 32) | end;
  }
  return 1;
}

void Close(FileSystemFile* file) {
  CloseEvent(file);
  file->state = kFileSlotFree;
  CloseHandle(file->handle);
  file->handle = nullptr;
}

// ReadFile and WriteFile count in 32 bits; larger transfers go in pieces.
constexpr size_t kPiece = 0x40000000;

// An overlapped read or write of at most kPiece bytes at the file's
// position. Returns the bytes moved when it completed at once, 0 when it
// is pending or failed.
size_t Overlapped(FileSystemFile* file, void* buffer, size_t bytes, bool write) {
  if (file->state != kFileSlotReady) return 0;
  const DWORD ask = static_cast<DWORD>(bytes < kPiece ? bytes : kPiece);
  file->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (file->event == nullptr) {
    FileSystemsSetLastError(GetLastError());
    return 0;
  }
  file->overlapped = OVERLAPPED{};
  file->overlapped.Offset = static_cast<DWORD>(file->position);
  file->overlapped.OffsetHigh = static_cast<DWORD>(file->position >> 32);
  file->overlapped.hEvent = file->event;
  file->pendingOperation = write ? kFileOpWrite : kFileOpRead;
  file->state = kFileSlotBusy;
  file->lastBytes = 0;
  DWORD moved = 0;
  const BOOL done = write ? WriteFile(file->handle, buffer, ask, &moved, &file->overlapped)
                          : ReadFile(file->handle, buffer, ask, &moved, &file->overlapped);
  if (done) {
    Seek(file, moved, kFileSeekCurrent);
    if (write && file->position > file->size) file->size = file->position;
    file->lastBytes = moved;
    Finish(file, moved < ask ? kFileSlotError : kFileSlotReady, moved);
    return moved;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_IO_PENDING || error == ERROR_SUCCESS) return 0;
  FileSystemsSetLastError(error);
  CloseEvent(file);
  file->pendingOperation = kFileOpNone;
  file->state = kFileSlotError;
  return 0;
}

size_t Read(FileSystemFile* file, void* buffer, size_t bytes) {
  if (file->asynchronous != 0) return Overlapped(file, buffer, bytes, false);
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
  if (file->asynchronous != 0) return Overlapped(file, const_cast<void*>(buffer), bytes, true);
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

int32_t Wait(FileSystemFile* file, int32_t block) {
  if (file->asynchronous == 0 || file->state != kFileSlotBusy) return file->state;
  const int32_t operation = file->pendingOperation;
  if (operation != kFileOpRead && operation != kFileOpWrite) {
    // An open or a seek is done by the time it is waited for.
    Finish(file, kFileSlotReady, operation == kFileOpSeek ? file->position : 0);
    return file->state;
  }
  DWORD moved = 0;
  if (!GetOverlappedResult(file->handle, &file->overlapped, &moved, block != 0 ? TRUE : FALSE)) {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING || error == ERROR_IO_INCOMPLETE || error == ERROR_SUCCESS) return file->state;
    FileSystemsSetLastError(error);
    Finish(file, kFileSlotError, 0);
    return file->state;
  }
  Seek(file, moved, kFileSeekCurrent);
  if (operation == kFileOpWrite && file->position > file->size) file->size = file->position;
  file->lastBytes = moved;
  Finish(file, kFileSlotReady, moved);
  return file->state;
}

// Never blocks: a free slot has nothing to wait for, and a busy one is
// asked only whether it is done.
int32_t WaitForOne(FileSystemFile* file) { return Wait(file, file->state == kFileSlotFree ? 1 : 0); }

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
  // A path from the top of the disk is no name under a folder root: it
  // stands as it is (under a drive root, "X:", it is the drive's).
  const size_t rootGiven = std::strlen(root);
  const bool fromTop = (rest[0] == '/' || rest[0] == '\\') && rootGiven != 0 && root[rootGiven - 1] != ':';
  const size_t rootLength = fromTop ? 0 : rootGiven;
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
