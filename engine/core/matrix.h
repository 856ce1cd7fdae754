// Matrices: affine transforms as four row vectors (right, up, at,
// position) of a 16-word block, with a flags word in the fourth word that
// lets operations skip work for identity and orthonormal matrices. A point
// p becomes p.x right + p.y up + p.z at + position; a x b applies a, then b.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct Stream;

enum MatrixFlag : uint32_t {
  kMatrixNormalised = 1,
  kMatrixOrthogonal = 2,
  kMatrixOrthonormal = 3,
  kMatrixIdentity = 0x20000,
  kMatrixNew = 0x20003,  // identity and orthonormal
};

// How an operation is combined with the matrix it changes.
enum MatrixCombine : int32_t {
  kCombineReplace = 0,
  kCombinePreConcat = 1,   // the operation first: operation x matrix
  kCombinePostConcat = 2,  // the operation after: matrix x operation
};

struct Matrix {
  Vector3 right;
  uint32_t flags;
  Vector3 up;
  uint32_t pad1;
  Vector3 at;
  uint32_t pad2;
  Vector3 pos;
  uint32_t pad3;
};
// Streams and the device read matrices as 16 words.
static_assert(sizeof(Matrix) == 64, "a matrix is 16 four-byte words");

struct MatrixTolerances {
  float normal;
  float orthogonal;
  float identity;
};

typedef Matrix* (*MatrixMultiplyFunction)(Matrix* out, const Matrix* a, const Matrix* b);

Matrix* MatrixCreate();
int32_t MatrixDestroy(Matrix* matrix);
// An identity with flags 0x20003 (no allocation).
Matrix MatrixIdentityValue();
Matrix* MatrixSetIdentity(Matrix* matrix);
Matrix* MatrixCopy(Matrix* out, const Matrix* in);

// out = a x b; out may be a or b.
Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b);
// Null restores the portable multiply.
int32_t MatrixSetMultiplyFunction(MatrixMultiplyFunction function);
// The portable multiply: writes out's 12 values (out must not alias a or b).
Matrix* MatrixMultiplyPortable(Matrix* out, const Matrix* a, const Matrix* b);

Matrix* MatrixRotate(Matrix* matrix, const Vector3* axis, float angle, int32_t combine);
Matrix* MatrixScale(Matrix* matrix, const Vector3* scale, int32_t combine);
Matrix* MatrixTranslate(Matrix* matrix, const Vector3* translation, int32_t combine);
Matrix* MatrixTransform(Matrix* matrix, const Matrix* transform, int32_t combine);

// out may be in.
Matrix* MatrixInvert(Matrix* out, const Matrix* in);
Matrix* MatrixOrthonormalize(Matrix* out, const Matrix* in);
// Null tolerances use the module's.
Matrix* MatrixUpdateFlags(Matrix* matrix, const MatrixTolerances* tolerances);
Matrix* MatrixMarkChanged(Matrix* matrix);
int32_t MatrixGetTolerances(MatrixTolerances* out);
// Determinant of the 3 x 3 part.
float MatrixDeterminant(const Matrix* matrix);

// The matrix chunk: orthonormal matrices are re-orthonormalised on the way
// out and on the way in. Read creates a matrix when none is given.
Matrix* MatrixStreamWrite(const Matrix* matrix, Stream* stream);
Matrix* MatrixStreamRead(Stream* stream, Matrix* matrix);

// The matrix module (0x402).
struct MatrixModuleArea {
  struct FreeList* matrices;
  uint32_t optimisations;  // kMatrixIdentity: identity shortcuts on
  MatrixMultiplyFunction multiply;
  MatrixTolerances tolerances;
};
void* MatrixModuleOpen(void* instance, int32_t offset, int32_t size);
void* MatrixModuleClose(void* instance, int32_t offset, int32_t size);
