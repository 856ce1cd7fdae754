// The square-root tables and the portable transforms.
#include "engine/core/vector.h"

#include <cmath>
#include <cstring>

#include "engine/core/core_modules.h"
#include "engine/core/engine_instance.h"
#include "engine/core/errors.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"

namespace {

constexpr uint32_t kTableHint = kHintEngine | kModuleVectors;
constexpr size_t kTableBytes = kVectorTableEntries * sizeof(uint32_t);

// Stays -1 until VectorModuleOpen sets it; Area() depends on it, so the roots and transforms need
// the module open first.
int32_t g_offset = -1;

VectorModuleArea* Area() { return EngineModuleArea<VectorModuleArea>(g_offset); }

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float FromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// Entries for the 2048 mantissa steps of [1, 2) (at 2048 + i) and of
// [2, 4) (at i); the exponent is added back at lookup.
void BuildTables(uint32_t* sq, uint32_t* rs) {
  // A step of 4096 is one unit of the top 11 mantissa bits, so the first 2048 steps end exactly at
  // 2.0, where the second loop goes on.
  uint32_t bits = Bits(1.0f);
  for (int i = 0; i < 2048; ++i, bits += 4096) {
    const double f = FromBits(bits);
    // The subtracted constant is what the lookup adds back for this range. For 1.0 the entry is
    // 0x3F800000 - 0x1FC00000 = 0x1FC00000.
    sq[2048 + i] = Bits(static_cast<float>(std::sqrt(f))) - 0x1FC00000u;
    rs[2048 + i] = Bits(static_cast<float>(1.0 / std::sqrt(f))) - 0x20000000u;
  }
  for (int i = 0; i < 2048; ++i, bits += 4096) {
    const double f = FromBits(bits);
    sq[i] = Bits(static_cast<float>(std::sqrt(f))) - 0x20000000u;
    rs[i] = Bits(static_cast<float>(1.0 / std::sqrt(f))) - 0x1FC00000u;
  }
}

// The tables index positive normal floats only.
inline bool TableIndexable(float value) { return std::isnormal(value) && value > 0.0f; }

}  // namespace

float VectorSqrt(float value) {
  if (!TableIndexable(value)) return value > 0.0f || std::isnan(value) ? std::sqrt(value) : 0.0f;
  // Adding half a step rounds to the nearest entry, and a carry moves on into the exponent. Index
  // bit 11 is the exponent's lowest bit and picks the table half. For 4.0 the index is 2048, and
  // 0x1FC00000 + 0x20400000 = 0x40000000, which is 2.0.
  const uint32_t t = Bits(value) + 2048;
  return FromBits(Area()->sqrtTable[(t >> 12) & 0xFFF] + ((t >> 1) & 0x3FC00000u));
}

float VectorRecipSqrt(float value) {
  // Giving 0 for 0, not infinity, lets the zero vector normalise to itself.
  if (!TableIndexable(value)) return value > 0.0f || std::isnan(value) ? 1.0f / std::sqrt(value) : 0.0f;
  // The inverted bits halve and negate the exponent. For 4.0, 0x1F800000 + 0x1F800000 =
  // 0x3F000000, which is 0.5.
  const uint32_t t = Bits(value) + 2048;
  return FromBits(Area()->recipSqrtTable[(t >> 12) & 0xFFF] + ((~t >> 1) & 0x3FC00000u));
}

float VectorLength(const Vector3* v) { return VectorSqrt(VectorDot(*v, *v)); }

// Both roots come from the squared length before out is written, so out may be in. (3, 0, 4) gives
// a length near 5 and roughly (0.6, 0, 0.8).
float VectorNormalize(Vector3* out, const Vector3* in) {
  const float squared = VectorDot(*in, *in);
  const float length = VectorSqrt(squared);
  *out = VectorScale(*in, VectorRecipSqrt(squared));
  // Written as a negated test so that a NaN length raises the error too.
  if (!(length > 0.0f)) ErrorRaise(kPluginIdCore, kErrorZeroVector);
  return length;
}

// Raises no error for a zero vector: the result and the returned reciprocal are both 0.
float VectorNormalizeFast(Vector3* out, const Vector3* in) {
  const float recip = VectorRecipSqrt(VectorDot(*in, *in));
  *out = VectorScale(*in, recip);
  return recip;
}

// The portable transforms: ((x right + y up) + z at) + position, each
// component in that order, so that other kernels can match them bit for bit.
Vector3* VectorTransformPointPortable(Vector3* out, const Vector3* in, const Matrix* m) {
  // The copies are taken before the first store, so out may be in.
  const float x = in->x, y = in->y, z = in->z;
  out->x = x * m->right.x + y * m->up.x + z * m->at.x + m->pos.x;
  out->y = x * m->right.y + y * m->up.y + z * m->at.y + m->pos.y;
  out->z = x * m->right.z + y * m->up.z + z * m->at.z + m->pos.z;
  return out;
}

Vector3* VectorTransformPointsPortable(Vector3* out, const Vector3* in, int32_t count, const Matrix* m) {
  // The matrix is read once: a store to out would otherwise make the
  // compiler read it again for every point.
  const Matrix t = *m;
  for (int32_t i = 0; i < count; ++i) {
    const float x = in[i].x, y = in[i].y, z = in[i].z;
    out[i] = {x * t.right.x + y * t.up.x + z * t.at.x + t.pos.x, x * t.right.y + y * t.up.y + z * t.at.y + t.pos.y,
              x * t.right.z + y * t.up.z + z * t.at.z + t.pos.z};
  }
  return out;
}

// Leaves out the matrix position, so directions are turned and scaled but not shifted.
Vector3* VectorTransformVectorPortable(Vector3* out, const Vector3* in, const Matrix* m) {
  const float x = in->x, y = in->y, z = in->z;
  out->x = x * m->right.x + y * m->up.x + z * m->at.x;
  out->y = x * m->right.y + y * m->up.y + z * m->at.y;
  out->z = x * m->right.z + y * m->up.z + z * m->at.z;
  return out;
}

Vector3* VectorTransformVectorsPortable(Vector3* out, const Vector3* in, int32_t count, const Matrix* m) {
  for (int32_t i = 0; i < count; ++i) VectorTransformVectorPortable(out + i, in + i, m);
  return out;
}

int32_t VectorSetTransformFunctions(VectorTransformFunction point, VectorArrayTransformFunction points,
                                    VectorTransformFunction vector, VectorArrayTransformFunction vectors) {
  // All four slots are written on each call: passing one function and three nulls resets the other
  // three.
  VectorModuleArea* area = Area();
  area->point = point != nullptr ? point : VectorTransformPointPortable;
  area->points = points != nullptr ? points : VectorTransformPointsPortable;
  area->vector = vector != nullptr ? vector : VectorTransformVectorPortable;
  area->vectors = vectors != nullptr ? vectors : VectorTransformVectorsPortable;
  return 1;
}

Vector3* VectorTransformPoint(Vector3* out, const Vector3* in, const Matrix* matrix) {
  return Area()->point(out, in, matrix);
}
Vector3* VectorTransformPoints(Vector3* out, const Vector3* in, int32_t count, const Matrix* matrix) {
  // Keeps zero and negative counts away from the installed function; out is then left unchanged.
  return count > 0 ? Area()->points(out, in, count, matrix) : out;
}
Vector3* VectorTransformVector(Vector3* out, const Vector3* in, const Matrix* matrix) {
  return Area()->vector(out, in, matrix);
}
Vector3* VectorTransformVectors(Vector3* out, const Vector3* in, int32_t count, const Matrix* matrix) {
  return count > 0 ? Area()->vectors(out, in, count, matrix) : out;
}

void* VectorModuleOpen(void* instance, int32_t offset, int32_t) {
  // Set first, because Area() and VectorSetTransformFunctions read it.
  g_offset = offset;
  VectorModuleArea* area = Area();
  *area = VectorModuleArea{};
  VectorSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
  area->sqrtTable = static_cast<uint32_t*>(EngineMalloc(kTableBytes, kTableHint));
  area->recipSqrtTable = area->sqrtTable != nullptr ? static_cast<uint32_t*>(EngineMalloc(kTableBytes, kTableHint))
                                                    : nullptr;
  // The second allocation is tried only after the first succeeds, so this one test covers both
  // failures.
  if (area->recipSqrtTable == nullptr) {
    if (area->sqrtTable != nullptr) EngineFree(area->sqrtTable);
    // Cleared so that VectorModuleClose does not free it again.
    area->sqrtTable = nullptr;
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, kTableBytes));
    return nullptr;
  }
  BuildTables(area->sqrtTable, area->recipSqrtTable);
  return instance;
}

void* VectorModuleClose(void* instance, int32_t offset, int32_t) {
  // Uses the offset passed in, not g_offset. The null tests let it run after a failed open.
  auto* area = EngineModuleArea<VectorModuleArea>(offset);
  if (area->sqrtTable != nullptr) EngineFree(area->sqrtTable);
  if (area->recipSqrtTable != nullptr) EngineFree(area->recipSqrtTable);
  area->sqrtTable = nullptr;
  area->recipSqrtTable = nullptr;
  return instance;
}
