// Vectors: the table-driven square root and reciprocal square root, length
// and normalisation, and the replaceable point and vector transforms. The
// tables live in the vector module (0x401) and are built when it opens.
#pragma once

#include <cstdint>

struct Matrix;

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;
};

typedef Vector3* (*VectorTransformFunction)(Vector3* out, const Vector3* in, const Matrix* matrix);
typedef Vector3* (*VectorArrayTransformFunction)(Vector3* out, const Vector3* in, int32_t count,
                                                 const Matrix* matrix);

enum : int32_t { kVectorTableEntries = 4096 };

// Table square root and reciprocal square root: about 2^-13 relative
// error, exact at powers of 4. 0 and negatives give 0; denormals, infinity
// and NaN, which the tables cannot index, go to the library's square root.
float VectorSqrt(float value);
float VectorRecipSqrt(float value);
float VectorLength(const Vector3* v);
// Returns the length; a length of 0 or less raises {1, 25} and gives the
// zero vector.
float VectorNormalize(Vector3* out, const Vector3* in);
// Returns the reciprocal length used.
float VectorNormalizeFast(Vector3* out, const Vector3* in);

// Each null restores the portable function.
int32_t VectorSetTransformFunctions(VectorTransformFunction point, VectorArrayTransformFunction points,
                                    VectorTransformFunction vector, VectorArrayTransformFunction vectors);
// All work in place (out == in).
Vector3* VectorTransformPoint(Vector3* out, const Vector3* in, const Matrix* matrix);
Vector3* VectorTransformPoints(Vector3* out, const Vector3* in, int32_t count, const Matrix* matrix);
Vector3* VectorTransformVector(Vector3* out, const Vector3* in, const Matrix* matrix);
Vector3* VectorTransformVectors(Vector3* out, const Vector3* in, int32_t count, const Matrix* matrix);

// The portable transforms.
Vector3* VectorTransformPointPortable(Vector3* out, const Vector3* in, const Matrix* matrix);
Vector3* VectorTransformPointsPortable(Vector3* out, const Vector3* in, int32_t count, const Matrix* matrix);
Vector3* VectorTransformVectorPortable(Vector3* out, const Vector3* in, const Matrix* matrix);
Vector3* VectorTransformVectorsPortable(Vector3* out, const Vector3* in, int32_t count, const Matrix* matrix);

inline Vector3 VectorAdd(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 VectorSub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 VectorScale(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float VectorDot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 VectorCross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The vector module (0x401).
struct VectorModuleArea {
  uint32_t* sqrtTable;
  uint32_t* recipSqrtTable;
  VectorTransformFunction point;
  VectorArrayTransformFunction points;
  VectorTransformFunction vector;
  VectorArrayTransformFunction vectors;
};
void* VectorModuleOpen(void* instance, int32_t offset, int32_t size);
void* VectorModuleClose(void* instance, int32_t offset, int32_t size);
