// Streams: one byte-stream object over a file of the file-system layer, a
// caller's memory buffer, or a caller's callbacks, opened for read, write
// or append. Streams come from the stream module's free list (module
// 0x404).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// A file stream: the file, and for reading a buffer of what was read from
// it but not yet taken, so that small reads do not each cost a system call.
struct StreamFile {
  FileSystemFile* file = nullptr;
  uint8_t* buffer = nullptr;
  size_t next = 0;  // first buffered byte not yet taken
  size_t end = 0;   // end of the buffered bytes
};

// Reads of at least kStreamFileDirectRead bytes bypass the buffer.
enum : size_t { kStreamFileBufferSize = 32768, kStreamFileDirectRead = 8192 };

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
  // The offset the body being read ends at (StreamLimit), UINT64_MAX for
  // none.
  uint64_t limit = UINT64_MAX;
  union {
    StreamFile file;
    StreamMemory memory;
    StreamCustomDescriptor custom;
  };
  int32_t freeOnClose = 0;
  bool fromHeap = false;  // made while the stream module was closed

  Stream() : custom() {}
};

// Descriptor: the FileSystemFile (type 1), the path (type 2), a
// StreamMemoryDescriptor (type 3), a StreamCustomDescriptor (type 4). An
// append memory stream grows the caller's buffer, which must therefore come
// from the engine's memory functions.
Stream* StreamOpen(int32_t type, int32_t access, const void* descriptor);
// A write or append memory stream hands its buffer to `out` (the caller
// then owns it); without `out` the buffer is freed.
int32_t StreamClose(Stream* stream, StreamMemoryDescriptor* out);
// Reads up to n bytes (fewer at the end of the stream, with {1, 5} raised);
// the bytes read. Defined below: reads of bytes that already lie in memory
// are copied in place.
inline size_t StreamRead(Stream* stream, void* buffer, size_t n);
// Every other read: the file, the callbacks, the end of the stream, errors.
size_t StreamReadOutOfLine(Stream* stream, void* buffer, size_t n);
Stream* StreamWrite(Stream* stream, const void* buffer, size_t n);
// Skipping past the end fails (position at the end, {1, 5} raised).
Stream* StreamSkip(Stream* stream, uint64_t n);
// Null when nothing was read.
Stream* StreamReadChained(Stream* stream, void* buffer, size_t n);
// Always the stream; a failure sets stream->failed for the writer to check.
Stream* StreamWriteChained(Stream* stream, const void* buffer, size_t n);
Stream* StreamWriteArray(Stream* stream, const void* buffer, size_t n);
// The next n bytes where they already lie (a memory stream's buffer, a
// file stream's read buffer), taken as by a read; null, with nothing
// taken, when they are not all there (then read them). The stream must not
// be null. Only read streams deliver.
inline const uint8_t* StreamTake(Stream* stream, size_t n) {
  const uint8_t* at;
  if (stream->access != kStreamRead) return nullptr;
  if (stream->type == kStreamMemory) {
    StreamMemory& m = stream->memory;
    if (m.buffer == nullptr || m.length - m.position < n) return nullptr;
    at = m.buffer + m.position;
    m.position += n;
  } else if (stream->type == kStreamFileHandle || stream->type == kStreamFileName) {
    StreamFile& f = stream->file;
    if (f.buffer == nullptr || f.end - f.next < n) return nullptr;
    at = f.buffer + f.next;
    f.next += n;
  } else {
    return nullptr;
  }
  stream->offset += n;
  return at;
}
// Copies n bytes: small copies (most bodies of a chunk stream: names,
// structs, plug-in data) without a call.
inline void StreamCopy(void* to, const uint8_t* from, size_t n) {
  auto* out = static_cast<uint8_t*>(to);
  if (n > 64) {
    std::memcpy(out, from, n);
  } else if (n >= 16) {
    // Overlapping pieces from both ends cover any length up to 64.
    uint8_t head[32], tail[32];
    if (n >= 32) {
      std::memcpy(head, from, 32);
      std::memcpy(tail, from + n - 32, 32);
      std::memcpy(out, head, 32);
      std::memcpy(out + n - 32, tail, 32);
    } else {
      std::memcpy(head, from, 16);
      std::memcpy(tail, from + n - 16, 16);
      std::memcpy(out, head, 16);
      std::memcpy(out + n - 16, tail, 16);
    }
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + n - 8, 8);
    std::memcpy(out, &a, 8);
    std::memcpy(out + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + n - 4, 4);
    std::memcpy(out, &a, 4);
    std::memcpy(out + n - 4, &b, 4);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = from[i];
  }
}

inline size_t StreamRead(Stream* stream, void* buffer, size_t n) {
  if (stream != nullptr && buffer != nullptr) {
    if (const uint8_t* at = StreamTake(stream, n)) {
      StreamCopy(buffer, at, n);
      return n;
    }
  }
  return StreamReadOutOfLine(stream, buffer, n);
}

// Bytes the stream can still deliver, within its limit (UINT64_MAX when it
// cannot tell).
uint64_t StreamRemaining(const Stream* stream);
// The most a length read from the stream may ask for: the bytes it can
// still deliver, or kStreamUnknownLengthCap when it cannot tell (a callback
// stream outside any limit).
enum : uint64_t { kStreamUnknownLengthCap = uint64_t(16) << 20 };
uint64_t StreamReadBound(const Stream* stream);
// Bounds the stream to its next `bytes` bytes, never widening a limit
// already set: the reader of a chunk's body says where the body ends, so
// that lengths read inside it are checked against it even where the stream
// cannot tell its own end. Returns the limit to hand StreamRestoreLimit
// once the body is read. Only the checks see the limit; reads are not cut.
inline uint64_t StreamLimit(Stream* stream, uint64_t bytes) {
  const uint64_t previous = stream->limit;
  const uint64_t end = bytes > UINT64_MAX - 1 - stream->offset ? UINT64_MAX - 1 : stream->offset + bytes;
  if (end < stream->limit) stream->limit = end;
  return previous;
}
inline void StreamRestoreLimit(Stream* stream, uint64_t previous) { stream->limit = previous; }

// read (Stream*) over `length` bytes at `bytes`, as a memory stream of
// their own, so that a reader handed one chunk's body can never run past
// it; null when no stream could be made.
template <typename Read>
auto StreamReadOver(const uint8_t* bytes, size_t length, Read read) -> decltype(read(static_cast<Stream*>(nullptr))) {
  StreamMemoryDescriptor memory{const_cast<uint8_t*>(bytes), length};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
  if (stream == nullptr) return nullptr;
  auto result = read(stream);
  StreamClose(stream, nullptr);
  return result;
}

// The stream module's private area.
struct StreamModuleArea {
  FreeList* streams;
};

void* StreamModuleOpen(void* instance, int32_t offset, int32_t size);
void* StreamModuleClose(void* instance, int32_t offset, int32_t size);
