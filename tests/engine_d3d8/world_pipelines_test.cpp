// The world module's Direct3D part: the default pipelines, their
// replacement, an open that fails part way, and instance data across a
// lost device.
#include <cstring>
#include <vector>

#include "engine/core/pipeline.h"
#include "engine/d3d8/d3d8_atomic_pipeline.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_frames.h"
#include "engine/d3d8/d3d8_instance.h"
#include "engine/d3d8/d3d8_vertex_pools.h"
#include "engine/d3d8/d3d8_world_pipelines.h"
#include "tests/engine_core/test_kit.h"
#include "tests/engine_d3d8/scene_fixture.h"

namespace d3d8test {
namespace {

// Checks the default atomic and world sector pipelines by replacing and restoring them, by failing
// each allocation of their open in turn, and by drawing through a device loss. The drawing tests
// build atomics from this one triangle and judge the result by the pixels read back. The open test
// starts the engine itself, since it needs a memory table that counts blocks and can fail on
// request. Defaults are shared driver state, so a test that replaces them has to put them back
// before destroying its own pipeline.
const std::vector<Vertex> kTriangle = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};

MaterialColor Colour(uint8_t r, uint8_t g, uint8_t b) {
  MaterialColor c;
  c.red = r;
  c.green = g;
  c.blue = b;
  return c;
}

using SectorPipelinesTest = SceneTest;

TEST_F(SectorPipelinesTest, SectorPipelinesAreTheDriversOneNodePipelines) {
  // Kept so that the end of the test can show that null restores these same objects, not newly
  // built ones.
  Pipeline* atomicPipeline = D3D8GetDefaultAtomicPipeline();
  Pipeline* sectorPipeline = D3D8GetDefaultWorldSectorPipeline();
  ASSERT_NE(atomicPipeline, nullptr);
  ASSERT_NE(sectorPipeline, nullptr);
  EXPECT_EQ(atomicPipeline->nodeCount, 1);
  EXPECT_EQ(sectorPipeline->nodeCount, 1);
  EXPECT_NE(PipelineFindNode(atomicPipeline, "nodeD3D8AtomicAllInOne.node", nullptr, nullptr), nullptr);
  EXPECT_NE(PipelineFindNode(sectorPipeline, "nodeD3D8WorldSectorAllInOne.node", nullptr, nullptr), nullptr);
  EXPECT_EQ(D3D8PipelinePluginId(atomicPipeline), 2u);
  EXPECT_EQ(D3D8PipelineModuleOpenCount(), 1);

  // Another pipeline made current draws the atomics; null brings the
  // default back.
  Pipeline* other = PipelineCreate();
  ASSERT_NE(other, nullptr);
  PipelineLock(other);
  // Nodes are inserted between lock and unlock, and the pipeline is made current only after the
  // unlock.
  PipelineInsertNodes(other, nullptr, D3D8AtomicAllInOneNodeGet(), nullptr);
  PipelineUnlock(other);
  D3D8SetDefaultAtomicPipeline(other);
  // No sector is drawn in this test, so an atomic node serves here: only the pointer is read back.
  D3D8SetDefaultWorldSectorPipeline(other);
  EXPECT_EQ(D3D8GetDefaultAtomicPipeline(), other);
  EXPECT_EQ(D3D8GetDefaultWorldSectorPipeline(), other);
  Atomic* atomic = AddAtomic(MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit), {0, 0, 5});
  BeginFrame(0x0000FF);
  EXPECT_NE(AtomicDefaultRender(atomic), nullptr);
  EndFrame();
  EXPECT_EQ(Pixel(kWidth / 2, kHeight / 2), 0xFFFFFFu);
  // Must come before PipelineDestroy, or the defaults would still point at the destroyed pipeline.
  D3D8SetDefaultAtomicPipeline(nullptr);
  D3D8SetDefaultWorldSectorPipeline(nullptr);
  EXPECT_EQ(D3D8GetDefaultAtomicPipeline(), atomicPipeline);
  EXPECT_EQ(D3D8GetDefaultWorldSectorPipeline(), sectorPipeline);
  PipelineDestroy(other);
}

// An open that fails at any allocation leaves no pipeline, no pool and no
// device resource behind, and a later open succeeds.
class SectorPipelinesOpenTest : public DriverTest {};

TEST_F(SectorPipelinesOpenTest, SectorPipelinesOpenUndoesEverythingOnFailure) {
  testkit::CountingMemory::Reset();
  D3D8DriverInstall();
  // Free lists could keep released items inside live blocks, which would blur the block counts
  // compared below.
  ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 1 << 20), 0);
  ASSERT_EQ(WorldAttachModules(), 1);
  ASSERT_EQ(EngineOpen(&window), 1);
  ASSERT_EQ(EngineStart(), 1);
  // Starting the engine has opened the pipelines. Closing them first gives the baseline: the
  // resources and blocks counted next are what each failed open must return to.
  D3D8WorldPipelinesClose();
  const int live = hooks::LiveResources();
  const size_t blocks = testkit::CountingMemory::LiveBlocks();
  bool opened = false;
  int failures = 0;
  // Each round makes the nth allocation fail. If an open needs three, rounds 1 to 3 fail and round
  // 4 succeeds, because its failure point is never reached. The bound ends the loop if no open
  // ever succeeds, and opened then stays false.
  for (uint64_t n = 1; n < 200 && !opened; ++n) {
    SCOPED_TRACE(n);
    testkit::CountingMemory::FailAt(n);
    opened = D3D8WorldPipelinesOpen() == 1;
    // Disarmed at once, so a failure point that was not reached cannot hit a later allocation.
    testkit::CountingMemory::FailAt(0);
    if (opened) break;
    ++failures;
    EXPECT_EQ(D3D8GetDefaultAtomicPipeline(), nullptr);
    EXPECT_EQ(D3D8GetDefaultWorldSectorPipeline(), nullptr);
    EXPECT_EQ(D3D8VertexPoolCount(), 0u);
    EXPECT_EQ(hooks::LiveResources(), live);
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), blocks);
  }
  EXPECT_TRUE(opened);
  // More than one failure means the undo was tried from different depths of the open, not just
  // from its first allocation.
  EXPECT_GT(failures, 1);
  EXPECT_NE(D3D8GetDefaultAtomicPipeline(), nullptr);
  EXPECT_NE(D3D8GetDefaultWorldSectorPipeline(), nullptr);
}

// Pooled, morphing and native geometry drawn, the device lost (after the
// native geometry was instanced and before it is drawn again) and
// recovered: the frame after recovery equals the one before.
TEST_F(SectorPipelinesTest, InstanceDataSurvivesALostDevice) {
  Atomic* pooled = AddAtomic(MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit, MaterialColor(),
                                          Colour(255, 0, 0)),
                             {1.2f, 0, 8});
  Geometry* morphing = MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit, MaterialColor(), Colour(0, 255, 0));
  ASSERT_GE(GeometryAddMorphTargets(morphing, 1), 0);
  for (int i = 0; i < 3; ++i) {
    morphing->morphTargets[1].vertices[i] = morphing->morphTargets[0].vertices[i];
    // The second target is the triangle raised by 1. At position 0.5 it is drawn half way, so a
    // vertex at y = -1 appears at -0.5.
    morphing->morphTargets[1].vertices[i].y += 1.0f;
  }
  morphing->morphTargets[1].boundingSphere = morphing->morphTargets[0].boundingSphere;
  Atomic* morph = AddAtomic(morphing, {-1.2f, 0, 8});
  morph->interpolator.endMorphTarget = 1;
  morph->interpolator.position = 0.5f;
  Atomic* native = AddAtomic(MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit, MaterialColor(),
                                          Colour(255, 255, 0)),
                             {0, -1.5f, 8});
  native->geometry->flags |= kD3D8InstanceOnly;
  // Draws the three atomics over blue and returns the pixels, so frames can be compared whole.
  auto frame = [&] {
    EXPECT_NE(CameraBeginUpdate(camera), nullptr);
    const uint8_t blue[4] = {0, 0, 255, 255};
    EXPECT_NE(CameraClear(camera, blue, 3), nullptr);
    for (Atomic* atomic : {pooled, morph, native}) EXPECT_NE(AtomicDefaultRender(atomic), nullptr);
    EXPECT_NE(CameraEndUpdate(camera), nullptr);
    return Pixels();
  };
  frame();  // instances the native geometry only
  // From here on the native geometry is drawn from the instance data built by the first frame.
  native->geometry->flags = (native->geometry->flags & ~kD3D8InstanceOnly) | kGeometryNative;
  const std::vector<uint32_t> before = frame();
  const D3D8MeshRecord& record = D3D8InstanceRecords(D3D8InstanceHeaderOf(morph->instanceData))[0];
  // Confirms that the morphing mesh has vertices outside the pools, so the loss is tested on both
  // kinds of storage.
  ASSERT_EQ(record.pooled, 0u);
  // Each atomic has its own colour, and each must cover more than 50 pixels. Otherwise two frames
  // lacking the same atomic would compare equal.
  for (uint32_t colour : {0xFF0000u, 0x00FF00u, 0xFFFF00u})
    EXPECT_GT(std::count(before.begin(), before.end(), colour), 50) << std::hex << colour;

  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  hooks::LoseDevice(D3D8Device);
  // While the device is lost and may not be reset, a frame cannot begin.
  EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
  hooks::AllowReset(D3D8Device);
  // Logging starts only now, so the calls counted below belong to the recovery and the frame after
  // it.
  Log(true);
  const std::vector<uint32_t> after = frame();
  EXPECT_EQ(Calls("Reset"), 1u);
  // The rebuild makes the immediate-mode index buffers again; no mesh's.
  for (const hooks::CallRecord& call : hooks::CallLog())
    if (std::strcmp(call.method, "CreateIndexBuffer") == 0) {
      // The logged value is the length in bytes: the triangle's 3 indices of 2 bytes make 6. A
      // buffer of that length would mean a mesh's indices had been built again.
      EXPECT_NE(call.a, 6u);
    }
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace d3d8test
