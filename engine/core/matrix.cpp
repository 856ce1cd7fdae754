// Matrix operations, the matrix module and the matrix chunk.
#include "engine/core/matrix.h"

#include <cmath>
#include <initializer_list>

#include "engine/core/chunk_stream.h"
#include "engine/core/core_modules.h"
#include "engine/core/engine_instance.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"

namespace {

// Memory hints name matrices by their chunk type.
constexpr uint32_t kMatrixHint = kHintObjectData | kChunkMatrix;
// Pi / 180: MatrixRotate takes its angle in degrees, and 90 becomes about 1.5708.
constexpr float kDegreesToRadians = 0.017453292f;

// Set by MatrixModuleOpen. Until then it is no valid offset, so nothing that goes through Area may
// be called before the module opens.
int32_t g_offset = -1;

MatrixModuleArea* Area() { return EngineModuleArea<MatrixModuleArea>(g_offset); }

// Relies on the flag and not on the entries, so code that writes entries directly must clear it
// (MatrixMarkChanged). Removing the bit from the optimisations turns the shortcut off for all
// matrices.
bool IsIdentity(const Matrix* m, uint32_t optimisations) { return (m->flags & optimisations & kMatrixIdentity) != 0; }

// out = a x b through the shortcuts and the installed multiply; out may
// alias either factor.
void Multiply(Matrix* out, const Matrix* a, const Matrix* b) {
  const MatrixModuleArea* area = Area();
  if (IsIdentity(a, area->optimisations)) {
    *out = *b;
  } else if (IsIdentity(b, area->optimisations)) {
    *out = *a;
  } else {
    // The product keeps a property only if both factors have it. The flags are read before the
    // multiply because out may be one of the factors.
    const uint32_t flags = a->flags & b->flags;
    // An installed multiply need not support overlapping arguments, as MathMatrixMultiply2 does
    // not, so the product goes through a temporary.
    if (out == a || out == b) {
      Matrix product;
      area->multiply(&product, a, b);
      *out = product;
    } else {
      area->multiply(out, a, b);
    }
    out->flags = flags;
  }
}

// Callers check this before they touch the matrix, because Combine treats any unknown value as a
// post-concatenation.
bool CombineValid(int32_t combine) {
  if (combine >= kCombineReplace && combine <= kCombinePostConcat) return true;
  ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorBadArgument, "Invalid combination type"));
  return false;
}

// Points are row vectors, so the left factor acts first: pre-concatenation applies the operation
// before the existing transform, post-concatenation after it.
Matrix* Combine(Matrix* matrix, const Matrix* operation, int32_t combine) {
  switch (combine) {
    case kCombineReplace:
      *matrix = *operation;
      break;
    case kCombinePreConcat:
      Multiply(matrix, operation, matrix);
      break;
    default:
      Multiply(matrix, matrix, operation);
      break;
  }
  return matrix;
}

Vector3 RowNormalised(const Vector3& row) { return VectorScale(row, VectorRecipSqrt(VectorDot(row, row))); }

}  // namespace

Matrix MatrixIdentityValue() {
  Matrix m{};
  m.right.x = m.up.y = m.at.z = 1.0f;
  m.flags = kMatrixNew;
  return m;
}

Matrix* MatrixSetIdentity(Matrix* matrix) {
  *matrix = MatrixIdentityValue();
  return matrix;
}

Matrix* MatrixCopy(Matrix* out, const Matrix* in) {
  *out = *in;
  return out;
}

// Returns null when the free list gives no block. The matrix belongs to the module's free list and
// goes back through MatrixDestroy.
Matrix* MatrixCreate() {
  auto* matrix = static_cast<Matrix*>(EngineFreeListAlloc(Area()->matrices, kMatrixHint));
  if (matrix == nullptr) return nullptr;
  return MatrixSetIdentity(matrix);
}

int32_t MatrixDestroy(Matrix* matrix) {
  EngineFreeListFree(Area()->matrices, matrix);
  return 1;
}

Matrix* MatrixMultiplyPortable(Matrix* out, const Matrix* a, const Matrix* b) {
  // Every factor is read before the first store, so that the compiler need
  // not read again what a store to out might have changed (and out may be
  // either factor).
  const float rx = b->right.x, ry = b->right.y, rz = b->right.z;
  const float ux = b->up.x, uy = b->up.y, uz = b->up.z;
  const float ax = b->at.x, ay = b->at.y, az = b->at.z;
  const float px = b->pos.x, py = b->pos.y, pz = b->pos.z;
  auto product = [&](const Vector3& row) {
    return Vector3{row.x * rx + row.y * ux + row.z * ax, row.x * ry + row.y * uy + row.z * ay,
                   row.x * rz + row.y * uz + row.z * az};
  };
  const Vector3 right = product(a->right), up = product(a->up), at = product(a->at);
  const float x = a->pos.x, y = a->pos.y, z = a->pos.z;
  out->right = right;
  out->up = up;
  out->at = at;
  out->pos = {x * rx + y * ux + z * ax + px, x * ry + y * uy + z * ay + py, x * rz + y * uz + z * az + pz};
  return out;
}

Matrix* MatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b) {
  Multiply(out, a, b);
  return out;
}

// The function gets an out distinct from both factors and need not set the flags, since Multiply
// writes them afterwards. Null brings back the portable version.
int32_t MatrixSetMultiplyFunction(MatrixMultiplyFunction function) {
  Area()->multiply = function != nullptr ? function : MatrixMultiplyPortable;
  return 1;
}

Matrix* MatrixTransform(Matrix* matrix, const Matrix* transform, int32_t combine) {
  if (!CombineValid(combine)) return nullptr;
  return Combine(matrix, transform, combine);
}

Matrix* MatrixRotate(Matrix* matrix, const Vector3* axis, float angle, int32_t combine) {
  if (!CombineValid(combine)) return nullptr;
  Vector3 n;
  Matrix r = MatrixIdentityValue();
  // The identity bit must be off here, or Multiply would take its shortcut and drop the rotation.
  r.flags = kMatrixOrthonormal;
  // A zero axis raises {1, 25} while normalising and rotates about nothing.
  if (VectorNormalize(&n, axis) > 0.0f) {
    const float a = angle * kDegreesToRadians;
    const float s = std::sin(a);
    const float c1 = 1.0f - std::cos(a);
    const float x = n.x, y = n.y, z = n.z;
    // The diagonal is another form of cos + x * x * (1 - cos). For 90 degrees about z, s and c1
    // are both 1, so right becomes (0, 1, 0) and up (-1, 0, 0): x turns towards y.
    r.right = {1.0f - (1.0f - x * x) * c1, x * y * c1 + z * s, x * z * c1 - y * s};
    r.up = {x * y * c1 - z * s, 1.0f - (1.0f - y * y) * c1, y * z * c1 + x * s};
    r.at = {x * z * c1 + y * s, y * z * c1 - x * s, 1.0f - (1.0f - z * z) * c1};
  }
  return Combine(matrix, &r, combine);
}

Matrix* MatrixScale(Matrix* matrix, const Vector3* s, int32_t combine) {
  if (!CombineValid(combine)) return nullptr;
  switch (combine) {
    case kCombineReplace: {
      const uint32_t flags = matrix->flags & ~static_cast<uint32_t>(kMatrixNew);
      *matrix = Matrix{};
      matrix->right.x = s->x;
      matrix->up.y = s->y;
      matrix->at.z = s->z;
      matrix->flags = flags;
      return matrix;
    }
    case kCombinePreConcat:
      // Scaling first stretches the rows and leaves the position alone. Scaling last, in the
      // default case, multiplies the columns, position included: (1, 2, 3) scaled by 2 moves to
      // (2, 4, 6).
      matrix->right = VectorScale(matrix->right, s->x);
      matrix->up = VectorScale(matrix->up, s->y);
      matrix->at = VectorScale(matrix->at, s->z);
      break;
    default:
      for (Vector3* row : {&matrix->right, &matrix->up, &matrix->at, &matrix->pos}) {
        row->x *= s->x;
        row->y *= s->y;
        row->z *= s->z;
      }
      break;
  }
  // Scaling can break these properties, so their flags are dropped; MatrixUpdateFlags can work
  // them out again.
  matrix->flags &= ~static_cast<uint32_t>(kMatrixNew);
  return matrix;
}

Matrix* MatrixTranslate(Matrix* matrix, const Vector3* t, int32_t combine) {
  if (!CombineValid(combine)) return nullptr;
  switch (combine) {
    case kCombineReplace:
      MatrixSetIdentity(matrix);
      matrix->pos = *t;
      // Replaces the flags from MatrixSetIdentity: the rows are still orthonormal, but with a
      // position the matrix must not pass for the identity.
      matrix->flags = kMatrixOrthonormal;
      return matrix;
    case kCombinePreConcat:
      // The offset is first carried through the matrix's own rows. With right = (2, 0, 0), a
      // position x of 1 and an offset of 3 along x, the result is 1 + 6 = 7, where
      // post-concatenation gives 4.
      matrix->pos.x = matrix->pos.x + (t->x * matrix->right.x + t->y * matrix->up.x + t->z * matrix->at.x);
      matrix->pos.y = matrix->pos.y + (t->x * matrix->right.y + t->y * matrix->up.y + t->z * matrix->at.y);
      matrix->pos.z = matrix->pos.z + (t->x * matrix->right.z + t->y * matrix->up.z + t->z * matrix->at.z);
      break;
    default:
      matrix->pos = VectorAdd(matrix->pos, *t);
      break;
  }
  // The three direction rows have not changed, so the orthonormal bits stay valid.
  matrix->flags &= ~static_cast<uint32_t>(kMatrixIdentity);
  return matrix;
}

// The triple product of the direction rows; the position plays no part. A negative value means
// that the matrix mirrors.
float MatrixDeterminant(const Matrix* m) { return VectorDot(m->right, VectorCross(m->up, m->at)); }

Matrix* MatrixInvert(Matrix* out, const Matrix* in) {
  const Matrix m = *in;  // out may be in
  if (IsIdentity(&m, Area()->optimisations)) {
    *out = m;
    return out;
  }
  Matrix r{};
  // Both properties are needed for the transpose to be the inverse. The flags are taken at their
  // word, so a stale one gives a wrong inverse.
  if ((m.flags & kMatrixOrthonormal) == kMatrixOrthonormal) {
    r.right = {m.right.x, m.up.x, m.at.x};
    r.up = {m.right.y, m.up.y, m.at.y};
    r.at = {m.right.z, m.up.z, m.at.z};
    r.pos = {-VectorDot(m.pos, m.right), -VectorDot(m.pos, m.up), -VectorDot(m.pos, m.at)};
    r.flags = kMatrixOrthonormal;
  } else {
    // Rows of the inverse 3 x 3: the adjugate's, i.e. the cross products
    // of the input's rows taken as columns, over the determinant. A zero
    // determinant of either sign leaves the adjugate.
    const Vector3 c0 = VectorCross(m.up, m.at);
    const Vector3 c1 = VectorCross(m.at, m.right);
    const Vector3 c2 = VectorCross(m.right, m.up);
    float det = VectorDot(m.right, c0);
    // Avoids dividing by zero. No error is raised, so a caller that must know about a singular
    // matrix has to test MatrixDeterminant itself.
    if (det == 0.0f) det = 1.0f;
    const float inv = 1.0f / det;
    r.right = {c0.x * inv, c1.x * inv, c2.x * inv};
    r.up = {c0.y * inv, c1.y * inv, c2.y * inv};
    r.at = {c0.z * inv, c1.z * inv, c2.z * inv};
    const Vector3 p = m.pos;
    // The negated position goes through the inverted rows, so that the input's position maps back
    // to the origin.
    r.pos.x = -(p.x * r.right.x + p.y * r.up.x + p.z * r.at.x);
    r.pos.y = -(p.x * r.right.y + p.y * r.up.y + p.z * r.at.y);
    r.pos.z = -(p.x * r.right.z + p.y * r.up.z + p.z * r.at.z);
    r.flags = 0;
  }
  // The destination keeps its own pad words here, whereas the identity path above copies the
  // input's.
  r.pad1 = out->pad1;
  r.pad2 = out->pad2;
  r.pad3 = out->pad3;
  *out = r;
  return out;
}

Matrix* MatrixUpdateFlags(Matrix* m, const MatrixTolerances* tolerances) {
  const MatrixTolerances& tol = tolerances != nullptr ? *tolerances : Area()->tolerances;
  // Squared length less 1 is 0 for a unit row. Squaring and adding the three keeps errors of
  // opposite sign from cancelling. One row of length 1.1 gives 0.21 * 0.21 = 0.0441, above the
  // default tolerance of 0.01.
  const float nr = VectorDot(m->right, m->right) - 1.0f;
  const float nu = VectorDot(m->up, m->up) - 1.0f;
  const float na = VectorDot(m->at, m->at) - 1.0f;
  const float n = nr * nr + nu * nu + na * na;
  const float au = VectorDot(m->at, m->up), ar = VectorDot(m->at, m->right), ur = VectorDot(m->up, m->right);
  const float o = au * au + ar * ar + ur * ur;
  // The old bits are cleared first, so a property that no longer holds does not survive.
  uint32_t flags = m->flags & ~static_cast<uint32_t>(kMatrixNew);
  if (n <= tol.normal) flags |= kMatrixNormalised;
  if (o <= tol.orthogonal) flags |= kMatrixOrthogonal;
  if ((flags & kMatrixOrthonormal) == kMatrixOrthonormal) {
    const Matrix identity = MatrixIdentityValue();
    const Vector3* rows[4] = {&m->right, &m->up, &m->at, &m->pos};
    const Vector3* ids[4] = {&identity.right, &identity.up, &identity.at, &identity.pos};
    float e = 0.0f;
    for (int r = 0; r < 4; ++r) {
      const Vector3 d = VectorSub(*rows[r], *ids[r]);
      e += VectorDot(d, d);
    }
    // The position counts too. Under the default tolerance an otherwise exact identity with an
    // offset of 0.05 gives 0.0025 and is flagged, after which Multiply skips it and the offset is
    // lost from products.
    if (e <= tol.identity) flags |= kMatrixIdentity;
  }
  m->flags = flags;
  return m;
}

Matrix* MatrixMarkChanged(Matrix* matrix) {
  matrix->flags &= ~static_cast<uint32_t>(kMatrixNew);
  return matrix;
}

int32_t MatrixGetTolerances(MatrixTolerances* out) {
  *out = Area()->tolerances;
  return 1;
}

Matrix* MatrixOrthonormalize(Matrix* out, const Matrix* in) {
  Vector3 right = RowNormalised(in->right);
  Vector3 up = RowNormalised(in->up);
  Vector3 at = RowNormalised(in->at);
  auto zero = [](const Vector3& v) { return VectorDot(v, v) == 0.0f; };
  // (a, b, c): a is kept, c = a x b, then b = c x a.
  Vector3 *a, *b, *c;
  // A zero row has no direction to keep, so it is rebuilt from the other two.
  if (zero(right)) {
    a = &up, b = &at, c = &right;
  } else if (zero(up)) {
    a = &at, b = &right, c = &up;
  } else if (zero(at)) {
    a = &right, b = &up, c = &at;
  } else {
    // Picks the two rows nearest to perpendicular and rebuilds the third. With dua = 0.5, dra =
    // 0.1 and dru = 0.3, at and right are used and up is rebuilt. Each choice keeps the cyclic
    // order right, up, at, so a mirrored input comes out right-handed.
    const float dua = std::fabs(VectorDot(up, at));
    const float dra = std::fabs(VectorDot(right, at));
    const float dru = std::fabs(VectorDot(right, up));
    if (dua < dra && dua < dru) {
      a = &up, b = &at, c = &right;
    } else if (dua < dra) {
      a = &right, b = &up, c = &at;
    } else if (dra < dru) {
      a = &at, b = &right, c = &up;
    } else {
      a = &right, b = &up, c = &at;
    }
  }
  *c = RowNormalised(VectorCross(*a, *b));
  *b = RowNormalised(VectorCross(*c, *a));
  // The identity bit is dropped even if the rows end up as the identity; MatrixUpdateFlags can set
  // it again.
  const uint32_t flags = (in->flags & ~static_cast<uint32_t>(kMatrixIdentity)) | kMatrixOrthonormal;
  const Vector3 pos = in->pos;
  out->right = right;
  out->up = up;
  out->at = at;
  out->pos = pos;
  out->flags = flags;
  return out;
}

Matrix* MatrixStreamWrite(const Matrix* matrix, Stream* stream) {
  Matrix written = *matrix;
  // Rounding drift is removed from a copy, so the caller's matrix stays as it is.
  if ((written.flags & kMatrixOrthonormal) == kMatrixOrthonormal) MatrixOrthonormalize(&written, matrix);
  MatrixChunkData data;
  const Vector3* rows[4] = {&written.right, &written.up, &written.at, &written.pos};
  float* outRows[4] = {data.right, data.up, data.at, data.pos};
  for (int r = 0; r < 4; ++r) {
    outRows[r][0] = rows[r]->x;
    outRows[r][1] = rows[r]->y;
    outRows[r][2] = rows[r]->z;
  }
  data.flags = written.flags & kMatrixOrthonormal;
  return MatrixChunkWrite(stream, &data) != nullptr ? const_cast<Matrix*>(matrix) : nullptr;
}

Matrix* MatrixStreamRead(Stream* stream, Matrix* matrix) {
  MatrixChunkData data;
  // Reading comes before creating, so a failed read leaves no matrix behind.
  if (MatrixChunkRead(stream, &data) == nullptr) return nullptr;
  if (matrix == nullptr && (matrix = MatrixCreate()) == nullptr) return nullptr;
  Vector3* rows[4] = {&matrix->right, &matrix->up, &matrix->at, &matrix->pos};
  const float* inRows[4] = {data.right, data.up, data.at, data.pos};
  for (int r = 0; r < 4; ++r) *rows[r] = {inRows[r][0], inRows[r][1], inRows[r][2]};
  // Takes only the orthonormal bits from the stream, so a matrix read back is never flagged as the
  // identity.
  matrix->flags = data.flags & kMatrixOrthonormal;
  if (matrix->flags == kMatrixOrthonormal) MatrixOrthonormalize(matrix, matrix);
  return matrix;
}

void* MatrixModuleOpen(void* instance, int32_t offset, int32_t) {
  // Must come first, since Area finds the module's data through it.
  g_offset = offset;
  MatrixModuleArea* area = Area();
  *area = MatrixModuleArea{};
  area->matrices = FreeListCreate(sizeof(Matrix), 256, 16, kHintEngine | kChunkMatrix);
  if (area->matrices == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  // Without this bit IsIdentity would be false for every matrix and no shortcut would be taken.
  area->optimisations = kMatrixIdentity;
  area->multiply = MatrixMultiplyPortable;
  area->tolerances = {0.01f, 0.01f, 0.01f};
  return instance;
}

void* MatrixModuleClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<MatrixModuleArea>(offset);
  // The check covers an open that failed to create the list, and the null stored below lets a
  // second close pass. Matrices from MatrixCreate must not be used after this.
  if (area->matrices != nullptr) FreeListDestroy(area->matrices);
  area->matrices = nullptr;
  return instance;
}
