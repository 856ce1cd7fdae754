// Chunk headers and library stamps, the search for a chunk, and the string
// and matrix chunks. A length read from a chunk is never trusted: bodies
// are skipped with 64-bit counts, and nothing is allocated for a body the
// stream cannot deliver.
#include "engine/core/chunk_stream.h"

#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"

namespace {

bool ReadExactly(Stream* stream, void* buffer, size_t n) {
  if (StreamRead(stream, buffer, n) == n) return true;
  ErrorRaise(kPluginIdCore, kErrorShortRead);
  return false;
}

// Steps over bytes already known to be there; a callback stream may have
// no skip, so its bytes are read and dropped.
bool Discard(Stream* stream, uint64_t n) {
  if (stream->type != kStreamCustom) return n == 0 || StreamSkip(stream, n) != nullptr;
  uint8_t piece[256];
  while (n > 0) {
    const size_t take = n < sizeof piece ? static_cast<size_t>(n) : sizeof piece;
    if (!ReadExactly(stream, piece, take)) return false;
    n -= take;
  }
  return true;
}

}  // namespace

int32_t ChunkTypeIsContainer(uint32_t type) {
  switch (type) {
#define ENGINE_CHUNK_CASE(id, name, container) \
  case id:                                     \
    return container ? 1 : 0;
    ENGINE_CHUNK_TYPES(ENGINE_CHUNK_CASE)
#undef ENGINE_CHUNK_CASE
    default:
      return 0;
  }
}

const char* ChunkTypeName(uint32_t type) {
  switch (type) {
#define ENGINE_CHUNK_NAME(id, name, container) \
  case id:                                     \
    return #name;
    ENGINE_CHUNK_TYPES(ENGINE_CHUNK_NAME)
#undef ENGINE_CHUNK_NAME
    default:
      return nullptr;
  }
}

uint32_t LibraryStampMake(uint32_t version, uint32_t build) {
  return (((version - 0x30000) >> 8) << 22) | ((version & 0x3F) << 16) | (build & 0xFFFF);
}

void LibraryStampDecode(uint32_t stamp, uint32_t* version, uint32_t* build) {
  uint32_t v, b;
  if (stamp >= 0x10000) {
    v = 0x30000 + ((stamp >> 22) << 8) + ((stamp >> 16) & 0x3F);
    b = stamp & 0xFFFF;
  } else {
    v = stamp << 8;
    b = 0;
  }
  if (version != nullptr) *version = v;
  if (build != nullptr) *build = b;
}

bool ChunkVersionAccepted(uint32_t version) { return version >= kChunkVersionMin && version <= kChunkVersionMax; }

bool ChunkHeaderIsEngines(const uint8_t* header) {
  uint32_t version = 0;
  LibraryStampDecode(GetU32(header + 8), &version, nullptr);
  return GetU32(header) <= 0xFFFFFFu && ChunkVersionAccepted(version);
}

namespace {

// How far ahead of a header its stream is fetched into the cache.
constexpr uintptr_t kHeaderPrefetchAhead = 512;

// The three words of the next header. Headers are most of what a parse
// reads: they are decoded where they lie when the stream holds them.
bool TakeHeader(Stream* stream, ChunkHeader* header) {
  uint8_t copy[kChunkHeaderSize];
  const uint8_t* bytes = stream != nullptr ? StreamTake(stream, kChunkHeaderSize) : nullptr;
  if (bytes == nullptr) {
    if (!ReadExactly(stream, copy, sizeof copy)) return false;
    bytes = copy;
  } else {
    // Where the next header lies depends on this one's length, so a parse
    // waits on each new cache line in turn: ask for the bytes a little
    // ahead now (a hint only; the address is never read).
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(bytes) + kHeaderPrefetchAhead));
  }
  header->type = GetU32(bytes);
  header->length = GetU32(bytes + 4);
  header->stamp = GetU32(bytes + 8);
  return true;
}

// Finds the next string chunk (type 2 or 19), skipping others.
bool FindStringChunk(Stream* stream, ChunkHeaderInfo* info) {
  ChunkHeader header;
  for (;;) {
    if (!TakeHeader(stream, &header)) return false;
    if (header.type == kChunkString || header.type == kChunkUnicodeString) break;
    if (StreamSkip(stream, header.length) == nullptr) return false;
  }
  info->type = header.type;
  info->length = header.length;
  LibraryStampDecode(header.stamp, &info->version, &info->build);
  info->isContainer = 0;
  if (!ChunkVersionAccepted(info->version)) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return false;
  }
  return true;
}

}  // namespace

Stream* StreamReadChunkHeaderWords(Stream* stream, ChunkHeader* header) {
  return TakeHeader(stream, header) ? stream : nullptr;
}

Stream* StreamReadChunkHeaderInfo(Stream* stream, ChunkHeaderInfo* info) {
  ChunkHeader header;
  if (!TakeHeader(stream, &header)) return nullptr;
  ChunkHeaderInfo read;
  read.type = header.type;
  read.length = header.length;
  LibraryStampDecode(header.stamp, &read.version, &read.build);
  read.isContainer = static_cast<uint32_t>(ChunkTypeIsContainer(read.type));
  if (info != nullptr) *info = read;
  return stream;
}

int32_t StreamReadChunkHeader(Stream* stream, uint32_t* type, uint32_t* length, uint32_t* version, uint32_t* build) {
  ChunkHeaderInfo info;
  if (StreamReadChunkHeaderInfo(stream, &info) == nullptr) return 0;
  if (type != nullptr) *type = info.type;
  if (length != nullptr) *length = info.length;
  if (version != nullptr) *version = info.version;
  if (build != nullptr) *build = info.build;
  return 1;
}

Stream* StreamWriteChunkHeader(Stream* stream, uint32_t type, uint32_t length, uint32_t version, uint32_t build) {
  const ChunkHeader header{type, length, LibraryStampMake(version, build)};
  uint8_t bytes[kChunkHeaderSize];
  PutU32(bytes, header.type);
  PutU32(bytes + 4, header.length);
  PutU32(bytes + 8, header.stamp);
  return StreamWrite(stream, bytes, sizeof bytes);
}

int32_t StreamFindChunk(Stream* stream, uint32_t type, uint32_t* length, uint32_t* version) {
  ChunkHeader header;
  // Every turn consumes a header and a body, and skips only forwards, so
  // the search ends at the end of the stream whatever the lengths say.
  // Only the header found has its stamp decoded.
  for (;;) {
    if (!TakeHeader(stream, &header)) return 0;
    if (header.type == type) break;
    if (StreamSkip(stream, header.length) == nullptr) return 0;
  }
  uint32_t foundVersion;
  LibraryStampDecode(header.stamp, &foundVersion, nullptr);
  if (!ChunkVersionAccepted(foundVersion)) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return 0;
  }
  if (length != nullptr) *length = header.length;
  if (version != nullptr) *version = foundVersion;
  return 1;
}

uint32_t StringStreamGetSize(const char* text) {
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  return static_cast<uint32_t>((length + 4) & ~static_cast<size_t>(3));
}

const char* StringStreamWrite(const char* text, Stream* stream) {
  const char* written = text != nullptr ? text : "";
  const size_t length = std::strlen(written);
  const uint32_t body = StringStreamGetSize(written);
  if (length >= 0xFFFFFFF0u) {
    ErrorRaise(kPluginIdCore, kErrorWriteFailed);
    return nullptr;
  }
  if (StreamWriteChunkHeader(stream, kChunkString, body, kChunkWriteVersion, kChunkWriteBuild) == nullptr) {
    return nullptr;
  }
  const uint8_t zeros[4] = {};
  if (StreamWrite(stream, written, length) == nullptr || StreamWrite(stream, zeros, body - length) == nullptr) {
    return nullptr;
  }
  return text;
}

char* StringStreamRead(char* buffer, size_t capacity, Stream* stream) {
  ChunkHeaderInfo info;
  if (!FindStringChunk(stream, &info)) return nullptr;
  const bool wide = info.type == kChunkUnicodeString;
  if (info.length > StreamReadBound(stream)) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    StreamSkip(stream, info.length);
    return nullptr;
  }
  const size_t characters = wide ? info.length / 2 : info.length;
  char* text = buffer;
  size_t room = capacity;
  if (text == nullptr) {
    room = characters + 1;
    text = static_cast<char*>(EngineMalloc(room, 0x30002));
    if (text == nullptr) {
      ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, room));
      StreamSkip(stream, info.length);
      return nullptr;
    }
  }
  if (room == 0) {
    ErrorRaise(kPluginIdCore, kErrorNameTooLong);
    StreamSkip(stream, info.length);
    return nullptr;
  }
  // A narrow text is read straight into place, keeping at most `room`
  // bytes; a wide one in pieces, keeping the low byte of each character.
  size_t kept = 0;
  bool ok = true;
  if (!wide) {
    kept = info.length < room ? info.length : room;
    ok = ReadExactly(stream, text, kept) && Discard(stream, info.length - kept);
  } else {
    uint64_t left = info.length;
    uint8_t piece[128];
    while (left > 0 && ok) {
      const size_t n = left < sizeof piece ? static_cast<size_t>(left) : sizeof piece;
      ok = ReadExactly(stream, piece, n);
      if (!ok) break;
      left -= n;
      for (size_t i = 0; i + 2 <= n; i += 2)
        if (kept < room) text[kept++] = static_cast<char>(piece[i]);
    }
  }
  if (ok) {
    // A string chunk's body ends in zeros: the last byte settles it
    // without a search.
    if ((kept == 0 || text[kept - 1] != 0) && std::memchr(text, 0, kept) == nullptr) {
      if (kept < room) {
        text[kept] = 0;
      } else {
        ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorNameTooLong, capacity));
        ok = false;
      }
    }
  }
  if (!ok) {
    if (buffer == nullptr) EngineFree(text);
    return nullptr;
  }
  return text;
}

Stream* MatrixChunkWrite(Stream* stream, const MatrixChunkData* data) {
  uint8_t body[52];
  const float* rows[4] = {data->right, data->up, data->at, data->pos};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) PutF32(body + (r * 3 + c) * 4, rows[r][c]);
  PutU32(body + 48, data->flags & 3);
  if (StreamWriteChunkHeader(stream, kChunkMatrix, kChunkHeaderSize + sizeof body, kChunkWriteVersion,
                             kChunkWriteBuild) == nullptr ||
      StreamWriteChunkHeader(stream, kChunkStruct, sizeof body, kChunkWriteVersion, kChunkWriteBuild) == nullptr ||
      StreamWrite(stream, body, sizeof body) == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorWriteFailed);
    return nullptr;
  }
  return stream;
}

Stream* MatrixChunkRead(Stream* stream, MatrixChunkData* data) {
  uint32_t length = 0;
  if (!StreamFindChunk(stream, kChunkStruct, &length, nullptr)) return nullptr;
  uint8_t body[52];
  if (length < sizeof body) {
    StreamSkip(stream, length);
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  if (!ReadExactly(stream, body, sizeof body)) return nullptr;
  // A longer struct keeps fields this reader does not know: step over them.
  if (StreamSkip(stream, length - sizeof body) == nullptr) return nullptr;
  float* rows[4] = {data->right, data->up, data->at, data->pos};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) rows[r][c] = GetF32(body + (r * 3 + c) * 4);
  data->flags = GetU32(body + 48) & 3;
  return stream;
}
