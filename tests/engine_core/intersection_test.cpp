// Bounding boxes, triangle against sphere and box (each against an
// independent oracle on seeded random cases), and line clipping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/core/intersection.h"
#include "test_kit.h"

using testkit::TakeError;

namespace {

// Checks the engine's float geometry against answers worked out another way. The box and sphere
// tests first run hand-made rows that pin down touching and degenerate cases, then 100000 seeded
// random cases whose expected answer comes from an oracle in double precision: SeparatingGap for
// boxes, ClosestOnTriangle for spheres. Cases the oracle finds too close to contact are skipped,
// because float rounding could decide them either way, and counters at the end prove that enough
// cases of both outcomes were left. Line clipping has rows only, chosen around the sign of zero.
// The fixture brings the engine up before each test, as the calls under test need its tables and
// error record.
class Intersections : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BringUp();
  }
};

// Double precision keeps the oracles' own rounding far below the margins at which cases are
// skipped.
struct D3 {
  double x, y, z;
};
D3 ToD(const Vector3& v) { return {v.x, v.y, v.z}; }
D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Add(D3 a, D3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3 Mul(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Separating-axis oracle: the largest gap between the projections of box
// and triangle over the 13 candidate axes (negative: overlap depth).
double SeparatingGap(const BoundingBox& box, const Vector3* tri) {
  const D3 c = Mul(Add(ToD(box.sup), ToD(box.inf)), 0.5);
  const D3 h = Mul(Sub(ToD(box.sup), ToD(box.inf)), 0.5);
  D3 v[3];
  // With the box centre moved to the origin, the box projects onto an axis as the symmetric
  // interval from -r to r, so only the triangle needs a minimum and a maximum.
  for (int i = 0; i < 3; ++i) v[i] = Sub(ToD(tri[i]), c);
  const D3 e[3] = {Sub(v[1], v[0]), Sub(v[2], v[1]), Sub(v[0], v[2])};
  // Three box face normals and the triangle's normal; the loop below adds three edges times three
  // box axes, which makes 13.
  std::vector<D3> axes = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, Cross(e[0], e[1])};
  for (const D3& edge : e)
    for (const D3& unit : {D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}}) axes.push_back(Cross(edge, unit));
  double gap = -1e300;
  for (D3 a : axes) {
    const double len = std::sqrt(Dot(a, a));
    // An edge parallel to a box axis gives a zero cross product, which separates nothing and
    // cannot be normalised.
    if (len < 1e-9) continue;
    // Unit length turns the projections into real distances, so gaps on different axes can be
    // compared with each other and with the caller's 1e-4 margin.
    a = Mul(a, 1.0 / len);
    const double r = h.x * std::fabs(a.x) + h.y * std::fabs(a.y) + h.z * std::fabs(a.z);
    const double p0 = Dot(v[0], a), p1 = Dot(v[1], a), p2 = Dot(v[2], a);
    const double lo = std::min({p0, p1, p2}), hi = std::max({p0, p1, p2});
    // With r = 1 and a triangle from 1.5 to 2 this takes max(1.5 - 1, -1 - 2) = 0.5, a separation.
    // From 0.5 to 2 it gives -0.5, an overlap. One positive axis is enough to keep the shapes
    // apart, hence the maximum over all of them.
    gap = std::max(gap, std::max(lo - r, -r - hi));
  }
  return gap;
}

// Closest point of a triangle to p, by region.
D3 ClosestOnTriangle(D3 p, D3 a, D3 b, D3 c) {
  const D3 ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
  const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
  // The point lies behind both edges that leave a, so a itself is closest. The tests for b and c
  // work the same way.
  if (d1 <= 0 && d2 <= 0) return a;
  const D3 bp = Sub(p, b);
  const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  // vc, vb and va are the unscaled barycentric weights of c, b and a. One that is not positive
  // means the projection falls on or beyond the opposite edge, and the answer is then a point on
  // that edge.
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return Add(a, Mul(ab, d1 / (d1 - d3)));
  const D3 cp = Sub(p, c);
  const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return Add(a, Mul(ac, d2 / (d2 - d6)));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
    return Add(b, Mul(Sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
  // Reached only with the projection inside the triangle. The sum of weights is zero for a
  // triangle without area, so callers must leave those out beforehand.
  const double denom = 1.0 / (va + vb + vc);
  return Add(a, Add(Mul(ab, vb * denom), Mul(ac, vc * denom)));
}

TEST_F(Intersections, BoundingBoxOfPoints) {
  const Vector3 one{1, 2, 3};
  BoundingBox box;
  BoundingBoxFromPoints(&box, &one, 1);
  EXPECT_EQ(box.sup.y, 2.0f);
  EXPECT_EQ(box.inf.y, 2.0f);
  Vector3 corners[8];
  // Bits 0, 1 and 2 of i choose the signs of x, y and z: i = 5 gives (1, -2, 3).
  for (int i = 0; i < 8; ++i) corners[i] = {i & 1 ? 1.0f : -1.0f, i & 2 ? 2.0f : -2.0f, i & 4 ? 3.0f : -3.0f};
  BoundingBoxFromPoints(&box, corners, 8);
  EXPECT_EQ(box.sup.z, 3.0f);
  EXPECT_EQ(box.inf.x, -1.0f);
  // A stale value, to show that a call with no points writes a zero box and does not leave the old
  // one.
  box.sup.x = 99.0f;
  BoundingBoxFromPoints(&box, nullptr, 0);
  EXPECT_EQ(box.sup.x, 0.0f);
  EXPECT_EQ(box.inf.z, 0.0f);
}

TEST_F(Intersections, BoxTriangleCasesAndOracle) {
  const BoundingBox box{{1, 1, 1}, {-1, -1, -1}};
  // Touching has no uniform answer: a vertex on a face counts as overlap, an edge along the box's
  // border does not. In the corner rows the triangle's plane is x + y + z = 2.5, which cuts off
  // the corner at sum 3, and x + y + z = 6.5, which passes beyond it.
  struct Row {
    const char* name;
    Vector3 a, b, c;
    int32_t expected;
  } rows[] = {
      {"vertex inside", {0, 0, 0}, {5, 5, 5}, {5, 6, 5}, 1},
      {"vertex on a face", {1, 0, 0}, {5, 0, 0}, {5, 1, 0}, 1},
      {"all beyond one face, however large", {1.5f, -100, -100}, {1.5f, 100, -100}, {2, 0, 100}, 0},
      {"edge through the box", {-5, 0, 0}, {5, 0, 0}, {0, 10, 10}, 1},
      {"edge along a face border", {-5, 1, 1}, {5, 1, 1}, {0, 10, 10}, 0},
      {"large triangle through the middle", {-10, -10, 0}, {10, -10, 0}, {0, 30, 0}, 1},
      {"beside the box", {2, 2, 0}, {3, 2, 0}, {2, 3, 0}, 0},
      {"cutting a corner, edges all outside", {-2, 2.25f, 2.25f}, {2.25f, -2, 2.25f}, {2.25f, 2.25f, -2}, 1},
      {"missing the corner", {0.5f, 3, 3}, {3, 0.5f, 3}, {3, 3, 0.5f}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BoxTriangleOverlap(&box, &row.a, &row.b, &row.c), row.expected);
  }

  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> pos(-3.0f, 3.0f), size(0.05f, 2.0f);
  int checked = 0, overlapping = 0;
  for (int i = 0; i < 100000; ++i) {
    const Vector3 centre{pos(rng), pos(rng), pos(rng)};
    const Vector3 half{size(rng), size(rng), size(rng)};
    // The half sizes are at least 0.05, so sup is above inf on each axis.
    const BoundingBox b{VectorAdd(centre, half), VectorSub(centre, half)};
    Vector3 tri[3];
    for (Vector3& v : tri) v = {pos(rng), pos(rng), pos(rng)};
    const double gap = SeparatingGap(b, tri);
    if (std::fabs(gap) < 1e-4) continue;
    ++checked;
    const int32_t expected = gap < 0 ? 1 : 0;
    overlapping += expected;
    ASSERT_EQ(BoxTriangleOverlap(&b, &tri[0], &tri[1], &tri[2]), expected) << "case " << i;
  }
  // Without these two counts, too many skipped cases or a one-sided sample could let the loop pass
  // while testing little.
  EXPECT_GT(checked, 90000);
  EXPECT_GT(overlapping, 10000);
}

TEST_F(Intersections, TriangleSphereCasesAndOracle) {
  const Vector3 a{-1, 0, -1}, b{1, 0, -1}, c{0, 0, 1};
  // The triangle a, b, c lies in the plane y = 0. A distance equal to the radius is a miss. For
  // the edge at z = -1, the centre at z = -1.5 is sqrt(0.09 + 0.25) = 0.583 away, inside 0.6,
  // while z = -1.7 gives sqrt(0.09 + 0.49) = 0.762, outside.
  struct Row {
    const char* name;
    Sphere sphere;
    Vector3 v0, v1, v2;
    int32_t expected;
  } rows[] = {
      {"plane exactly r away", {{0, 1, 0}, 1}, a, b, c, 0},
      {"centre projecting inside", {{0, 0.5f, 0}, 1}, a, b, c, 1},
      {"vertex inside", {{-1, 0.1f, -1}, 0.5f}, a, b, c, 1},
      {"edge grazing", {{0, 0.3f, -1.5f}, 0.6f}, a, b, c, 1},
      {"near an edge, outside", {{0, 0.3f, -1.7f}, 0.6f}, a, b, c, 0},
      {"degenerate triangle", {{0, 0, 0}, 5}, a, a, b, 0},
      {"big triangle around the centre", {{0, -0.2f, 0}, 0.5f}, {-100, 0, -100}, {100, 0, -100}, {0, 0, 100}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Vector3 normal{9, 9, 9};
    float distance = 9;
    EXPECT_EQ(TriangleSphereTest(&row.sphere, &row.v0, &row.v1, &row.v2, &normal, &distance), row.expected);
    // The outputs are checked only on a hit; the table makes no promise about them otherwise.
    if (row.expected == 1) {
      EXPECT_NEAR(VectorDot(normal, normal), 1.0f, 2.6e-4f);
      // The centre's signed distance from the triangle's plane.
      EXPECT_NEAR(distance, VectorDot(normal, VectorSub(row.sphere.center, row.v0)), 1e-4f);
    }
  }

  std::mt19937 rng(99);
  std::uniform_real_distribution<float> pos(-2.0f, 2.0f), radius(0.05f, 1.5f);
  int checked = 0, meeting = 0;
  for (int i = 0; i < 100000; ++i) {
    const Sphere s{{pos(rng), pos(rng), pos(rng)}, radius(rng)};
    Vector3 tri[3];
    for (Vector3& v : tri) v = {pos(rng), pos(rng), pos(rng)};
    const D3 n = Cross(Sub(ToD(tri[1]), ToD(tri[0])), Sub(ToD(tri[2]), ToD(tri[0])));
    // The squared cross product is near zero for a sliver, which has no dependable plane and would
    // also spoil the oracle's division.
    if (Dot(n, n) < 1e-6) continue;
    const D3 q = ClosestOnTriangle(ToD(s.center), ToD(tri[0]), ToD(tri[1]), ToD(tri[2]));
    const double d = std::sqrt(Dot(Sub(q, ToD(s.center)), Sub(q, ToD(s.center))));
    if (std::fabs(d - s.radius) < 1e-3 * (1.0 + s.radius)) continue;  // the table normal's error lives here
    ++checked;
    const int32_t expected = d < s.radius ? 1 : 0;
    meeting += expected;
    Vector3 normal;
    float distance;
    ASSERT_EQ(TriangleSphereTest(&s, &tri[0], &tri[1], &tri[2], &normal, &distance), expected) << "case " << i;
  }
  EXPECT_GT(checked, 90000);
  EXPECT_GT(meeting, 10000);
}

TEST_F(Intersections, LineClipToPlaneSigns) {
  const Plane plane{{0, 0, 1}, 0};
  // Points with every coordinate -0 have the signed distance -0.
  const Vector3 negZero{-0.0f, -0.0f, -0.0f};
  // The plane is z = 0, so z is the signed distance. In "start behind" z runs from -1 to 3, the
  // crossing is a quarter of the way, and the start moves to (1.5, 2, 0). Two ends at +0 are kept
  // and two at -0 are dropped, so the sign bit counts even for zero.
  struct Row {
    const char* name;
    Vector3 start, end;
    bool kept;
    float startZ, endZ;
  } rows[] = {
      {"both in front", {1, 1, 1}, {3, 5, 2}, true, 1, 2},
      {"both behind", {1, 1, -1}, {3, 5, -2}, false, 0, 0},
      {"start behind", {1, 1, -1}, {3, 5, 3}, true, 0, 3},
      {"end behind", {1, 1, 3}, {3, 5, -1}, true, 3, 0},
      {"on the plane", {1, 1, 0}, {3, 5, 0}, true, 0, 0},
      {"+0 and -0", {1, 1, 0}, negZero, true, 0, 0},
      {"-0 and +0", negZero, {1, 1, 0}, true, 0, 0},
      {"both -0", negZero, negZero, false, 0, 0},
      {"end at -0", {2, 2, 2}, negZero, true, 2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Line line{row.start, row.end};
    Line* result = LineClipToPlane(&line, &plane);
    ASSERT_EQ(result != nullptr, row.kept);
    if (!row.kept) continue;
    // When both distances are zero, dividing by their difference would be 0 / 0; this catches a
    // NaN that got into the clipped line.
    for (float v : {line.start.x, line.start.y, line.start.z, line.end.x, line.end.y, line.end.z})
      EXPECT_FALSE(std::isnan(v));
    EXPECT_EQ(line.start.z, row.startZ);
    EXPECT_EQ(line.end.z, row.endZ);
  }
  Line line{{0, 0, -1}, {0, 0, 1}};
  ASSERT_NE(LineClipToPlane(&line, &plane), nullptr);
  EXPECT_EQ(line.start.z, 0.0f);
  EXPECT_EQ(LineClipToPlane(nullptr, &plane), nullptr);
  EXPECT_EQ(TakeError().code, kErrorNullArgument);
  EXPECT_EQ(LineClipToPlane(&line, nullptr), nullptr);
  TakeError();
}

}  // namespace
