// Collision queries: which static world triangles, which atomics of a
// world, and which triangles of one atomic a line, point, sphere, box or
// another atomic meets. Each hit goes to a callback, and a null answer ends
// the query. World sectors and geometries may carry a CollisionTree (an
// axis-aligned tree over their triangles, read from chunk 0x2C) so that a
// query tests only the triangles of the leaves it reaches; line queries
// visit sectors and leaves from the start of the line towards its end.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/intersection.h"
#include "engine/world/world.h"

struct Stream;

enum : uint32_t {
  kPluginIdCollision = 0x11D,
  kCollisionTreeHint = 0x3002C,
  kCollisionTreeMapFlag = 1,
  // Extensions older than this carry another tree packing; they are read
  // as no tree, and queries then test every triangle.
  kCollisionTreeFirstVersion = 0x36001,
  kCollisionLeafToNode = 255,
};

enum CollisionPrimitiveKind : int32_t {
  kCollisionLine = 1,
  kCollisionPoint = 2,
  kCollisionSphere = 3,
  kCollisionBox = 4,
  kCollisionAtomic = 5,
};

// The query: six floats of shape (line: start, end; point: x, y, z;
// sphere: centre, radius; box: sup, inf) or, for kind 5, the atomic whose
// world bounding sphere is used.
struct CollisionPrimitive {
  union Shape {
    float values[6];
    Atomic* atomic;
  } shape;
  int32_t kind;
};

CollisionPrimitive CollisionPrimitiveLine(const Vector3& start, const Vector3& end);
CollisionPrimitive CollisionPrimitivePoint(const Vector3& point);
CollisionPrimitive CollisionPrimitiveSphere(const Sphere& sphere);
CollisionPrimitive CollisionPrimitiveBox(const BoundingBox& box);
CollisionPrimitive CollisionPrimitiveAtomic(Atomic* atomic);

// A triangle hit: unit normal, the first vertex, the triangle's index in
// its sector or geometry, and its three vertex positions.
struct CollisionTriangle {
  Vector3 normal;
  Vector3 point;
  int32_t index;
  const Vector3* vertices[3];
};

// Half of a node: a leaf of `count` triangles from map position `index`,
// or (count 255) the node numbered `index`. The left half's type carries
// the splitting axis as a byte offset (0, 4, 8) in bits 2 and 3; its value
// is the largest coordinate on the left, the right half's the smallest on
// the right.
struct CollisionNodeHalf {
  uint8_t type;
  uint8_t count;
  uint16_t index;
  float value;
};

struct CollisionNode {
  CollisionNodeHalf left;
  CollisionNodeHalf right;
};

struct CollisionTree {
  uint32_t flags;  // kCollisionTreeMapFlag: a triangle map follows the nodes
  BoundingBox box;
  uint16_t numTriangles;
  uint16_t numNodes;
  CollisionNode* nodes;    // 16-byte aligned, in the same block
  uint16_t* triangleMap;   // numTriangles entries, or null
};

typedef CollisionTriangle* (*WorldTriangleCollisionCallback)(CollisionPrimitive* primitive, WorldSector* sector,
                                                             CollisionTriangle* triangle, float distance,
                                                             void* data);
typedef Atomic* (*WorldAtomicCollisionCallback)(CollisionPrimitive* primitive, WorldSector* sector, Atomic* atomic,
                                                float distance, void* data);
typedef CollisionTriangle* (*AtomicTriangleCollisionCallback)(CollisionPrimitive* primitive,
                                                              CollisionTriangle* triangle, float distance,
                                                              void* data);

int32_t CollisionPluginAttach();

World* WorldForAllTriangleIntersections(World* world, CollisionPrimitive* primitive,
                                        WorldTriangleCollisionCallback callback, void* data);
World* WorldForAllAtomicIntersections(World* world, CollisionPrimitive* primitive,
                                      WorldAtomicCollisionCallback callback, void* data);
Atomic* AtomicForAllTriangleIntersections(Atomic* atomic, CollisionPrimitive* primitive,
                                          AtomicTriangleCollisionCallback callback, void* data);

// An empty tree (nodes zeroed, the map present with the flag) in one block.
CollisionTree* CollisionTreeCreate(uint16_t numTriangles, uint16_t numNodes, const BoundingBox* box,
                                   uint32_t flags);
void CollisionTreeDestroy(CollisionTree* tree);
// The tree's chunk 0x2C, header included.
int32_t CollisionTreeStreamGetSize(const CollisionTree* tree);
bool CollisionTreeStreamWrite(const CollisionTree* tree, Stream* stream);
// At the chunk's body, which ends at `end`. The tree must fit an owner of
// `ownerTriangles` triangles: every count, index, child and map entry is
// checked, and child nodes always lie after their parent, so no walk can
// loop or leave the tree.
CollisionTree* CollisionTreeStreamRead(Stream* stream, uint64_t end, int32_t ownerTriangles);

// The trees on sectors and geometries (null when none). Setting one
// destroys the one it replaces.
CollisionTree* WorldSectorGetCollisionTree(const WorldSector* sector);
WorldSector* WorldSectorSetCollisionTree(WorldSector* sector, CollisionTree* tree);
CollisionTree* GeometryGetCollisionTree(const Geometry* geometry);
Geometry* GeometrySetCollisionTree(Geometry* geometry, CollisionTree* tree);
