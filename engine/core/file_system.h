// The file-system layer behind every file the engine reads or writes: a
// list of registered file systems with a stdio-like interface. A path's
// prefix through a ':' picks a registered file system by its root ("C:"),
// without regard to case; every other path goes to the default file system.
// The one implementation is the Win32 file system, which joins its root
// and the rest of the path and does its I/O through platform/: synchronous,
// or overlapped for files opened with kFileModeAsync (and every file of a
// file system whose asynchronous flag is set).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win32_types.h"

struct FileSystem;

enum FileSlotState : int32_t {
  kFileSlotFree = 1,
  kFileSlotReady = 2,
  kFileSlotBusy = 3,
  kFileSlotError = 4,
  kFileSlotOpening = 5,
};

// Open-mode bits, built from a stdio mode string by FileModeFromString.
enum : uint32_t {
  kFileModeRead = 1,
  kFileModeWrite = 2,
  kFileModeCreate = 4,  // "w", and "a" with "b"
  kFileModeAppend = 8,  // open always and start at the end
  kFileModeAsync = 16,
};

// Seek origins of a file system's seek function (FileSeek takes 0, 1, 2).
enum : int32_t {
  kFileSeekStart = 1,
  kFileSeekCurrent = 2,
  kFileSeekEnd = 3,
};

// The operation an asynchronous file slot has pending, and the one a
// completion callback reports.
enum : int32_t {
  kFileOpNone = 1,
  kFileOpOpen = 2,
  kFileOpWrite = 3,
  kFileOpSeek = 4,
  kFileOpRead = 5,
};

struct FileSystemFile;
// Called on the thread that waits when an asynchronous operation ends:
// (file, bytes moved, or the new position for a seek, the slot's state
// afterwards, the operation, the data given at open).
typedef void (*FileCompletion)(FileSystemFile* file, uint64_t bytes, int32_t state, int32_t operation, void* data);

// The layer's number for "no free file slot".
enum : uint32_t { kFileErrorNoSlot = 8 };

// Longest joined path (root plus the path) a file system opens.
enum : size_t { kFileSystemMaxPath = 4095 };

// One file slot: the handle the layer hands out.
struct FileSystemFile {
  uint64_t size = 0;
  uint64_t position = 0;  // all ones: no valid position
  uint32_t reserved[2] = {};
  int32_t asynchronous = 0;
  int32_t openFlag = 0;  // 2 once opened
  int32_t state = kFileSlotFree;
  int32_t opened = 0;
  int32_t pendingOperation = 1;
  uint32_t lastBytes = 0;
  FileCompletion completion = nullptr;
  void* completionData = nullptr;
  FileSystem* owner = nullptr;
  uintptr_t reserved2 = 0;
  HANDLE handle = nullptr;
  OVERLAPPED overlapped = {};
  HANDLE event = nullptr;
};

struct FileSystem {
  FileSystem* next = nullptr;
  int32_t slotCount = 0;
  int32_t state = 0;  // 2 once initialised
  char* root = nullptr;
  int32_t asynchronous = 0;
  FileSystemFile* (*getSlot)(FileSystem* fs, int32_t index) = nullptr;
  void (*releaseSlots)(FileSystem* fs) = nullptr;
  uintptr_t reserved = 0;
  void (*mounted)(const char* name) = nullptr;
  void (*unmounted)(const char* name) = nullptr;
  // 1 on success, another number on failure.
  int32_t (*open)(FileSystem* fs, FileSystemFile* file, const char* path, uint32_t mode) = nullptr;
  void (*close)(FileSystemFile* file) = nullptr;
  size_t (*read)(FileSystemFile* file, void* buffer, size_t bytes) = nullptr;
  size_t (*write)(FileSystemFile* file, const void* buffer, size_t bytes) = nullptr;
  // The new position, or -1 (the position unchanged) on failure.
  int64_t (*seek)(FileSystemFile* file, int64_t offset, int32_t whence) = nullptr;
  int32_t (*wait)(FileSystemFile* file, int32_t block) = nullptr;
  void (*releaseSlot)(FileSystemFile* file) = nullptr;
  int32_t (*endOfFile)(FileSystemFile* file) = nullptr;
  int32_t (*waitForOne)(FileSystemFile* file) = nullptr;
  int32_t (*exists)(FileSystem* fs, const char* path) = nullptr;
  char name[8] = {};
  uint32_t bytesPerSector = 0;
  FileSystemFile* slots = nullptr;
};

// The layer: maximum below 1 means no limit.
int32_t FileSystemsOpen(int32_t maximum);
int32_t FileSystemsRegister(FileSystem* fs);
// Takes the file system out and frees it. Refused (0) while one of its
// files is open, since the slots would be freed under their callers.
int32_t FileSystemsUnregister(FileSystem* fs);
FileSystem* FileSystemsFind(const char* name);
void FileSystemsSetDefault(FileSystem* fs);
FileSystem* FileSystemsGetDefault();
// The last failure: a Windows error, or kFileErrorNoSlot.
uint32_t FileSystemsGetLastError();

FileSystemFile* FileOpen(const char* path, const char* mode);
// FileOpen for overlapped I/O (kFileModeAsync added to the mode), with a
// completion callback. The open itself completes at the first wait; every
// later read, write or seek goes through the slot's states: busy (3) while
// pending, ready (2) or error (4) once done, with the callback called.
FileSystemFile* FileOpenOverlapped(const char* path, const char* mode, FileCompletion completion, void* data);
// Ends what an asynchronous file has pending: blocking, or only when it is
// already done. The slot's state afterwards; a synchronous file answers its
// state at once.
int32_t FileWait(FileSystemFile* file, int32_t block);
// The file system's wait for one: a wait that does not block.
int32_t FileWaitForOne(FileSystemFile* file);
int32_t FileClose(FileSystemFile* file);
// Bytes transferred divided by size (0 for size 0).
size_t FileRead(void* buffer, size_t size, size_t count, FileSystemFile* file);
size_t FileWrite(const void* buffer, size_t size, size_t count, FileSystemFile* file);
// whence 0 start, 1 current, 2 end; 0 on success, -1 for another whence or
// a failed seek (the position is then unchanged). An asynchronous file
// stays busy with the seek until it is waited for.
int32_t FileSeek(FileSystemFile* file, int64_t offset, int32_t whence);
char* FileGets(char* buffer, int32_t n, FileSystemFile* file);
int32_t FileEof(FileSystemFile* file);
int32_t FileExists(const char* path);

uint32_t FileModeFromString(const char* mode);
int32_t PathIsAbsolute(const char* path);

// For file-system implementations: record the last failure; whether a new
// file system of this name and root may be added.
void FileSystemsSetLastError(uint32_t error);
bool FileSystemsCanAdd(const char* name, const char* root);

// A Win32 file system with the given number of file slots, root and name
// (at most 7 characters); not yet registered.
FileSystem* Win32FileSystemCreate(int32_t slotCount, const char* root, const char* name);
// The path a Win32 file system opens: the root, then the path behind its
// first ':' with every separator made '\' (a path behind it that starts
// with a separator stands alone, unless the root is a drive, "X:"). False
// when it is too long.
bool Win32FileSystemJoinPath(const char* root, const char* path, char* out, size_t capacity);
