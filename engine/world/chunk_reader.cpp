// The bounded chunk reading of chunk_reader.h.
#include "engine/world/chunk_reader.h"

#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/texture.h"

namespace world_chunks {

uint64_t EndOfStream(const Stream* stream) {
  // The sum saturates instead of wrapping: at offset 12 with UINT64_MAX bytes remaining, plain
  // addition would give 11, an end before the current position.
  const uint64_t left = StreamRemaining(stream);
  return left > UINT64_MAX - stream->offset ? UINT64_MAX : stream->offset + left;
}

bool Bad() {
  ErrorRaise(kPluginIdCore, kErrorBadChunk);
  return false;
}

void* OutOfMemory() {
  ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
  return nullptr;
}

bool ReadBytes(Stream* stream, void* out, size_t n) {
  if (n == 0) return true;
  if (StreamRead(stream, out, n) != n) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return false;
  }
  return true;
}

bool Skip(Stream* stream, uint64_t n) {
  if (n == 0) return true;
  if (StreamSkip(stream, n) == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return false;
  }
  return true;
}

// On success the stream stands at the first byte of the chunk's body. Chunks of other types are
// passed over one by one, and a failed search does not rewind the stream.
bool FindChunk(Stream* stream, uint64_t end, uint32_t type, uint32_t* length, uint32_t* version) {
  for (;;) {
    if (BytesLeft(stream, end) < kChunkHeaderSize) {
      ErrorRaise(kPluginIdCore, kErrorShortRead);
      return false;
    }
    uint8_t header[kChunkHeaderSize];
    if (!ReadBytes(stream, header, sizeof header)) return false;
    const uint32_t found = GetU32(header);
    const uint32_t bodyLength = GetU32(header + 4);
    // Checked before the type, so a chunk to be skipped must fit its container too: with 20 bytes
    // left after the header, a length of 24 is refused.
    if (bodyLength > BytesLeft(stream, end)) return Bad();
    if (found != type) {
      if (!Skip(stream, bodyLength)) return false;
      continue;
    }
    uint32_t foundVersion = 0;
    LibraryStampDecode(GetU32(header + 8), &foundVersion, nullptr);
    // Only the wanted chunk's version matters; skipped chunks may carry any.
    if (!ChunkVersionAccepted(foundVersion)) return Bad();
    if (length != nullptr) *length = bodyLength;
    if (version != nullptr) *version = foundVersion;
    return true;
  }
}

bool ReadStruct(Stream* stream, uint64_t end, uint8_t* out, uint32_t size, bool zeroFill, uint32_t* length,
                uint32_t* version) {
  uint32_t bodyLength = 0;
  if (!FindChunk(stream, end, kChunkStruct, &bodyLength, version)) return false;
  if (length != nullptr) *length = bodyLength;
  if (bodyLength < size) {
    if (!zeroFill) return Bad();
    // For a size of 16 and a body of 12, the first 12 bytes come from the stream and the last 4
    // stay zero. A body of 20 takes the path below, which reads 16 and skips 4.
    std::memset(out, 0, size);
    return ReadBytes(stream, out, bodyLength);
  }
  return ReadBytes(stream, out, size) && Skip(stream, bodyLength - size);
}

bool ReadExtensions(PluginRegistry* registry, Stream* stream, uint64_t end, void* object) {
  // The extension chunk must be the next chunk inside the container: a
  // search could otherwise wander past the container's end.
  if (BytesLeft(stream, end) < kChunkHeaderSize) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return false;
  }
  if (PluginRegistryStreamRead(registry, stream, object) == nullptr) return false;
  // The registry's reader is not given `end`, so the position is compared once it has finished.
  if (stream->offset > end) return Bad();
  return true;
}

bool ReadTextureBody(Stream* stream, uint32_t length, Texture** out) {
  ErrorRecord before;
  // The pending error is set aside so that `after` holds only what the texture reader raised.
  ErrorGetAndClear(&before);
  const uint64_t previous = StreamLimit(stream, length);
  const uint64_t start = stream->offset;
  Texture* texture = TextureStreamRead(stream);
  StreamRestoreLimit(stream, previous);
  const uint64_t consumed = stream->offset - start;
  ErrorRecord after;
  ErrorGetAndClear(&after);
  // The comparison must come first, since the unsigned difference would wrap if more than `length`
  // had been consumed.
  if (consumed > length || StreamSkip(stream, length - consumed) == nullptr) {
    if (texture != nullptr) TextureDestroy(texture);
    return Bad();
  }
  // A null texture still succeeds if no error was raised or the texture was merely not found.
  if (texture == nullptr && !(after.code == kErrorNone || after.code == kErrorTextureNotFound)) {
    ErrorRaise(after.pluginId, after.code);
    return false;
  }
  if (before.code != kErrorNone) ErrorRaise(before.pluginId, before.code);
  *out = texture;
  return true;
}

}  // namespace world_chunks
