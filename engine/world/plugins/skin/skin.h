// Skinning, data side: a geometry's Skin (per-vertex bone indices and
// weights, one inverse binding matrix per bone, and split data carried for
// the stream) and an atomic's reference to the AnimHierarchy whose node
// matrices drive the bones. Skins are read from the geometry's extension
// (plain, or a native bone-count struct) and from the older atomic
// extension; every read leaves each vertex's weights in descending order
// and the used bones ascending. Skinned atomics draw through the skin
// pipeline, which the driver supplies through SkinSetDriverSeam (without
// it the pipeline is null and they draw through the default one).
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"

struct AnimHierarchy;
struct Pipeline;

enum : uint32_t {
  kPluginIdSkin = 0x116,
  kSkinMemoryHint = 0x30116,
  kSkinListHint = 0x40116,
  kSkinMaxBones = 256,
  kSkinMaxWeights = 4,
  kSkinNativePlatform = 8,
};

struct Skin {
  uint32_t boneCount;
  uint32_t usedBoneCount;
  uint8_t* usedBones;            // ascending
  Matrix* inverseBoneMatrices;   // boneCount, 16-byte aligned
  uint32_t maxWeightsPerVertex;  // 1 to 4
  uint32_t* vertexBoneIndices;   // four bone indices a vertex, slot 0 in the low byte
  float* vertexBoneWeights;      // four weights a vertex, descending
  uint32_t boneLimit;
  uint32_t meshCount;
  uint32_t rleCount;
  uint8_t* splitData;  // boneCount + 2 x (meshCount + rleCount) bytes, null when meshCount is 0
  int32_t numVertices;  // the vertices of the geometry it was read for
  void* block;          // the allocation holding the arrays
};

// The driver's part: run at the module's first open (after the device has
// started; 0 fails the open) and last close, and the pipeline skinned
// atomics draw with.
struct SkinDriverSeam {
  int32_t (*open)() = nullptr;
  void (*close)() = nullptr;
  Pipeline* (*pipeline)() = nullptr;
};
// Copied; null restores the empty seam. Set before EngineInit.
void SkinSetDriverSeam(const SkinDriverSeam* seam);

int32_t SkinPluginAttach();

Skin* SkinGeometryGetSkin(const Geometry* geometry);
// Stores the skin (the geometry then owns it) after sorting its weights and
// used bones; a different skin stored before is destroyed.
Geometry* SkinGeometrySetSkin(Geometry* geometry, Skin* skin);
Atomic* SkinAtomicSetHierarchy(Atomic* atomic, AnimHierarchy* hierarchy);
AnimHierarchy* SkinAtomicGetHierarchy(const Atomic* atomic);
// The skin pipeline (null without a driver).
Pipeline* SkinGetPipeline();

// A skin of the given sizes with its arrays zeroed (the weights of every
// vertex 0); null on failure.
Skin* SkinCreate(uint32_t boneCount, uint32_t usedBoneCount, int32_t numVertices, uint32_t meshCount,
                 uint32_t rleCount);
void SkinDestroy(Skin* skin);
// The invariant of every read: each vertex's four weights descending with
// its indices permuted alike (ties keep their order), the used bones
// ascending; a max of 0 and a used count of 0 are worked out from the
// weights.
void SkinCanonicalise(Skin* skin);
