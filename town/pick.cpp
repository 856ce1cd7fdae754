// Picking along a line through the collision queries. Distances are the
// queries' parameters along the line, so sphere, world and local-space
// triangle hits compare directly.
#include "town/pick.h"

#include <cfloat>

#include "engine/core/camera.h"
#include "engine/world/plugins/collision/collision.h"
#include "engine/world/world.h"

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
