// The material effects plug-in's data side: its module, the record on
// materials (effect types and their pass layout, setters, copy and
// release) with its stream form, and the flag extension on atomics and
// world sectors. Every pass is read by its own kind, so that a file whose
// pass kinds disagree with its effect type stays in step; what does not
// fit the layout is released.
#include "engine/world/plugins/material_effects/material_effects.h"

#include <cmath>
#include <cstring>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/chunk_reader.h"
#include "engine/world/clump.h"
#include "engine/world/material.h"
#include "engine/world/world.h"

namespace {

// Byte offsets of this plug-in's data in materials, atomics and sectors, each -1 until attached.
// The public functions test them before touching an object.
int32_t g_materialOffset = -1, g_atomicOffset = -1, g_sectorOffset = -1;
// Driver functions, each optional: every use below tests its pointer first.
MaterialEffectsDriverSeam g_seam;

// Returns the slot by reference so callers can fill or clear it. It tests nothing: the material
// must not be null and g_materialOffset must be set.
MaterialEffectsRecord*& RecordOf(const Material* material) {
  return *reinterpret_cast<MaterialEffectsRecord**>(reinterpret_cast<uint8_t*>(const_cast<Material*>(material)) +
                                                    g_materialOffset);
}

// The registered callbacks pass the offset they are given, the public functions the stored one, so
// one helper serves atomics and sectors alike.
uint32_t& FlagAt(const void* object, int32_t offset) {
  return *reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(const_cast<void*>(object)) + offset);
}

// Clears the caller's pointer as well, so releasing the same slot twice drops only one reference.
void Release(Texture*& texture) {
  if (texture != nullptr) TextureDestroy(texture);
  texture = nullptr;
}

Texture* Counted(Texture* texture) {
  if (texture != nullptr) ++texture->refCount;
  return texture;
}

// Releases what the pass holds and empties it (its kind too).
void ReleasePass(MaterialEffectsPass* pass) {
  // The kind decides which members hold texture references, so it must be right before this runs;
  // ReadPass sets it before reading anything for that reason.
  switch (pass->kind) {
    case kPassBumpMap:
      Release(pass->bump.combined);
      Release(pass->bump.bump);
      break;
    case kPassEnvironmentMap:
      Release(pass->environment.texture);
      break;
    case kPassDualTexture:
      Release(pass->dual.texture);
      break;
    // A UV transform pass only points at matrices that belong to the caller, so it has nothing to
    // release.
    default:
      break;
  }
  std::memset(static_cast<void*>(pass), 0, sizeof *pass);
}

// Empties the record but keeps its memory, which stays with the material until DestructMaterial.
void ReleaseRecord(MaterialEffectsRecord* record) {
  for (MaterialEffectsPass& pass : record->passes) ReleasePass(&pass);
  record->effectType = kEffectNone;
}

// Sets the kinds of the two passes and releases nothing, so passes of another kind must be emptied
// first, as MaterialEffectsSetEffect does. Type 3, for example, gives a bump map pass followed by
// an environment map pass.
void Layout(MaterialEffectsRecord* record, uint32_t type) {
  static const uint32_t kKinds[7][2] = {{0, 0},
                                        {kPassBumpMap, 0},
                                        {kPassEnvironmentMap, 0},
                                        {kPassBumpMap, kPassEnvironmentMap},
                                        {kPassDualTexture, 0},
                                        {kPassUvTransform, 0},
                                        {kPassUvTransform, kPassDualTexture}};
  record->effectType = type;
  // A type beyond the table is still recorded, with its passes left as they are: empty, when
  // coming from MaterialEffectsSetEffect. ReadMaterial then reads past both passes of such a file
  // and keeps neither.
  if (type > kEffectDualUvTransform) return;
  for (int32_t p = 0; p < 2; ++p) {
    record->passes[p].kind = kKinds[type][p];
    if (kKinds[type][p] == kPassDualTexture) {
      // The blend modes go back to 5 and 6 on each layout, also when the same effect is set again,
      // so custom modes have to be set after the effect.
      record->passes[p].dual.sourceBlend = 5;
      record->passes[p].dual.destinationBlend = 6;
    }
  }
}

// Every setter goes through here, so a setter answers null unless the material's current effect
// has a pass of that kind.
MaterialEffectsPass* PassOfKind(const Material* material, uint32_t kind) {
  if (g_materialOffset < 0 || material == nullptr) return nullptr;
  MaterialEffectsRecord* record = RecordOf(material);
  if (record == nullptr) return nullptr;
  for (MaterialEffectsPass& pass : record->passes)
    if (pass.kind == kind) return &pass;
  return nullptr;
}

float TexelScale(const Texture* texture) {
  // A missing raster or a width of 0 gives 0 rather than a division by zero. A width of 256 gives
  // 0.00390625.
  if (texture == nullptr || texture->raster == nullptr || texture->raster->width <= 0) return 0.0f;
  return 1.0f / static_cast<float>(texture->raster->width);
}

float Clamped(float coefficient) {
  if (!(coefficient > 0.0f)) return 0.0f;  // NaN too
  return coefficient < 1.0f ? coefficient : 1.0f;
}

void* ModuleOpen(void* instance, int32_t, int32_t) {
  // A driver whose open function returns 0 stops the module from opening; no driver function
  // counts as success.
  if (g_seam.open != nullptr && g_seam.open() == 0) return nullptr;
  return instance;
}

void* ModuleClose(void* instance, int32_t, int32_t) {
  if (g_seam.close != nullptr) g_seam.close();
  return instance;
}

// Null when no driver supplies a pipeline, and that null is what gets stored in the object.
Pipeline* AtomicPipeline() { return g_seam.atomicPipeline != nullptr ? g_seam.atomicPipeline() : nullptr; }
Pipeline* SectorPipeline() { return g_seam.sectorPipeline != nullptr ? g_seam.sectorPipeline() : nullptr; }

// Without a driver function to ask, a texture counts as uncompressed, and so does a null one.
bool Compressed(const Texture* texture) {
  return texture != nullptr && texture->raster != nullptr && g_seam.rasterIsCompressed != nullptr &&
         g_seam.rasterIsCompressed(texture->raster) != 0;
}

// A 32-bit image of the raster's pixels; null when it cannot be had.
Image* ImageOfRaster(Raster* raster) {
  Image* image = ImageCreate(raster->width, raster->height, 32);
  if (image == nullptr) return nullptr;
  // From here on the image belongs to this function, so a failure has to destroy it before
  // returning.
  if (ImageAllocatePixels(image) == nullptr || ImageSetFromRaster(image, raster) == nullptr) {
    ImageDestroy(image);
    return nullptr;
  }
  return image;
}

// The base's colours (opaque white without a base) with the bump's
// brightest channel, resampled to the base's size, as alpha.
Texture* BuildCombined(const Texture* base, const Texture* bump, const char* name) {
  // Filter, addressing and the mipmap choice come from the base, or from the bump texture when
  // there is no base. The bump texture must have a raster, which MaterialEffectsSetBumpTexture
  // checks first.
  const Texture* source = base != nullptr ? base : bump;
  Image* bumpImage = ImageOfRaster(bump->raster);
  Image* baseImage = nullptr;
  if (base != nullptr) {
    baseImage = ImageOfRaster(base->raster);
  } else if (bumpImage != nullptr) {
    // Made at the bump's own size, so no resampling follows. Filling every byte with 0xFF sets all
    // four channels to full.
    baseImage = ImageCreate(bumpImage->width, bumpImage->height, 32);
    if (baseImage != nullptr && ImageAllocatePixels(baseImage) == nullptr) {
      ImageDestroy(baseImage);
      baseImage = nullptr;
    }
    if (baseImage != nullptr)
      std::memset(baseImage->pixels, 0xFF, static_cast<size_t>(baseImage->stride) * size_t(baseImage->height));
  }
  Texture* texture = nullptr;
  Raster* raster = nullptr;
  bool ok = bumpImage != nullptr && baseImage != nullptr;
  if (ok && (bumpImage->width != baseImage->width || bumpImage->height != baseImage->height)) {
    Image* resampled = ImageCreate(baseImage->width, baseImage->height, 32);
    ok = resampled != nullptr && ImageAllocatePixels(resampled) != nullptr &&
         ImageResample(resampled, bumpImage) != nullptr;
    // The old image goes whether or not the resampling worked. bumpImage then names the new one,
    // possibly null, and the cleanup below deals with either.
    ImageDestroy(bumpImage);
    bumpImage = resampled;
  }
  // Each step runs only if the ones before it succeeded, and a failure falls through to the shared
  // cleanup instead of returning early.
  ok = ok && ImageMakeMask(bumpImage) != nullptr && ImageApplyMask(baseImage, bumpImage) != nullptr;
  int32_t width = 0, height = 0, depth = 0;
  uint32_t flags = 0;
  ok = ok && ImageFindRasterFormat(baseImage, kRasterTexture, &width, &height, &depth, &flags) != nullptr;
  if (ok) {
    if ((source->raster->format & kRasterHasMipmaps) != 0) flags |= kRasterFormatMipmap | kRasterFormatAutoMipmap;
    raster = RasterCreate(width, height, depth, flags);
    ok = raster != nullptr && RasterSetFromImage(raster, baseImage) != nullptr;
  }
  if (ok) texture = TextureCreate(raster);
  // A raster is destroyed here only when no texture was made to take it over.
  if (texture == nullptr && raster != nullptr) RasterDestroy(raster);
  if (bumpImage != nullptr) ImageDestroy(bumpImage);
  if (baseImage != nullptr) ImageDestroy(baseImage);
  if (texture == nullptr) return nullptr;
  texture->filter = source->filter;
  // Differing U and V addressing falls back to wrapping: 0 is no address
  // mode a device takes.
  const uint8_t u = source->addressing & 0x0F, v = source->addressing >> 4;
  // The low four bits are U and the high four V. 0x33 has equal halves and is kept; 0x31 has 1 and
  // 3 and becomes 0x11.
  texture->addressing = u == v ? source->addressing : 0x11;
  // The name has to be set before the texture enters the dictionary, since later calls look it up
  // there by name.
  TextureSetName(texture, name);
  // The dictionary keeps the creation reference and the pass takes its
  // own, as it does for a combined texture found there, so either may be
  // destroyed first.
  TextureDictionary* current = TextureDictionaryGetCurrent();
  // Without a current dictionary nothing is added, and the creation reference goes to the pass
  // instead.
  if (current != nullptr) Counted(TextureDictionaryAddTexture(current, texture));
  return texture;
}

void* ConstructMaterial(void* object, int32_t, int32_t) {
  RecordOf(static_cast<Material*>(object)) = nullptr;
  return object;
}

void* DestructMaterial(void* object, int32_t, int32_t) {
  MaterialEffectsRecord*& record = RecordOf(static_cast<Material*>(object));
  if (record != nullptr) {
    // The textures are released first, because the pointers to them live in the block freed next.
    ReleaseRecord(record);
    EngineFree(record);
  }
  record = nullptr;
  return object;
}

MaterialEffectsRecord* EnsureRecord(Material* material) {
  MaterialEffectsRecord*& record = RecordOf(material);
  if (record == nullptr) {
    // Zeroed memory is already an empty record: both passes have kind 0, so releasing or laying it
    // out at once works.
    record = static_cast<MaterialEffectsRecord*>(
        EngineCalloc(1, sizeof(MaterialEffectsRecord), kMaterialEffectsMemoryHint));
    if (record == nullptr) ErrorRaise(kPluginIdMaterialEffects, kErrorOutOfMemory);
  }
  return record;
}

void CopyPass(MaterialEffectsPass* to, const MaterialEffectsPass& from) {
  // Only passes of equal kind are copied, since the kind decides which members are meaningful.
  if (to->kind != from.kind) return;
  switch (from.kind) {
    case kPassBumpMap:
      Release(to->bump.combined);
      Release(to->bump.bump);
      // The assignment copies bare pointers, so the references are added afterwards; both
      // materials then share the textures.
      to->bump = from.bump;
      Counted(to->bump.combined);
      Counted(to->bump.bump);
      break;
    case kPassEnvironmentMap:
      Release(to->environment.texture);
      to->environment = from.environment;
      Counted(to->environment.texture);
      break;
    case kPassDualTexture:
      Release(to->dual.texture);
      to->dual = from.dual;
      Counted(to->dual.texture);
      break;
    case kPassUvTransform:
      // Only the two matrix pointers are copied, so both materials use the same matrices.
      to->uv = from.uv;
      break;
    default:
      break;
  }
}

void* CopyMaterial(void* destination, const void* source, int32_t, int32_t) {
  const MaterialEffectsRecord* from = RecordOf(static_cast<const Material*>(source));
  if (from == nullptr) return destination;
  auto* to = static_cast<Material*>(destination);
  // Gives the destination a record and the source's layout, so that the kinds match when CopyPass
  // compares them. It also resets the blend modes, which CopyPass then overwrites with the
  // source's.
  if (MaterialEffectsSetEffect(to, from->effectType) == nullptr) return nullptr;
  for (int32_t p = 0; p < 2; ++p) CopyPass(&RecordOf(to)->passes[p], from->passes[p]);
  return destination;
}

// ---- Reading ----

struct Reader {
  Stream* stream;
  // Bytes of the extension's data not yet read. Each read checks and lowers it, so a damaged
  // length cannot lead into the data that follows.
  int64_t left;

  bool Word(uint32_t* out) {
    uint8_t b[4];
    if (left < 4 || StreamRead(stream, b, 4) != 4) {
      ErrorRaise(kPluginIdCore, kErrorShortRead);
      return false;
    }
    left -= 4;
    *out = GetU32(b);
    return true;
  }
  bool Float(float* out) {
    uint32_t bits;
    if (!Word(&bits)) return false;
    // The four bytes are the float's bit pattern, so they are copied and not converted.
    std::memcpy(out, &bits, 4);
    return true;
  }

  // A texture slot: its flag, then (flag 1) a texture chunk inside the
  // sub-chunk. A texture that cannot be found leaves the slot empty and
  // the error as it was; any other failure fails the read.
  bool Texture_(Texture** out) {
    *out = nullptr;
    uint32_t flag = 0;
    if (!Word(&flag)) return false;
    // An empty slot is the flag word alone. Any value other than 0 is taken as a texture being
    // present.
    if (flag == 0) return true;
    ChunkHeaderInfo info;
    bool found = false;
    while (!found) {
      // Running out of bytes, an unreadable header or a length beyond what remains all leave the
      // loop with `found` false and are reported as a bad chunk.
      if (left < int64_t(kChunkHeaderSize) || StreamReadChunkHeaderInfo(stream, &info) == nullptr) break;
      left -= kChunkHeaderSize;
      if (info.length > left) break;
      if (info.type == kChunkTexture) {
        found = true;
      } else {
        if (StreamSkip(stream, info.length) == nullptr) return false;
        left -= info.length;
      }
    }
    if (!found) {
      ErrorRaise(kPluginIdCore, kErrorBadChunk);
      return false;
    }
    // The whole body is charged before it is read, so `left` does not depend on how the texture
    // reader fares.
    left -= info.length;
    return world_chunks::ReadTextureBody(stream, info.length, out);
  }
};

// The body of a pass of `kind` into `pass` (whose textures the caller
// releases on failure).
bool ReadPass(Reader* r, uint32_t kind, MaterialEffectsPass* pass) {
  // Clearing first means that a failure part way leaves unread texture slots null, and the
  // caller's ReleasePass drops only what was really read.
  std::memset(static_cast<void*>(pass), 0, sizeof *pass);
  pass->kind = kind;
  switch (kind) {
    case kPassBumpMap: {
      float stored = 0.0f;
      if (!r->Float(&stored)) return false;
      // The file holds the coefficient with its sign reversed: 0.5 here is -0.5 there. WritePass
      // negates it again.
      pass->bump.coefficient = -stored;
      return r->Texture_(&pass->bump.combined) && r->Texture_(&pass->bump.bump);
    }
    case kPassEnvironmentMap: {
      float coefficient = 0.0f;
      if (!r->Float(&coefficient) || !r->Word(&pass->environment.frameBufferAlpha)) return false;
      // Held to 0..1, with NaN becoming 0: a stored 1.7 is kept as 1. The frame buffer word is
      // likewise reduced to 0 or 1.
      pass->environment.coefficient = Clamped(coefficient);
      pass->environment.frameBufferAlpha = pass->environment.frameBufferAlpha != 0 ? 1 : 0;
      return r->Texture_(&pass->environment.texture);
    }
    case kPassDualTexture:
      return r->Word(&pass->dual.sourceBlend) && r->Word(&pass->dual.destinationBlend) &&
             r->Texture_(&pass->dual.texture);
    // Other kinds have no body after their kind word. A UV transform's matrices are not in the
    // stream, so the application has to set them after loading.
    default:
      return true;
  }
}

// Puts a pass read from the file in the record's pass of the same kind.
void Install(MaterialEffectsPass* to, MaterialEffectsPass* got, const Material* material) {
  // Moves the textures from `got` to `to` without touching their counts. Both must be of the same
  // kind, which ReadMaterial checks.
  switch (got->kind) {
    case kPassBumpMap:
      // Set before the branch because MaterialEffectsSetBumpTexture leaves the coefficient alone.
      to->bump.coefficient = got->bump.coefficient;
      if (got->bump.combined == nullptr && got->bump.bump != nullptr) {
        // The setter finds the combined texture and takes its own
        // reference to the bump texture; ours goes with `got`.
        MaterialEffectsSetBumpTexture(const_cast<Material*>(material), got->bump.bump);
        return;
      }
      Release(to->bump.combined);
      Release(to->bump.bump);
      to->bump.combined = got->bump.combined;
      to->bump.bump = got->bump.bump;
      // Without a combined texture the base's width stands in.
      to->bump.texelScale = TexelScale(to->bump.combined != nullptr ? to->bump.combined : material->texture);
      break;
    case kPassEnvironmentMap:
      Release(to->environment.texture);
      to->environment.texture = got->environment.texture;
      to->environment.coefficient = got->environment.coefficient;
      to->environment.frameBufferAlpha = got->environment.frameBufferAlpha;
      break;
    case kPassDualTexture:
      Release(to->dual.texture);
      to->dual = got->dual;
      break;
    default:
      break;
  }
  // The references now belong to the record. Clearing `got` keeps the caller's ReleasePass from
  // dropping them.
  std::memset(static_cast<void*>(got), 0, sizeof *got);
}

Stream* ReadMaterial(Stream* stream, int32_t length, void* object, int32_t, int32_t) {
  auto* material = static_cast<Material*>(object);
  Reader r{stream, length};
  uint32_t type = 0;
  if (EnsureRecord(material) == nullptr || !r.Word(&type)) return nullptr;
  // Lays out the passes that the ones from the file are matched against. A type different from the
  // record's present one empties the old passes first.
  if (MaterialEffectsSetEffect(material, type) == nullptr) return nullptr;
  MaterialEffectsRecord* record = RecordOf(material);
  // The stream holds two passes for every effect; an unused one is just its kind word.
  for (MaterialEffectsPass& laid : record->passes) {
    uint32_t kind = 0;
    if (!r.Word(&kind)) return nullptr;
    MaterialEffectsPass got;
    const bool ok = ReadPass(&r, kind, &got);
    if (ok && kind == laid.kind && kind != kPassNone) Install(&laid, &got, material);
    // A pass unlike the layout was read only to stay in step.
    ReleasePass(&got);
    // Tested only after the release, so textures read before the failure are not leaked.
    if (!ok) return nullptr;
  }
  return stream;
}

// ---- Writing ----

int64_t TextureSlotSize(const Texture* texture) {
  // The flag word, then for a texture its chunk header and body.
  return texture == nullptr ? 4 : 4 + int64_t(kChunkHeaderSize) + int64_t(TextureStreamGetSize(texture));
}

// Has to match WritePass byte for byte. A bump map pass without textures takes 16 bytes: kind,
// coefficient and two flag words.
int64_t PassSize(const MaterialEffectsPass& pass) {
  switch (pass.kind) {
    case kPassBumpMap:
      return 4 + 4 + TextureSlotSize(pass.bump.combined) + TextureSlotSize(pass.bump.bump);
    case kPassEnvironmentMap:
      return 4 + 8 + TextureSlotSize(pass.environment.texture);
    case kPassDualTexture:
      return 4 + 8 + TextureSlotSize(pass.dual.texture);
    default:
      return 4;
  }
}

int32_t SizeMaterial(const void* object, int32_t, int32_t) {
  const MaterialEffectsRecord* record = RecordOf(static_cast<const Material*>(object));
  // Without a record or an effect there is nothing to store, and the size is 0.
  if (record == nullptr || record->effectType == kEffectNone) return 0;
  // The first 4 bytes are the effect type. An effect with a single environment map pass and no
  // texture takes 4 + 16 + 4 = 24 bytes.
  const int64_t size = 4 + PassSize(record->passes[0]) + PassSize(record->passes[1]);
  return size > INT32_MAX ? -1 : static_cast<int32_t>(size);
}

bool PutWord(Stream* stream, uint32_t value) {
  uint8_t b[4];
  PutU32(b, value);
  return StreamWrite(stream, b, 4) != nullptr;
}

bool PutFloat(Stream* stream, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return PutWord(stream, bits);
}

bool PutTexture(Stream* stream, const Texture* texture) {
  // The flag tells Texture_ whether to look for a chunk at all, so it is written even when the
  // slot is empty.
  if (!PutWord(stream, texture != nullptr ? 1 : 0)) return false;
  return texture == nullptr || TextureStreamWrite(texture, stream) != nullptr;
}

// The order of the fields is the one ReadPass expects; a change here needs the same change there
// and in PassSize.
bool WritePass(Stream* stream, const MaterialEffectsPass& pass) {
  if (!PutWord(stream, pass.kind)) return false;
  switch (pass.kind) {
    case kPassBumpMap:
      return PutFloat(stream, -pass.bump.coefficient) && PutTexture(stream, pass.bump.combined) &&
             PutTexture(stream, pass.bump.bump);
    case kPassEnvironmentMap:
      return PutFloat(stream, pass.environment.coefficient) && PutWord(stream, pass.environment.frameBufferAlpha) &&
             PutTexture(stream, pass.environment.texture);
    case kPassDualTexture:
      return PutWord(stream, pass.dual.sourceBlend) && PutWord(stream, pass.dual.destinationBlend) &&
             PutTexture(stream, pass.dual.texture);
    default:
      return true;
  }
}

Stream* WriteMaterial(Stream* stream, int32_t, const void* object, int32_t, int32_t) {
  // Needs a material with a record; SizeMaterial answers 0 for one without.
  const MaterialEffectsRecord* record = RecordOf(static_cast<const Material*>(object));
  if (!PutWord(stream, record->effectType) || !WritePass(stream, record->passes[0]) ||
      !WritePass(stream, record->passes[1]))
    return nullptr;
  return stream;
}

// ---- The flag on atomics and sectors ----

void* ConstructFlag(void* object, int32_t offset, int32_t) {
  // Registered as both constructor and destructor: the flag owns nothing, so clearing it is all
  // that either has to do.
  FlagAt(object, offset) = 0;
  return object;
}

void* CopyFlag(void* destination, const void* source, int32_t offset, int32_t) {
  // Copying can only set the flag. A destination already flagged stays flagged when the source is
  // not.
  if (FlagAt(source, offset) != 0) FlagAt(destination, offset) = 1;
  return destination;
}

// A set flag read for an object without one sends it down the effects'
// pipeline of its kind.
Stream* ReadFlag(Stream* stream, int32_t length, void* object, int32_t offset, bool atomic) {
  uint8_t b[4];
  if (length < 4 || StreamRead(stream, b, 4) != 4) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  // An object that is already flagged keeps its pipeline, so one chosen after enabling is not
  // overwritten by the read.
  if (GetU32(b) != 0 && FlagAt(object, offset) == 0) {
    if (atomic) {
      static_cast<Atomic*>(object)->pipeline = AtomicPipeline();
    } else {
      static_cast<WorldSector*>(object)->pipeline = SectorPipeline();
    }
    FlagAt(object, offset) = 1;
  }
  return stream;
}

Stream* ReadAtomicFlag(Stream* stream, int32_t length, void* object, int32_t offset, int32_t) {
  return ReadFlag(stream, length, object, offset, true);
}

Stream* ReadSectorFlag(Stream* stream, int32_t length, void* object, int32_t offset, int32_t) {
  return ReadFlag(stream, length, object, offset, false);
}

// A clear flag has size 0, and ConstructFlag's 0 already stands for it on the object that is read.
int32_t SizeFlag(const void* object, int32_t offset, int32_t) { return FlagAt(object, offset) != 0 ? 4 : 0; }

Stream* WriteFlag(Stream* stream, int32_t, const void* object, int32_t offset, int32_t) {
  return PutWord(stream, FlagAt(object, offset)) ? stream : nullptr;
}

// With all three offsets back at -1 the public functions that take an object answer null or 0
// instead of indexing into it.
void ForgetOffsets() { g_materialOffset = g_atomicOffset = g_sectorOffset = -1; }

}  // namespace

void MaterialEffectsSetDriverSeam(const MaterialEffectsDriverSeam* seam) {
  // The structure is copied, so the caller's need not outlive the call; null goes back to having
  // no driver. ModuleOpen consults the copy, so a driver's open function runs only if it was set
  // before the engine opens the plug-in.
  g_seam = seam != nullptr ? *seam : MaterialEffectsDriverSeam();
}

// Returns 1 when all registrations succeed and 0 at the first that fails. Each extension is
// registered before its stream functions.
int32_t MaterialEffectsPluginAttach() {
  if (EngineRegisterTermCallback(ForgetOffsets) == 0) return 0;
  if (EngineRegisterPlugin(0, kPluginIdMaterialEffects, ModuleOpen, ModuleClose) < 0) return 0;
  g_materialOffset = MaterialRegisterPlugin(sizeof(MaterialEffectsRecord*), kPluginIdMaterialEffects,
                                            ConstructMaterial, DestructMaterial, CopyMaterial);
  if (g_materialOffset < 0 ||
      MaterialRegisterPluginStream(kPluginIdMaterialEffects, ReadMaterial, WriteMaterial, SizeMaterial) < 0)
    return 0;
  g_atomicOffset =
      AtomicRegisterPlugin(sizeof(uint32_t), kPluginIdMaterialEffects, ConstructFlag, ConstructFlag, CopyFlag);
  if (g_atomicOffset < 0 || AtomicRegisterPluginStream(kPluginIdMaterialEffects, ReadAtomicFlag, WriteFlag, SizeFlag) < 0)
    return 0;
  g_sectorOffset =
      WorldSectorRegisterPlugin(sizeof(uint32_t), kPluginIdMaterialEffects, ConstructFlag, ConstructFlag, CopyFlag);
  if (g_sectorOffset < 0) return 0;
  return WorldSectorRegisterPluginStream(kPluginIdMaterialEffects, ReadSectorFlag, WriteFlag, SizeFlag) >= 0 ? 1 : 0;
}

MaterialEffectsRecord* MaterialEffectsGetRecord(const Material* material) {
  return g_materialOffset >= 0 && material != nullptr ? RecordOf(material) : nullptr;
}

Material* MaterialEffectsSetEffect(Material* material, uint32_t effectType) {
  if (g_materialOffset < 0 || material == nullptr) return nullptr;
  MaterialEffectsRecord* record = EnsureRecord(material);
  if (record == nullptr) return nullptr;
  // Setting the same effect again keeps the passes with their textures, while no effect always
  // empties them. The release must come before Layout, which overwrites the kinds that ReleasePass
  // goes by.
  if (effectType == kEffectNone || effectType != record->effectType) ReleaseRecord(record);
  Layout(record, effectType);
  return material;
}

Material* MaterialEffectsSetDualBlendModes(Material* material, uint32_t source, uint32_t destination) {
  MaterialEffectsPass* pass = PassOfKind(material, kPassDualTexture);
  if (pass == nullptr) return nullptr;
  pass->dual.sourceBlend = source;
  pass->dual.destinationBlend = destination;
  return material;
}

Material* MaterialEffectsSetUvTransformMatrices(Material* material, const Matrix* first, const Matrix* second) {
  MaterialEffectsPass* pass = PassOfKind(material, kPassUvTransform);
  if (pass == nullptr) return nullptr;
  // Only the pointers are kept, so the matrices must stay alive for as long as the material refers
  // to them.
  pass->uv.first = first;
  pass->uv.second = second;
  return material;
}

void MaterialEffectsCombinedName(char out[31], const char* base, const char* bump) {
  // Without a base the bump's name is used on both sides: "br" gives "bbrr".
  const char* names[2] = {base != nullptr ? base : bump, bump != nullptr ? bump : ""};
  if (names[0] == nullptr) names[0] = "";
  size_t at[2] = {0, 0}, n = 0;
  // Takes a character from each name in turn, and once one runs out goes on with the other: "wall"
  // and "br" give "wbarll". Stopping at 30 leaves room for the terminator in the 31 bytes.
  for (int turn = 0; n < 30; turn ^= 1) {
    const bool left0 = names[0][at[0]] != '\0', left1 = names[1][at[1]] != '\0';
    if (!left0 && !left1) break;
    if (turn == 0 && left0) out[n++] = names[0][at[0]++];
    if (turn == 1 && left1) out[n++] = names[1][at[1]++];
  }
  out[n] = '\0';
}

Material* MaterialEffectsSetBumpTexture(Material* material, Texture* bump) {
  MaterialEffectsPass* pass = PassOfKind(material, kPassBumpMap);
  if (pass == nullptr) return nullptr;
  // The combined texture was made from the old bump texture, so both go together. A null `bump`
  // ends here with both slots empty.
  Release(pass->bump.combined);
  Release(pass->bump.bump);
  pass->bump.texelScale = 0.0f;
  const Texture* base = material->texture;
  if (bump != nullptr) {
    pass->bump.bump = Counted(bump);
    // Without pixels in the bump, or in a base that is present, nothing can be combined. The pass
    // keeps the bump texture and a texel scale of 0.
    const bool empty = bump->raster == nullptr || bump->raster->width == 0 ||
                       (base != nullptr && (base->raster == nullptr || base->raster->width == 0));
    if (empty) return material;
    char name[31];
    MaterialEffectsCombinedName(name, base != nullptr ? base->name : nullptr, bump->name);
    TextureDictionary* current = TextureDictionaryGetCurrent();
    // A combined texture of this name already in the dictionary is shared, so materials using the
    // same pair do not build it again.
    if (current != nullptr) pass->bump.combined = Counted(TextureDictionaryFindTexture(current, name));
    if (pass->bump.combined == nullptr && !Compressed(base) && !Compressed(bump)) {
      ErrorRecord before;
      // Takes any pending error out of the record, so that it can be raised again after whatever
      // the build leaves there is dropped.
      ErrorGetAndClear(&before);
      pass->bump.combined = BuildCombined(base, bump, name);
      // A texture that cannot be built leaves the pass without one, as a
      // compressed one does; the error record stays as it was.
      ErrorRecord ignored;
      ErrorGetAndClear(&ignored);
      if (before.code != kErrorNone) ErrorRaise(before.pluginId, before.code);
    }
  }
  // With a bump texture but no combined one the scale is 0; with no bump texture it comes from the
  // base. A combined texture 128 wide gives 0.0078125.
  pass->bump.texelScale = TexelScale(bump != nullptr ? pass->bump.combined : base);
  return material;
}

Material* MaterialEffectsSetEnvironmentTexture(Material* material, Texture* texture) {
  MaterialEffectsPass* pass = PassOfKind(material, kPassEnvironmentMap);
  if (pass == nullptr) return nullptr;
  // Counted before the old one is released: if the same texture is set again and the pass holds
  // its last reference, releasing first would destroy it.
  Counted(texture);
  Release(pass->environment.texture);
  pass->environment.texture = texture;
  return material;
}

Material* MaterialEffectsSetDualTexture(Material* material, Texture* texture) {
  MaterialEffectsPass* pass = PassOfKind(material, kPassDualTexture);
  if (pass == nullptr) return nullptr;
  // Counted first for the same reason as in the environment setter. Null is accepted and empties
  // the slot.
  Counted(texture);
  Release(pass->dual.texture);
  pass->dual.texture = texture;
  return material;
}

int32_t MaterialEffectsAtomicIsEnabled(const Atomic* atomic) {
  return g_atomicOffset >= 0 && atomic != nullptr ? int32_t(FlagAt(atomic, g_atomicOffset)) : 0;
}

Atomic* MaterialEffectsAtomicEnable(Atomic* atomic) {
  if (g_atomicOffset < 0 || atomic == nullptr) return nullptr;
  FlagAt(atomic, g_atomicOffset) = 1;
  // Replaces whatever pipeline the atomic had, and does so on every call, unlike ReadFlag, which
  // leaves a flagged object alone.
  atomic->pipeline = AtomicPipeline();
  return atomic;
}

int32_t MaterialEffectsWorldSectorIsEnabled(const WorldSector* sector) {
  return g_sectorOffset >= 0 && sector != nullptr ? int32_t(FlagAt(sector, g_sectorOffset)) : 0;
}

// Does for a sector what MaterialEffectsAtomicEnable does for an atomic, with the driver's sector
// pipeline.
WorldSector* MaterialEffectsWorldSectorEnable(WorldSector* sector) {
  if (g_sectorOffset < 0 || sector == nullptr) return nullptr;
  FlagAt(sector, g_sectorOffset) = 1;
  sector->pipeline = SectorPipeline();
  return sector;
}
