// Quad batches, their device-free side: when sprites are used, the shared
// index pattern and its cap, how a batch splits into draw runs, the
// per-item corners, texture corners and colours, the limits read at open,
// and the record's destruction with its atomic.
#include <cmath>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/texture.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/quad_batch/quad_batch.h"
#include "tests/engine_plugins/plugin_kit.h"

namespace {

// Checks the processor side of quad batches against values worked out by hand, mostly as tables of
// cases run in a loop with the case named in the trace. The fixture starts the engine through
// EngineAttachPlugins before each test, and no driver seam is set unless a test sets one. The
// helpers for sprites, runs, indices and corners take plain values and need no atomic. The record
// tests hand each record they make to an atomic, whose destruction then frees it. The limits test
// takes the engine down and up again, so it ends by starting it once more for the teardown that
// follows.
class QuadBatchTest : public pluginkit::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Start(EngineAttachPlugins);
  }
};

TEST_F(QuadBatchTest, SpritesOnlyWhereTheDeviceAndTheFlagsAllowThem) {
  struct Case {
    const char* what;
    float maxPointSize;
    uint32_t option, flags;
    int32_t perVertexSize;
    bool sprites;
  };
  // Flag 0x4 at a largest size of 64 gives quads when perVertexSize is 0 and sprites when it is 1,
  // so per-item sizes need the device's support. Flag 0x8 rules sprites out even with that
  // support, while 0x10 and 0x2 make no difference. The last row matters because each ordered
  // comparison with a NaN is false: a check written as "size <= 1 means quads" would let it
  // through as a sprite size.
  const Case cases[] = {
      {"largest point size 1", 1.0f, 1, 0, 1, false},
      {"sprites asked for and allowed", 64.0f, 1, 0, 0, true},
      {"not asked for", 64.0f, 0, 0, 0, false},
      {"per-item sizes without per-vertex sizes", 64.0f, 1, 0x4, 0, false},
      {"per-item sizes with per-vertex sizes", 64.0f, 1, 0x4, 1, true},
      {"per-item axes", 64.0f, 1, 0x8, 1, false},
      {"normals", 64.0f, 1, 0x10, 0, true},
      {"colours", 64.0f, 1, 0x2, 0, true},
      {"a flag of the high mask", 64.0f, 1, 0x40000000, 1, false},
      {"an unknown largest size", std::nanf(""), 1, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QuadBatchLimits limits{c.maxPointSize, c.perVertexSize};
    EXPECT_EQ(QuadBatchUsesPointSprites(c.option, c.flags, &limits), c.sprites);
  }
}

TEST_F(QuadBatchTest, SharedIndicesAndRuns) {
  struct Case {
    const char* what;
    int32_t quads, indices, runs;
    // Indexed by the run number without a bounds check, so a row must list as many runs as its
    // runs field says.
    std::vector<QuadBatchRun> run;
  };
  // A quad takes four vertices and six indices, and a run is capped at 16383 quads, so the shared
  // buffer stops growing at 16383 x 6 = 98298 indices. For 20,000 quads the second run has 20000 -
  // 16383 = 3617 quads and starts at vertex 16383 x 4 = 65532. It reuses the same indices from 0,
  // which is why the base vertex has to move.
  const Case cases[] = {
      {"100 quads", 100, 600, 1, {{100, 0}}},
      {"50 quads fit in the same buffer", 50, 300, 1, {{50, 0}}},
      {"200 quads", 200, 1200, 1, {{200, 0}}},
      {"one run exactly", 16383, 98298, 1, {{16383, 0}}},
      {"20,000 quads: two runs, both from index 0", 20000, 98298, 2, {{16383, 0}, {3617, 65532}}},
      {"none", 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(QuadBatchSharedIndexCount(c.quads), c.indices);
    ASSERT_EQ(QuadBatchRunCount(c.quads), c.runs);
    for (int32_t i = 0; i < c.runs; ++i) {
      EXPECT_EQ(QuadBatchGetRun(c.quads, i).quads, c.run[i].quads) << i;
      EXPECT_EQ(QuadBatchGetRun(c.quads, i).baseVertex, c.run[i].baseVertex) << i;
    }
    // One past the last run must come back empty rather than with a negative or repeated count.
    // For zero quads this asks for run 0.
    EXPECT_EQ(QuadBatchGetRun(c.quads, c.runs).quads, 0);
  }
  std::vector<uint16_t> indices(12);
  QuadBatchFillIndices(indices.data(), 2);
  // Each quad is the triangles (0, 1, 2) and (0, 2, 3) with four added per quad, so corners must
  // be stored going round the quad and not in rows.
  EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
  // The last quad of a full run still fits 16 bits.
  std::vector<uint16_t> full(size_t(QuadBatchSharedIndexCount(20000)));
  // The buffer was sized by asking for 20,000 quads, but the cap gives it room for exactly 16383,
  // the number filled here. Passing 20000 to the fill would write past its end.
  QuadBatchFillIndices(full.data(), 16383);
  // The last quad starts at vertex 16382 x 4 = 65528 and its fourth corner is 65531.
  EXPECT_EQ(full[full.size() - 1], 65531);
  EXPECT_EQ(full[full.size() - 6], 65528);
}

TEST_F(QuadBatchTest, ItemValuesInCornerOrder) {
  Vector3 corners[4];
  // Both axes are added whole to the centre, so they are half extents: x runs 10 - 1 to 10 + 1 and
  // y runs 20 - 2 to 20 + 2. The signs go (-, -), (+, -), (+, +), (-, +), the round order the
  // index pattern relies on.
  QuadBatchCorners(corners, Vector3{10, 20, 30}, Vector3{1, 0, 0}, Vector3{0, 2, 0});
  const Vector3 want[4] = {{9, 18, 30}, {11, 18, 30}, {11, 22, 30}, {9, 22, 30}};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    pluginkit::ExpectEqual(corners[k], want[k]);
  }
  const float rect[4] = {0.25f, 0.5f, 0.75f, 1.0f};  // u0, v0, u1, v1
  float uv[8];
  QuadBatchTexCorners(uv, rect);
  // Corner 0, which lies on the minus side of both axes, takes (u0, v1), so v falls as the second
  // axis rises. A change of corner order has to be made in QuadBatchCorners and here together, or
  // the texture turns on the quad.
  const float wantUV[8] = {0.25f, 1.0f, 0.75f, 1.0f, 0.75f, 0.5f, 0.25f, 0.5f};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(uv[k], wantUV[k]) << k;
  const uint8_t colour[4] = {1, 2, 3, 4};
  // The fourth byte goes to the top and the other three follow in order: 4 << 24 | 1 << 16 | 2 <<
  // 8 | 3.
  EXPECT_EQ(QuadBatchPackColour(colour), 0x04010203u);
}

// Counts the calls of SixtyFour, which tells a fresh read at each engine start from a value kept
// from the first one.
int32_t g_opens = 0;
// Stands in for a driver that opens: it fills in both limits and returns 1 for success.
int32_t SixtyFour(QuadBatchLimits* limits) {
  ++g_opens;
  limits->maxPointSize = 64.0f;
  limits->perVertexPointSize = 1;
  return 1;
}
// Returns 0, which has to make the engine's start fail.
int32_t Refuse(QuadBatchLimits*) { return 0; }

TEST_F(QuadBatchTest, LimitsAreReadAtEveryOpen) {
  // Without a driver the device's point size is 1: always quads.
  EXPECT_EQ(QuadBatchGetLimits()->maxPointSize, 1.0f);
  // The fixture's start has already read the limits without a seam, so the engine must go down
  // before the seam can have an effect.
  testkit::ShutDownEngine();
  QuadBatchDriverSeam seam;
  seam.open = SixtyFour;
  QuadBatchSetDriverSeam(&seam);
  // One cycle would also pass if the limits were kept for good. The second one, with the fall back
  // to 1 after each shutdown, shows that they are dropped and read again.
  for (int cycle = 0; cycle < 2; ++cycle) {
    Start(EngineAttachPlugins);
    EXPECT_EQ(QuadBatchGetLimits()->maxPointSize, 64.0f);
    EXPECT_EQ(QuadBatchGetLimits()->perVertexPointSize, 1);
    testkit::ShutDownEngine();
    EXPECT_EQ(QuadBatchGetLimits()->maxPointSize, 1.0f);
  }
  EXPECT_EQ(g_opens, 2);
  seam.open = Refuse;
  QuadBatchSetDriverSeam(&seam);
  // The steps are taken one by one because the start is meant to fail: init, attach and open still
  // succeed, and the refusal shows only in EngineStart.
  ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 1048576), 0);
  ASSERT_EQ(EngineAttachPlugins(), 1);
  ASSERT_EQ(EngineOpen(&window_), 1);
  EXPECT_EQ(EngineStart(), 0);
  testkit::TakeError();
  testkit::ShutDownEngine();
  // Has to come before the last Start, which would fail with Refuse still in place. The seam is
  // also a local that ends with this test.
  QuadBatchSetDriverSeam(nullptr);
  Start(EngineAttachPlugins);
}

// A zeroed record whose items block is a separate allocation, so freeing a record has an inner
// block to release as well. The caller owns it until QuadBatchAtomicSetRecord passes it to an
// atomic.
QuadBatchRecord* NewRecord() {
  auto* r = static_cast<QuadBatchRecord*>(EngineCalloc(1, sizeof(QuadBatchRecord), kQuadBatchMemoryHint));
  r->items = EngineMalloc(64, kQuadBatchMemoryHint);
  return r;
}

TEST_F(QuadBatchTest, TheRecordGoesWithItsAtomicAndReleasesTheTexture) {
  // Without geometry or materials: nothing to clear, nothing breaks.
  Atomic* bare = AtomicCreate();
  ASSERT_NE(QuadBatchAtomicSetRecord(bare, NewRecord()), nullptr);
  QuadBatchAtomicSetRecord(bare, NewRecord());  // the first is freed
  AtomicDestroy(bare);
  Atomic* empty = AtomicCreate();
  Geometry* noMaterials = GeometryCreate(4, 0, kGeometryPositions);
  AtomicSetGeometry(empty, noMaterials, 0);
  // Drops the test's own reference. The atomic still holds one, so the geometry lives until
  // AtomicDestroy.
  GeometryDestroy(noMaterials);
  QuadBatchAtomicSetRecord(empty, NewRecord());
  AtomicDestroy(empty);

  // With a textured material: its texture reference is let go.
  Atomic* atomic = AtomicCreate();
  Geometry* g = GeometryCreate(4, 2, kGeometryPositions);
  Material* m = MaterialCreate();
  Texture* t = TextureCreate(nullptr);
  MaterialSetTexture(m, t);
  // Puts the material on both triangles, which brings it into the geometry's materials, where the
  // record's destruction looks for textures.
  for (int32_t i = 0; i < 2; ++i) GeometryTriangleSetMaterial(g, &g->triangles[i], m);
  AtomicSetGeometry(atomic, g, 0);
  QuadBatchAtomicSetRecord(atomic, NewRecord());
  // One reference is the test's and one the material's, so setting the record must not have taken
  // or dropped any.
  EXPECT_EQ(t->refCount, 2);
  AtomicDestroy(atomic);
  // The material and the geometry are still alive here, so the cleared texture comes from the
  // record's destruction and not from theirs.
  EXPECT_EQ(m->texture, nullptr);
  EXPECT_EQ(t->refCount, 1);
  TextureDestroy(t);
  MaterialDestroy(m);
  GeometryDestroy(g);
}

}  // namespace

// A stride of 0 stands for an array that is not there, and its data pointer must then be null. The
// fixture's class is in the unnamed namespace closed above, but it stays visible to the end of
// this source file.
TEST_F(QuadBatchTest, RecordsCarryTheArraysTheirFormatAsksFor) {
  struct Case {
    const char* what;
    uint32_t flags;
    int32_t strides[kQuadBatchArrayCount];  // positions, colours, sizes, axes, normals, angles, rects
  };
  const int32_t v3 = int32_t(sizeof(Vector3)), m = int32_t(sizeof(Matrix));
  // Byte colours take 4 bytes an item, float colours 16, sizes 8, angles 4 and rectangles 16. With
  // axes the stride of the positions drops to 0, since a whole matrix per item carries the centre
  // too. kQuadBatchOneRect next to kQuadBatchItemRects neither adds an array nor removes the
  // rectangles.
  const Case cases[] = {
      {"positions only", 0, {v3, 0, 0, 0, 0, 0, 0}},
      {"byte colours and sizes", kQuadBatchItemColours | kQuadBatchItemSizes, {v3, 4, 8, 0, 0, 0, 0}},
      {"float colours", kQuadBatchFloatColours, {v3, 16, 0, 0, 0, 0, 0}},
      {"byte colours win over floats", kQuadBatchItemColours | kQuadBatchByteScaleColours, {v3, 4, 0, 0, 0, 0, 0}},
      {"axes hold the centres", kQuadBatchItemAxes | kQuadBatchItemNormals, {0, 0, 0, m, v3, 0, 0}},
      {"angles and rectangles", kQuadBatchItemAngles | kQuadBatchItemRects | kQuadBatchOneRect, {v3, 0, 0, 0, 0, 4, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuadBatchRecord* r = QuadBatchRecordCreate(3, c.flags);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->capacity, 3);
    // Capacity and item count are separate: a new record has room for three items and holds none.
    EXPECT_EQ(r->numItems, 0);
    for (int32_t k = 0; k < kQuadBatchArrayCount; ++k) {
      EXPECT_EQ(r->arrays[k].stride, c.strides[k]) << k;
      EXPECT_EQ(r->arrays[k].data != nullptr, c.strides[k] != 0) << k;
      // Zeroed, and room for every item.
      if (r->arrays[k].data != nullptr) {
        for (int32_t b = 0; b < 3 * c.strides[k]; ++b) EXPECT_EQ(r->arrays[k].data[b], 0) << k;
      }
    }
    Atomic* atomic = AtomicCreate();
    QuadBatchAtomicSetRecord(atomic, r);
    AtomicDestroy(atomic);  // frees the record with its arrays
  }
  // One item above the cap is refused with null, so there is no record to free, just an error to
  // take.
  EXPECT_EQ(QuadBatchRecordCreate(kQuadBatchMaxItems + 1, 0), nullptr);
  testkit::TakeError();
}

TEST_F(QuadBatchTest, WithoutADriverTheBatchOperationsRefuse) {
  Atomic* atomic = AtomicCreate();
  const QuadBatchParameters parameters;
  const QuadBatchTable* table = QuadBatchGetTable();
  EXPECT_EQ(table->pointSize, 1.0f);
  EXPECT_EQ(table->create(atomic, &parameters, 4, 0, 0), nullptr);
  EXPECT_EQ(testkit::TakeError().code, kErrorWrongState);
  // The driver is absent here too, yet the answer is the bad argument, so the pointers are checked
  // before the state. Swapping the two checks would change this code.
  EXPECT_EQ(table->create(atomic, nullptr, 4, 0, 0), nullptr);
  EXPECT_EQ(testkit::TakeError().code, kErrorBadArgument);
  EXPECT_EQ(table->build(atomic), nullptr);
  EXPECT_EQ(testkit::TakeError().code, kErrorWrongState);
  EXPECT_EQ(table->draw(atomic), nullptr);
  EXPECT_EQ(testkit::TakeError().code, kErrorWrongState);
  AtomicDestroy(atomic);
}
