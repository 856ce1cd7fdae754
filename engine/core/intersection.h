// Geometry shared by cameras, collision and picking: the bounding box of a
// point set, a triangle against a sphere, a triangle against a box, the ray
// through a camera's pixel, and a segment clipped against a plane.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct Camera;

struct BoundingBox {
  Vector3 sup;  // maximum corner
  Vector3 inf;  // minimum corner
};

struct Sphere {
  Vector3 center;
  float radius = 0.0f;
};

struct Line {
  Vector3 start;
  Vector3 end;
};

// p lies on the positive side when normal . p - distance >= 0.
struct Plane {
  Vector3 normal;
  float distance = 0.0f;
};

// A count of 0 or less gives the all-zero box.
BoundingBox* BoundingBoxFromPoints(BoundingBox* box, const Vector3* points, int32_t count);
// 1 when the triangle meets the sphere (touching does not count). Once the
// triangle's plane passes within the radius, the unit normal and the
// centre's signed distance from the plane are stored.
int32_t TriangleSphereTest(const Sphere* sphere, const Vector3* v0, const Vector3* v1, const Vector3* v2,
                           Vector3* normal, float* distance);
// 1 when the triangle and the box overlap; comparisons and products only.
int32_t BoxTriangleOverlap(const BoundingBox* box, const Vector3* a, const Vector3* b, const Vector3* c);
// The ray from the near to the far plane through a pixel of the camera's
// frame-buffer raster. Without a raster 0x80000016, with a zero-sized one
// 0x80000003; the line is then left as it was.
Line* CameraPixelToRay(const Camera* camera, Line* line, const Vector2* pixel);
// Keeps the part in front of the plane (a sign bit set, -0 included, is
// behind); null when all of it is behind, or for a null argument
// (0x80000016).
Line* LineClipToPlane(Line* line, const Plane* plane);
