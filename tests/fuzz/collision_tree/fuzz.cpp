// Any bytes as a collision tree chunk for a geometry of as many triangles
// as the tree claims (up to 600; the triangles are made from a fixed
// seed): a tree that reads is put on the geometry of an atomic, and lines
// and spheres are queried against it; every walk must end inside the tree
// (the sanitizers check).
#include <random>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/world/clump.h"
#include "engine/world/plugins/collision/collision.h"
#include "tests/fuzz/plugin_fuzz_kit.h"

namespace {

CollisionTriangle* Count(CollisionPrimitive*, CollisionTriangle* triangle, float, void* data) {
  ++*static_cast<size_t*>(data);
  return triangle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pluginfuzz::EngineStarted();
  // The claimed triangle count, at the struct's place in a well-formed chunk.
  uint32_t claimed = size >= 12 + 12 + 32 ? GetU32(data + 12 + 12 + 28) : 0;
  if (claimed == 0 || claimed > 600) claimed = 8;
  const int32_t count = static_cast<int32_t>(claimed);
  Geometry* geometry = GeometryCreate(3 * count, count, kGeometryPositions);
  fuzzkit::Check(geometry != nullptr);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> place(0.0f, 20.0f), spread(-3.0f, 3.0f);
  Vector3* vertices = geometry->morphTargets[0].vertices;
  for (int32_t t = 0; t < count; ++t) {
    const Vector3 c{place(random), place(random), place(random)};
    for (int k = 0; k < 3; ++k) {
      vertices[3 * t + k] = Vector3{c.x + spread(random), c.y + spread(random), c.z + spread(random)};
      geometry->triangles[t].vertIndex[k] = static_cast<uint16_t>(3 * t + k);
    }
  }
  geometry->morphTargets[0].boundingSphere = Sphere{{10, 10, 10}, 40};
  Atomic* atomic = AtomicCreate();
  AtomicSetGeometry(atomic, geometry, 0);

  Stream* stream = fuzzkit::OpenMemory(data, size);
  fuzzkit::Check(stream != nullptr);
  uint32_t type, length, version, build;
  CollisionTree* tree = nullptr;
  if (StreamReadChunkHeader(stream, &type, &length, &version, &build))
    tree = CollisionTreeStreamRead(stream, stream->offset + length, count);
  StreamClose(stream, nullptr);
  if (tree != nullptr) {
    // The geometry owns the tree from here and frees it with itself.
    GeometrySetCollisionTree(geometry, tree);
    CollisionPrimitive queries[] = {
        CollisionPrimitiveLine(Vector3{0, 0, 0}, Vector3{20, 20, 20}),
        CollisionPrimitiveLine(Vector3{20, 5, 0}, Vector3{0, 15, 20}),
        CollisionPrimitiveLine(Vector3{10, 30, 10}, Vector3{10, -10, 10}),
        CollisionPrimitiveSphere(Sphere{{10, 10, 10}, 6}),
        CollisionPrimitiveSphere(Sphere{{3, 17, 8}, 0}),
    };
    for (CollisionPrimitive& q : queries) {
      size_t hits = 0;
      AtomicForAllTriangleIntersections(atomic, &q, Count, &hits);
    }
  }
  AtomicDestroy(atomic);
  GeometryDestroy(geometry);
  fuzzkit::ClearError();
  return 0;
}
