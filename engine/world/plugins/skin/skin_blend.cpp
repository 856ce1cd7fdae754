// The bone palette and the four blend loops (one used bone; one weight a
// vertex; two weights; three or four), each in scalar and SSE form. Both
// forms add the same products in the same order, so they agree.
#include "engine/world/plugins/skin/skin_blend.h"

#include <cstring>

#include "engine/core/maths_kernels.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#define PILLWICK_SKIN_SSE 1
#endif

namespace {

// The fourth column gives the SSE loads a defined fourth float, so nothing else stored in a Matrix
// gets into the sums.
struct Rows {
  float r[4][4];  // right, up, at, position; the fourth column 0
};

Rows RowsOf(const Matrix& m) {
  return Rows{{{m.right.x, m.right.y, m.right.z, 0.0f},
               {m.up.x, m.up.y, m.up.z, 0.0f},
               {m.at.x, m.at.y, m.at.z, 0.0f},
               {m.pos.x, m.pos.y, m.pos.z, 0.0f}}};
}

// Takes one byte of the packed word: for 0x04030201, slot 0 gives 1 and slot 2 gives 3. The result
// cannot pass 255, which is why a palette of 256 matrices covers any index.
uint8_t BoneOf(uint32_t indices, int slot) { return static_cast<uint8_t>(indices >> (8 * slot)); }

// Copies 12 bytes with memcpy, since the caller's stride need not keep `at` aligned for floats.
void Store(uint8_t* at, const float* v) { std::memcpy(at, v, 3 * sizeof(float)); }

// Scalar: p' = x right + y up + z at (+ position), then weighted sums.
void Point(const Matrix& m, const Vector3& p, float* out) {
  const Rows r = RowsOf(m);
  for (int c = 0; c < 3; ++c) out[c] = p.x * r.r[0][c] + p.y * r.r[1][c] + p.z * r.r[2][c] + r.r[3][c];
}

// Leaves the position row out, so a translation does not bend a normal. The result is not brought
// back to unit length: a bone that scales gives a scaled normal.
void Direction(const Matrix& m, const Vector3& p, float* out) {
  const Rows r = RowsOf(m);
  for (int c = 0; c < 3; ++c) out[c] = p.x * r.r[0][c] + p.y * r.r[1][c] + p.z * r.r[2][c];
}

// Clamps to what the arrays hold: a maximum of 0 still blends the first slot, and 7 becomes 4,
// since a fifth weight would belong to the next vertex.
int32_t Slots(const Skin* skin) {
  const int32_t n = static_cast<int32_t>(skin->maxWeightsPerVertex);
  return n < 1 ? 1 : n > 4 ? 4 : n;
}

void BlendScalar(const Skin* skin, const Matrix* bones, const Vector3* positions, const Vector3* normals,
                 uint8_t* out, size_t stride) {
  const int32_t slots = Slots(skin);
  const bool oneBone = slots == 1 && skin->usedBoneCount == 1;
  for (int32_t v = 0; v < skin->numVertices; ++v, out += stride) {
    const float* w = skin->vertexBoneWeights + 4 * v;
    const uint32_t indices = skin->vertexBoneIndices[v];
    float p[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    // With one slot the weight is not looked at, so a vertex with w[0] = 0.5 still moves fully
    // with its bone. With more slots, a first weight of exactly 1 skips the sums.
    if (oneBone || slots == 1 || w[0] == 1.0f) {
      // When the whole skin uses a single bone, usedBones[0] names it and the vertex's own indices
      // have no say.
      const Matrix& m = bones[oneBone ? skin->usedBones[0] : BoneOf(indices, 0)];
      Point(m, positions[v], p);
      if (normals != nullptr) Direction(m, normals[v], n);
    } else {
      // Weights are used as they stand, without dividing by their sum: 0.75 and 0.25 put the
      // vertex a quarter of the way from the first bone's result to the second's. A slot of weight
      // 0 is still multiplied, so its matrix must hold finite numbers.
      for (int32_t k = 0; k < slots; ++k) {
        const Matrix& m = bones[BoneOf(indices, k)];
        float tp[3], tn[3];
        Point(m, positions[v], tp);
        for (int c = 0; c < 3; ++c) p[c] += w[k] * tp[c];
        if (normals != nullptr) {
          Direction(m, normals[v], tn);
          for (int c = 0; c < 3; ++c) n[c] += w[k] * tn[c];
        }
      }
    }
    Store(out, p);
    if (normals != nullptr) Store(out + 12, n);
  }
}

#if PILLWICK_SKIN_SSE
struct SseRows {
  __m128 r[4];
};

SseRows SseOf(const Matrix& m) {
  const Rows rows = RowsOf(m);
  return SseRows{{_mm_loadu_ps(rows.r[0]), _mm_loadu_ps(rows.r[1]), _mm_loadu_ps(rows.r[2]), _mm_loadu_ps(rows.r[3])}};
}

__m128 SsePoint(const SseRows& m, const Vector3& p) {
  __m128 s = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.x), m.r[0]), _mm_mul_ps(_mm_set1_ps(p.y), m.r[1]));
  s = _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(p.z), m.r[2]));
  // The position row is added last, as in Point; another order could round differently and part
  // the two forms.
  return _mm_add_ps(s, m.r[3]);
}

__m128 SseDirection(const SseRows& m, const Vector3& p) {
  const __m128 s = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(p.x), m.r[0]), _mm_mul_ps(_mm_set1_ps(p.y), m.r[1]));
  return _mm_add_ps(s, _mm_mul_ps(_mm_set1_ps(p.z), m.r[2]));
}

// Goes through a temporary because a four-float store at `at` would also write the 4 bytes after
// the vector, which may hold another part of the vertex.
void SseStore(uint8_t* at, __m128 v) {
  float f[4];
  _mm_storeu_ps(f, v);
  Store(at, f);
}

void BlendSse(const Skin* skin, const Matrix* bones, const Vector3* positions, const Vector3* normals, uint8_t* out,
              size_t stride) {
  // The palette's rows loaded once, so that each vertex only multiplies
  // (on the stack: 16 KiB).
  SseRows rows[kSkinMaxBones];
  // Reads all 256 matrices whatever the skin's bone count, so `bones` must be filled to the end.
  for (uint32_t b = 0; b < kSkinMaxBones; ++b) rows[b] = SseOf(bones[b]);
  const int32_t slots = Slots(skin);
  const bool oneBone = slots == 1 && skin->usedBoneCount == 1;
  if (oneBone) {
    const SseRows& m = rows[skin->usedBones[0]];
    for (int32_t v = 0; v < skin->numVertices; ++v, out += stride) {
      SseStore(out, SsePoint(m, positions[v]));
      if (normals != nullptr) SseStore(out + 12, SseDirection(m, normals[v]));
    }
    return;
  }
  for (int32_t v = 0; v < skin->numVertices; ++v, out += stride) {
    const float* w = skin->vertexBoneWeights + 4 * v;
    const uint32_t indices = skin->vertexBoneIndices[v];
    __m128 p, n = _mm_setzero_ps();
    if (slots == 1 || w[0] == 1.0f) {
      const SseRows& m = rows[BoneOf(indices, 0)];
      p = SsePoint(m, positions[v]);
      if (normals != nullptr) n = SseDirection(m, normals[v]);
    } else {
      p = _mm_setzero_ps();
      for (int32_t k = 0; k < slots; ++k) {
        const SseRows& m = rows[BoneOf(indices, k)];
        const __m128 wk = _mm_set1_ps(w[k]);
        p = _mm_add_ps(p, _mm_mul_ps(wk, SsePoint(m, positions[v])));
        if (normals != nullptr) n = _mm_add_ps(n, _mm_mul_ps(wk, SseDirection(m, normals[v])));
      }
    }
    SseStore(out, p);
    if (normals != nullptr) SseStore(out + 12, n);
  }
}
#endif

}  // namespace

void SkinComputeBoneMatrices(const Skin* skin, const AnimHierarchy* hierarchy, const Matrix* atomicWorld,
                             Matrix* out) {
  // Without an atomic matrix the inverse stays the identity, and the node matrices go into the
  // palette as they are.
  Matrix inverseAtomic = MatrixIdentityValue();
  if (atomicWorld != nullptr) MatrixInvert(&inverseAtomic, atomicWorld);
  const int32_t nodes = hierarchy != nullptr ? hierarchy->numNodes : 0;
  for (uint32_t i = 0; i < skin->boneCount; ++i) {
    // Bones and nodes are paired by position: bone i takes node i, with no lookup by id.
    const int32_t node = static_cast<int32_t>(i);
    Matrix bone = MatrixIdentityValue();
    bool known = node < nodes;
    if (known) {
      // Tested before the local-space flag, so a hierarchy without a matrix array falls back to
      // its frames whatever else its flags say.
      if (hierarchy->flags & kHierarchyNoMatrices || hierarchy->matrices == nullptr) {
        Frame* frame = hierarchy->nodes[node].frame;
        known = frame != nullptr;
        if (known) MatrixMultiply(&bone, FrameGetWorldMatrix(frame), &inverseAtomic);
      } else if (hierarchy->flags & kHierarchyLocalSpaceMatrices) {
        bone = hierarchy->matrices[node];
      } else {
        MatrixMultiply(&bone, &hierarchy->matrices[node], &inverseAtomic);
      }
    }
    // The inverse binding matrix is the left factor and acts first: a vertex goes from its binding
    // position into the bone's space, then out with the bone as it is now posed.
    if (known)
      MatrixMultiply(&out[i], &skin->inverseBoneMatrices[i], &bone);
    else
      out[i] = MatrixIdentityValue();
  }
  // A weightless slot may name any bone: the rest of the palette is
  // identity, so no vertex ever reads outside it.
  for (uint32_t i = skin->boneCount; i < kSkinMaxBones; ++i) out[i] = MatrixIdentityValue();
}

bool SkinUpdateBoneMatrices(SkinPaletteKey* key, const Skin* skin, const AnimHierarchy* hierarchy,
                            uint32_t renderFrame, const Frame* atomicFrame, Matrix* out) {
  const uint32_t updates = hierarchy != nullptr ? hierarchy->updateCount : 0;
  // The valid flag is needed because a fresh key otherwise equals a call with no hierarchy, render
  // frame 0 and no atomic frame. The skin is not compared, so a key and its palette belong to one
  // skin.
  if (key->valid && key->hierarchy == hierarchy && key->hierarchyUpdates == updates &&
      key->renderFrame == renderFrame && key->atomicFrame == atomicFrame)
    return false;
  SkinComputeBoneMatrices(skin, hierarchy, atomicFrame != nullptr ? &atomicFrame->world : nullptr, out);
  *key = SkinPaletteKey{hierarchy, updates, renderFrame, atomicFrame, true};
  return true;
}

// A build without SSE takes the scalar loops whatever variant is asked for. The processor is not
// tested here, so callers should pass what SkinBlendBestVariant answers.
void SkinBlend(const Skin* skin, const Matrix* bones, const Vector3* positions, const Vector3* normals, uint8_t* out,
               size_t stride, SkinBlendVariant variant) {
#if PILLWICK_SKIN_SSE
  if (variant == kSkinBlendSSE) {
    BlendSse(skin, bones, positions, normals, out, stride);
    return;
  }
#else
  (void)variant;
#endif
  BlendScalar(skin, bones, positions, normals, out, stride);
}

SkinBlendVariant SkinBlendBestVariant() {
#if PILLWICK_SKIN_SSE
  return CpuHasSSE() ? kSkinBlendSSE : kSkinBlendScalar;
#else
  return kSkinBlendScalar;
#endif
}
