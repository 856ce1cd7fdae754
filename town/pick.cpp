// Picking along a line through the collision queries. Distances are the
// queries' parameters along the line, so sphere, world and local-space
// triangle hits compare directly.
#include "town/pick.h"

#include <cfloat>
#include <cmath>

#include "engine/core/camera.h"
#include "engine/world/plugins/collision/collision.h"
#include "engine/world/world.h"

namespace {

// Where along the line it enters the atomic's world bounding sphere (0 when
// it starts inside).
float SphereEntry(const CollisionPrimitive* line, Atomic* atomic) {
  const Sphere* s = AtomicGetWorldBoundingSphere(atomic);
  if (s == nullptr) return 0.0f;
  const float* v = line->shape.values;
  const float dx = v[3] - v[0], dy = v[4] - v[1], dz = v[5] - v[2];
  const float mx = v[0] - s->center.x, my = v[1] - s->center.y, mz = v[2] - s->center.z;
  const float a = dx * dx + dy * dy + dz * dz;
  const float b = mx * dx + my * dy + mz * dz;
  const float c = mx * mx + my * my + mz * mz - s->radius * s->radius;
  if (c <= 0.0f || a <= 0.0f) return 0.0f;
  const float disc = b * b - a * c;
  if (disc < 0.0f) return 0.0f;  // rounding: let the triangles decide
  const float t = (-b - std::sqrt(disc)) / a;
  return t > 0.0f ? t : 0.0f;
}

}  // namespace

Atomic* PickNearestAtomicOnLine(const Line& line, World* world, int32_t mode) {
  if (world == nullptr || (mode != 0 && mode != 1)) return nullptr;
  struct Best {
    int32_t mode;
    Atomic* atomic;
    float distance;
  } best{mode, nullptr, FLT_MAX};
  CollisionPrimitive primitive = CollisionPrimitiveLine(line.start, line.end);
  WorldForAllAtomicIntersections(
      world, &primitive,
      [](CollisionPrimitive* p, WorldSector*, Atomic* atomic, float distance, void* data) -> Atomic* {
        auto* b = static_cast<Best*>(data);
        if (b->mode == 1) {
          if (distance < b->distance) *b = Best{1, atomic, distance};
          return atomic;
        }
        // The triangles lie inside the sphere, so an atomic whose sphere the
        // line enters no nearer than the best triangle hit cannot win.
        if (b->atomic != nullptr && !(SphereEntry(p, atomic) < b->distance)) return atomic;
        float nearest = FLT_MAX;
        AtomicForAllTriangleIntersections(
            atomic, p,
            [](CollisionPrimitive*, CollisionTriangle* triangle, float t, void* d) -> CollisionTriangle* {
              float* n = static_cast<float*>(d);
              if (t < *n) *n = t;
              return triangle;
            },
            &nearest);
        if (nearest < b->distance) *b = Best{0, atomic, nearest};
        return atomic;
      },
      &best);
  return best.atomic;
}

Atomic* PickNearestAtomic(float pixelX, float pixelY, Camera* camera, World* world, int32_t mode) {
  if (camera == nullptr) return nullptr;
  Line line;
  const Vector2 pixel{pixelX, pixelY};
  if (CameraPixelToRay(camera, &line, &pixel) == nullptr) return nullptr;
  return PickNearestAtomicOnLine(line, world, mode);
}
