// Streams: one byte-stream object over a file of the file-system layer, a
// caller's memory buffer, or a caller's callbacks, opened for read, write
// or append. Streams come from the stream module's free list (module
// 0x404).
#pragma once

#include <cstddef>
#include <cstdint>

struct FileSystemFile;
struct FreeList;

enum StreamType : int32_t {
  kStreamFileHandle = 1,  // an open file of the file-system layer (the caller keeps it)
  kStreamFileName = 2,    // a file named by path
  kStreamMemory = 3,
  kStreamCustom = 4,  // caller callbacks
};

enum StreamAccess : int32_t {
  kStreamRead = 1,
  kStreamWrite = 2,
  kStreamAppend = 3,
};

// What the caller passes for a memory stream, and what a write stream's
// close hands back.
struct StreamMemoryDescriptor {
  uint8_t* buffer = nullptr;
  size_t length = 0;
};

// What the caller passes for a callback stream.
struct StreamCustomDescriptor {
  int32_t (*close)(void* data) = nullptr;
  size_t (*read)(void* data, void* buffer, size_t count) = nullptr;      // bytes read
  int32_t (*write)(void* data, const void* buffer, size_t count) = nullptr;  // > 0 on success
  int32_t (*skip)(void* data, size_t count) = nullptr;                  // > 0 on success
  void* data = nullptr;
};

struct StreamMemory {
  size_t position = 0;
  size_t length = 0;  // bytes to read, or the buffer's capacity when writing
  uint8_t* buffer = nullptr;
};

struct Stream {
  int32_t type = 0;
  int32_t access = 0;
  // Bytes read, written or skipped since the open: the extension layer
  // checks that every plug-in moved exactly the bytes its chunk declares.
  uint64_t offset = 0;
  // Set by the first failed write; chained writes report through it.
  bool failed = false;
  union {
    FileSystemFile* file;
    StreamMemory memory;
    StreamCustomDescriptor custom;
  };
  int32_t freeOnClose = 0;

  Stream() : custom() {}
};

// The stream module's private area.
struct StreamModuleArea {
  FreeList* streams;
};

void* StreamModuleOpen(void* instance, int32_t offset, int32_t size);
void* StreamModuleClose(void* instance, int32_t offset, int32_t size);
