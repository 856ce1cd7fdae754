// Streams over files, memory and callbacks. Every count is unsigned and
// 64-bit where it can come from a file, so a length read from a hostile
// chunk can neither wrap a position nor seek backwards.
#include "engine/core/stream.h"

#include <cstring>
#include <new>

#include "engine/core/core_modules.h"
#include "engine/core/errors.h"
#include "engine/core/file_system.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"

namespace {

// Negative while the module is closed; StreamList then answers null and new streams come from the
// heap.
int32_t g_streamModuleOffset = -1;

enum : uint32_t { kStreamHint = 0x30000 | kModuleStreams };

FreeList* StreamList() {
  return g_streamModuleOffset >= 0 ? EngineModuleArea<StreamModuleArea>(g_streamModuleOffset)->streams : nullptr;
}

Stream* NewStream() {
  FreeList* list = StreamList();
  void* storage = list != nullptr ? EngineFreeListAlloc(list, kStreamHint) : EngineMalloc(sizeof(Stream), kStreamHint);
  if (storage == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, sizeof(Stream)));
    return nullptr;
  }
  auto* stream = new (storage) Stream();
  // Remembers where the storage came from, because the module may open between creating a stream
  // and deleting it, and DeleteStream must return it to the same place.
  stream->fromHeap = list == nullptr;
  return stream;
}

// A stream from the free list has to be deleted before StreamModuleClose, since the list is looked
// up again here.
void DeleteStream(Stream* stream) {
  if (stream->fromHeap)
    EngineFree(stream);
  else
    EngineFreeListFree(StreamList(), stream);
}

// The bytes from next up to end were read from the file but not yet handed out, so the file's
// position is this far ahead of the reader.
size_t Buffered(const Stream* stream) { return stream->file.end - stream->file.next; }

void RaiseShortFileRead(FileSystemFile* file) {
  ErrorRaise(kPluginIdCore, FileEof(file) ? static_cast<uint32_t>(kErrorEndOfStream) : static_cast<uint32_t>(kErrorShortRead));
}

// Takes what the buffer holds first, then reads the rest directly or by refilling. With 100 bytes
// buffered and n = 300, done starts at 100 and 200 are still wanted. A result below n comes with
// an error raised.
size_t ReadFromFile(Stream* stream, uint8_t* out, size_t n) {
  StreamFile& f = stream->file;
  size_t done = Buffered(stream) < n ? Buffered(stream) : n;
  if (done != 0) std::memcpy(out, f.buffer + f.next, done);
  f.next += done;
  if (done == n) return n;
  // Only read streams buffer. A read of a good part of a buffer or more
  // (a geometry's vertex array) goes straight from the file to the caller:
  // passing it through the buffer would copy it twice.
  const size_t wanted = n - done;
  const bool buffers = stream->access == kStreamRead && wanted < kStreamFileDirectRead;
  // Without room for a buffer the stream reads unbuffered, but still correctly.
  if (buffers && f.buffer == nullptr)
    f.buffer = static_cast<uint8_t*>(EngineMalloc(kStreamFileBufferSize, kStreamHint));
  // The buffer is used up by now, so the file's position matches the reader's and a direct read
  // continues at the right byte.
  if (!buffers || f.buffer == nullptr) {
    const size_t got = FileRead(out + done, 1, wanted, f.file);
    if (got < wanted) RaiseShortFileRead(f.file);
    return done + got;
  }
  // A short refill is not yet the end: if 200 bytes are wanted and 150 arrive, they are copied and
  // the loop asks again. Only a refill of nothing raises the error. What a refill brings beyond
  // the request stays buffered for the next read.
  while (done < n) {
    f.next = 0;
    f.end = FileRead(f.buffer, 1, kStreamFileBufferSize, f.file);
    if (f.end == 0) {
      RaiseShortFileRead(f.file);
      break;
    }
    const size_t take = f.end < n - done ? f.end : n - done;
    std::memcpy(out + done, f.buffer, take);
    f.next = take;
    done += take;
  }
  return done;
}

// Gives back what the buffer read ahead, so that the file's position is
// where the stream's reader stands.
void UnreadBuffered(Stream* stream) {
  // Origin 1 is the current position: with 100 bytes unread, the file moves back by 100.
  if (Buffered(stream) != 0) FileSeek(stream->file.file, -static_cast<int64_t>(Buffered(stream)), 1);
  stream->file.next = stream->file.end = 0;
}

bool SkipFile(Stream* stream, uint64_t n) {
  StreamFile& f = stream->file;
  if (n <= Buffered(stream)) {
    f.next += static_cast<size_t>(n);
    return true;
  }
  // The file already stands past the buffered bytes, so they count towards the skip: with 100
  // buffered, a skip of 250 moves the file by 150.
  n -= Buffered(stream);
  f.next = f.end = 0;
  FileSystemFile* file = f.file;
  // A position at or past the size counts as nothing left; the bare unsigned subtraction would
  // wrap to a huge number.
  const uint64_t left = file->position < file->size ? file->size - file->position : 0;
  if (n > left) {
    // A skip past the end still leaves the stream at the end of the file.
    FileSeek(file, 0, 2);
    ErrorRaise(kPluginIdCore, kErrorEndOfStream);
    return false;
  }
  if (FileSeek(file, static_cast<int64_t>(n), 1) != 0) {
    if (FileEof(file)) ErrorRaise(kPluginIdCore, kErrorEndOfStream);
    return false;
  }
  return true;
}

// Makes room for n bytes at the position. It relies on position never exceeding length, otherwise
// the subtraction below would wrap and report room that is not there.
bool GrowMemory(StreamMemory& m, size_t n) {
  if (m.buffer == nullptr) {
    m.buffer = static_cast<uint8_t*>(EngineMalloc(512, kStreamHint));
    if (m.buffer == nullptr) {
      ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, 512));
      return false;
    }
    m.length = 512;
  }
  if (m.length - m.position >= n) return true;
  // Growing by at least 512 keeps small writes from reallocating each time. With length 512,
  // position 500 and n = 20, only 12 bytes are left and the buffer becomes 1024; n = 2000 makes it
  // 2512.
  const size_t step = n >= 512 ? n : 512;
  if (m.length > SIZE_MAX - step) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return false;
  }
  // The result is kept apart until it is known to be good, so a failed growth leaves the stream's
  // buffer pointer and length unchanged.
  void* grown = EngineRealloc(m.buffer, m.length + step, kHintArray | kStreamHint);
  if (grown == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, m.length + step));
    return false;
  }
  m.buffer = static_cast<uint8_t*>(grown);
  m.length += step;
  return true;
}

}  // namespace

void* StreamModuleOpen(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<StreamModuleArea>(offset);
  area->streams = FreeListCreate(sizeof(Stream), 16, alignof(Stream), kHintEngine | kModuleStreams);
  if (area->streams == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  // Stored only once the list exists, so after a failed open streams still work from the heap.
  g_streamModuleOffset = offset;
  return instance;
}

void* StreamModuleClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<StreamModuleArea>(offset);
  FreeListDestroy(area->streams);
  area->streams = nullptr;
  g_streamModuleOffset = -1;
  return instance;
}

// What the descriptor points at depends on the type: an open file, a path, a memory descriptor or
// a set of callbacks. Type, access and a missing descriptor are checked before a record is taken;
// later failures give the record back.
Stream* StreamOpen(int32_t type, int32_t access, const void* descriptor) {
  if (type < kStreamFileHandle || type > kStreamCustom) {
    ErrorRaise(kPluginIdCore, kErrorStreamType);
    return nullptr;
  }
  if (access < kStreamRead || access > kStreamAppend) {
    ErrorRaise(kPluginIdCore, kErrorStreamAccess);
    if (type == kStreamFileName) ErrorRaise(kPluginIdCore, kErrorStreamOpen);
    return nullptr;
  }
  // A memory stream may come without a descriptor; it is then opened on a default one.
  if (descriptor == nullptr && type != kStreamMemory) {
    ErrorRaise(kPluginIdCore, kErrorStreamOpen);
    return nullptr;
  }
  Stream* stream = NewStream();
  if (stream == nullptr) return nullptr;
  stream->type = type;
  stream->access = access;
  stream->freeOnClose = 1;
  switch (type) {
    case kStreamFileHandle: {
      auto* file = const_cast<FileSystemFile*>(static_cast<const FileSystemFile*>(descriptor));
      if (file->position == UINT64_MAX || file->opened == 0 || file->state == kFileSlotFree) {
        ErrorRaise(kPluginIdCore, kErrorStreamOpen);
        DeleteStream(stream);
        return nullptr;
      }
      stream->file = StreamFile();
      stream->file.file = file;
      break;
    }
    case kStreamFileName: {
      static const char* const kModes[] = {"rb", "wb", "ab"};
      stream->file = StreamFile();
      // The mode is picked by access - 1, so the access values must start at 1 and keep the order
      // of the table.
      stream->file.file = FileOpen(static_cast<const char*>(descriptor), kModes[access - 1]);
      if (stream->file.file == nullptr) {
        ErrorRaise(kPluginIdCore, kErrorStreamOpen);
        DeleteStream(stream);
        return nullptr;
      }
      break;
    }
    case kStreamMemory: {
      StreamMemoryDescriptor none;
      const auto* memory = descriptor != nullptr ? static_cast<const StreamMemoryDescriptor*>(descriptor) : &none;
      // A length without a buffer would send an append's first write, or a
      // read, through a null pointer plus that length.
      if (access != kStreamWrite && memory->buffer == nullptr && memory->length != 0) {
        ErrorRaise(kPluginIdCore, kErrorNullArgument);
        DeleteStream(stream);
        return nullptr;
      }
      // A write stream keeps these defaults and gets its buffer at the first write, ignoring the
      // descriptor's. A read stream borrows the caller's buffer. An append stream starts at its
      // end with no spare room, so its first write reallocates the buffer, which must therefore
      // come from the engine's allocator.
      stream->memory = StreamMemory();
      if (access == kStreamRead) {
        stream->memory.length = memory->length;
        stream->memory.buffer = memory->buffer;
      } else if (access == kStreamAppend) {
        stream->memory.position = stream->memory.length = memory->length;
        stream->memory.buffer = memory->buffer;
      }
      break;
    }
    default:
      // The callbacks are copied, so the descriptor itself may go after the call; what its data
      // pointer refers to must outlive the stream.
      stream->custom = *static_cast<const StreamCustomDescriptor*>(descriptor);
      break;
  }
  return stream;
}

int32_t StreamClose(Stream* stream, StreamMemoryDescriptor* out) {
  if (stream == nullptr) return 0;
  int32_t result = 1;
  switch (stream->type) {
    case kStreamFileHandle:
      // The file stays open in the caller's hands, so it is put back to where the reader stood
      // before the buffer goes.
      UnreadBuffered(stream);
      EngineFree(stream->file.buffer);
      break;
    case kStreamFileName:
      EngineFree(stream->file.buffer);
      result = FileClose(stream->file.file) == 0 ? 1 : 0;
      break;
    case kStreamMemory:
      // A read stream's buffer remains the caller's. A written one passes to the caller through
      // out, with the bytes written as its length, not the capacity: 20 bytes in a 512-byte buffer
      // give 20. Without out it is freed, and that includes a buffer handed in for appending.
      if (stream->access != kStreamRead) {
        if (out != nullptr) {
          out->buffer = stream->memory.buffer;
          out->length = stream->memory.position;
        } else {
          EngineFree(stream->memory.buffer);
        }
      }
      break;
    case kStreamCustom:
      if (stream->custom.close != nullptr) stream->custom.close(stream->custom.data);
      break;
    default:
      ErrorRaise(kPluginIdCore, kErrorStreamType);
      return 0;
  }
  // With freeOnClose at 0 the contents are closed but the record is left to whoever holds it.
  if (stream->freeOnClose != 0) DeleteStream(stream);
  return result;
}

size_t StreamReadOutOfLine(Stream* stream, void* buffer, size_t n) {
  if (stream == nullptr || (buffer == nullptr && n != 0)) return 0;
  // A write or append stream holds, past what was written, bytes nobody
  // wrote (a memory stream's spare capacity); it is not read back.
  if (stream->access != kStreamRead && stream->type != kStreamCustom) {
    ErrorRaise(kPluginIdCore, kErrorStreamAccess);
    return 0;
  }
  size_t got = 0;
  switch (stream->type) {
    case kStreamFileHandle:
    case kStreamFileName:
      got = ReadFromFile(stream, static_cast<uint8_t*>(buffer), n);
      break;
    case kStreamMemory: {
      StreamMemory& m = stream->memory;
      // Position stays within length through every read, write and skip, so this cannot wrap. With
      // 12 bytes left and n = 20, the 12 are delivered and the end of stream is raised.
      const size_t left = m.length - m.position;
      got = n;
      if (left < n) {
        ErrorRaise(kPluginIdCore, kErrorEndOfStream);
        got = left;
      }
      // An empty memory stream may have a null buffer, which memcpy must not be given even for
      // zero bytes.
      if (got != 0) std::memcpy(buffer, m.buffer + m.position, got);
      m.position += got;
      break;
    }
    case kStreamCustom:
      got = stream->custom.read != nullptr ? stream->custom.read(stream->custom.data, buffer, n) : 0;
      // A callback that claims more than was asked must not push the offset, or the caller's
      // count, past n.
      if (got > n) got = n;
      break;
    default:
      ErrorRaise(kPluginIdCore, kErrorStreamType);
      return 0;
  }
  // A short read advances the offset by what was really delivered, keeping it in step with the
  // limit used by StreamRemaining.
  stream->offset += got;
  return got;
}

Stream* StreamWrite(Stream* stream, const void* buffer, size_t n) {
  if (stream == nullptr) return nullptr;
  if (n == 0) return stream;
  bool ok = buffer != nullptr;
  if (ok) {
    switch (stream->type) {
      case kStreamFileHandle:
      case kStreamFileName:
        // A read stream's file stands ahead of its reader (the read
        // buffer): a write there would land in the wrong place.
        if (stream->access == kStreamRead) {
          ErrorRaise(kPluginIdCore, kErrorStreamAccess);
          ok = false;
          break;
        }
        ok = FileWrite(buffer, 1, n, stream->file.file) == n;
        if (!ok) ErrorRaise(kPluginIdCore, kErrorWriteFailed);
        break;
      case kStreamMemory: {
        StreamMemory& m = stream->memory;
        // The access test comes first so that a borrowed read buffer is never reallocated.
        // GrowMemory raises its own error, which is why only the access case raises one below.
        ok = stream->access != kStreamRead && GrowMemory(m, n);
        if (ok) {
          std::memcpy(m.buffer + m.position, buffer, n);
          m.position += n;
        } else if (stream->access == kStreamRead) {
          ErrorRaise(kPluginIdCore, kErrorStreamAccess);
        }
        break;
      }
      case kStreamCustom:
        ok = stream->custom.write != nullptr && stream->custom.write(stream->custom.data, buffer, n) > 0;
        if (!ok) ErrorRaise(kPluginIdCore, kErrorWriteFailed);
        break;
      default:
        ErrorRaise(kPluginIdCore, kErrorStreamType);
        ok = false;
        break;
    }
  }
  if (!ok) {
    // The mark outlasts this call, so a caller that ignores results, as StreamWriteChained does,
    // can still learn of the failure afterwards.
    stream->failed = true;
    return nullptr;
  }
  stream->offset += n;
  return stream;
}

Stream* StreamSkip(Stream* stream, uint64_t n) {
  if (stream == nullptr) return nullptr;
  if (n == 0) return stream;
  bool ok = false;
  switch (stream->type) {
    case kStreamFileHandle:
    case kStreamFileName:
      ok = SkipFile(stream, n);
      break;
    case kStreamMemory: {
      StreamMemory& m = stream->memory;
      // The comparison is made in 64 bits before the cast below, so the cast cannot lose anything.
      // With 12 bytes left, a skip of 20 stops at the end and fails.
      if (n > m.length - m.position) {
        m.position = m.length;
        ErrorRaise(kPluginIdCore, kErrorEndOfStream);
      } else {
        m.position += static_cast<size_t>(n);
        ok = true;
      }
      break;
    }
    case kStreamCustom:
      // The callback takes a size_t, so where that is 32 bits a larger skip is refused rather than
      // cut short.
      ok = stream->custom.skip != nullptr && n <= SIZE_MAX &&
           stream->custom.skip(stream->custom.data, static_cast<size_t>(n)) > 0;
      break;
    default:
      ErrorRaise(kPluginIdCore, kErrorStreamType);
      break;
  }
  if (!ok) return nullptr;
  stream->offset += n;
  return stream;
}

Stream* StreamReadChained(Stream* stream, void* buffer, size_t n) {
  // A partial read still counts: 5 bytes out of 20 return the stream, and only getting nothing for
  // a non-zero n gives null.
  return StreamRead(stream, buffer, n) != 0 || n == 0 ? stream : nullptr;
}

Stream* StreamWriteChained(Stream* stream, const void* buffer, size_t n) {
  StreamWrite(stream, buffer, n);
  return stream;
}

// Sends the data through a local buffer in pieces of up to 256 bytes: 600 bytes go out as 256, 256
// and 88. If a piece fails, the earlier ones stay written.
Stream* StreamWriteArray(Stream* stream, const void* buffer, size_t n) {
  uint8_t staging[256];
  const auto* from = static_cast<const uint8_t*>(buffer);
  while (n > 0) {
    const size_t piece = n < sizeof staging ? n : sizeof staging;
    std::memcpy(staging, from, piece);
    if (StreamWrite(stream, staging, piece) == nullptr) return nullptr;
    from += piece;
    n -= piece;
  }
  return stream;
}

uint64_t StreamRemaining(const Stream* stream) {
  if (stream == nullptr) return 0;
  // This value stands for an unknown length and survives for custom streams without a limit.
  uint64_t left = UINT64_MAX;
  switch (stream->type) {
    case kStreamFileHandle:
    case kStreamFileName: {
      const FileSystemFile* file = stream->file.file;
      // Buffered bytes have left the file but not the stream: size 1000, position 600 and 100
      // buffered leave 500.
      left = (file->position < file->size ? file->size - file->position : 0) + Buffered(stream);
      break;
    }
    case kStreamMemory:
      left = stream->memory.length - stream->memory.position;
      break;
    default:
      break;
  }
  if (stream->limit != UINT64_MAX) {
    // The limit is measured on the same scale as the offset: offset 500 and limit 520 leave 20,
    // even if the file holds more. An offset past the limit leaves 0 instead of wrapping.
    const uint64_t inside = stream->limit > stream->offset ? stream->limit - stream->offset : 0;
    if (inside < left) left = inside;
  }
  return left;
}

uint64_t StreamReadBound(const Stream* stream) {
  const uint64_t left = StreamRemaining(stream);
  // Turns the unknown length into a finite cap, so a caller checking a size against this bound has
  // a real number for custom streams too.
  return left == UINT64_MAX ? uint64_t(kStreamUnknownLengthCap) : left;
}
