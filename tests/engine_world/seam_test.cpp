// The driver's seam: what the world modules call of the driver and when,
// drawing through the driver's default pipelines, and objects made from
// the free lists (the engine's mode without flag bit 0).
#include <gtest/gtest.h>

#include "engine/core/pipeline.h"
#include "engine/world/world_seam.h"
#include "world_kit.h"

namespace {

using testkit::Bytes;
using testkit::TakeError;

// What the recording driver has seen. The seam's functions are lambdas without captures, which can
// reach only globals, so the record is a global that SetUp resets for each test.
struct Calls {
  int openPipelines = 0, closePipelines = 0, countersOpen = 0, countersClose = 0, secondOpen = 0, lightAttach = 0,
      nativeRead = 0;
  int32_t countersSize = 0;
  void* executedWith = nullptr;
  // An input, not a record: the value attachLightExtension returns. A test sets it to 0 to make
  // the driver refuse.
  int32_t lightAttachResult = 1;
};
Calls g_calls;
// Null until a test makes one, which stands for a driver with no default pipeline. TearDown
// destroys whatever is set here.
Pipeline* g_atomicPipeline = nullptr;
Pipeline* g_sectorPipeline = nullptr;

// Notes the object the pipeline was run with and returns 1 for success, so a draw can be checked
// without drawing.
int32_t RecordingBody(PipelineNode*, const PipelineExecutionParameters* parameters) {
  g_calls.executedWith = parameters->data;
  return 1;
}
PipelineNodeDefinition g_recording = [] {
  PipelineNodeDefinition d;
  d.name = "record";
  d.body = RecordingBody;
  return d;
}();

// The node is inserted between the lock and the unlock, as the pipeline can be changed only while
// locked. Tests call this after Up, and whoever receives the pipeline has to destroy it.
Pipeline* MakePipeline() {
  Pipeline* pipeline = PipelineCreate();
  PipelineLock(pipeline);
  PipelineInsertNodes(pipeline, nullptr, &g_recording, nullptr);
  PipelineUnlock(pipeline);
  return pipeline;
}

WorldDriverSeam RecordingSeam() {
  WorldDriverSeam seam;
  // The comma operator counts the call and then gives 1 as the result. The functions below use the
  // same form.
  seam.openWorldPipelines = [] { return ++g_calls.openPipelines, 1; };
  seam.closeWorldPipelines = [] { return ++g_calls.closePipelines, 1; };
  seam.countersOpen = [](void* instance, int32_t, int32_t size) -> void* {
    ++g_calls.countersOpen;
    g_calls.countersSize = size;
    return instance;
  };
  seam.countersClose = [](void* instance, int32_t, int32_t) -> void* { return ++g_calls.countersClose, instance; };
  seam.countersSize = 16;
  seam.secondOpen = [](void* instance, int32_t, int32_t) -> void* { return ++g_calls.secondOpen, instance; };
  seam.attachLightExtension = [] { return ++g_calls.lightAttach, g_calls.lightAttachResult; };
  // Counts the call and returns the stream to signal success, without reading any of the payload.
  seam.nativeDataRead = [](Stream* stream, int32_t, void*, int32_t, int32_t) {
    ++g_calls.nativeRead;
    return stream;
  };
  // The global is read on each call, so a test can install a pipeline after the engine has
  // started.
  seam.defaultAtomicPipeline = [] { return g_atomicPipeline; };
  seam.defaultSectorPipeline = [] { return g_sectorPipeline; };
  return seam;
}

class SeamTest : public testkit::EngineTest {
 protected:
  // The seam is set before any test calls Up, because attaching the modules and opening the engine
  // already call through it.
  void SetUp() override {
    testkit::EngineTest::SetUp();
    g_calls = Calls();
    const WorldDriverSeam seam = RecordingSeam();
    WorldSetDriverSeam(&seam);
  }
  // The order matters. The pipelines are destroyed while the engine still runs, and the seam is
  // reset only after the base class has closed the engine, because closing calls
  // closeWorldPipelines and countersClose through it.
  void TearDown() override {
    if (g_atomicPipeline != nullptr) PipelineDestroy(g_atomicPipeline);
    if (g_sectorPipeline != nullptr) PipelineDestroy(g_sectorPipeline);
    g_atomicPipeline = g_sectorPipeline = nullptr;
    testkit::EngineTest::TearDown();
    WorldSetDriverSeam(nullptr);
  }
  // Called by the tests and not by SetUp, so that a test can first change g_calls or choose other
  // flags. Passing 0 turns the free lists on.
  void Up(uint32_t flags = kEngineFlagNoFreeLists) {
    ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), flags, 1048576), 0);
    ASSERT_EQ(WorldAttachModules(), 1);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
  }
};

TEST_F(SeamTest, ModulesCallTheDriverAtOpenAndClose) {
  Up();
  EXPECT_EQ(g_calls.lightAttach, 1);
  EXPECT_EQ(g_calls.openPipelines, 1);
  EXPECT_EQ(g_calls.countersOpen, 1);
  EXPECT_EQ(g_calls.countersSize, 16);
  EXPECT_EQ(g_calls.secondOpen, 1);
  EXPECT_EQ(g_calls.closePipelines, 0);
  // Shut down inside the test, so that the calls made on closing can still be checked.
  testkit::ShutDownEngine();
  EXPECT_EQ(g_calls.closePipelines, 1);
  EXPECT_EQ(g_calls.countersClose, 1);
}

TEST_F(SeamTest, FailingLightExtensionFailsTheAttach) {
  // Has to be set after SetUp's reset and before the modules are attached, when the driver is
  // asked.
  g_calls.lightAttachResult = 0;
  ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 0), 0);
  EXPECT_EQ(WorldAttachModules(), 0);
}

TEST_F(SeamTest, DrawingRunsTheDefaultPipelinesWithTheObject) {
  Up();
  Atomic* atomic = AtomicCreate();
  // Clears any earlier error, so that the record taken after the render comes from the render
  // alone.
  TakeError();
  // With neither a pipeline of its own nor a default one, the atomic cannot be drawn: the result
  // is null and an error is recorded.
  EXPECT_EQ(AtomicDefaultRender(atomic), nullptr);
  const ErrorRecord none = TakeError();
  EXPECT_EQ(none.pluginId, 2);
  EXPECT_EQ(none.code, 7u);
  g_atomicPipeline = MakePipeline();
  ASSERT_NE(g_atomicPipeline, nullptr);
  EXPECT_EQ(AtomicDefaultRender(atomic), atomic);
  EXPECT_EQ(g_calls.executedWith, atomic);
  // The atomic's own pipeline comes before the default.
  atomic->pipeline = MakePipeline();
  // Cleared, so that the value left by the draw before cannot satisfy the check below.
  g_calls.executedWith = nullptr;
  EXPECT_EQ(AtomicDefaultRender(atomic), atomic);
  EXPECT_EQ(g_calls.executedWith, atomic);
  // The test made this pipeline, so it destroys it and clears the pointer before the atomic itself
  // goes.
  PipelineDestroy(atomic->pipeline);
  atomic->pipeline = nullptr;
  AtomicDestroy(atomic);
}

TEST_F(SeamTest, NativeDataOfGeometryGoesToTheDriver) {
  Up();
  Geometry* geometry = GeometryCreate(0, 0, 0);
  Bytes bytes;
  ASSERT_TRUE(scene::WriteGeometry(&bytes, geometry));
  GeometryDestroy(geometry);
  // An extension chunk holding a 0x510 sub-chunk of 4 bytes replaces the
  // empty one at the end.
  bytes.resize(bytes.size() - 12);
  // The outer size of 16 is the inner header's 12 bytes plus its 4 of data. The seven words
  // together are 28 bytes.
  const Bytes extension = testkit::Words({3, 16, testkit::kStamp, 0x510, 4, testkit::kStamp, 9});
  bytes.insert(bytes.end(), extension.begin(), extension.end());
  // The geometry's own size has to follow the change, a growth of 28 - 12 = 16 bytes, or the
  // reader would stop short of the new sub-chunk.
  worldkit::SetWord(bytes, 4, static_cast<uint32_t>(bytes.size() - 12));
  Geometry* read = worldkit::ReadBody(bytes, GeometryStreamRead);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(g_calls.nativeRead, 1);
  GeometryDestroy(read);
}

TEST_F(SeamTest, ObjectsFromTheFreeListsLiveAndDieAsWithout) {
  Up(0);
  BoundingBox box{{10, 10, 10}, {-10, -10, -10}};
  World* world = WorldCreate(&box);
  Clump* clump = ClumpCreate();
  Frame* frame = FrameCreate();
  ClumpSetFrame(clump, frame);
  Geometry* geometry = GeometryCreate(0, 0, 0);
  // All the atomics share one geometry and one frame, so the loop takes many objects of a single
  // kind from the free lists.
  for (int i = 0; i < 300; ++i) {
    Atomic* atomic = AtomicCreate();
    ASSERT_NE(atomic, nullptr);
    AtomicSetGeometry(atomic, geometry, 0);
    AtomicSetFrame(atomic, frame);
    ClumpAddAtomic(clump, atomic);
  }
  // Gives up only the test's own reference. The atomics still hold the geometry, which is written
  // out below.
  GeometryDestroy(geometry);
  Light* light = LightCreate(kLightPoint);
  LightSetFrame(light, frame);
  ClumpAddLight(clump, light);
  Bytes bytes;
  // Written before the clump joins the world, so the copy read back starts outside any world and
  // its clone can be added separately.
  ASSERT_TRUE(scene::WriteClump(&bytes, clump));
  WorldAddClump(world, clump);
  FrameHierarchySyncDirty();
  Clump* read = worldkit::ReadBody(bytes, ClumpStreamRead);
  ASSERT_NE(read, nullptr) << TakeError().code;
  EXPECT_EQ(ClumpCountAtomics(read), 300);
  Clump* clone = ClumpClone(read);
  WorldAddClump(world, clone);
  FrameHierarchySyncDirty();
  // The world goes first, while two clumps are still in it. They are not destroyed with it, and
  // the test frees them itself.
  WorldDestroy(world);
  ClumpDestroy(clone);
  ClumpDestroy(read);
  ClumpDestroy(clump);
}

TEST_F(SeamTest, ObjectsLeftAliveGoWithTheEngine) {
  Up(0);
  BoundingBox box{{10, 10, 10}, {-10, -10, -10}};
  World* world = WorldCreate(&box);
  Clump* clump = ClumpCreate();
  Frame* frame = FrameCreate();
  ClumpSetFrame(clump, frame);
  Geometry* geometry = GeometryCreate(0, 0, 0);
  // Gives the empty geometry a sphere of some size, so that the atomic covers part of the world's
  // box. The light's radius below is set for the same end.
  geometry->morphTargets[0].boundingSphere.radius = 1;
  Atomic* atomic = AtomicCreate();
  AtomicSetGeometry(atomic, geometry, 0);
  GeometryDestroy(geometry);
  AtomicSetFrame(atomic, frame);
  ClumpAddAtomic(clump, atomic);
  Light* light = LightCreate(kLightPoint);
  light->radius = 5;
  LightSetFrame(light, frame);
  ClumpAddLight(clump, light);
  WorldAddClump(world, clump);
  FrameHierarchySyncDirty();
  // The sync has linked the atomic to a sector, so the engine is about to close with objects that
  // are alive and still tied to each other.
  EXPECT_FALSE(RingEmpty(&atomic->sectorLinks));
  // The fixture's tear-down closes the engine and finds nothing left.
}

}  // namespace
