// The kernels use SSE where the compiler offers it: a row of the result is
// x right + y up + z at (+ position) over four lanes, the same products and
// sums in the same order as the portable code, with no fused operations.
#include "engine/core/maths_kernels.h"

#include "platform/cpu/cpu.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#define PILLWICK_MATHS_SSE 1
#endif

namespace {

// There is one slot for the whole program, so saves do not nest: a second save overwrites the
// first. A restore without a save loads the default word.
uint16_t g_savedControlWord = kFpuDefaultControlWord;

#if PILLWICK_MATHS_SSE
// A row as four lanes; the fourth (a flags or pad word) is never stored.
inline __m128 LoadRow(const Vector3& row) { return _mm_loadu_ps(&row.x); }

// Writes exactly 12 bytes, lanes 0 and 1 and then lane 2. A full four-lane store would overwrite
// the next array element or the matrix's flags word.
inline void StoreXYZ(Vector3* out, __m128 v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(&out->x), v);
  _mm_store_ss(&out->z, _mm_movehl_ps(v, v));
}

inline __m128 Broadcast(float f) { return _mm_set1_ps(f); }
#endif

}  // namespace

Vector3* MathTransformPoints(Vector3* out, const Vector3* in, int32_t count, const Matrix* m) {
#if PILLWICK_MATHS_SSE
  const __m128 r = LoadRow(m->right), u = LoadRow(m->up), a = LoadRow(m->at), p = LoadRow(m->pos);
  for (int32_t i = 0; i < count; ++i) {
    // All three components are read before the result is stored, so out may be the same array as
    // in. A count of 0 or less stores nothing.
    const __m128 x = Broadcast(in[i].x), y = Broadcast(in[i].y), z = Broadcast(in[i].z);
    __m128 v = _mm_add_ps(_mm_mul_ps(x, r), _mm_mul_ps(y, u));
    v = _mm_add_ps(v, _mm_mul_ps(z, a));
    StoreXYZ(out + i, _mm_add_ps(v, p));
  }
#else
  for (int32_t i = 0; i < count; ++i) MathTransformPoint(out + i, in + i, m);
#endif
  return out;
}

Vector3* MathTransformVectors(Vector3* out, const Vector3* in, int32_t count, const Matrix* m) {
#if PILLWICK_MATHS_SSE
  // The position row is left out because directions are not moved by a translation.
  const __m128 r = LoadRow(m->right), u = LoadRow(m->up), a = LoadRow(m->at);
  for (int32_t i = 0; i < count; ++i) {
    const __m128 x = Broadcast(in[i].x), y = Broadcast(in[i].y), z = Broadcast(in[i].z);
    __m128 v = _mm_add_ps(_mm_mul_ps(x, r), _mm_mul_ps(y, u));
    StoreXYZ(out + i, _mm_add_ps(v, _mm_mul_ps(z, a)));
  }
#else
  for (int32_t i = 0; i < count; ++i) MathTransformVector(out + i, in + i, m);
#endif
  return out;
}

// One point or vector gains nothing from four lanes: the portable code.
Vector3* MathTransformPoint(Vector3* out, const Vector3* in, const Matrix* m) {
  return VectorTransformPointPortable(out, in, m);
}

Vector3* MathTransformVector(Vector3* out, const Vector3* in, const Matrix* m) {
  return VectorTransformVectorPortable(out, in, m);
}

Matrix* MathMatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b) {
#if PILLWICK_MATHS_SSE
  const __m128 r = LoadRow(b->right), u = LoadRow(b->up), t = LoadRow(b->at), p = LoadRow(b->pos);
  auto row = [&](const Vector3& in) {
    __m128 v = _mm_add_ps(_mm_mul_ps(Broadcast(in.x), r), _mm_mul_ps(Broadcast(in.y), u));
    return _mm_add_ps(v, _mm_mul_ps(Broadcast(in.z), t));
  };
  const __m128 right = row(a->right), up = row(a->up), at = row(a->at);
  // Only the position row is transformed as a point and gets b's position added; the other three
  // are directions. All four rows are computed before the first store.
  const __m128 pos = _mm_add_ps(row(a->pos), p);
  StoreXYZ(&out->right, right);
  StoreXYZ(&out->up, up);
  StoreXYZ(&out->at, at);
  StoreXYZ(&out->pos, pos);
  return out;
#else
  return MathMatrixMultiply2(out, a, b);
#endif
}

// Each row is stored before the next is computed, so an out that overlapped b would feed changed
// rows into the later products.
Matrix* MathMatrixMultiply2(Matrix* out, const Matrix* a, const Matrix* b) {
  MathTransformVector(&out->right, &a->right, b);
  MathTransformVector(&out->up, &a->up, b);
  MathTransformVector(&out->at, &a->at, b);
  MathTransformPoint(&out->pos, &a->pos, b);
  return out;
}

void FpuSetSinglePrecisionSave() {
  // The word must be read before it is changed, or the restore would bring back the
  // single-precision setting.
  g_savedControlWord = FpuGetControlWord();
  FpuSetSinglePrecision();
}

void FpuRestoreControlWord() { FpuLoadControlWord(g_savedControlWord); }

void FpuSetSinglePrecision() {
  // Clearing bits 8 and 9 selects 24-bit precision, and setting the low six bits masks the
  // exceptions; the rounding bits are kept. For example, 0x37F becomes 0x07F.
  FpuLoadControlWord(static_cast<uint16_t>((FpuGetControlWord() & ~0x300u) | 0x3Fu));
}

int32_t CpuHasMMX() {
  const CpuIdAnswers cpu = CpuIdQuery();
  // Leaf 1 is consulted only if the processor reports that it has one.
  return cpu.present && cpu.maxLeaf >= 1 && (cpu.leaf1Edx & (1u << 23)) ? 1 : 0;
}

int32_t CpuHasSSE() {
  const CpuIdAnswers cpu = CpuIdQuery();
  // The mask covers bits 25 and 26, so either the SSE or the SSE2 flag is enough.
  return cpu.present && cpu.maxLeaf >= 1 && (cpu.leaf1Edx & 0x6000000u) ? 1 : 0;
}

int32_t CpuHasSSE2() {
  const CpuIdAnswers cpu = CpuIdQuery();
  return cpu.present && cpu.maxLeaf >= 1 && (cpu.leaf1Edx & (1u << 26)) ? 1 : 0;
}

int32_t CpuHas3DNow() {
  const CpuIdAnswers cpu = CpuIdQuery();
  // The flag is in extended leaf 0x80000001, so the highest extended leaf must be above
  // 0x80000000.
  return cpu.present && cpu.maxExtendedLeaf > 0x80000000u && (cpu.extended1Edx & (1u << 31)) ? 1 : 0;
}
