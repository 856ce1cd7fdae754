// The skin's processor work, shared by whatever draws skins: the bone
// palette (each bone's inverse binding matrix times the bone's matrix from
// a hierarchy), computed once per hierarchy, hierarchy update, render frame
// and atomic frame, and the blend loops that move each vertex by its
// weighted bones into a vertex buffer at a stride (positions at offset 0,
// normals at offset 12). Each loop has a scalar and an SSE form; the two
// give the same results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/plugins/skin/skin.h"

struct AnimHierarchy;

// M(i) = inverse binding matrix(i) x bone(i) for every bone of the skin.
// The bone's matrix: with a hierarchy that keeps no matrices, its node
// frame's world matrix times the inverse of the atomic's world matrix; with
// matrices local to the skin, the node matrix; otherwise the node matrix
// times that inverse. Bones past the hierarchy's nodes, and nodes without a
// frame where one is needed, get the identity. `out` holds 256 matrices
// (every index a vertex can name); those past the skin's bones are the
// identity.
void SkinComputeBoneMatrices(const Skin* skin, const AnimHierarchy* hierarchy, const Matrix* atomicWorld,
                             Matrix* out);

// What the last palette was computed for.
struct SkinPaletteKey {
  const AnimHierarchy* hierarchy = nullptr;
  uint32_t hierarchyUpdates = 0;
  uint32_t renderFrame = 0;
  const Frame* atomicFrame = nullptr;
  bool valid = false;
};
// Recomputes `out` unless `key` already names this hierarchy, its update
// count, the render frame and the atomic frame; answers whether it did.
bool SkinUpdateBoneMatrices(SkinPaletteKey* key, const Skin* skin, const AnimHierarchy* hierarchy,
                            uint32_t renderFrame, const Frame* atomicFrame, Matrix* out);

enum SkinBlendVariant : int32_t {
  kSkinBlendScalar = 0,
  kSkinBlendSSE = 1,
};

// Blends the skin's vertices (normals may be null) by the palette into
// `out`, one vertex every `stride` bytes. A weight of exactly 1 in the
// first slot uses that bone's matrix unscaled, and with one weight a
// vertex every vertex takes its first bone's matrix as it is. `bones` holds
// 256 matrices, as SkinComputeBoneMatrices fills them.
void SkinBlend(const Skin* skin, const Matrix* bones, const Vector3* positions, const Vector3* normals, uint8_t* out,
               size_t stride, SkinBlendVariant variant);
// The SSE form where the processor has it.
SkinBlendVariant SkinBlendBestVariant();
