// Matrices, vectors, the square-root tables, the fast kernels and the
// processor interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/maths_kernels.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "platform/cpu/cpu.h"
#include "test_kit.h"

using testkit::TakeError;

namespace {

// Tests the maths layer from the bottom up: square-root tables, vector normalising, matrix
// building, products, inverses, flags, orthonormalising, bulk transforms and the matrix chunk,
// then the processor queries, which need no engine and so stand outside the fixture. Matrices hold
// row vectors, so the left factor of a product acts first. Their flags carry claims about the
// contents that select shortcuts, which is why many tests check flags next to values. Hand-made
// matrices give exact results compared without tolerance, while seeded random ones check general
// properties or compare two implementations. The fixture brings the engine up before each test.
class Maths : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BringUp();
  }
};

// The value-initialised matrix starts with all members zero, so nothing is left unset by the
// assignments. Flags default to 0, which claims nothing and keeps the product and the inverse off
// their shortcuts.
Matrix Make(Vector3 right, Vector3 up, Vector3 at, Vector3 pos, uint32_t flags = 0) {
  Matrix m{};
  m.right = right;
  m.up = up;
  m.at = at;
  m.pos = pos;
  m.flags = flags;
  return m;
}

// The twelve floats without the flags, for comparisons where two results may rightly differ in
// what they claim.
std::vector<float> Values(const Matrix& m) {
  return {m.right.x, m.right.y, m.right.z, m.up.x, m.up.y, m.up.z,
          m.at.x,    m.at.y,    m.at.z,    m.pos.x, m.pos.y, m.pos.z};
}

void ExpectNear(const Matrix& a, const Matrix& b, float tolerance) {
  const std::vector<float> va = Values(a), vb = Values(b);
  for (size_t i = 0; i < va.size(); ++i) EXPECT_NEAR(va[i], vb[i], tolerance) << "value " << i;
}

Matrix Random(std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  return Make({d(rng), d(rng), d(rng)}, {d(rng), d(rng), d(rng)}, {d(rng), d(rng), d(rng)}, {d(rng), d(rng), d(rng)});
}

// The point is a copy and serves as both input and output, so the in-place form of the transform
// is used here.
Vector3 Apply(const Matrix& m, Vector3 p) {
  VectorTransformPoint(&p, &p, &m);
  return p;
}

// A fixture whose products are all exact in float.
const Matrix kM = Make({2, 0, 0}, {0, 3, 1}, {0, -1, 3}, {5, 6, 7});

TEST_F(Maths, TablesAreExactAtPowersOfFourAndCloseEverywhere) {
  EXPECT_EQ(VectorSqrt(1.0f), 1.0f);
  EXPECT_EQ(VectorSqrt(4.0f), 2.0f);
  EXPECT_EQ(VectorSqrt(0.25f), 0.5f);
  EXPECT_EQ(VectorSqrt(16.0f), 4.0f);
  EXPECT_EQ(VectorRecipSqrt(4.0f), 0.5f);
  EXPECT_EQ(VectorRecipSqrt(1.0f), 1.0f);
  EXPECT_EQ(VectorSqrt(2.0f), std::sqrt(2.0f));
  // Zero and negative inputs both answer 0, for the reciprocal too, so callers get no infinity or
  // NaN from them.
  EXPECT_EQ(VectorSqrt(0.0f), 0.0f);
  EXPECT_EQ(VectorRecipSqrt(0.0f), 0.0f);
  EXPECT_EQ(VectorSqrt(-4.0f), 0.0f);
  EXPECT_EQ(VectorRecipSqrt(-4.0f), 0.0f);
  // Outside the tables' reach: denormals and infinity.
  EXPECT_NEAR(VectorSqrt(1e-40f), std::sqrt(1e-40f), 1e-26f);
  EXPECT_EQ(VectorRecipSqrt(INFINITY), 0.0f);
  float previousSqrt = 0.0f, previousRecip = INFINITY;
  // Each k sweeps from 1 up to just under 3 times 4^k, in steps of 1/2048 and their midpoints. The
  // next k starts at 4 times the old scale, so inputs rise through the whole loop and the checks
  // against the previous results hold across the change of scale as well.
  for (int k = -10; k <= 10; ++k) {
    const float scale = std::ldexp(1.0f, 2 * k);
    for (int i = 0; i < 4096; ++i) {
      for (float half : {0.0f, 0.5f}) {
        const float f = (1.0f + (i + half) / 2048.0f) * scale;
        const float s = VectorSqrt(f), r = VectorRecipSqrt(f);
        ASSERT_LE(std::fabs(s - std::sqrt(f)) / std::sqrt(f), 1.3e-4f) << f;
        ASSERT_LE(std::fabs(r * std::sqrt(f) - 1.0f), 1.3e-4f) << f;
        ASSERT_GE(s, previousSqrt) << f;
        ASSERT_LE(r, previousRecip) << f;
        previousSqrt = s;
        previousRecip = r;
      }
    }
  }
}

TEST_F(Maths, NormalizeRaisesOnTheZeroVector) {
  Vector3 out;
  const Vector3 v{3, 0, 4};
  // The tolerance is the table's relative error of 1.3e-4 applied to the length 5.
  EXPECT_NEAR(VectorNormalize(&out, &v), 5.0f, 5.0f * 1.3e-4f);
  EXPECT_NEAR(out.x, 0.6f, 1e-4f);
  EXPECT_EQ(TakeError().code, kErrorNone);
  // A zero vector has no direction: the length and the output are 0, and the error record is what
  // tells the caller.
  const Vector3 zero{};
  EXPECT_EQ(VectorNormalize(&out, &zero), 0.0f);
  EXPECT_EQ(out.x, 0.0f);
  const ErrorRecord error = TakeError();
  EXPECT_EQ(error.pluginId, kPluginIdCore);
  EXPECT_EQ(error.code, kErrorZeroVector);
  const Vector3 four{0, 4, 0};
  // Unlike VectorNormalize, this one returns the reciprocal of the length: 1 / 4 = 0.25.
  EXPECT_EQ(VectorNormalizeFast(&out, &four), 0.25f);
  EXPECT_EQ(out.y, 1.0f);
}

TEST_F(Maths, CombineOperationsOnAnExactFixture) {
  const Vector3 s{2, 3, 4}, t{1, 2, 3}, z{0, 0, 1};
  const Matrix scaleM = Make({2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {0, 0, 0});
  const Matrix transM = Make({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3});
  const Matrix rotM = Make({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0});  // 90 degrees about z
  // Worked out by hand from kM = right (2, 0, 0), up (0, 3, 1), at (0, -1, 3),
  // position (5, 6, 7). Combine 1 applies the operation first (each row of
  // the operation through kM), combine 2 applies it after (each row of kM,
  // the position included, through the operation).
  const Matrix scaledBefore = Make({4, 0, 0}, {0, 9, 3}, {0, -4, 12}, {5, 6, 7});
  // The position row shows the difference from combine 1: (5 x 2, 6 x 3, 7 x 4) = (10, 18, 28),
  // where scaling first leaves it at (5, 6, 7).
  const Matrix scaledAfter = Make({4, 0, 0}, {0, 9, 4}, {0, -3, 12}, {10, 18, 28});
  // 1 x right + 2 x up + 3 x at + position = (2, 0, 0) + (0, 6, 2) + (0, -3, 9) + (5, 6, 7)
  const Matrix movedBefore = Make({2, 0, 0}, {0, 3, 1}, {0, -1, 3}, {7, 9, 18});
  const Matrix movedAfter = Make({2, 0, 0}, {0, 3, 1}, {0, -1, 3}, {6, 8, 10});
  // Before: right becomes kM's up, up becomes -kM's right. After: every row
  // (x, y, z) becomes (-y, x, z).
  const Matrix turnedBefore = Make({0, 3, 1}, {-2, 0, 0}, {0, -1, 3}, {5, 6, 7});
  const Matrix turnedAfter = Make({0, 2, 0}, {-3, 0, 1}, {1, 0, 3}, {-6, 5, 7});
  struct Row {
    const char* name;
    int combine;
    Matrix expected;
    // What remains of the starting value 0x80. Scaling, and translating with combine 1 or 2, leave
    // it alone; translating or rotating with combine 0 leaves exactly 3; rotating with combine 1
    // or 2 leaves 0.
    uint32_t flags;
    float tolerance;
    Matrix* (*apply)(Matrix*, int32_t);
  };
  static const Vector3* sp = &s;
  static const Vector3* tp = &t;
  static const Vector3* zp = &z;
  const Row rows[] = {
      {"scale 0", 0, scaleM, 0x80u, 0, [](Matrix* m, int32_t c) { return MatrixScale(m, sp, c); }},
      {"scale 1", 1, scaledBefore, 0x80u, 0, [](Matrix* m, int32_t c) { return MatrixScale(m, sp, c); }},
      {"scale 2", 2, scaledAfter, 0x80u, 0, [](Matrix* m, int32_t c) { return MatrixScale(m, sp, c); }},
      {"translate 0", 0, transM, 3, 0, [](Matrix* m, int32_t c) { return MatrixTranslate(m, tp, c); }},
      {"translate 1", 1, movedBefore, 0x80u, 0,
       [](Matrix* m, int32_t c) { return MatrixTranslate(m, tp, c); }},
      {"translate 2", 2, movedAfter, 0x80u, 0,
       [](Matrix* m, int32_t c) { return MatrixTranslate(m, tp, c); }},
      {"rotate 0", 0, rotM, 3, 1e-6f, [](Matrix* m, int32_t c) { return MatrixRotate(m, zp, 90.0f, c); }},
      {"rotate 1", 1, turnedBefore, 0, 1e-5f,
       [](Matrix* m, int32_t c) { return MatrixRotate(m, zp, 90.0f, c); }},
      {"rotate 2", 2, turnedAfter, 0, 1e-5f,
       [](Matrix* m, int32_t c) { return MatrixRotate(m, zp, 90.0f, c); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Matrix m = kM;
    m.flags = 0x80;  // an unrelated bit that must survive
    ASSERT_EQ(row.apply(&m, row.combine), &m);
    ExpectNear(m, row.expected, row.tolerance);
    EXPECT_EQ(m.flags, row.flags);
    // The values just outside the combine range 0 to 2. The byte comparison shows that the
    // argument is rejected before anything is written, flags included.
    for (int bad : {3, -1}) {
      Matrix unchanged = kM;
      EXPECT_EQ(row.apply(&unchanged, bad), nullptr);
      EXPECT_EQ(std::memcmp(&unchanged, &kM, sizeof kM), 0);
      EXPECT_EQ(TakeError().code, kErrorBadArgument);
    }
  }
  Matrix m = kM;
  // rotM was written out with exact zeros and ones, so the same turn that MatrixRotate computes to
  // 1e-5 must come out here without error.
  EXPECT_EQ(MatrixTransform(&m, &rotM, 1), &m);
  ExpectNear(m, turnedBefore, 0);
  // A new matrix is identity: a rotation applied after it is the rotation.
  Matrix identity = MatrixIdentityValue();
  MatrixRotate(&identity, &z, 90.0f, 2);
  ExpectNear(identity, rotM, 1e-6f);
  const Vector3 p = Apply(identity, {1, 0, 0});
  EXPECT_NEAR(p.y, 1.0f, 1e-6f);
  // A zero axis rotates about nothing: the matrix stays as it was.
  const Vector3 none{};
  Matrix same = kM;
  EXPECT_EQ(MatrixRotate(&same, &none, 45.0f, 2), &same);
  ExpectNear(same, kM, 0);
  // The call above still returned its matrix, so a zero axis can be noticed only through the error
  // record.
  EXPECT_EQ(TakeError().code, kErrorZeroVector);
}

TEST_F(Maths, MultiplyShortcutsFlagsAndAliasing) {
  Matrix identity = MatrixIdentityValue();
  Matrix b = kM;
  // Odd flags that a computed product would not carry over. Finding them in the output shows that
  // an identity factor makes the product a copy of the other matrix, flags included.
  b.flags = 0x12345;
  Matrix out;
  MatrixMultiply(&out, &identity, &b);
  EXPECT_EQ(std::memcmp(&out, &b, sizeof b), 0);
  MatrixMultiply(&out, &b, &identity);
  EXPECT_EQ(std::memcmp(&out, &b, sizeof b), 0);

  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    Matrix a = Random(rng), c = Random(rng), d = Random(rng);
    a.flags = 3;
    c.flags = 1;
    Matrix separate;
    MatrixMultiply(&separate, &a, &c);
    // The factors claim 3 and 1, and the product keeps 1, the claim they share.
    EXPECT_EQ(separate.flags, 1u);
    // The output may be the same object as either factor. The results are compared exactly, since
    // an early write over a factor that is still being read would change them.
    Matrix aliasA = a, aliasC = c;
    MatrixMultiply(&aliasA, &aliasA, &c);
    MatrixMultiply(&aliasC, &a, &aliasC);
    ASSERT_EQ(Values(aliasA), Values(separate));
    ASSERT_EQ(Values(aliasC), Values(separate));
    EXPECT_EQ(aliasA.flags, 1u);
    // Grouping must not matter, (a x c) x d against a x (c x d), but the rounding differs, hence
    // the tolerance.
    Matrix left, right, ab, bc;
    MatrixMultiply(&ab, &a, &c);
    MatrixMultiply(&left, &ab, &d);
    MatrixMultiply(&bc, &c, &d);
    MatrixMultiply(&right, &a, &bc);
    ExpectNear(left, right, 1e-4f);
    // Row vectors: transforming by a, then by c, is transforming by a x c.
    const Vector3 p{0.5f, -1.25f, 2.0f};
    const Vector3 twice = Apply(c, Apply(a, p)), once = Apply(separate, p);
    EXPECT_NEAR(twice.x, once.x, 1e-4f);
    EXPECT_NEAR(twice.y, once.y, 1e-4f);
    EXPECT_NEAR(twice.z, once.z, 1e-4f);
  }
}

TEST_F(Maths, InvertBothPathsAndSingularMatrices) {
  Matrix m = MatrixIdentityValue();
  const Vector3 axis{1, 2, 3}, t{4, -5, 6};
  MatrixRotate(&m, &axis, 37.0f, 0);
  MatrixTranslate(&m, &t, 2);
  // A precondition of the test: both low flags must be set here, or the first inverse below would
  // take the general path and the two paths would not be compared.
  ASSERT_EQ(m.flags & 3, 3u);
  Matrix fast, general = m;
  MatrixInvert(&fast, &m);
  EXPECT_EQ(fast.flags, 3u);
  // Same values without the claim, which forces the general path. The two results must agree, and
  // each must carry the flags of its own input.
  general.flags = 0;
  MatrixInvert(&general, &general);  // in place
  EXPECT_EQ(general.flags, 0u);
  ExpectNear(fast, general, 1e-5f);

  std::mt19937 rng(11);
  for (int i = 0; i < 100; ++i) {
    Matrix a = Random(rng);
    // Close to singular, the inverse grows large and its rounding error would exceed the
    // tolerance.
    if (std::fabs(MatrixDeterminant(&a)) < 0.5f) continue;
    Matrix inv, product;
    MatrixInvert(&inv, &a);
    MatrixMultiply(&product, &a, &inv);
    ExpectNear(product, MatrixIdentityValue(), 1e-4f);
  }

  // A zero row: the determinant is +0 or -0, and both give the adjugate.
  for (float sign : {1.0f, -1.0f}) {
    SCOPED_TRACE(sign);
    // Only the cofactor of right.x is followed here: up.y x at.z - up.z x at.y = 2 x 3 = 6, or -6
    // with the other sign. It must come out undivided, as dividing by the zero determinant would
    // give infinities.
    Matrix z = Make({0, 0, 0}, {0, sign * 2.0f, 0}, {0, 0, 3}, {1, 1, 1});
    EXPECT_EQ(MatrixDeterminant(&z), 0.0f);
    Matrix inv;
    MatrixInvert(&inv, &z);
    for (float v : Values(inv)) EXPECT_TRUE(std::isfinite(v));
    EXPECT_EQ(inv.right.x, sign * 6.0f);  // the adjugate's (0, 0) cofactor
  }
}

TEST_F(Maths, UpdateFlagsAtEachTolerance) {
  // (|row|^2 - 1)^2 summed, against 0.01: one row's squared length is
  // 1 + e, giving e^2.
  struct Row {
    float scale2;   // squared length of right
    float dot;      // up . right
    float move;     // position x
    // Bit 1 is lost when the row lengths are off, bit 2 when the rows are not perpendicular, and
    // 0x20000 when the matrix is too far from identity. The last row keeps 3 because a moved
    // position does not affect the rotation part.
    uint32_t flags;
  } rows[] = {
      {1.0f, 0.0f, 0.0f, 0x20003},
      {1.0f + 0.0995f, 0.0f, 0.0f, 0x20003},  // n = 0.0099
      {1.0f + 0.1005f, 0.0f, 0.0f, 2},     // n = 0.0101
      {1.0f, 0.0995f, 0.0f, 0x20003},      // o = 0.0099, identity error just under 0.01
      {1.0f, 0.1005f, 0.0f, 1},
      {1.0f, 0.0f, 0.0995f, 0x20003},      // identity error 0.0099
      {1.0f, 0.0f, 0.1005f, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    Matrix m = MatrixIdentityValue();
    // A bit outside those being recomputed, expected to come through each update.
    m.flags = 0x100;
    m.right.x = std::sqrt(row.scale2);
    m.up.x = row.dot;
    // Shortens up.y so that up keeps unit length and only the dot product is wrong. For 0.0995 the
    // identity error is 0.0995^2 + (1 - 0.99504)^2 = 0.009900 + 0.000025 = 0.009925, still under
    // 0.01.
    m.up.y = std::sqrt(1.0f - row.dot * row.dot);
    m.pos.x = row.move;
    // Null stands for the engine's own tolerances, whose identity value is read back below as
    // 0.01.
    MatrixUpdateFlags(&m, nullptr);
    EXPECT_EQ(m.flags, row.flags | 0x100);
  }
  MatrixTolerances tolerances{};
  EXPECT_EQ(MatrixGetTolerances(&tolerances), 1);
  EXPECT_EQ(tolerances.identity, 0.01f);
  Matrix m = MatrixIdentityValue();
  // An identity matrix starts with claims, and marking it changed must withdraw them all, or a
  // later product could still take the identity shortcut.
  EXPECT_EQ(MatrixMarkChanged(&m)->flags, 0u);
}

TEST_F(Maths, OrthonormalizeKeepsTheChosenRow) {
  struct Row {
    const char* name;
    Matrix in;
    // The kept row is the first of the most nearly perpendicular pair among right-up, up-at and
    // at-right. In "keep right" the dot products are 0.03, 0.15 and 0.7, so right stays; in "keep
    // at" they are 0.502, 0.5 and 0.07, so at stays. A pair with a zero row does not count, and
    // equal pairs go to right.
    int kept;  // 0 right, 1 up, 2 at
  } rows[] = {
      {"right zero", Make({0, 0, 0}, {0, 2, 0.1f}, {0.1f, 0, 3}, {1, 2, 3}), 1},
      {"up zero", Make({2, 0.1f, 0}, {0, 0, 0}, {0.1f, 0, 3}, {1, 2, 3}), 2},
      {"at zero", Make({2, 0.1f, 0}, {0.1f, 2, 0}, {0, 0, 0}, {1, 2, 3}), 0},
      {"up-at closest", Make({1, 0.3f, 0}, {0, 1, 0.01f}, {0.3f, 0, 1}, {0, 0, 0}), 1},
      {"keep right", Make({1, 0, 0.3f}, {0, 1, 0.1f}, {0.4f, 0.05f, 1}, {0, 0, 0}), 0},
      {"keep at", Make({1, 0.2f, 0.01f}, {0.3f, 1, 0.2f}, {0, 0.3f, 1}, {0, 0, 0}), 2},
      {"all equal", Make({1, 0.1f, 0.1f}, {0.1f, 1, 0.1f}, {0.1f, 0.1f, 1}, {0, 0, 0}), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Matrix out;
    Matrix in = row.in;
    // A false claim of identity. The rows must be worked on regardless, and the output must carry
    // exactly 3.
    in.flags = 0x20000;
    MatrixOrthonormalize(&out, &in);
    EXPECT_EQ(out.flags, 3u);
    const Vector3* r[3] = {&out.right, &out.up, &out.at};
    const Vector3* src[3] = {&row.in.right, &row.in.up, &row.in.at};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(VectorDot(*r[i], *r[i]), 1.0f, 1e-3f);
      for (int j = i + 1; j < 3; ++j) EXPECT_NEAR(VectorDot(*r[i], *r[j]), 0.0f, 1e-3f);
    }
    // Perpendicular unit rows could still form a mirror image, with determinant -1; this rules
    // that out.
    EXPECT_NEAR(MatrixDeterminant(&out), 1.0f, 1e-3f);
    Vector3 keptIn;
    VectorNormalize(&keptIn, src[row.kept]);
    // The dot product of two unit vectors is 1 only when they point the same way, so the kept row
    // may change in length but not in direction.
    EXPECT_NEAR(VectorDot(keptIn, *r[row.kept]), 1.0f, 1e-3f);
    EXPECT_EQ(out.pos.x, row.in.pos.x);
  }
}

TEST_F(Maths, TransformsAndInstallableKernels) {
  const Vector3 p{1, 2, 3};
  Vector3 out;
  // x = 1 x 2 + 5 = 7, with the position added. The vector form below leaves the position out and
  // gives 2.
  VectorTransformPoint(&out, &p, &kM);
  EXPECT_EQ(out.x, 7.0f);
  EXPECT_EQ(out.y, 6.0f + 6.0f - 3.0f);
  EXPECT_EQ(out.z, 7.0f + 2.0f + 9.0f);
  VectorTransformVector(&out, &p, &kM);
  EXPECT_EQ(out.x, 2.0f);

  // A count of zero must leave the output untouched; the array is used again later as plain
  // storage.
  Vector3 guard[3] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
  VectorTransformPoints(guard, guard, 0, &kM);
  EXPECT_EQ(guard[0].x, 9.0f);

  // The fast kernels equal the portable functions bit for bit, in place
  // or not.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-100.0f, 100.0f);
  std::vector<Vector3> in(10000), portable(10000), fast(10000);
  for (Vector3& v : in) v = {d(rng), d(rng), d(rng)};
  const Matrix m = Random(rng);
  for (bool points : {true, false}) {
    SCOPED_TRACE(points);
    (points ? VectorTransformPointsPortable : VectorTransformVectorsPortable)(portable.data(), in.data(), 10000, &m);
    (points ? MathTransformPoints : MathTransformVectors)(fast.data(), in.data(), 10000, &m);
    // Comparing bytes is stricter than comparing floats: it also tells -0 from +0.
    ASSERT_EQ(std::memcmp(portable.data(), fast.data(), sizeof(Vector3) * 10000), 0);
    // The input is copied into the output buffer so that the second call reads and writes the same
    // memory.
    fast = in;
    (points ? MathTransformPoints : MathTransformVectors)(fast.data(), fast.data(), 10000, &m);
    ASSERT_EQ(std::memcmp(portable.data(), fast.data(), sizeof(Vector3) * 10000), 0);
    for (int i = 0; i < 100; ++i) {
      Vector3 one;
      (points ? MathTransformPoint : MathTransformVector)(&one, &in[i], &m);
      ASSERT_EQ(std::memcmp(&one, &portable[i], sizeof one), 0);
    }
  }
  for (int i = 0; i < 1000; ++i) {
    const Matrix a = Random(rng), b = Random(rng);
    Matrix x{}, y{}, z{};
    MatrixMultiplyPortable(&x, &a, &b);
    MathMatrixMultiply(&y, &a, &b);
    MathMatrixMultiply2(&z, &a, &b);
    // Only the twelve values are compared, so the kernels are not held to the same flags here.
    ASSERT_EQ(Values(x), Values(y));
    ASSERT_EQ(Values(x), Values(z));
  }

  // Installed functions route the engine's calls; null restores.
  static int calls = 0;
  // The counter is static so that lambdas without captures, which convert to plain function
  // pointers, can reach it. It keeps its value between runs of the test, hence the reset.
  calls = 0;
  MatrixSetMultiplyFunction([](Matrix* o, const Matrix* a, const Matrix* b) {
    ++calls;
    return MatrixMultiplyPortable(o, a, b);
  });
  // The second argument is the function for arrays of points; null in the other places selects the
  // standard functions.
  VectorSetTransformFunctions(nullptr, [](Vector3* o, const Vector3* i, int32_t n, const Matrix* mm) {
    ++calls;
    return VectorTransformPointsPortable(o, i, n, mm);
  }, nullptr, nullptr);
  Matrix product;
  MatrixMultiply(&product, &kM, &kM);
  VectorTransformPoints(guard, guard, 3, &kM);
  EXPECT_EQ(calls, 2);
  // Must be undone before the test ends, as the installed functions are shared by the engine's
  // calls. The count staying at 2 shows that both are out of use.
  MatrixSetMultiplyFunction(nullptr);
  VectorSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
  MatrixMultiply(&product, &kM, &kM);
  VectorTransformPoints(guard, guard, 3, &kM);
  EXPECT_EQ(calls, 2);
}

TEST_F(Maths, MatrixChunkRoundTripReorthonormalises) {
  Matrix m = MatrixIdentityValue();
  const Vector3 axis{0, 1, 0}, t{1, 2, 3};
  MatrixRotate(&m, &axis, 30.0f, 0);
  MatrixTranslate(&m, &t, 2);
  // Changes the values behind the flags' back, so the matrix still claims to be orthonormal when
  // it is written, and the reader has something to repair.
  m.right.x *= 1.001f;  // slightly off, still flagged orthonormal
  StreamMemoryDescriptor empty;
  Stream* out = StreamOpen(kStreamMemory, kStreamWrite, &empty);
  ASSERT_NE(MatrixStreamWrite(&m, out), nullptr);
  StreamMemoryDescriptor bytes;
  // Closing the stream hands the written buffer to the test, which must free it with EngineFree,
  // and only after the reader that uses it has been closed.
  StreamClose(out, &bytes);
  ASSERT_EQ(bytes.length, 76u);
  StreamMemoryDescriptor in{bytes.buffer, bytes.length};
  Stream* reader = StreamOpen(kStreamMemory, kStreamRead, &in);
  uint32_t type = 0, length = 0, version = 0, build = 0;
  // The header has to be read first: MatrixStreamRead continues at the chunk's contents.
  StreamReadChunkHeader(reader, &type, &length, &version, &build);
  EXPECT_EQ(type, kChunkMatrix);
  Matrix* read = MatrixStreamRead(reader, nullptr);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->flags, 3u);
  EXPECT_NEAR(VectorDot(read->right, read->right), 1.0f, 1e-3f);
  // The repaired matrix differs from the written one by up to about 0.001, so the tolerance is
  // wider than that.
  ExpectNear(*read, m, 2e-3f);
  MatrixDestroy(read);
  StreamClose(reader, nullptr);
  EngineFree(bytes.buffer);
}

TEST(Processor, ControlWordAndCpuQueries) {
  FpuResetState();
  // Saves the current word, 0x037F after the reset, then clears the precision bits 0x0300, which
  // leaves 0x007F.
  FpuSetSinglePrecisionSave();
  EXPECT_EQ(FpuGetControlWord(), 0x007F);
  FpuLoadControlWord(0x0123);
  // This form does not save, so the restore below brings back 0x037F and not the 0x0123 loaded in
  // between.
  FpuSetSinglePrecision();
  EXPECT_EQ(FpuGetControlWord(), 0x003F);
  FpuRestoreControlWord();
  EXPECT_EQ(FpuGetControlWord(), 0x037F);

#if defined(__x86_64__)
  // Fills the processor data that __builtin_cpu_supports reads, so the compiler's answers can be
  // compared with the engine's.
  __builtin_cpu_init();
  EXPECT_EQ(CpuHasSSE2(), __builtin_cpu_supports("sse2") ? 1 : 0);
  EXPECT_EQ(CpuHasSSE(), __builtin_cpu_supports("sse") ? 1 : 0);
  EXPECT_EQ(CpuHasMMX(), __builtin_cpu_supports("mmx") ? 1 : 0);
#endif
  // Each row feeds made-up CPUID answers to the queries. Without CPUID all answers are 0, even
  // with every feature bit set. The 3DNow bit counts only if the highest extended leaf reaches
  // 0x80000001, so row 2 says no. In row 3 the SSE2 bit alone makes both SSE and SSE2 answer 1.
  struct Row {
    CpuIdAnswers cpu;
    int mmx, sse, sse2, now;
  } rows[] = {
      {{0, 0, 0xFFFFFFFF, 0x80000001, 0xFFFFFFFF}, 0, 0, 0, 0},  // no CPUID
      {{1, 1, 1u << 25, 0x80000000, 0x80000000}, 0, 1, 0, 0},    // no extended leaf
      {{1, 1, 1u << 26, 0x80000001, 0x80000000}, 0, 1, 1, 1},
      {{1, 1, 1u << 23, 0x80000001, 0}, 1, 0, 0, 0},
  };
  for (const Row& row : rows) {
    // Packs the expected answers into decimal digits, so a failure in row 3 is labelled 111.
    SCOPED_TRACE(row.mmx * 1000 + row.sse * 100 + row.sse2 * 10 + row.now);
    CpuIdSetOverride(&row.cpu);
    EXPECT_EQ(CpuHasMMX(), row.mmx);
    EXPECT_EQ(CpuHasSSE(), row.sse);
    EXPECT_EQ(CpuHasSSE2(), row.sse2);
    EXPECT_EQ(CpuHas3DNow(), row.now);
  }
  // Null returns the queries to the real processor; otherwise later tests would still see the last
  // row.
  CpuIdSetOverride(nullptr);
}

}  // namespace
