// The material chunk (7) and the material-list chunk (8). A list names
// each material once: an entry holds the index of the nearest lower entry
// with the same material, or -1 when a material chunk of its own follows.
#include <cstring>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/world/chunk_reader.h"
#include "engine/world/material.h"
#include "engine/world/world_calls.h"
#include "engine/world/world_modules.h"

using namespace world_chunks;

namespace {

// Streams single materials and material lists. Sizes are computed before anything is written,
// because each header carries the length of its body. A list's struct holds one index per entry,
// and the material chunks that follow appear once per distinct material, so shared materials come
// back shared. ReadMaterialList therefore reads all the indexes first and then resolves them in
// order, either repeating an earlier entry or reading the next material chunk through
// ReadMaterial. Failures part-way through a list go through FailList, which releases what was
// gathered.
constexpr uint32_t kMaterialStructSize = 28;
// The same hint MaterialListAppend uses, so an array allocated by the reader and later grown by an
// append keeps its filing.
constexpr uint32_t kListHint = kHintArray | kHintObjectData | 8;

Stream* WriteHeader(Stream* stream, uint32_t type, uint32_t length) {
  return StreamWriteChunkHeader(stream, type, length, kChunkWriteVersion, kChunkWriteBuild);
}

MaterialList* FailList(MaterialList* list, int32_t* indexes) {
  if (indexes != nullptr) EngineFree(indexes);
  // Releases just the entries appended so far, because count rises with each append while capacity
  // already holds the full number. The list is left empty.
  MaterialListDeinit(list);
  return nullptr;
}

}  // namespace

int32_t MaterialStreamGetSize(const Material* material) {
  // A 12-byte header plus the 28-byte struct. With a texture, another 12 for that chunk's header
  // makes 52. The extension chunk's header is added below, so an untextured material without
  // extension data comes to 52 in all.
  int64_t size = 40;
  if (material->texture != nullptr) size = static_cast<int64_t>(MaterialTextureStreamGetSize(material->texture)) + 52;
  const int32_t extensions = PluginRegistryStreamGetSize(MaterialGetRegistry(), material);
  if (extensions < 0) return -1;
  size += extensions + 12;
  return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

const Material* MaterialStreamWrite(const Material* material, Stream* stream) {
  const int32_t size = MaterialStreamGetSize(material);
  if (size < 0) {
    ErrorRaise(kPluginIdCore, kErrorWriteFailed);
    return nullptr;
  }
  if (WriteHeader(stream, kChunkMaterial, static_cast<uint32_t>(size)) == nullptr) return nullptr;
  if (WriteHeader(stream, kChunkStruct, kMaterialStructSize) == nullptr) return nullptr;
  // Zeroed first, because bytes 0 to 3 and 8 to 11 are not assigned below and would otherwise be
  // written uninitialised.
  uint8_t body[kMaterialStructSize] = {};
  body[4] = material->color.red;
  body[5] = material->color.green;
  body[6] = material->color.blue;
  body[7] = material->color.alpha;
  // Tells the reader whether a texture chunk comes next, so it must follow the same test as the
  // texture write below.
  PutU32(body + 12, material->texture != nullptr ? 1 : 0);
  PutF32(body + 16, material->surfaceProperties.ambient);
  PutF32(body + 20, material->surfaceProperties.specular);
  PutF32(body + 24, material->surfaceProperties.diffuse);
  if (StreamWrite(stream, body, sizeof body) == nullptr) return nullptr;
  if (material->texture != nullptr && !MaterialTextureStreamWrite(material->texture, stream)) return nullptr;
  if (PluginRegistryStreamWrite(MaterialGetRegistry(), stream, material) == nullptr) return nullptr;
  return material;
}

Material* world_chunks::ReadMaterial(Stream* stream, uint64_t end) {
  uint8_t body[kMaterialStructSize];
  if (!ReadStruct(stream, end, body, sizeof body, true)) return nullptr;
  Material* material = MaterialCreate();
  if (material == nullptr) return nullptr;
  material->color = MaterialColor{body[4], body[5], body[6], body[7]};
  material->surfaceProperties = SurfaceProperties{GetF32(body + 16), GetF32(body + 20), GetF32(body + 24)};
  if (GetU32(body + 12) != 0) {
    uint32_t length = 0;
    if (!FindChunk(stream, end, kChunkTexture, &length)) {
      MaterialDestroy(material);
      return nullptr;
    }
    // Fixed before the texture is read, so the stream can be brought to the end of the chunk
    // however much of it the texture reader used.
    const uint64_t textureEnd = EndAfter(stream, length);
    bool failed = false;
    Texture* texture = MaterialTextureStreamRead(stream, length, &failed);
    // Assigned before the failure checks, so that MaterialDestroy also releases the texture when
    // one of them fails.
    material->texture = texture;  // the reader's reference passes to the material
    // The overrun test must come before the subtraction: the offsets are unsigned, and an offset
    // past the end would turn into a huge skip.
    if (failed || (stream->offset > textureEnd && !Bad()) || !Skip(stream, textureEnd - stream->offset)) {
      MaterialDestroy(material);
      return nullptr;
    }
  }
  // The clear comes before the extensions are read and the apply after they have all succeeded; a
  // failed read leaves without applying anything.
  PipelineOwnerClear();
  if (!ReadExtensions(MaterialGetRegistry(), stream, end, material)) {
    MaterialDestroy(material);
    return nullptr;
  }
  PipelineOwnerApply(MaterialGetRegistry(), material);
  return material;
}

Material* MaterialStreamRead(Stream* stream) { return ReadMaterial(stream, EndOfStream(stream)); }

int32_t MaterialListStreamGetSize(const MaterialList* list) {
  // 12 for the struct's header, 4 for the count and 4 per entry. A list A, B, A starts at 28 and
  // then adds the chunks of A and B once each.
  int64_t size = 4 * static_cast<int64_t>(list->count) + 16;
  for (int32_t i = 0; i < list->count; ++i) {
    // Counts a material at its first entry only. MaterialListStreamWrite uses the same test, which
    // keeps the announced length equal to what is written.
    if (MaterialListFindFirst(list, list->materials[i]) != i) continue;
    const int32_t material = MaterialStreamGetSize(list->materials[i]);
    if (material < 0) return -1;
    size += material + 12;
  }
  return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

const MaterialList* MaterialListStreamWrite(const MaterialList* list, Stream* stream) {
  const int32_t size = MaterialListStreamGetSize(list);
  if (size < 0) {
    ErrorRaise(kPluginIdCore, kErrorWriteFailed);
    return nullptr;
  }
  if (WriteHeader(stream, kChunkMaterialList, static_cast<uint32_t>(size)) == nullptr) return nullptr;
  if (WriteHeader(stream, kChunkStruct, 4 * static_cast<uint32_t>(list->count) + 4) == nullptr) return nullptr;
  std::vector<uint8_t> body(4 * static_cast<size_t>(list->count) + 4);
  PutU32(body.data(), static_cast<uint32_t>(list->count));
  for (int32_t i = 0; i < list->count; ++i) {
    int32_t earlier = -1;
    // Searches downwards to find the nearest earlier entry: A, B, A, A is written as -1, -1, 0, 2.
    for (int32_t j = i - 1; j >= 0; --j) {
      if (list->materials[j] == list->materials[i]) {
        earlier = j;
        break;
      }
    }
    PutU32(body.data() + 4 + 4 * i, static_cast<uint32_t>(earlier));
  }
  if (StreamWrite(stream, body.data(), body.size()) == nullptr) return nullptr;
  // Material chunks follow in the order of the -1 entries, which is the order in which the reader
  // consumes them.
  for (int32_t i = 0; i < list->count; ++i) {
    if (MaterialListFindFirst(list, list->materials[i]) != i) continue;
    if (MaterialStreamWrite(list->materials[i], stream) == nullptr) return nullptr;
  }
  return list;
}

MaterialList* world_chunks::ReadMaterialList(Stream* stream, uint64_t end, MaterialList* list) {
  // Resets the list without releasing anything, so the caller must pass one that holds no entries.
  // It also leaves the list empty when one of the early checks fails.
  MaterialListInit(list);
  uint32_t length = 0;
  if (!FindChunk(stream, end, kChunkStruct, &length)) return nullptr;
  uint8_t word[4];
  if (length < sizeof word) {
    Bad();
    return nullptr;
  }
  if (!ReadBytes(stream, word, sizeof word)) return nullptr;
  const int32_t count = static_cast<int32_t>(GetU32(word));
  // The length is known to be at least 4 here, so the subtraction cannot wrap. A struct of 16
  // bytes admits at most 3 entries, which bounds both allocations by the data the chunk claims to
  // hold.
  if (count < 0 || static_cast<uint32_t>(count) > (length - 4) / 4) {
    Bad();
    return nullptr;
  }
  if (count == 0) return Skip(stream, length - 4) ? list : nullptr;
  list->materials = static_cast<Material**>(EngineMalloc(static_cast<size_t>(count) * sizeof(Material*), kListHint));
  if (list->materials == nullptr) {
    OutOfMemory();
    return nullptr;
  }
  // With room for every entry from the start, the appends below never need to grow the array,
  // which is why their results are not checked.
  list->capacity = count;
  auto* indexes = static_cast<int32_t*>(EngineMalloc(static_cast<size_t>(count) * 4, kHintTemporary | kModuleMaterial));
  if (indexes == nullptr) {
    OutOfMemory();
    return FailList(list, nullptr);
  }
  for (int32_t i = 0; i < count; ++i) {
    if (!ReadBytes(stream, word, sizeof word)) return FailList(list, indexes);
    indexes[i] = static_cast<int32_t>(GetU32(word));
  }
  // Steps over struct bytes beyond the last index, so the search for the first material chunk
  // starts at the struct's end.
  if (!Skip(stream, length - 4 - 4 * static_cast<uint64_t>(count))) return FailList(list, indexes);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = indexes[i];
    if (index >= 0) {
      // Only an earlier entry can be named: later ones do not exist yet.
      if (index >= i) {
        ErrorRaise(kPluginIdCore, kErrorShortRead);
        return FailList(list, indexes);
      }
      // The append takes a further reference, so a material named by three entries ends with a
      // count of 3.
      MaterialListAppend(list, list->materials[index]);
      continue;
    }
    if (index != -1) {
      Bad();
      return FailList(list, indexes);
    }
    uint32_t materialLength = 0;
    if (!FindChunk(stream, end, kChunkMaterial, &materialLength)) return FailList(list, indexes);
    const uint64_t materialEnd = EndAfter(stream, materialLength);
    Material* material = ReadMaterial(stream, materialEnd);
    if (material == nullptr) return FailList(list, indexes);
    // The reader may stop short of the chunk's end but must not pass it; the comparison also
    // guards the unsigned subtraction.
    if (stream->offset > materialEnd || !Skip(stream, materialEnd - stream->offset)) {
      MaterialDestroy(material);
      return FailList(list, indexes);
    }
    MaterialListAppend(list, material);
    // Gives back the reader's own reference: the count goes from 1 to 2 with the append and back
    // to 1, leaving the list as the holder.
    MaterialDestroy(material);
  }
  EngineFree(indexes);
  return list;
}

MaterialList* MaterialListStreamRead(Stream* stream, MaterialList* list) {
  return ReadMaterialList(stream, EndOfStream(stream), list);
}
