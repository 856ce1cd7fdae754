// Shared by the engine's fuzz targets: the engine brought up once (objects
// allocated one by one, so that the sanitizers see each; the headless
// driver), a file system over files held in memory, and a chunk walk that
// records what it read so that two streams over the same bytes can be
// compared.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

namespace fuzzkit {

// Stops the run at once on a broken rule, so that libFuzzer keeps the input.
inline void Check(bool holds) {
  if (!holds) __builtin_trap();
}

// Initialised, not opened: plug-ins may still register. A target that
// cannot bring the engine up stops, so that a run never silently tests
// nothing.
inline void EngineUp() {
  static const bool up = [] {
    EngineUseHeadlessDriver();
    return EngineInit(nullptr, kEngineFlagNoFreeLists, 0) != 0;
  }();
  Check(up);
}

// Opened and started: the modules' objects can be made.
inline void EngineStarted() {
  EngineUp();
  static const bool started = [] {
    static int window = 1;
    return EngineOpen(&window) == 1 && EngineStart() == 1;
  }();
  Check(started);
}

// A read stream over the input.
inline Stream* OpenMemory(const uint8_t* data, size_t size) {
  StreamMemoryDescriptor in{const_cast<uint8_t*>(data), size};
  return StreamOpen(kStreamMemory, kStreamRead, &in);
}

inline void ClearError() {
  ErrorRecord ignored;
  ErrorGetAndClear(&ignored);
}

// A file system whose files are byte vectors in a map from the joined path
// in lower case (names are found without regard to case, as on Windows).
struct MemoryFiles {
  static std::string Key(const char* joined) {
    std::string key(joined);
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return key;
  }

  static std::map<std::string, std::vector<uint8_t>>& Files() {
    static std::map<std::string, std::vector<uint8_t>> files;
    return files;
  }

  static FileSystemFile* GetSlot(FileSystem* fs, int32_t index) {
    return index >= 0 && index < fs->slotCount ? &fs->slots[index] : nullptr;
  }
  static void ReleaseSlots(FileSystem* fs) { delete[] fs->slots; }
  static void ReleaseSlot(FileSystemFile* file) {
    file->state = kFileSlotFree;
    file->opened = 0;
    file->handle = nullptr;
  }
  static std::vector<uint8_t>& Bytes(FileSystemFile* file) { return *static_cast<std::vector<uint8_t>*>(file->handle); }

  static int32_t Open(FileSystem* fs, FileSystemFile* file, const char* path, uint32_t mode) {
    char joined[kFileSystemMaxPath + 1];
    if (!Win32FileSystemJoinPath(fs->root, path, joined, sizeof joined)) return 5;
    auto found = Files().find(Key(joined));
    if ((mode & kFileModeWrite) == 0 && found == Files().end()) return 3;
    std::vector<uint8_t>& bytes = Files()[Key(joined)];
    if ((mode & kFileModeCreate) != 0 && (mode & kFileModeAppend) == 0) bytes.clear();
    file->handle = &bytes;
    file->size = bytes.size();
    file->position = (mode & kFileModeAppend) != 0 ? bytes.size() : 0;
    file->state = kFileSlotReady;
    file->openFlag = 2;
    return 1;
  }
  static void Close(FileSystemFile* file) { file->state = kFileSlotFree; }
  static size_t Read(FileSystemFile* file, void* buffer, size_t n) {
    const std::vector<uint8_t>& bytes = Bytes(file);
    const size_t left = file->position < bytes.size() ? bytes.size() - file->position : 0;
    const size_t got = n < left ? n : left;
    if (got != 0) std::memcpy(buffer, bytes.data() + file->position, got);
    file->position += got;
    return got;
  }
  static size_t Write(FileSystemFile* file, const void* buffer, size_t n) {
    if (n == 0) return 0;
    std::vector<uint8_t>& bytes = Bytes(file);
    if (bytes.size() < file->position + n) bytes.resize(file->position + n);
    std::memcpy(bytes.data() + file->position, buffer, n);
    file->position += n;
    file->size = bytes.size();
    return n;
  }
  static int64_t Seek(FileSystemFile* file, int64_t offset, int32_t whence) {
    const int64_t base = whence == kFileSeekStart     ? 0
                         : whence == kFileSeekCurrent ? static_cast<int64_t>(file->position)
                                                      : static_cast<int64_t>(file->size);
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return -1;
    file->position = static_cast<uint64_t>(base + offset);
    return base + offset;
  }
  static int32_t EndOfFile(FileSystemFile* file) { return file->position >= file->size ? 1 : 0; }
  static int32_t Exists(FileSystem* fs, const char* path) {
    char joined[kFileSystemMaxPath + 1];
    return Win32FileSystemJoinPath(fs->root, path, joined, sizeof joined) && Files().count(Key(joined)) != 0 ? 1 : 0;
  }

  // A file system of four slots; the caller registers it.
  static FileSystem* Create(const char* root, const char* name) {
    auto* fs = static_cast<FileSystem*>(EngineCalloc(1, sizeof(FileSystem), 0));
    *fs = FileSystem();
    fs->slotCount = 4;
    fs->slots = new FileSystemFile[4];
    for (int i = 0; i < 4; ++i) fs->slots[i].owner = fs;
    fs->root = static_cast<char*>(EngineMalloc(std::strlen(root) + 1, 0));
    std::strcpy(fs->root, root);
    std::strncpy(fs->name, name, sizeof fs->name - 1);
    fs->getSlot = GetSlot;
    fs->releaseSlots = ReleaseSlots;
    fs->releaseSlot = ReleaseSlot;
    fs->open = Open;
    fs->close = Close;
    fs->read = Read;
    fs->write = Write;
    fs->seek = Seek;
    fs->endOfFile = EndOfFile;
    fs->exists = Exists;
    fs->state = 2;
    return fs;
  }
};

// What a walk saw: every header, the bytes of every leaf body, the error
// it ended with.
struct WalkLog {
  std::vector<uint32_t> headers;  // type, length, version, build per chunk
  uint32_t bodyHash = 2166136261u;
  uint32_t endCode = 0;
  bool ok = true;
};

// Reads the leaf bodies in pieces of changing size (some larger than a
// file stream's buffer), so that buffered and direct reads mix.
inline bool ReadBody(Stream* stream, uint64_t length, WalkLog& log) {
  static const size_t kPieces[] = {4, 12, 1, 100, 40000, 3, 4096};
  static std::vector<uint8_t> buffer(40000);
  size_t turn = 0;
  while (length > 0) {
    size_t piece = kPieces[turn++ % (sizeof kPieces / sizeof kPieces[0])];
    if (piece > length) piece = static_cast<size_t>(length);
    const size_t got = StreamRead(stream, buffer.data(), piece);
    Check(got <= piece);
    for (size_t i = 0; i < got; ++i) log.bodyHash = (log.bodyHash ^ buffer[i]) * 16777619u;
    if (got != piece) return false;
    length -= piece;
  }
  return true;
}

// Walks the chunks of `limit` bytes: containers and extension chunks are
// entered, leaves are read. Every header must lie inside its parent and the
// stream must move forward by exactly what was consumed.
inline bool Walk(Stream* stream, uint64_t limit, int depth, WalkLog& log) {
  while (limit >= kChunkHeaderSize) {
    const uint64_t start = stream->offset;
    ChunkHeaderInfo info;
    if (StreamReadChunkHeaderInfo(stream, &info) == nullptr) return false;
    Check(stream->offset == start + kChunkHeaderSize);
    log.headers.insert(log.headers.end(), {info.type, info.length, info.version, info.build});
    limit -= kChunkHeaderSize;
    if (info.length > limit) return false;  // reaches past its parent
    const bool enter = (info.isContainer != 0 || info.type == kChunkExtension) && depth < 32;
    if (enter) {
      if (!Walk(stream, info.length, depth + 1, log)) return false;
    } else if (depth % 2 == 0) {
      if (!ReadBody(stream, info.length, log)) return false;
    } else if (StreamSkip(stream, info.length) == nullptr) {
      return false;
    }
    Check(stream->offset == start + kChunkHeaderSize + info.length);
    limit -= info.length;
  }
  // A tail too short for a header.
  return limit == 0 || ReadBody(stream, limit, log);
}

inline WalkLog WalkAll(Stream* stream, uint64_t size) {
  WalkLog log;
  ErrorRecord none;
  ErrorGetAndClear(&none);
  log.ok = Walk(stream, size, 0, log);
  ErrorRecord error;
  ErrorGetAndClear(&error);
  log.endCode = error.code;
  return log;
}

}  // namespace fuzzkit
