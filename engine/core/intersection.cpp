// Intersection and bounding maths.
#include "engine/core/intersection.h"

#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/raster.h"

namespace {

float Component(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Each axis k uses bit 2k for beyond the maximum and bit 2k + 1 for below the minimum. A point
// above in x and below in z gives 1 + 32 = 33. The comparisons are strict, so a point on the
// surface counts as inside and gives 0.
uint32_t OutCode(const BoundingBox& box, const Vector3& p) {
  uint32_t code = 0;
  for (int k = 0; k < 3; ++k) {
    if (Component(p, k) > Component(box.sup, k)) code |= 1u << (2 * k);
    if (Component(p, k) < Component(box.inf, k)) code |= 2u << (2 * k);
  }
  return code;
}

// Whether the edge from p along d, which crosses the plane of the face
// named by `bit`, crosses it strictly inside the face.
bool EdgeCrossesFace(const BoundingBox& box, const Vector3& p, const Vector3& d, int bit) {
  const int k = bit / 2;
  // Decodes OutCode's layout: an even bit is the maximum face and an odd bit the minimum, so bit 5
  // is the minimum z face.
  const float bound = (bit & 1) == 0 ? Component(box.sup, k) : Component(box.inf, k);
  const float dk = Component(d, k);
  const float e = Component(p, k) - bound;
  for (int j = 0; j < 3; ++j) {
    if (j == k) continue;
    // The crossing's coordinate P[j] - e d[j] / d[k] strictly inside
    // (min j, max j), with both sides multiplied by d[k].
    const float ed = e * Component(d, j);
    const float hi = (Component(p, j) - Component(box.sup, j)) * dk;
    const float lo = (Component(p, j) - Component(box.inf, j)) * dk;
    if (dk > 0.0f) {
      if (!(ed > hi && ed < lo)) return false;
    } else if (dk < 0.0f) {
      // Multiplying by a negative d[k] reverses both inequalities, which is why the bounds swap
      // here instead of the code dividing.
      if (!(ed < hi && ed > lo)) return false;
    } else {
      // An edge parallel to the face has no single crossing point.
      return false;
    }
  }
  return true;
}

Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return VectorAdd(a, VectorScale(VectorSub(b, a), t)); }

// Squared distance from c to the segment [a, b].
float SegmentDistanceSquared(const Vector3& a, const Vector3& b, const Vector3& c) {
  const Vector3 ab = VectorSub(b, a);
  const float len2 = VectorDot(ab, ab);
  // A segment of zero length keeps t at 0, which avoids the division and measures the distance to
  // a.
  float t = len2 > 0.0f ? VectorDot(VectorSub(c, a), ab) / len2 : 0.0f;
  // Clamping keeps the nearest point on the segment. With a = (0,0,0), b = (2,0,0) and c =
  // (3,1,0), t is 6 / 4 = 1.5, clamped to 1, and the squared distance is measured from b: 2.
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const Vector3 d = VectorSub(VectorAdd(a, VectorScale(ab, t)), c);
  return VectorDot(d, d);
}

}  // namespace

BoundingBox* BoundingBoxFromPoints(BoundingBox* box, const Vector3* points, int32_t count) {
  if (count <= 0) {
    *box = BoundingBox{};
    return box;
  }
  // Starting both corners at a real point means no artificial limits are needed, and a single
  // point gives a box of zero size.
  box->sup = box->inf = points[0];
  for (int32_t i = 1; i < count; ++i) {
    const Vector3& p = points[i];
    if (p.x > box->sup.x) box->sup.x = p.x;
    if (p.y > box->sup.y) box->sup.y = p.y;
    if (p.z > box->sup.z) box->sup.z = p.z;
    if (p.x < box->inf.x) box->inf.x = p.x;
    if (p.y < box->inf.y) box->inf.y = p.y;
    if (p.z < box->inf.z) box->inf.z = p.z;
  }
  return box;
}

// Works relative to the sphere's centre and goes from cheap to costly: axis rejection, plane
// distance, vertices, edges, then the face interior. The outputs are written after the plane test,
// so a result of 0 may still have changed them.
int32_t TriangleSphereTest(const Sphere* sphere, const Vector3* v0, const Vector3* v1, const Vector3* v2,
                           Vector3* normal, float* distance) {
  const Vector3& c = sphere->center;
  const float r = sphere->radius;
  const Vector3 a = VectorSub(*v0, c), b = VectorSub(*v1, c), d = VectorSub(*v2, c);
  for (int k = 0; k < 3; ++k) {
    const float x0 = Component(a, k), x1 = Component(b, k), x2 = Component(d, k);
    // Rejects a triangle lying wholly on one side of the sphere's bounding cube along this axis.
    if ((x0 >= r && x1 >= r && x2 >= r) || (x0 <= -r && x1 <= -r && x2 <= -r)) return 0;
  }
  Vector3 n = VectorCross(VectorSub(*v1, *v0), VectorSub(*v2, *v0));
  const float n2 = VectorDot(n, n);
  // A triangle without area has no normal. The negated comparison also catches NaN, and the
  // outputs stay untouched.
  if (!(n2 > 0.0f)) return 0;
  n = VectorScale(n, VectorRecipSqrt(n2));
  // This is measured from the centre to the plane, hence the sign change when it is stored. For a
  // plane z = 2, a normal along +z and a centre at z = 5, it is -3 and the stored distance is 3.
  const float dist = VectorDot(n, a);
  if (dist <= -r || dist >= r) return 0;
  *normal = n;
  *distance = -dist;
  const float r2 = r * r;
  if (VectorDot(a, a) <= r2 || VectorDot(b, b) <= r2 || VectorDot(d, d) <= r2) return 1;
  const Vector3 origin{};
  if (SegmentDistanceSquared(a, b, origin) <= r2 || SegmentDistanceSquared(a, d, origin) <= r2 ||
      SegmentDistanceSquared(b, d, origin) <= r2)
    return 1;
  // The centre's projection onto the plane, inside all three edges.
  const Vector3 p = VectorScale(n, dist);
  // Each value tells on which side of one edge the projection lies, seen along the normal. Equal
  // signs for all three edges put it inside the triangle.
  const float s0 = VectorDot(VectorCross(VectorSub(b, a), VectorSub(p, a)), n);
  const float s1 = VectorDot(VectorCross(VectorSub(d, b), VectorSub(p, b)), n);
  const float s2 = VectorDot(VectorCross(VectorSub(a, d), VectorSub(p, d)), n);
  return (s0 >= 0.0f && s1 >= 0.0f && s2 >= 0.0f) || (s0 <= 0.0f && s1 <= 0.0f && s2 <= 0.0f) ? 1 : 0;
}

// Tries the cheap answers first: a vertex in the box, all vertices beyond one face, then an edge
// through a face. What remains is a box corner or edge poking through the triangle's interior,
// which the diagonal test at the end settles.
int32_t BoxTriangleOverlap(const BoundingBox* box, const Vector3* a, const Vector3* b, const Vector3* c) {
  const uint32_t ca = OutCode(*box, *a);
  if (ca == 0) return 1;
  const uint32_t cb = OutCode(*box, *b);
  if (cb == 0) return 1;
  const uint32_t cc = OutCode(*box, *c);
  if (cc == 0) return 1;
  // A bit common to all three codes means that every vertex is beyond the same face. Codes 1, 1
  // and 5 share bit 0, so the triangle misses the box.
  if ((ca & cb & cc) != 0) return 0;

  struct Edge {
    const Vector3* p;
    const Vector3* q;
    uint32_t cp, cq;
  } edges[3] = {{a, b, ca, cb}, {a, c, ca, cc}, {b, c, cb, cc}};
  for (const Edge& edge : edges) {
    if ((edge.cp & edge.cq) != 0) continue;
    const Vector3 d = VectorSub(*edge.q, *edge.p);
    // Only a face with one end of the edge beyond it and the other not can be crossed, so the
    // equal bits are skipped.
    const uint32_t differ = edge.cp ^ edge.cq;
    for (int bit = 0; bit < 6; ++bit) {
      if ((differ & (1u << bit)) && EdgeCrossesFace(*box, *edge.p, d, bit)) return 1;
    }
  }

  // The box diagonal the triangle's normal picks, against the triangle.
  const Vector3 ab = VectorSub(*b, *a), ac = VectorSub(*c, *a);
  const Vector3 n = VectorCross(ab, ac);
  const bool ySame = std::signbit(n.y) == std::signbit(n.x);
  const bool zSame = std::signbit(n.z) == std::signbit(n.x);
  // Picks the diagonal that runs most nearly along the normal. For n = (1, -2, 3) it goes from
  // (min x, max y, min z) to (max x, min y, max z). A negative n.x gives the opposite direction,
  // so det below can have either sign.
  const Vector3 p0{box->inf.x, ySame ? box->inf.y : box->sup.y, zSame ? box->inf.z : box->sup.z};
  const Vector3 p1{box->sup.x, ySame ? box->sup.y : box->inf.y, zSame ? box->sup.z : box->inf.z};
  const Vector3 dd = VectorSub(p1, p0);
  const Vector3 r = VectorSub(p0, *a);
  const Vector3 w = VectorCross(r, dd);
  // The diagonal meets the plane at the fraction sn / det of its length, and the hit is a + (wc /
  // det) ab - (wb / det) ac. The tests below require the fraction and these weights to lie inside
  // their ranges, multiplied by det so that nothing is divided.
  const float det = -VectorDot(dd, n);
  const float sn = VectorDot(r, n);
  const float wc = VectorDot(w, ac);
  const float wb = VectorDot(w, ab);
  if (det < 0.0f) return det < sn && sn < 0.0f && det < wc && wc < 0.0f && wb > 0.0f && wc - wb > det ? 1 : 0;
  if (det > 0.0f) return det > sn && sn > 0.0f && det > wc && wc > 0.0f && wb < 0.0f && wc - wb < det ? 1 : 0;
  // A zero det has no single crossing, as for a triangle without area, whose normal is zero.
  return 0;
}

Line* CameraPixelToRay(const Camera* camera, Line* line, const Vector2* pixel) {
  const Raster* raster = camera->frameBuffer;
  if (raster == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return nullptr;
  }
  if (raster->width <= 0 || raster->height <= 0) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorBadArgument, "Camera raster has no size"));
    return nullptr;
  }
  // The pixel is not clamped to the raster, so a position outside it extrapolates beyond the
  // frustum's sides.
  const float u = pixel->x / static_cast<float>(raster->width);
  const float v = pixel->y / static_cast<float>(raster->height);
  const Vector3* c = camera->frustumCorners;
  // Blends the near corners 0 to 3, which run round the face, and then the far corners 4 to 7
  // alike. On a 640 x 480 raster pixel (160, 240) gives u = 0.25 and v = 0.5.
  line->start = Lerp(Lerp(c[0], c[1], u), Lerp(c[3], c[2], u), v);
  line->end = Lerp(Lerp(c[4], c[5], u), Lerp(c[7], c[6], u), v);
  return line;
}

Line* LineClipToPlane(Line* line, const Plane* plane) {
  if (line == nullptr || plane == nullptr) {
    ErrorRaise(0x188, kErrorNullArgument);
    return nullptr;
  }
  const float d0 = VectorDot(plane->normal, line->start) - plane->distance;
  const float d1 = VectorDot(plane->normal, line->end) - plane->distance;
  const bool behind0 = std::signbit(d0), behind1 = std::signbit(d1);
  // The line is left unchanged when nothing of it remains. Otherwise it is clipped in place and
  // the same pointer comes back.
  if (behind0 && behind1) return nullptr;
  if (!behind0 && !behind1) return line;
  const float span = d1 - d0;
  // Both distances zero (+0 and -0): the moving end already lies on the
  // plane.
  if (span == 0.0f) return line;
  const Vector3 d = VectorSub(line->end, line->start);
  if (behind0) {
    // With d0 = -1 and d1 = 3 the span is 4 and the factor -0.25, so the start moves a quarter of
    // the way towards the end.
    line->start = VectorSub(line->start, VectorScale(d, d0 / span));
  } else {
    line->end = VectorSub(line->end, VectorScale(d, d1 / span));
  }
  return line;
}
