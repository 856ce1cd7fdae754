// Level of detail: the level a distance selects, the render callback in
// front of the atomic's, the atomic sub-chunk's bytes and reading (levels
// without chunks, hostile current levels, searches that stay inside the
// sub-chunk), copies, destruction, truncation and allocation failures.
#include <cmath>
#include <limits>

#include "engine/core/camera.h"
#include "engine/core/engine_instance.h"
#include "engine/core/errors.h"
#include "engine/core/plugin_registry.h"
#include "engine/world/geometry.h"
#include "engine/world/plugins/lod/lod.h"
#include "engine/world/plugins/plugin_attach.h"
#include "tests/engine_plugins/plugin_kit.h"

namespace {

using pluginkit::Bytes;
using pluginkit::Chunk;
using pluginkit::Floats;
using testkit::TakeError;
using testkit::Words;

// Counts the calls of CountDraw. It outlives the fixture objects, so SetUp puts it back to 0 and a
// test can compare it with exact numbers.
int g_draws = 0;
Atomic* CountDraw(Atomic* atomic) {
  ++g_draws;
  return atomic;
}

class LodTest : public pluginkit::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Start(EngineAttachPlugins);
    g_draws = 0;
    camera_ = CameraCreate();
    cameraFrame_ = FrameCreate();
    ObjectSetFrame(&camera_->object, cameraFrame_);
    // The levels are chosen by distance along this camera's view. The camera's frame is never
    // moved, so an atomic's z is its distance.
    g_engineInstance->currentCamera = camera_;
  }
  void TearDown() override {
    // The engine instance lets go of the camera before it is destroyed, so currentCamera is not
    // left pointing at freed memory.
    g_engineInstance->currentCamera = nullptr;
    CameraDestroy(camera_);
    FrameDestroy(cameraFrame_);
    PluginTest::TearDown();
  }
  Camera* camera_ = nullptr;
  Frame* cameraFrame_ = nullptr;
};

// A geometry of `vertices` points (so levels can be told apart).
Geometry* MakeGeometry(int32_t vertices) {
  Geometry* g = GeometryCreate(vertices, 0, kGeometryPositions);
  if (g == nullptr) return nullptr;
  // The x of each point is its index. The tests tell geometries apart by numVertices alone.
  for (int32_t i = 0; i < vertices; ++i) g->morphTargets[0].vertices[i] = Vector3{float(i), 0, 0};
  // With its (empty) mesh header, as a read geometry has one.
  if (GeometryBuildMeshes(g) == nullptr) {
    GeometryDestroy(g);
    return nullptr;
  }
  return g;
}

// Does not check MakeGeometry for null, so call it while no allocation failure is armed. The
// allocation test builds its bytes before the first FailAt for this reason.
Bytes GeometryChunk(int32_t vertices) {
  Geometry* g = MakeGeometry(vertices);
  const Bytes bytes = pluginkit::WriteBytes([&](Stream* out) { return GeometryStreamWrite(g, out); });
  GeometryDestroy(g);
  return bytes;
}

// Builds the struct chunk of a LOD sub-chunk: three words, two floats, the current level and ten
// presence words, 16 values or 64 bytes. With its 12-byte chunk header that makes 76 bytes.
// Geometry chunks for the levels are appended by the caller.
Bytes Record(float scale, int32_t current, std::initializer_list<int32_t> present) {
  uint32_t words[10] = {};
  // Levels must lie in 0..9, as they index words without a check.
  for (int32_t level : present) words[level] = 1;
  Bytes body = Words({1, 0, 0}) + Floats({-1.0f, scale}) + Words({static_cast<uint32_t>(current)});
  for (uint32_t w : words) body = body + Words({w});
  return Chunk(1, body);
}

// An atomic at `z` on its own frame, drawn by CountDraw, with its own
// geometry of 3 points and the LOD sub-chunk body given.
Atomic* ReadAtomic(const Bytes& lodBody, float z = 0, const Bytes& after = {}) {
  Atomic* atomic = AtomicCreate();
  if (atomic == nullptr) return nullptr;
  Frame* frame = FrameCreate();
  if (frame == nullptr) {
    AtomicDestroy(atomic);
    return nullptr;
  }
  const Vector3 at{0, 0, z};
  FrameTranslate(frame, &at, kCombineReplace);
  AtomicSetFrame(atomic, frame);
  // When this allocation fails the atomic simply goes on without a geometry, so ReadAtomic can
  // still succeed with one allocation refused.
  if (Geometry* own = MakeGeometry(3)) {
    AtomicSetGeometry(atomic, own, 0);
    // The atomic holds its own reference by now; this drops the one from creation.
    GeometryDestroy(own);
  }
  // Must be set before the read, which saves this callback in the record and puts LodRender in its
  // place.
  atomic->renderCallback = CountDraw;
  // The extension holds the LOD sub-chunk, then whatever the caller passes in after. Those bytes
  // follow as a sibling and lie outside the sub-chunk's length.
  const Bytes chunk = Chunk(3, Chunk(0x112, lodBody) + after);
  const bool ok = pluginkit::ReadBytes(chunk, [&](Stream* s) {
                    // The stream can be null when opening it fails, as in the allocation test;
                    // that counts as a failed read.
                    return s != nullptr ? PluginRegistryStreamRead(AtomicGetRegistry(), s, atomic) : nullptr;
                  }) != nullptr;
  if (!ok) {
    AtomicDestroy(atomic);
    FrameDestroy(frame);
    return nullptr;
  }
  return atomic;
}

void DestroyAtomic(Atomic* atomic) {
  // Fetched first, because the atomic cannot be asked for its frame once it is destroyed.
  Frame* frame = atomic->object.frame;
  AtomicDestroy(atomic);
  FrameDestroy(frame);
}

TEST_F(LodTest, DistanceAlongTheViewSelectsTheLevel) {
  struct Case {
    const char* what;
    float scale, z;
    int32_t level;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"25 x 0.2 = 5", 0.2f, 25, 5},   {"5.4 rounds down", 0.2f, 27, 5},   {"5.6 rounds up", 0.2f, 28, 6},
      {"behind the camera", 0.2f, -5, 0}, {"12 is held to 9", 0.2f, 60, 9}, {"at the camera", 0.2f, 0, 0},
      {"the scale a record starts with", -1.0f, 25, 0}, {"no distance at all", 0.2f, nan, 0},
      {"a scale of infinity", std::numeric_limits<float>::infinity(), 1, 9},
  };
  // The level is z times scale, rounded to the nearest and held to 0..9. For z 28 and scale 0.2
  // the product 5.6 gives 6, and for z 60 the product 12 gives 9. Negative products, such as -5 x
  // 0.2 = -1, give 0, and so does a product that is not a number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Atomic* atomic = ReadAtomic(Record(c.scale, -1, {}), c.z);
    ASSERT_NE(atomic, nullptr);
    // ReadAtomic has just moved the frame, so it is brought up to date before the distance is
    // measured.
    FrameHierarchySyncDirty();
    EXPECT_EQ(LodSelect(atomic), c.level);
    DestroyAtomic(atomic);
  }
  // An atomic that read no LOD sub-chunk has no levels: the selection answers -1 and rendering
  // draws nothing.
  Atomic* plain = AtomicCreate();
  EXPECT_EQ(LodSelect(plain), -1);
  EXPECT_EQ(LodRender(plain), nullptr);
  AtomicDestroy(plain);
}

TEST_F(LodTest, LevelsComeFromTheStreamAndGoBackOutTheSame) {
  // Levels 0, 2 and 5; 2 is current, so its geometry is the atomic's own.
  const Bytes body = Record(0.2f, 2, {0, 2, 5}) + GeometryChunk(4) + GeometryChunk(7);
  // Three levels are flagged but two geometry chunks follow. Level 2 is current and takes the
  // atomic's own geometry without using up a chunk, so the 4 points go to level 0 and the 7 points
  // to level 5.
  Atomic* atomic = ReadAtomic(body, 25);
  ASSERT_NE(atomic, nullptr);
  const LodRecord* r = LodAtomicGetRecord(atomic);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->currentLevel, 2);
  EXPECT_EQ(r->hooked, 1);
  EXPECT_EQ(r->savedRender, CountDraw);
  EXPECT_EQ(atomic->renderCallback, LodRender);
  ASSERT_NE(r->geometries[0], nullptr);
  EXPECT_EQ(r->geometries[0]->numVertices, 4);
  EXPECT_EQ(r->geometries[2], atomic->geometry);
  // One reference is the atomic's and one is the record's slot for level 2.
  EXPECT_EQ(atomic->geometry->refCount, 2);
  ASSERT_NE(r->geometries[5], nullptr);
  EXPECT_EQ(r->geometries[5]->numVertices, 7);
  for (int32_t i : {1, 3, 4, 6, 7, 8, 9}) EXPECT_EQ(r->geometries[i], nullptr) << i;

  Stream* out = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  ASSERT_NE(PluginRegistryStreamWrite(AtomicGetRegistry(), out, atomic), nullptr);
  StreamMemoryDescriptor written{};
  StreamClose(out, &written);
  EXPECT_EQ(Bytes(written.buffer, written.buffer + written.length), Chunk(3, Chunk(0x112, body)));
  // Closing the stream handed the memory buffer over to the caller, who frees it.
  EngineFree(written.buffer);

  // At z 25 the scale selects level 5: drawn through the saved callback.
  FrameHierarchySyncDirty();
  // 25 x 0.2 = 5. The level's geometry is put on the atomic first, then the saved CountDraw runs
  // and its return value is passed on.
  EXPECT_EQ(LodRender(atomic), atomic);
  EXPECT_EQ(g_draws, 1);
  EXPECT_EQ(atomic->geometry, r->geometries[5]);
  EXPECT_EQ(r->currentLevel, 5);
  // Level 9 has no geometry: nothing is drawn.
  const Vector3 far{0, 0, 100};
  // 100 x 0.2 = 20, held to 9. The record still moves to level 9 although it has nothing to draw
  // there.
  FrameTranslate(atomic->object.frame, &far, kCombineReplace);
  FrameHierarchySyncDirty();
  EXPECT_EQ(LodRender(atomic), nullptr);
  EXPECT_EQ(g_draws, 1);
  EXPECT_EQ(r->currentLevel, 9);
  DestroyAtomic(atomic);
}

int32_t NoChoice(Atomic*) { return -1; }
// Lies past the last level, to show that LodRender itself holds a selection function's answer to
// 9.
int32_t Twelve(Atomic*) { return 12; }

TEST_F(LodTest, ASelectionOfMinusOneKeepsTheLevel) {
  // The current level is -1, so no level stands for the atomic's own geometry and both flagged
  // levels take a chunk: 4 points for level 0, 5 for level 9.
  Atomic* atomic = ReadAtomic(Record(0.2f, -1, {0, 9}) + GeometryChunk(4) + GeometryChunk(5), 0);
  ASSERT_NE(atomic, nullptr);
  LodRecord* r = LodAtomicGetRecord(atomic);
  r->select = NoChoice;
  EXPECT_EQ(LodRender(atomic), nullptr);  // no level yet
  EXPECT_EQ(g_draws, 0);
  r->select = Twelve;
  EXPECT_EQ(LodRender(atomic), atomic);
  EXPECT_EQ(r->currentLevel, 9);
  r->select = NoChoice;
  // With no choice made, level 9 from the call before is drawn again, which brings the count to 2.
  EXPECT_EQ(LodRender(atomic), atomic);
  EXPECT_EQ(r->currentLevel, 9);
  EXPECT_EQ(g_draws, 2);
  EXPECT_EQ(atomic->geometry->numVertices, 5);
  DestroyAtomic(atomic);
}

TEST_F(LodTest, CopiesShareTheLevelsAndDestructionRestoresTheCallback) {
  Atomic* atomic = ReadAtomic(Record(0.2f, 0, {0, 1}) + GeometryChunk(4), 0);
  ASSERT_NE(atomic, nullptr);
  Geometry* one = LodAtomicGetRecord(atomic)->geometries[1];
  // Held by the record alone. Level 0 is current and is the atomic's own geometry, so the one
  // chunk went to level 1.
  EXPECT_EQ(one->refCount, 1);
  Atomic* copy = AtomicClone(atomic);
  ASSERT_NE(copy, nullptr);
  const LodRecord* r = LodAtomicGetRecord(copy);
  ASSERT_NE(r, nullptr);
  // Each atomic has its own record; the geometries are what they share, counted by reference.
  EXPECT_NE(r, LodAtomicGetRecord(atomic));
  EXPECT_EQ(r->geometries[1], one);
  EXPECT_EQ(one->refCount, 2);
  EXPECT_EQ(copy->renderCallback, LodRender);
  // Copying onto an atomic with a record releases what it held.
  PluginRegistryCopyObject(AtomicGetRegistry(), copy, atomic);
  // Still 2 and not 3: the copy dropped its old reference as it took the new one.
  EXPECT_EQ(one->refCount, 2);
  AtomicDestroy(copy);
  EXPECT_EQ(one->refCount, 1);

  // The record goes, and the atomic draws through its own callback again.
  Atomic* plain = AtomicCreate();
  plain->renderCallback = CountDraw;
  PluginRegistryDestructObject(AtomicGetRegistry(), atomic);
  EXPECT_EQ(atomic->renderCallback, CountDraw);
  EXPECT_EQ(LodAtomicGetRecord(atomic), nullptr);
  // The plug-in data was taken down by hand above, so it is set up again for the destruction below
  // to work on.
  PluginRegistryConstructObject(AtomicGetRegistry(), atomic);
  AtomicDestroy(plain);
  DestroyAtomic(atomic);
}

TEST_F(LodTest, HostileRecordsAreRefusedOrLeftEmpty) {
  struct Case {
    const char* what;
    Bytes body;
  };
  // A current level must lie in -1..9, and the sub-chunk must begin with a struct of at least 64
  // bytes; the short one here has 16.
  const Case refused[] = {
      {"current level 10", Record(1, 10, {})},
      {"current level -2", Record(1, -2, {})},
      {"a short struct", Chunk(1, Words({1, 0, 0, 0}))},
      {"no struct", GeometryChunk(4)},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadAtomic(c.body), nullptr);
    TakeError();
  }
  // Levels whose words are set without a chunk stay empty, and the search
  // never takes a geometry from outside the sub-chunk.
  const Bytes otherPlugin = Chunk(0x999, GeometryChunk(6));
  Atomic* atomic = ReadAtomic(Record(1, -1, {3, 4}) + GeometryChunk(8), 0, otherPlugin);
  ASSERT_NE(atomic, nullptr);
  const LodRecord* r = LodAtomicGetRecord(atomic);
  ASSERT_NE(r->geometries[3], nullptr);
  EXPECT_EQ(r->geometries[3]->numVertices, 8);
  EXPECT_EQ(r->geometries[4], nullptr);
  DestroyAtomic(atomic);
  // A longer struct is read for its first 64 bytes.
  Bytes longer = Record(0.5f, 1, {});
  // Bytes 4 to 7 of the chunk header are its length. It grows from 64 to 68 to cover the extra
  // word appended next, which the reader has to skip.
  PutU32(longer.data() + 4, 68);
  longer = longer + Words({0xDEAD});
  atomic = ReadAtomic(longer);
  ASSERT_NE(atomic, nullptr);
  EXPECT_EQ(LodAtomicGetRecord(atomic)->distanceScale, 0.5f);
  EXPECT_EQ(LodAtomicGetRecord(atomic)->currentLevel, 1);
  DestroyAtomic(atomic);
}

TEST_F(LodTest, TruncationAndAllocationFailuresLeaveNothingBehind) {
  const Bytes good = Record(0.2f, 1, {0, 1, 2}) + GeometryChunk(4) + GeometryChunk(5);
  // The enclosing chunk headers are built around the shortened body, so their lengths agree with
  // it and the reader meets the end inside the sub-chunk. Below 76 bytes the struct itself is
  // incomplete and the read must fail.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    Atomic* atomic = ReadAtomic(Bytes(good.begin(), good.begin() + cut));
    TakeError();
    if (atomic == nullptr) continue;
    // Cut inside a level's chunk: the levels before it stand.
    EXPECT_GE(cut, 76u);
    DestroyAtomic(atomic);
  }
  const size_t before = testkit::CountingMemory::LiveBlocks();
  // Refuses the first allocation, then the second and so on, until a run finishes without reaching
  // the refused one. By then each allocation on the way has failed once, and that last run must
  // yield an atomic.
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    testkit::CountingMemory::FailAt(fail);
    Atomic* atomic = ReadAtomic(good);
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    TakeError();
    // A refused allocation need not fail the read, for instance when the atomic merely goes
    // without its own geometry, so there may be something to destroy.
    if (atomic != nullptr) DestroyAtomic(atomic);
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), before);
    if (!failed) {
      EXPECT_NE(atomic, nullptr);
      break;
    }
  }
}

}  // namespace
