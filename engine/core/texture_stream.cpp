// The texture chunk (6) and the native dictionary chunk (0x16).
//
// Texture chunk: a struct chunk holding one u32 (bits 0-7 the filter mode,
// 8-15 the addressing, bit 16 set when the texture's raster has mip levels
// that are not generated automatically), the name and the mask name as
// string chunks, then the extension chunk. A longer struct keeps fields
// this reader does not know and is stepped over; names are read into
// bounded buffers and cut to 31 characters.
//
// Native dictionary: a struct chunk {u16 count, u16 device id}, one chunk
// 0x15 per texture (the device's native texture, then the texture's
// extension chunk), then the dictionary's extension chunk.
#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"

namespace {

constexpr uint32_t kTextureStructBytes = 4;
constexpr uint32_t kNativeStructBytes = 4;
// The least a native texture entry can take: its chunk header and the
// extension chunk's header.
constexpr uint64_t kNativeEntryMinimum = 2 * kChunkHeaderSize;

// Takes the first four bytes of the struct chunk as the word and leaves the stream behind the
// whole chunk. With no V mode set, 0x0102 comes out as 0x1102.
bool ReadStructWord(Stream* stream, uint32_t* word) {
  uint32_t length = 0;
  if (!StreamFindChunk(stream, kChunkStruct, &length, nullptr)) return false;
  if (length < kTextureStructBytes) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    StreamSkip(stream, length);
    return false;
  }
  uint8_t body[kTextureStructBytes];
  if (StreamRead(stream, body, sizeof body) != sizeof body) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return false;
  }
  // The length is at least 4 here, so the subtraction cannot wrap; a struct of 12 bytes skips 8.
  if (StreamSkip(stream, length - kTextureStructBytes) == nullptr) return false;
  *word = GetU32(body);
  // A V mode of 0 takes the U mode.
  if ((*word & 0xF000) == 0) *word |= (*word & 0x0F00) << 4;
  return true;
}

// A string chunk into a 256-byte buffer: the text is cut to 255
// characters (0x8000001E) and always terminated.
bool ReadName(Stream* stream, char* buffer) {
  // The text is memory this function must free, so no return may come between the null test and
  // EngineFree.
  char* text = StringStreamRead(nullptr, 0, stream);
  if (text == nullptr) return false;
  size_t length = std::strlen(text);
  if (length > 255) {
    ErrorRaise(kPluginIdCore, kErrorNameTooLong);
    length = 255;
  }
  // With length at most 255 the terminator lands no further than buffer[255], the last byte of the
  // callers' arrays.
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  EngineFree(text);
  return true;
}

// The name precedes the mask in the stream. After false, mask may be unset, so neither buffer may
// be used.
bool ReadNames(Stream* stream, char* name, char* mask) { return ReadName(stream, name) && ReadName(stream, mask); }

// The switches that a texture chunk sets for the read it starts.
struct SavedSwitches {
  // The initialisers capture the values at construction, so an instance must exist before the
  // first switch is changed; its destructor restores them on whichever return is taken.
  int32_t mipmapping = TextureGetMipmapping();
  int32_t automatic = TextureGetAutoMipmapping();
  ~SavedSwitches() {
    TextureSetMipmapping(mipmapping);
    TextureSetAutoMipmapping(automatic);
  }
};

int32_t CountTextures(const TextureDictionary* dictionary) {
  int32_t n = 0;
  for (const Texture* t = dictionary->textures; t != nullptr; t = t->next) ++n;
  return n;
}

}  // namespace

// Gives the chunk's length without its own header. The four headers counted are those of the
// struct, name, mask and extension chunks; keep the sum in step with TextureStreamWrite.
uint32_t TextureStreamGetSize(const Texture* texture) {
  // A size of 0 or below counts as no data; casting a negative one would give a huge length.
  const int32_t extension = PluginRegistryStreamGetSize(TextureGetRegistry(), texture);
  return kChunkHeaderSize + kTextureStructBytes + kChunkHeaderSize + StringStreamGetSize(texture->name) +
         kChunkHeaderSize + StringStreamGetSize(texture->mask) + kChunkHeaderSize +
         static_cast<uint32_t>(extension > 0 ? extension : 0);
}

const Texture* TextureStreamWrite(const Texture* texture, Stream* stream) {
  uint32_t word = texture->filter | static_cast<uint32_t>(texture->addressing) << 8;
  // Without a raster the bit stays clear, which TextureStreamRead takes as automatic levels for
  // filters 3 to 6.
  if (texture->raster != nullptr && (texture->raster->format & kRasterHasAutoMipmaps) == 0) word |= 0x10000;
  uint8_t body[kTextureStructBytes];
  PutU32(body, word);
  // The order is the one TextureStreamRead expects. The chain stops at the first failed write, so
  // null can leave a partial chunk behind.
  if (StreamWriteChunkHeader(stream, kChunkTexture, TextureStreamGetSize(texture), kChunkWriteVersion,
                             kChunkWriteBuild) == nullptr ||
      StreamWriteChunkHeader(stream, kChunkStruct, kTextureStructBytes, kChunkWriteVersion, kChunkWriteBuild) ==
          nullptr ||
      StreamWrite(stream, body, sizeof body) == nullptr || StringStreamWrite(texture->name, stream) == nullptr ||
      StringStreamWrite(texture->mask, stream) == nullptr ||
      PluginRegistryStreamWrite(TextureGetRegistry(), stream, texture) == nullptr)
    return nullptr;
  return texture;
}

// Expects the texture chunk's header to be already read. The mipmapping switches must be set
// before TextureRead loads by name; modes and extension data go on the texture afterwards.
Texture* TextureStreamRead(Stream* stream) {
  uint32_t word = 0;
  if (!ReadStructWord(stream, &word)) return nullptr;
  SavedSwitches saved;
  const uint32_t filter = word & 0xFF;
  // Word 0x11104 has filter 4 and bit 16 set: mipmapping goes on, automatic generation off.
  if (filter >= 3 && filter <= 6) {
    TextureSetMipmapping(1);
    TextureSetAutoMipmapping((word & 0x10000) == 0);
  } else {
    TextureSetMipmapping(0);
    TextureSetAutoMipmapping(0);
  }
  char name[256], mask[256];
  if (!ReadNames(stream, name, mask)) return nullptr;
  Texture* texture = TextureRead(name, mask);
  if (texture == nullptr) {
    // The extension data is passed over even without a texture, so that the stream still ends
    // behind this one.
    PluginRegistryStreamSkip(TextureGetRegistry(), stream);
    return nullptr;
  }
  if (texture->refCount != 1) {
    // Already loaded: its modes and extensions stay as they are.
    if (!PluginRegistryStreamSkip(TextureGetRegistry(), stream)) {
      TextureDestroy(texture);
      return nullptr;
    }
    return texture;
  }
  texture->filter = static_cast<uint8_t>(filter);
  // The cast drops bit 16: 0x11104 >> 8 is 0x111, stored as 0x11.
  texture->addressing = static_cast<uint8_t>(word >> 8);
  if (PluginRegistryStreamRead(TextureGetRegistry(), stream, texture) == nullptr) {
    TextureDestroy(texture);
    return nullptr;
  }
  return texture;
}

// Takes the same struct and names but loads no image, so the mipmapping switches are not touched.
// The stream is left in front of the extension chunk.
Texture* TextureStreamReadRecord(Stream* stream) {
  uint32_t word = 0;
  if (!ReadStructWord(stream, &word)) return nullptr;
  char name[256], mask[256];
  if (!ReadNames(stream, name, mask)) return nullptr;
  Texture* texture = TextureCreate(nullptr);
  if (texture == nullptr) return nullptr;
  TextureSetName(texture, name);
  TextureSetMaskName(texture, mask);
  texture->filter = static_cast<uint8_t>(word);
  texture->addressing = static_cast<uint8_t>(word >> 8);
  return texture;
}

// Returns a complete dictionary or null. The device id and count are checked before anything is
// created; after that each failure destroys the dictionary.
TextureDictionary* TextureDictionaryStreamReadNative(Stream* stream) {
  uint32_t length = 0;
  if (!StreamFindChunk(stream, kChunkStruct, &length, nullptr)) return nullptr;
  if (length < kNativeStructBytes) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return nullptr;
  }
  uint8_t body[kNativeStructBytes];
  if (StreamRead(stream, body, sizeof body) != sizeof body) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  if (StreamSkip(stream, length - kNativeStructBytes) == nullptr) return nullptr;
  const uint32_t count = body[0] | static_cast<uint32_t>(body[1]) << 8;
  const int32_t storedId = body[2] | body[3] << 8;
  int32_t deviceId = 0;
  EngineDeviceControl(&g_engineInstance->deviceBlock, kDeviceGetId, &deviceId, nullptr, 0);
  // A stored id of 0 is accepted on whatever device runs; a mismatch returns null without raising
  // an error here.
  if (storedId != 0 && storedId != deviceId) return nullptr;
  const uint64_t remaining = StreamRemaining(stream);
  // UINT64_MAX is taken as an unknown length and skips the test. Otherwise a count of 100 needs
  // room for 200 chunk headers, or it is refused before the loop.
  if (remaining != UINT64_MAX && uint64_t(count) * kNativeEntryMinimum > remaining) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  TextureDictionary* dictionary = TextureDictionaryCreate();
  if (dictionary == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t chunkLength = 0;
    Texture* texture = nullptr;
    if (!StreamFindChunk(stream, kChunkTextureNative, &chunkLength, nullptr) ||
        EngineStandardFunction(kStdNativeTextureRead, stream, &texture, static_cast<int32_t>(chunkLength)) <= 0 ||
        texture == nullptr) {
      TextureDictionaryDestroy(dictionary);
      return nullptr;
    }
    // From here the dictionary holds the texture, so the failure path below destroys only the
    // dictionary.
    TextureDictionaryAddTexture(dictionary, texture);
    if (PluginRegistryStreamRead(TextureGetRegistry(), stream, texture) == nullptr) {
      TextureDictionaryDestroy(dictionary);
      return nullptr;
    }
  }
  if (PluginRegistryStreamRead(TextureDictionaryGetRegistry(), stream, dictionary) == nullptr) {
    TextureDictionaryDestroy(dictionary);
    return nullptr;
  }
  return dictionary;
}

// Works in two passes, because the dictionary's header goes out first and carries the total
// length: one adds up the sizes, the other writes. A failure while writing can leave a partial
// dictionary in the stream.
const TextureDictionary* TextureDictionaryStreamWriteNative(const TextureDictionary* dictionary, Stream* stream) {
  const int32_t count = CountTextures(dictionary);
  // The count is stored in 16 bits: 65535 fits, 65536 would be written as 0.
  if (count >= 65536) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorBadChunk, "Too many textures in dictionary (> 65536)"));
    return nullptr;
  }
  // Leaves out the dictionary's own header, and is 64-bit so that a sum past the 32-bit length
  // field is caught below instead of wrapping.
  uint64_t total = kChunkHeaderSize + kNativeStructBytes;
  for (const Texture* t = dictionary->textures; t != nullptr; t = t->next) {
    uint32_t native = 0;
    if (EngineStandardFunction(kStdNativeTextureGetSize, &native, const_cast<Texture*>(t), 0) <= 0) return nullptr;
    const int32_t extension = PluginRegistryStreamGetSize(TextureGetRegistry(), t);
    total += kChunkHeaderSize + native + kChunkHeaderSize + static_cast<uint32_t>(extension > 0 ? extension : 0);
  }
  const int32_t extension = PluginRegistryStreamGetSize(TextureDictionaryGetRegistry(), dictionary);
  total += kChunkHeaderSize + static_cast<uint32_t>(extension > 0 ? extension : 0);
  if (total > UINT32_MAX) {
    ErrorRaise(kPluginIdCore, kErrorWriteFailed);
    return nullptr;
  }
  int32_t deviceId = 0;
  EngineDeviceControl(&g_engineInstance->deviceBlock, kDeviceGetId, &deviceId, nullptr, 0);
  uint8_t body[kNativeStructBytes] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                      static_cast<uint8_t>(deviceId), static_cast<uint8_t>(deviceId >> 8)};
  const uint64_t start = stream->offset;
  if (StreamWriteChunkHeader(stream, kChunkTextureDictionary, static_cast<uint32_t>(total), kChunkWriteVersion,
                             kChunkWriteBuild) == nullptr ||
      StreamWriteChunkHeader(stream, kChunkStruct, kNativeStructBytes, kChunkWriteVersion, kChunkWriteBuild) ==
          nullptr ||
      StreamWrite(stream, body, sizeof body) == nullptr)
    return nullptr;
  for (const Texture* t = dictionary->textures; t != nullptr; t = t->next) {
    uint32_t native = 0;
    EngineStandardFunction(kStdNativeTextureGetSize, &native, const_cast<Texture*>(t), 0);
    const int32_t ext = PluginRegistryStreamGetSize(TextureGetRegistry(), t);
    const uint32_t entry = native + kChunkHeaderSize + static_cast<uint32_t>(ext > 0 ? ext : 0);
    const uint64_t before = stream->offset;
    // The stream must have moved by exactly the header and the announced native size; otherwise
    // the entry's length would be wrong and a reader would lose its place.
    if (StreamWriteChunkHeader(stream, kChunkTextureNative, entry, kChunkWriteVersion, kChunkWriteBuild) == nullptr ||
        EngineStandardFunction(kStdNativeTextureWrite, stream, const_cast<Texture*>(t), 0) <= 0 ||
        stream->offset - before != kChunkHeaderSize + native ||
        PluginRegistryStreamWrite(TextureGetRegistry(), stream, t) == nullptr)
      return nullptr;
  }
  if (PluginRegistryStreamWrite(TextureDictionaryGetRegistry(), stream, dictionary) == nullptr) return nullptr;
  // This also covers the extension chunks, which the test in the loop does not measure.
  if (stream->offset - start != kChunkHeaderSize + total) {
    ErrorRaise(kPluginIdCore, kErrorWriteFailed);
    return nullptr;
  }
  return dictionary;
}
