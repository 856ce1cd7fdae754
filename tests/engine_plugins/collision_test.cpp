// Collision: lines against world triangles (front faces only, nearest
// sectors first), trees against no trees on random soups, atomic queries
// with their stamp, flags and distances, atomic triangle queries in local
// space, and the tree chunk on good and hostile bodies.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/errors.h"
#include "engine/world/plugins/collision/collision.h"
#include "engine/world/plugins/plugin_attach.h"
#include "tests/engine_plugins/plugin_kit.h"
#include "tools/scenetool/collision_builder.h"
#include "tools/scenetool/world_compiler.h"

namespace {

using pluginkit::Bytes;
using testkit::TakeError;
using testkit::Words;
using Triangle = std::array<uint32_t, 3>;

// Fixture for the collision tests. SetUp starts the engine with its plugins attached, since the
// collision trees and queries come from them. Compile, Model and Ball hand out objects the fixture
// keeps, so a test never frees a world or an atomic itself.
class CollisionTest : public pluginkit::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Start(EngineAttachPlugins);
  }
  // Worlds and clumps are engine objects, so both must go before the base class tears down what
  // SetUp started.
  void TearDown() override {
    for (World* w : worlds_) WorldDestroy(w);
    for (Clump* c : clumps_) ClumpDestroy(c);
    PluginTest::TearDown();
  }

  // A world compiled as the scene tool compiles it (every sector with a
  // collision tree), read back.
  World* Compile(const std::vector<Vector3>& points, const std::vector<Triangle>& triangles, int sectorTriangles) {
    MaterialList list;
    MaterialListInit(&list);
    Material* material = MaterialCreate();
    MaterialListAppend(&list, material);
    // The list has to hold the material on its own from here, because the creator's hold is given
    // up before the compiler reads the list.
    MaterialDestroy(material);
    scene::CompilerInput input;
    for (const Vector3& p : points) {
      scene::ObjVertex v;
      v.position = p;
      input.vertices.push_back(v);
    }
    for (const Triangle& t : triangles) input.triangles.push_back(scene::CompilerTriangle{{t[0], t[1], t[2]}, 0});
    // Steers how finely the world is split: 1024 leaves the two ground triangles in a single
    // sector, while 2 makes four triangles into separate sectors.
    input.sectorTriangles = sectorTriangles;
    input.materials = &list;
    Bytes bytes;
    std::string error;
    const bool compiled = scene::CompileWorld(input, &bytes, &error);
    // Freed before the result is checked, so the list is released whether or not the compile
    // worked. The world read below is built from the bytes alone.
    MaterialListDeinit(&list);
    EXPECT_TRUE(compiled) << error;
    // Reading starts by finding the world chunk, because WorldStreamRead expects a stream that
    // already stands at the chunk's body. Bytes without that chunk give null.
    World* world = pluginkit::ReadBytes(bytes, [](Stream* s) {
      uint32_t length = 0;
      return StreamFindChunk(s, kChunkWorld, &length, nullptr) ? WorldStreamRead(s) : nullptr;
    });
    // An EXPECT here does not stop the caller, which still receives null and must assert on it
    // before using the world. Only a real world is kept for TearDown.
    EXPECT_NE(world, nullptr);
    if (world != nullptr) worlds_.push_back(world);
    return world;
  }

  // A clump of one atomic: the given triangles on a frame at `at`.
  Atomic* Model(World* world, const std::vector<Vector3>& points, const std::vector<Triangle>& triangles,
                const Matrix& placement) {
    // With a null world the clump stays outside every sector. Triangle queries on the atomic
    // itself still work then, but a query over a world cannot find it.
    Clump* clump = ClumpCreate();
    Frame* frame = FrameCreate();
    frame->modelling = placement;
    // The modelling matrix was written directly into the frame, so the frame has to be marked or
    // its world matrix would not be worked out again.
    FrameMarkDirty(frame);
    ClumpSetFrame(clump, frame);
    Geometry* geometry = GeometryCreate(static_cast<int32_t>(points.size()), static_cast<int32_t>(triangles.size()),
                                        kGeometryPositions);
    std::copy(points.begin(), points.end(), geometry->morphTargets[0].vertices);
    for (size_t i = 0; i < triangles.size(); ++i)
      for (int k = 0; k < 3; ++k) geometry->triangles[i].vertIndex[k] = static_cast<uint16_t>(triangles[i][k]);
    Sphere sphere;
    float r = 0.0f;
    // The radius is the greatest distance from the local origin, not from the middle of the
    // points. Points reaching out to (1, 1, 1) give about 1.732.
    for (const Vector3& p : points) r = std::max(r, VectorLength(&p));
    sphere.radius = r;
    geometry->morphTargets[0].boundingSphere = sphere;
    Atomic* atomic = AtomicCreate();
    AtomicSetGeometry(atomic, geometry, 0);
    // Gives up only the creator's hold. The atomic keeps the geometry alive, and Ball relies on
    // that when it reaches through atomic->geometry afterwards.
    GeometryDestroy(geometry);
    AtomicSetFrame(atomic, frame);
    ClumpAddAtomic(clump, atomic);
    if (world != nullptr) WorldAddClump(world, clump);
    // The clump is what TearDown destroys. The returned atomic belongs to it and must not be
    // destroyed by the caller.
    clumps_.push_back(clump);
    return atomic;
  }

  // A ball: an atomic with no triangles and a bounding sphere of `radius`.
  Atomic* Ball(World* world, const Vector3& at, float radius) {
    Matrix m = MatrixIdentityValue();
    m.pos = at;
    // The single point lies at the origin, so Model measures a radius of 0. The wanted radius can
    // only be put in afterwards.
    Atomic* atomic = Model(world, {Vector3{0, 0, 0}}, {}, m);
    atomic->geometry->morphTargets[0].boundingSphere = Sphere{{0, 0, 0}, radius};
    // The sphere was changed behind the atomic's back, so the atomic refreshes its own copy first.
    // Marking the frame and syncing then places the ball anew with its real radius. Without these
    // steps, queries could still go by the radius of 0.
    AtomicUpdateLocalBoundingSphere(atomic);
    FrameMarkDirty(atomic->object.frame);
    FrameHierarchySyncDirty();
    return atomic;
  }

  // Filled by Compile with worlds that were read successfully, so it never holds null.
  std::vector<World*> worlds_;
  std::vector<Clump*> clumps_;
};

// Hits as (sector or atomic, triangle, distance) in callback order.
struct Hit {
  // The sector for world triangle hits, the atomic for atomic hits, and null for hits from
  // CollectLocal, where the caller already knows the atomic.
  const void* owner;
  // Index within the owner, so it names a triangle only together with the owner. Atomic hits carry
  // -1.
  int32_t triangle;
  float distance;
};

// Passed to the callbacks as their user data. Every callback appends, so the order of the list is
// the order in which the query reported.
struct Hits {
  std::vector<Hit> list;
  // Number of hits after which CollectTriangle and CollectAtomic ask the query to end. The default
  // can't be reached, so queries normally run to their end.
  size_t stopAfter = SIZE_MAX;
};

// Records the hit first and decides afterwards, so with stopAfter = 1 the list holds one hit and
// not zero. Returning null is the sign for the query to stop, and any other pointer lets it go on.
CollisionTriangle* CollectTriangle(CollisionPrimitive*, WorldSector* sector, CollisionTriangle* triangle, float distance,
                                   void* data) {
  auto* hits = static_cast<Hits*>(data);
  hits->list.push_back(Hit{sector, triangle->index, distance});
  return hits->list.size() >= hits->stopAfter ? nullptr : triangle;
}

// Follows the same stopping rule as CollectTriangle. The sector is not recorded, because an atomic
// may be tied to several and the tests care only for the atomic.
Atomic* CollectAtomic(CollisionPrimitive*, WorldSector*, Atomic* atomic, float distance, void* data) {
  auto* hits = static_cast<Hits*>(data);
  hits->list.push_back(Hit{atomic, -1, distance});
  return hits->list.size() >= hits->stopAfter ? nullptr : atomic;
}

// Takes no notice of stopAfter and always lets the query go on.
CollisionTriangle* CollectLocal(CollisionPrimitive*, CollisionTriangle* triangle, float distance, void* data) {
  static_cast<Hits*>(data)->list.push_back(Hit{nullptr, triangle->index, distance});
  return triangle;
}

// A 4 x 4 ground square at y = 0 whose front faces up.
const std::vector<Vector3> kGround = {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}};
// The winding decides the side. For 0, 3, 2 the edges (0, 0, 4) and (4, 0, 4) have the cross
// product (0, 16, 0), which points up. Swapping two indices would turn the face down and make
// lines from above miss it.
const std::vector<Triangle> kGroundTriangles = {{0, 3, 2}, {0, 2, 1}};

TEST_F(CollisionTest, LinesHitTheGroundFromAboveOnly) {
  World* world = Compile(kGround, kGroundTriangles, 1024);
  ASSERT_NE(world, nullptr);
  struct Case {
    const char* what;
    Vector3 start, end;
    std::vector<float> distances;
  };
  // A distance is the fraction of the way from start to end. The slanted line falls 40 units and
  // meets y = 0 after 10 of them, so 10 / 40 = 0.25, at x = 1.5. The hits keep off the diagonal x
  // = z that both triangles share, so exactly one triangle can answer.
  const Case cases[] = {
      {"down through the middle", {1, 50, 2}, {1, -50, 2}, {0.5f}},
      {"up from below (a back face)", {1, -50, 2}, {1, 50, 2}, {}},
      {"stopping short", {1, 50, 2}, {1, 1, 2}, {}},
      {"beside the square", {5, 50, 2}, {5, -50, 2}, {}},
      {"slanted, a quarter of the way", {1, 10, 2}, {3, -30, 2}, {0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CollisionPrimitive line = CollisionPrimitiveLine(c.start, c.end);
    Hits hits;
    // The query returns the world whether or not anything was hit, so the result says nothing
    // about hits. Those have to be read from the list.
    EXPECT_EQ(WorldForAllTriangleIntersections(world, &line, CollectTriangle, &hits), world);
    ASSERT_EQ(hits.list.size(), c.distances.size());
    for (size_t i = 0; i < hits.list.size(); ++i) EXPECT_NEAR(hits.list[i].distance, c.distances[i], 1e-6f);
  }
  // A point primitive does nothing against triangles.
  CollisionPrimitive point = CollisionPrimitivePoint(Vector3{2, 0, 2});
  // The point (2, 0, 2) lies exactly on the ground, so an empty answer comes from the kind of
  // primitive and not from a point that is too far away.
  Hits none;
  WorldForAllTriangleIntersections(world, &point, CollectTriangle, &none);
  EXPECT_TRUE(none.list.empty());
}

TEST_F(CollisionTest, LinesMeetSectorsFromTheirStart) {
  // Square A (x 0..50) at y = -10, square B (x 60..110) at y = 0, one
  // sector each. A line travelling towards -x falls through B first (at
  // t = 1/3, x = 70), then A (at t = 2/3, x = 40).
  std::vector<Vector3> points;
  std::vector<Triangle> triangles;
  // Each array is {low x, high x, y}, and z runs from 0 to 4 in both squares.
  for (const auto& square : {std::array<float, 3>{0, 50, -10}, std::array<float, 3>{60, 110, 0}}) {
    const uint32_t base = static_cast<uint32_t>(points.size());
    for (const Vector3& p : {Vector3{square[0], square[2], 0}, Vector3{square[1], square[2], 0},
                             Vector3{square[1], square[2], 4}, Vector3{square[0], square[2], 4}})
      points.push_back(p);
    // Same winding as kGroundTriangles, shifted by the square's first vertex, so both squares face
    // up towards the falling line.
    triangles.push_back({base, base + 3, base + 2});
    triangles.push_back({base, base + 2, base + 1});
  }
  World* world = Compile(points, triangles, 2);
  ASSERT_NE(world, nullptr);
  // A root type of 0 or more means the root is a dividing plane. A negative type means the root is
  // itself the only sector, and then the order of sectors could not be tested.
  ASSERT_GE(world->rootSector->type, 0) << "the compiler made one sector";
  CollisionPrimitive line = CollisionPrimitiveLine(Vector3{100, 10, 2}, Vector3{10, -20, 2});
  Hits hits;
  WorldForAllTriangleIntersections(world, &line, CollectTriangle, &hits);
  ASSERT_EQ(hits.list.size(), 2u);
  // The list is deliberately not sorted. Square A has the smaller x, so a walk that simply took
  // sectors from low to high would report 2/3 first and fail here.
  EXPECT_NEAR(hits.list[0].distance, 1.0f / 3.0f, 1e-6f);
  EXPECT_NEAR(hits.list[1].distance, 2.0f / 3.0f, 1e-6f);
  // Different owners show that the two hits really came from two sectors, and not from one that
  // happened to hold its triangles in this order.
  EXPECT_NE(hits.list[0].owner, hits.list[1].owner);
}

// Random soups: a query answers the same hits with the trees the compiler
// built as without them.
TEST_F(CollisionTest, TreesAnswerAsEveryTriangleWould) {
  // A fixed seed gives the same soup and the same queries on every run, so a failing query index
  // can be looked at again.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> place(0.0f, 100.0f), size(-6.0f, 6.0f);
  std::vector<Vector3> points;
  std::vector<Triangle> triangles;
  for (uint32_t i = 0; i < 1500; ++i) {
    // Each triangle has its own three vertices within 6 units of a random centre along each axis.
    // Triangles stay small against the 100-unit cube, but may overlap and face any way.
    const Vector3 c{place(random), place(random), place(random)};
    for (int k = 0; k < 3; ++k) points.push_back(Vector3{c.x + size(random), c.y + size(random), c.z + size(random)});
    triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
  }
  // 1500 triangles at 200 a sector fill at least 7.5 sectors. The check below asks only for more
  // than four, which leaves the compiler room in how it splits.
  World* world = Compile(points, triangles, 200);
  ASSERT_NE(world, nullptr);
  std::vector<WorldSector*> sectors;
  WorldForAllWorldSectors(
      world,
      [](WorldSector* s, void* d) {
        static_cast<std::vector<WorldSector*>*>(d)->push_back(s);
        return s;
      },
      &sectors);
  ASSERT_GT(sectors.size(), 4u);
  // Each sector must have a tree at this point. A sector without one would be compared with
  // itself, and the test would prove nothing for it.
  for (WorldSector* s : sectors) ASSERT_NE(WorldSectorGetCollisionTree(s), nullptr);

  std::vector<CollisionPrimitive> queries;
  for (int i = 0; i < 150; ++i) {
    const Vector3 a{place(random), place(random), place(random)}, b{place(random), place(random), place(random)};
    queries.push_back(CollisionPrimitiveLine(a, b));
  }
  for (int i = 0; i < 40; ++i)
    queries.push_back(CollisionPrimitiveSphere(Sphere{{place(random), place(random), place(random)}, 8.0f}));
  for (int i = 0; i < 40; ++i) {
    const Vector3 lo{place(random), place(random), place(random)};
    // BoundingBox takes its upper corner first. The box is 9 units on a side, starting from lo.
    queries.push_back(CollisionPrimitiveBox(BoundingBox{{lo.x + 9, lo.y + 9, lo.z + 9}, lo}));
  }
  using Answer = std::map<std::pair<const void*, int32_t>, float>;
  // The map is keyed by sector and triangle, so the order of hits, which a tree may change, does
  // not matter. A triangle reported twice would overwrite its own entry and leave the map smaller
  // than the list, which the size check notices.
  auto answer = [&](CollisionPrimitive* q) {
    Hits hits;
    WorldForAllTriangleIntersections(world, q, CollectTriangle, &hits);
    Answer set;
    for (const Hit& h : hits.list) set[{h.owner, h.triangle}] = h.distance;
    EXPECT_EQ(set.size(), hits.list.size()) << "a triangle reported twice";
    return set;
  };
  std::vector<Answer> withTrees;
  // Keeps the test from passing on empty answers: if no query met anything, both runs would agree
  // for no good reason.
  size_t total = 0;
  for (CollisionPrimitive& q : queries) {
    withTrees.push_back(answer(&q));
    total += withTrees.back().size();
  }
  EXPECT_GT(total, 50u) << "the queries should meet some triangles";
  // All answers with trees must be gathered before this line, since the trees are gone from here
  // on. The same query objects then run again on the same sectors.
  for (WorldSector* s : sectors) WorldSectorSetCollisionTree(s, nullptr);
  for (size_t i = 0; i < queries.size(); ++i) {
    SCOPED_TRACE(i);
    const Answer without = answer(&queries[i]);
    // Equal sizes together with every key being found make the two sets identical, so neither
    // extra nor missing hits can slip through.
    ASSERT_EQ(without.size(), withTrees[i].size());
    for (const auto& [key, distance] : without) {
      ASSERT_EQ(withTrees[i].count(key), 1u);
      EXPECT_NEAR(withTrees[i].at(key), distance, 1e-5f);
    }
  }
}

TEST_F(CollisionTest, AtomicQueriesStampFlagAndMeasure) {
  // Atomics are found through the sectors they are tied to: a ground of
  // 40 x 40 holds them.
  std::vector<Vector3> ground;
  // Gives corners at 0 and 40. The scale leaves y at 0, so the ground stays flat.
  for (const Vector3& p : kGround) ground.push_back(VectorScale(p, 10.0f));
  World* world = Compile(ground, kGroundTriangles, 1024);
  ASSERT_NE(world, nullptr);
  Atomic* a = Ball(world, Vector3{10, 0, 2}, 1.0f);
  Atomic* b = Ball(world, Vector3{12, 0, 2}, 1.0f);
  Atomic* off = Ball(world, Vector3{10, 0, 2}, 1.0f);
  // This ball stands exactly where a stands, so any query that ignored the cleared flag would
  // report one atomic too many wherever a is hit.
  off->object.header.flags &= static_cast<uint8_t>(~kAtomicCollisionTest);
  struct Case {
    const char* what;
    CollisionPrimitive query;
    std::vector<std::pair<Atomic*, float>> hits;
  };
  // For spheres the distance is the gap between centres over the sum of the radii: 13 against 12
  // gives 1 / (1 + 1) = 0.5, and balls that just touch give 1. A point counts as radius 0, so 0.5
  // / 1 = 0.5. On the line from x = 8 to 14 the centres lie at 2 / 6 and 4 / 6. A box always
  // measures 0.
  const Case cases[] = {
      {"concentric", CollisionPrimitiveSphere(Sphere{{10, 0, 2}, 1.0f}), {{a, 0.0f}, {b, 1.0f}}},
      {"half way in", CollisionPrimitiveSphere(Sphere{{13, 0, 2}, 1.0f}), {{b, 0.5f}}},
      {"a point inside", CollisionPrimitivePoint(Vector3{10.5f, 0, 2}), {{a, 0.5f}}},
      {"another atomic, never itself", CollisionPrimitiveAtomic(a), {{b, 1.0f}}},
      {"a line through both", CollisionPrimitiveLine(Vector3{8, 0, 2}, Vector3{14, 0, 2}),
       {{a, 1.0f / 3.0f}, {b, 2.0f / 3.0f}}},
      {"a box touching one", CollisionPrimitiveBox(BoundingBox{{14, 1, 3}, {12.5f, -1, 1}}), {{b, 0.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The query takes a pointer to a primitive it may change, while the table is const, so each
    // case runs on a copy.
    CollisionPrimitive q = c.query;
    Hits hits;
    EXPECT_EQ(WorldForAllAtomicIntersections(world, &q, CollectAtomic, &hits), world);
    std::vector<std::pair<const void*, float>> got, want;
    for (const Hit& h : hits.list) got.push_back({h.owner, h.distance});
    for (const auto& h : c.hits) want.push_back({h.first, h.second});
    // Order among atomics is not promised here. Sorting both lists by address makes them
    // comparable pair by pair.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].first, want[i].first);
      EXPECT_NEAR(got[i].second, want[i].second, 1e-6f);
    }
  }
  // A callback answering null ends the query at its first hit.
  CollisionPrimitive both = CollisionPrimitiveSphere(Sphere{{11, 0, 2}, 2.0f});
  // The query sphere around x = 11 with radius 2 overlaps both a and b, so without the early stop
  // the list would hold two hits.
  Hits first;
  first.stopAfter = 1;
  WorldForAllAtomicIntersections(world, &both, CollectAtomic, &first);
  EXPECT_EQ(first.list.size(), 1u);
}

TEST_F(CollisionTest, AnAtomicInTwoSectorsIsReportedOnce) {
  // Two ground squares far apart make two sectors; a big ball between
  // them is tied to both.
  std::vector<Vector3> points = kGround;
  for (const Vector3& p : kGround) points.push_back(Vector3{p.x + 100, p.y, p.z});
  // The second square repeats the ground's winding with indices moved up by 4, and the limit of 2
  // gives each square a sector of its own.
  World* world = Compile(points, {{0, 3, 2}, {0, 2, 1}, {4, 7, 6}, {4, 6, 5}}, 2);
  ASSERT_NE(world, nullptr);
  // The ball spans x from -8 to 112, which covers the squares at 0 to 4 and 100 to 104.
  Atomic* ball = Ball(world, Vector3{52, 0, 2}, 60.0f);
  ASSERT_GE(world->rootSector->type, 0);
  // Both queries reach both sectors: the line runs from one square to the other, and the sphere
  // spans x from -18 to 122. The ball is therefore met twice, and only the query's own bookkeeping
  // keeps the second meeting from being reported.
  for (CollisionPrimitive q : {CollisionPrimitiveLine(Vector3{0, 0, 2}, Vector3{104, 0, 2}),
                               CollisionPrimitiveSphere(Sphere{{52, 0, 2}, 70.0f})}) {
    Hits hits;
    WorldForAllAtomicIntersections(world, &q, CollectAtomic, &hits);
    ASSERT_EQ(hits.list.size(), 1u);
    EXPECT_EQ(hits.list[0].owner, ball);
  }
}

TEST_F(CollisionTest, RotatedScaledAtomicAnswersAsItsWorldCopy) {
  const std::vector<Vector3> points = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 1, 1}};
  // Triangles 2 and 4 use the corners 0, 4 and 5 in opposite windings, so they cover the same area
  // but face opposite ways.
  const std::vector<Triangle> triangles = {{0, 3, 2}, {0, 2, 1}, {4, 0, 5}, {5, 1, 4}, {5, 0, 4}};
  // Turned 90 degrees about y, doubled and moved.
  Matrix placement = MatrixIdentityValue();
  const Vector3 axis{0, 1, 0}, scale{2, 2, 2}, move{5, 1, -3};
  // The order matters: turn, then double, then move. The point (0, 1, 0) lies on the axis and
  // stays, becomes (0, 2, 0) and ends at (5, 3, -3). Scaling after the move would double the move
  // as well.
  MatrixRotate(&placement, &axis, 90.0f, kCombineReplace);
  MatrixScale(&placement, &scale, kCombinePostConcat);
  MatrixTranslate(&placement, &move, kCombinePostConcat);
  Atomic* turned = Model(nullptr, points, triangles, placement);
  std::vector<Vector3> moved = points;
  for (Vector3& p : moved) VectorTransformPoint(&p, &p, &placement);
  // The placement is baked into the points and the frame left at identity, so the copy needs no
  // change of space and serves as the expected answer.
  Atomic* copy = Model(nullptr, moved, triangles, MatrixIdentityValue());
  // Both frames were only marked so far. The sync brings their world matrices up to date before
  // the queries use them.
  FrameHierarchySyncDirty();
  std::mt19937 random(3);
  std::uniform_real_distribution<float> place(-6.0f, 12.0f);
  int hitCount = 0;
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    CollisionPrimitive q = i % 2 == 0 ? CollisionPrimitiveLine(Vector3{place(random), place(random), place(random)},
                                                               Vector3{place(random), place(random), place(random)})
                                      : CollisionPrimitiveSphere(Sphere{{place(random), place(random), place(random)}, 3.0f});
    Hits a, b;
    AtomicForAllTriangleIntersections(turned, &q, CollectLocal, &a);
    AtomicForAllTriangleIntersections(copy, &q, CollectLocal, &b);
    // Hits are compared position by position, so the placed atomic must also report its triangles
    // in the same order as the copy.
    ASSERT_EQ(a.list.size(), b.list.size());
    hitCount += static_cast<int>(a.list.size());
    for (size_t k = 0; k < a.list.size(); ++k) {
      EXPECT_EQ(a.list[k].triangle, b.list[k].triangle);
      // Distances must not depend on the scale of 2 between the spaces. The tolerance is wider
      // than elsewhere in these tests, as the two paths round differently.
      EXPECT_NEAR(a.list[k].distance, b.list[k].distance, 1e-4f);
    }
  }
  EXPECT_GT(hitCount, 20);
  // A frame scaled to nothing is skipped.
  const Vector3 flat{0, 0, 0};
  // Scaling after the placement also wipes out the move, so the whole model collapses to the
  // origin and the matrix has no inverse. The line below runs straight through the origin, so it
  // is not simply passing by.
  MatrixScale(&turned->object.frame->modelling, &flat, kCombinePostConcat);
  FrameMarkDirty(turned->object.frame);
  CollisionPrimitive through = CollisionPrimitiveLine(Vector3{0, 5, 0}, Vector3{0, -5, 0});
  Hits none;
  AtomicForAllTriangleIntersections(turned, &through, CollectLocal, &none);
  EXPECT_TRUE(none.list.empty());
}

// A tree body (the chunk 0x2C's) by hand: struct {flags, inf, sup, counts},
// nodes as {type, count, index, value} halves, then the map.
struct HalfSpec {
  // A count of 255 marks a half that leads to another node. Any other count makes the half a leaf
  // with that many triangles. For the x axis, type is 0.
  uint8_t type, count;
  // For a leaf, the first entry of the triangle map. For a count of 255, the number of the child
  // node.
  uint16_t index;
  float value;
};

// A nodeCount of 0 or more is written in place of the true number of nodes, so a body can claim
// nodes it does not hold. The default of -1 writes the true number.
Bytes TreeChunk(uint32_t flags, uint32_t triangles, const std::vector<std::pair<HalfSpec, HalfSpec>>& nodes,
                const std::vector<uint16_t>& map, int32_t nodeCount = -1) {
  // The box runs from (0, 0, 0) to (4, 0, 4) with the lower corner first, which is the opposite of
  // the order in BoundingBox.
  Bytes s = Words({flags}) + pluginkit::Floats({0, 0, 0, 4, 0, 4}) +
            Words({triangles, static_cast<uint32_t>(nodeCount < 0 ? nodes.size() : nodeCount)});
  for (const auto& n : nodes)
    for (const HalfSpec& h : {n.first, n.second})
      s = s + Bytes{h.type, h.count, static_cast<uint8_t>(h.index), static_cast<uint8_t>(h.index >> 8)} +
          pluginkit::Floats({h.value});
  for (uint16_t m : map) s = s + Bytes{static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8)};
  // With one node and two map entries the struct holds 4 + 24 + 8 + 16 + 4 = 56 bytes. Two chunk
  // headers of 12 bytes bring the whole to 80.
  return pluginkit::Chunk(0x2C, pluginkit::Chunk(1, s));
}

TEST_F(CollisionTest, TreeChunkRoundTripsAndRefusesHostileTrees) {
  // Two triangles, one node splitting on x: triangle 1 left, 0 right.
  const std::vector<std::pair<HalfSpec, HalfSpec>> one = {{{0, 1, 0, 2.0f}, {0, 1, 1, 2.0f}}};
  const Bytes good = TreeChunk(1, 2, one, {1, 0});
  // The owner is the triangle count of the geometry the tree is meant for, which the reader
  // compares with the count in the file. The end of the chunk is passed as a stream offset, worked
  // out after the header was read.
  auto read = [](const Bytes& chunk, int32_t owner) {
    return pluginkit::ReadBytes(chunk, [&](Stream* s) -> CollisionTree* {
      uint32_t length = 0;
      if (!StreamFindChunk(s, 0x2C, &length, nullptr)) return nullptr;
      return CollisionTreeStreamRead(s, s->offset + length, owner);
    });
  };
  CollisionTree* tree = read(good, 2);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->numNodes, 1);
  EXPECT_EQ(tree->triangleMap[0], 1);
  EXPECT_EQ(tree->box.sup.x, 4.0f);  // files hold inf first
  EXPECT_EQ(reinterpret_cast<uintptr_t>(tree->nodes) % 16, 0u);
  // The reported size includes both chunk headers, as good does.
  EXPECT_EQ(CollisionTreeStreamGetSize(tree), static_cast<int32_t>(good.size()));
  Stream* out = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  ASSERT_TRUE(CollisionTreeStreamWrite(tree, out));
  StreamMemoryDescriptor written;
  // Closing a memory stream that was written hands its buffer to the caller, who must release it
  // with EngineFree.
  StreamClose(out, &written);
  EXPECT_EQ(Bytes(written.buffer, written.buffer + written.length), good);
  EngineFree(written.buffer);
  CollisionTreeDestroy(tree);

  struct Case {
    const char* what;
    Bytes chunk;
    int32_t owner;
  };
  // The only node has number 0, and its left half leads to node 0 again. Following it would never
  // end.
  const std::vector<std::pair<HalfSpec, HalfSpec>> self = {{{0, 255, 0, 2.0f}, {0, 1, 1, 2.0f}}};
  const std::vector<std::pair<HalfSpec, HalfSpec>> past = {{{0, 255, 5, 2.0f}, {0, 1, 1, 2.0f}}};
  // Both indices exist, so a plain range check would accept them. Node 1 leads back to node 0,
  // which only the rule that a child comes after its parent catches. That rule also makes every
  // walk down the tree finite.
  const std::vector<std::pair<HalfSpec, HalfSpec>> back = {{{0, 255, 1, 2.0f}, {0, 1, 1, 2.0f}},
                                                           {{0, 255, 0, 2.0f}, {0, 1, 0, 2.0f}}};
  // The leaf takes two entries starting at 1, so it needs entries 1 and 2, while the map ends at
  // entry 1.
  const std::vector<std::pair<HalfSpec, HalfSpec>> longLeaf = {{{0, 2, 1, 2.0f}, {0, 1, 1, 2.0f}}};
  const std::vector<std::pair<HalfSpec, HalfSpec>> axis12 = {{{12, 1, 0, 2.0f}, {0, 1, 1, 2.0f}}};
  // Each case breaks one rule. The last one gives an owner with the same 70,000 triangles, so it
  // is refused for the limit and not for a mismatch with the owner.
  const Case cases[] = {
      {"a node naming itself", TreeChunk(1, 2, self, {1, 0}), 2},
      {"a child past the nodes", TreeChunk(1, 2, past, {1, 0}), 2},
      {"a child before its parent (a cycle)", TreeChunk(1, 2, back, {1, 0}), 2},
      {"a leaf past the map", TreeChunk(1, 2, longLeaf, {1, 0}), 2},
      {"a map entry past the triangles", TreeChunk(1, 2, one, {1, 2}), 2},
      {"axis 12", TreeChunk(1, 2, axis12, {1, 0}), 2},
      {"triangles unlike the owner's", good, 3},
      {"70,000 nodes", TreeChunk(1, 2, one, {1, 0}, 70000), 2},
      {"more triangles than 65535", TreeChunk(0, 70000, one, {}), 70000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read(c.chunk, c.owner), nullptr);
    EXPECT_EQ(TakeError().code, 0x80000004u);
  }
  // Starts at 12 so that the outer chunk header is always whole, and the cut falls in the body or
  // the inner header. Every shorter body must be refused, down to one missing byte.
  for (size_t cut = 12; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(read(Bytes(good.begin(), good.begin() + cut), 2), nullptr);
    TakeError();
  }
  // Makes the first allocation fail, then the second, and so on. The loop ends at the first number
  // beyond the allocations a read needs, where nothing fails and the tree must be good.
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    testkit::CountingMemory::FailAt(fail);
    CollisionTree* got = read(good, 2);
    // Asked before FailAt(0) switches the failing off, so it tells about the read that has just
    // run.
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    TakeError();
    if (!failed) {
      EXPECT_NE(got, nullptr);
      CollisionTreeDestroy(got);
      break;
    }
    EXPECT_EQ(got, nullptr);
  }
}

TEST_F(CollisionTest, SectorTreesTravelInWorldFilesAndOldOnesAreSkipped) {
  World* world = Compile(kGround, kGroundTriangles, 1024);
  ASSERT_NE(world, nullptr);
  // A negative type means the root is a sector itself, which is what makes the cast on the next
  // line valid.
  ASSERT_LT(world->rootSector->type, 0);
  auto* sector = reinterpret_cast<WorldSector*>(world->rootSector);
  CollisionTree* tree = WorldSectorGetCollisionTree(sector);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->numTriangles, 2);

  // The older packing: the extension is read as no tree.
  const Bytes extension = pluginkit::Chunk(3, pluginkit::Chunk(0x11D, Words({0x35000, 1, 0, 0, 0})));
  // The compiled tree is taken away first. Otherwise the null expected at the end could not be
  // told from a tree the read had left in place.
  WorldSectorSetCollisionTree(sector, nullptr);
  StreamMemoryDescriptor in{const_cast<uint8_t*>(extension.data()), extension.size()};
  Stream* s = StreamOpen(kStreamMemory, kStreamRead, &in);
  // The read must succeed although it yields no tree, so that a world file with the older packing
  // still loads.
  EXPECT_NE(PluginRegistryStreamRead(WorldSectorGetRegistry(), s, sector), nullptr);
  StreamClose(s, nullptr);
  EXPECT_EQ(WorldSectorGetCollisionTree(sector), nullptr);
}

}  // namespace
