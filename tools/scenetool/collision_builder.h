// Collision trees for the scenes we write: a median-split tree over a
// triangle soup, and the collision extension chunk that carries it on a
// world sector or a geometry. The engine only reads trees; they are built
// here, beside the world compiler, so every sector we write has one.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/world/geometry.h"
#include "engine/world/plugins/collision/collision.h"

namespace scene {

// Triangles go to leaves of at most this many.
enum : int32_t { kCollisionLeafTriangles = 4 };

// Splits on the axis where the triangles' centroids spread most, at the
// median centroid, until leaves hold few enough triangles. Null for no
// triangles, more than 65535, or a failed allocation (the engine must be
// open).
CollisionTree* BuildCollisionTree(const GeometryTriangle* triangles, const Vector3* vertices, int32_t numTriangles);

// The collision sub-chunk (0x11D: version word, then the tree chunk)
// appended to `out`.
bool AppendCollisionExtension(const CollisionTree* tree, std::vector<uint8_t>* out);

}  // namespace scene
