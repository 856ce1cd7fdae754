// The extension chunk (type 3) of an object: one sub-chunk per plug-in that
// has something to write, headed by its plug-in id. The declared length is
// exactly what is written, a plug-in must move exactly the bytes its
// sub-chunk declares, and a sub-chunk can never reach past its parent.
// Sub-chunks of plug-ins that are not registered, or have no reader, are
// skipped, so files written with more plug-ins still load.
#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/plugin_registry.h"

namespace {

bool Writes(const PluginEntry* entry) { return entry->getSize != nullptr && entry->write != nullptr; }

// Reads the header of the next sub-chunk of an extension chunk that has
// `remaining` bytes left; the sub-chunk must lie inside it.
bool NextSubChunk(Stream* stream, uint64_t remaining, ChunkHeader* info) {
  if (remaining < kChunkHeaderSize) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return false;
  }
  if (StreamReadChunkHeaderWords(stream, info) == nullptr) return false;
  if (info->length > remaining - kChunkHeaderSize) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return false;
  }
  return true;
}

// Reads the sub-chunks of an extension chunk of `length` bytes. While a
// plug-in reads, the stream is limited to that plug-in's body, so that the
// lengths the plug-in reads inside it are bounded by it too.
bool ReadSubChunks(PluginRegistry* registry, Stream* stream, void* object, uint64_t length) {
  const uint64_t outer = StreamLimit(stream, length);
  uint64_t remaining = length;
  bool ok = true;
  while (ok && remaining > 0) {
    ChunkHeader info;
    ok = NextSubChunk(stream, remaining, &info);
    if (!ok) break;
    PluginEntry* entry = PluginRegistryFindEntry(registry, info.type);
    if (entry != nullptr && entry->read != nullptr) {
      if (info.length > static_cast<uint32_t>(INT32_MAX)) {
        ErrorRaise(kPluginIdCore, kErrorBadChunk);
        ok = false;
        break;
      }
      const uint64_t before = stream->offset;
      const uint64_t body = StreamLimit(stream, info.length);
      ok = entry->read(stream, static_cast<int32_t>(info.length), object, entry->offset, entry->size) != nullptr;
      StreamRestoreLimit(stream, body);
      const uint64_t consumed = stream->offset - before;
      if (ok && consumed > info.length) {
        ErrorRaise(kPluginIdCore, kErrorBadChunk);
        ok = false;
      }
      // A reader that left part of its body unread must not shift the rest.
      ok = ok && StreamSkip(stream, info.length - consumed) != nullptr;
    } else {
      ok = StreamSkip(stream, info.length) != nullptr;
    }
    remaining -= kChunkHeaderSize + static_cast<uint64_t>(info.length);
  }
  StreamRestoreLimit(stream, outer);
  return ok;
}

}  // namespace

int32_t PluginRegistryStreamGetSize(const PluginRegistry* registry, const void* object) {
  int64_t total = 0;
  for (const PluginEntry* entry = registry->first; entry != nullptr; entry = entry->next) {
    if (!Writes(entry)) continue;
    const int32_t size = entry->getSize(object, entry->offset, entry->size);
    if (size > 0) total += size + static_cast<int64_t>(kChunkHeaderSize);
  }
  return total > INT32_MAX ? -1 : static_cast<int32_t>(total);
}

PluginRegistry* PluginRegistryStreamWrite(PluginRegistry* registry, Stream* stream, const void* object) {
  const int32_t total = PluginRegistryStreamGetSize(registry, object);
  if (total < 0) {
    ErrorRaise(kPluginIdCore, kErrorWriteFailed);
    return nullptr;
  }
  if (StreamWriteChunkHeader(stream, kChunkExtension, static_cast<uint32_t>(total), kChunkWriteVersion,
                             kChunkWriteBuild) == nullptr)
    return nullptr;
  for (PluginEntry* entry = registry->first; entry != nullptr; entry = entry->next) {
    if (!Writes(entry)) continue;
    const int32_t size = entry->getSize(object, entry->offset, entry->size);
    if (size <= 0) continue;
    if (StreamWriteChunkHeader(stream, entry->pluginId, static_cast<uint32_t>(size), kChunkWriteVersion,
                               kChunkWriteBuild) == nullptr)
      return nullptr;
    const uint64_t before = stream->offset;
    if (entry->write(stream, size, object, entry->offset, entry->size) == nullptr) return nullptr;
    if (stream->offset - before != static_cast<uint64_t>(size)) {
      // The chunk would declare bytes that are not there (or hide some).
      ErrorRaise(kPluginIdCore, kErrorWriteFailed);
      return nullptr;
    }
  }
  return registry;
}

PluginRegistry* PluginRegistryStreamRead(PluginRegistry* registry, Stream* stream, void* object) {
  uint32_t length = 0;
  if (!StreamFindChunk(stream, kChunkExtension, &length, nullptr)) return nullptr;
  // A plug-in is told its body's length and may allocate by it: no length
  // may promise more than the stream still holds, or, where the stream
  // cannot tell, more than the chunk around this one (the stream's limit).
  if (length > StreamReadBound(stream)) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  if (!ReadSubChunks(registry, stream, object, length)) return nullptr;
  for (PluginEntry* entry = registry->first; entry != nullptr; entry = entry->next)
    if (entry->postRead != nullptr && entry->postRead(object, entry->offset, entry->size) == nullptr) return nullptr;
  return registry;
}

int PluginRegistryStreamSkip(const PluginRegistry*, Stream* stream) {
  uint32_t length = 0;
  if (!StreamFindChunk(stream, kChunkExtension, &length, nullptr)) return 0;
  uint64_t remaining = length;
  while (remaining > 0) {
    ChunkHeader info;
    if (!NextSubChunk(stream, remaining, &info) || StreamSkip(stream, info.length) == nullptr) return 0;
    remaining -= kChunkHeaderSize + static_cast<uint64_t>(info.length);
  }
  return 1;
}
