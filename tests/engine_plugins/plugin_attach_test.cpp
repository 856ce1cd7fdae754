// The attach table: its order, a failure at any registration stopping it
// cleanly, and two engine cycles in one process.
#include <string>

#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/spline/spline.h"
#include "engine/world/world.h"
#include "tests/engine_plugins/plugin_kit.h"

namespace {

using testkit::TakeError;

class PluginAttachTest : public pluginkit::PluginTest {};

void* NoExtension(void* object, int32_t, int32_t) { return object; }

TEST_F(PluginAttachTest, TableRunsInStartUpOrder) {
  int32_t count = 0;
  const PluginAttachEntry* table = PluginAttachTable(&count);
  std::string order;
  for (int32_t i = 0; i < count; ++i) order += std::string(i ? ", " : "") + table[i].name;
  EXPECT_EQ(order, "world, frame animation, skin, spline, collision, material effects, level of detail, quad batch, particles, user data, UV animation");
}

TEST_F(PluginAttachTest, PluginChunksHaveTheirNames) {
  const struct {
    uint32_t id;
    const char* name;
  } rows[] = {{0x116, "Skin"}, {0x11D, "Collision"}, {0x11E, "FrameAnim"},
             {0x11F, "UserData"}, {0x120, "MaterialEffects"}, {0x130, "ParticleEmitter"},
             {0x135, "UVAnim"},     {0x112, "Lod"},       {0x105, nullptr}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    if (row.name == nullptr) {
      EXPECT_EQ(PluginIdName(row.id), nullptr);
    } else {
      EXPECT_STREQ(PluginIdName(row.id), row.name);
    }
  }
}

TEST_F(PluginAttachTest, AFailedRegistrationStopsTheTable) {
  // Objects are allocated one by one here, so every registration makes an
  // allocation of its own: failing the Nth fails the Nth registration.
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 1048576), 0);
    testkit::CountingMemory::FailAt(fail);
    const int32_t attached = EngineAttachPlugins();
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    TakeError();
    if (!failed) {
      ASSERT_EQ(attached, 1);
      testkit::ShutDownEngine();
      break;
    }
    EXPECT_EQ(attached, 0);
    testkit::ShutDownEngine();
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), 0u);
  }
  // A frame extension id already taken by a smaller block fails ours.
  ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 1048576), 0);
  ASSERT_GE(FrameRegisterPlugin(4, kPluginIdFrameAnim, NoExtension, NoExtension, nullptr), 0);
  EXPECT_EQ(EngineAttachPlugins(), 0);
  TakeError();
  testkit::ShutDownEngine();
  // A fresh cycle then attaches and starts.
  Start(EngineAttachPlugins);
}

TEST_F(PluginAttachTest, EveryAllocationFailureOfTheStartFailsIt) {
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 1048576), 0);
    ASSERT_EQ(EngineAttachPlugins(), 1);
    ASSERT_EQ(EngineOpen(&window_), 1);
    testkit::CountingMemory::FailAt(fail);
    const int32_t started = EngineStart();
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    TakeError();
    if (!failed) {
      EXPECT_EQ(started, 1);
      break;
    }
    EXPECT_EQ(started, 0);
    testkit::ShutDownEngine();
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), 0u);
  }
}

TEST_F(PluginAttachTest, TwoEngineCyclesInOneProcess) {
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    Start(EngineAttachPlugins);
    ASSERT_NE(InterpolatorSchemeFind(kHierarchySchemeId), nullptr);
    Animation* a = AnimationCreate(kHierarchySchemeId, 2, 0, 1.0f);
    ASSERT_NE(a, nullptr);
    AnimationDestroy(a);
    const Vector3 points[4] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 0, 0}};
    Spline* spline = SplineCreate(4, kSplineOpen, points);
    ASSERT_NE(spline, nullptr);
    SplineDestroy(spline);
    testkit::ShutDownEngine();
    // Termination empties the scheme table.
    EXPECT_EQ(InterpolatorSchemeFind(kHierarchySchemeId), nullptr);
  }
  // A later cycle without the plug-ins finds none of their extensions.
  Start(WorldAttachModules);
  Frame* frame = FrameCreate();
  EXPECT_EQ(FrameGetAnimHierarchy(frame), nullptr);
  EXPECT_EQ(FrameGetAnimNodeId(frame), -1);
  FrameDestroy(frame);
}

}  // namespace
