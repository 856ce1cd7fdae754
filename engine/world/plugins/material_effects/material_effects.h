// Material effects, the data side: a material's multi-pass surface effect
// (emboss bump map, environment map, a dual texture blended over the base,
// a texture-coordinate transform) with its stream form, the combined bump
// texture, and the flag that sends an atomic or a world sector down the
// effects' render path (the pipelines come from the driver's seam). Each
// pass is a tagged union of its kind's fields.
#pragma once

#include <cstdint>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"

struct Atomic;
struct Material;
struct Pipeline;
struct Raster;
struct Texture;
struct WorldSector;

enum : uint32_t {
  kPluginIdMaterialEffects = 0x120,
  kMaterialEffectsMemoryHint = 0x30120,
};

enum MaterialEffectsType : uint32_t {
  kEffectNone = 0,
  kEffectBumpMap = 1,
  kEffectEnvironmentMap = 2,
  kEffectBumpEnvironmentMap = 3,
  kEffectDualTexture = 4,
  kEffectUvTransform = 5,
  kEffectDualUvTransform = 6,
};

enum MaterialEffectsPassKind : uint32_t {
  kPassNone = 0,
  kPassBumpMap = 1,
  kPassEnvironmentMap = 2,
  kPassDualTexture = 4,
  kPassUvTransform = 5,
};

struct BumpMapPass {
  Frame* light;        // not owned; null: the current camera's frame
  Texture* combined;   // base colour with the bump height as alpha (counted)
  Texture* bump;       // counted
  float coefficient;
  float texelScale;    // 1 / width of the combined texture in texels
};

struct EnvironmentMapPass {
  Frame* frame;  // not owned, may be null
  Texture* texture;  // counted
  float coefficient;  // 0 to 1
  uint32_t frameBufferAlpha;  // 0 or 1
};

struct DualTexturePass {
  Texture* texture;  // counted
  uint32_t sourceBlend, destinationBlend;  // the engine's blend-function codes
};

struct UvTransformPass {
  const Matrix* first;  // not owned
  const Matrix* second;
};

struct MaterialEffectsPass {
  uint32_t kind;
  union {
    BumpMapPass bump;
    EnvironmentMapPass environment;
    DualTexturePass dual;
    UvTransformPass uv;
  };
};

struct MaterialEffectsRecord {
  MaterialEffectsPass passes[2];
  uint32_t effectType;
};

// What the driver supplies: its part of the module's open and close, the
// two render pipelines, and whether a raster holds a compressed format.
struct MaterialEffectsDriverSeam {
  // False fails the engine open.
  int32_t (*open)() = nullptr;
  void (*close)() = nullptr;
  Pipeline* (*atomicPipeline)() = nullptr;
  Pipeline* (*sectorPipeline)() = nullptr;
  int32_t (*rasterIsCompressed)(const Raster* raster) = nullptr;
};
// Copied; null restores the empty seam. Set before EngineInit.
void MaterialEffectsSetDriverSeam(const MaterialEffectsDriverSeam* seam);

int32_t MaterialEffectsPluginAttach();

MaterialEffectsRecord* MaterialEffectsGetRecord(const Material* material);
// Lays the passes out for the type (types above 6 get none); a new type
// first releases what the old one held. Null when no record can be made.
Material* MaterialEffectsSetEffect(Material* material, uint32_t effectType);
// The setters change nothing and answer null when the material has no
// pass of their kind.
Material* MaterialEffectsSetDualBlendModes(Material* material, uint32_t source, uint32_t destination);
Material* MaterialEffectsSetUvTransformMatrices(Material* material, const Matrix* first, const Matrix* second);
// Gives the bump pass its bump texture (one more reference; null clears
// it) and the combined texture of the two names (see
// MaterialEffectsCombinedName): the current texture dictionary's, or one
// built from the material's texture (opaque white without one) with the
// bump's brightest channel as its alpha and added to the dictionary; none
// when either raster is compressed. The texel scale follows the combined
// texture's width (without a bump texture, the material's own).
Material* MaterialEffectsSetBumpTexture(Material* material, Texture* bump);
// The combined texture's name: characters taken in turn from the base's
// name and the bump's (the bump's twice over without a base), a name
// skipped once it runs out, at most 30 characters.
void MaterialEffectsCombinedName(char out[31], const char* base, const char* bump);
Material* MaterialEffectsSetEnvironmentTexture(Material* material, Texture* texture);
Material* MaterialEffectsSetDualTexture(Material* material, Texture* texture);

// The flag of the effects render path; enabling it also gives the object
// the effects pipeline.
int32_t MaterialEffectsAtomicIsEnabled(const Atomic* atomic);
Atomic* MaterialEffectsAtomicEnable(Atomic* atomic);
int32_t MaterialEffectsWorldSectorIsEnabled(const WorldSector* sector);
WorldSector* MaterialEffectsWorldSectorEnable(WorldSector* sector);
