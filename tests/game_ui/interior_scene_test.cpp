// The shop interior's scene on scenetool fixtures: what the walk keeps,
// the clumps and camera slot 16 joining the world, teardown taking them
// out before the world goes, and a missing or damaged file leaving no
// scene and nothing held.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/texture.h"
#include "engine/world/clump.h"
#include "engine/world/world.h"
#include "engine/core/engine_instance.h"
#include "engine/core/frame.h"
#include "game_ui/game_start_up.h"
#include "game_ui/interior_camera.h"
#include "game_ui/interior_render.h"
#include "game_ui/interior_scene.h"
#include "game/zadodor_interior.h"
#include "tests/town/scene_kit.h"
#include "town/camera_slots.h"
#include "town/camera_manager.h"
#include "town/sim/town_seams.h"

namespace {

class InteriorSceneTest : public scenekit::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Write("floor.obj", scenekit::GroundObj(0, -8, 8, 0, 0));
    Write("box.obj", scenekit::BoxObj());
  }
  void TearDown() override {
    scene_.reset();
    g_cameraManager.DestroyCamera(InteriorScene::kCameraSlot, true);
    SceneTest::TearDown();
  }
  std::unique_ptr<InteriorScene> scene_ = std::make_unique<InteriorScene>();
};

const char* const kShop =
    "scene\nmaterial m color 200 200 200 255\nworld\nmesh floor.obj material m\nend\n"
    "clump shelf\natomic root box.obj material m\nend\n"
    "clump till\natomic root box.obj material m\nend\n";

}  // namespace

TEST_F(InteriorSceneTest, LoadJoinsTheWorldAndTeardownLetsEverythingGo) {
  const scenekit::Bytes bytes = Build(kShop);
  ASSERT_TRUE(g_cameraManager.CreateCamera(nullptr, nullptr, InteriorScene::kCameraSlot));
  Camera* camera = g_cameraManager.GetCamera(InteriorScene::kCameraSlot);
  ASSERT_NE(camera, nullptr);
  const size_t live = testkit::CountingMemory::LiveBlocks();
  ASSERT_EQ(scene_->LoadBytes(bytes.data(), bytes.size()), DataProblem::kNone) << scene_->GetProblem();
  ASSERT_NE(scene_->GetWorld(), nullptr);
  ASSERT_EQ(scene_->GetClumps().size(), 2u);
  for (Clump* clump : scene_->GetClumps()) EXPECT_EQ(ClumpGetWorld(clump), scene_->GetWorld());
  EXPECT_EQ(scene_->GetCamera(), camera);
  EXPECT_EQ(CameraGetWorld(camera), scene_->GetWorld());
  scene_->Teardown();
  EXPECT_EQ(scene_->GetWorld(), nullptr);
  EXPECT_EQ(CameraGetWorld(camera), nullptr) << "the camera left the world before it went";
  EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), live);
  // A second load of the same bytes, then the destructor.
  ASSERT_EQ(scene_->LoadBytes(bytes.data(), bytes.size()), DataProblem::kNone);
  scene_.reset();
  EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), live);
}

TEST_F(InteriorSceneTest, BadFilesLeaveNoSceneAndHoldNothing) {
  const scenekit::Bytes good = Build(kShop);
  const scenekit::Bytes clumpsOnly = Build("scene\nmaterial m\nclump a\natomic root box.obj material m\nend\n");
  scenekit::Bytes cut(good.begin(), good.end() - 7);
  scenekit::Bytes unknown = scenekit::Chunk(0x2A, {1, 2, 3, 4});
  unknown.insert(unknown.end(), good.begin(), good.end());
  scenekit::Bytes brokenClump = good;
  // The first clump's body (after the world) made unreadable: its first
  // inner chunk's type overwritten.
  const size_t worldEnd = kChunkHeaderSize + GetU32(good.data() + 4);
  PutU32(brokenClump.data() + worldEnd + kChunkHeaderSize, 0x7777);
  scenekit::Bytes cutHeader(good.begin(), good.begin() + 7);
  // Random bytes: no chunk of a scene, whose length runs past the end.
  scenekit::Bytes noise(good.size());
  uint32_t seed = 12345;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  // The kind each load returns is the kind of damage the line names.
  const struct {
    const char* what;
    scenekit::Bytes bytes;
    DataProblem kind;
  } rows[] = {
      {"empty", {}, DataProblem::kCutShort},
      {"no world", clumpsOnly, DataProblem::kNotFormat},
      {"cut short", cut, DataProblem::kCutShort},
      {"cut at half", scenekit::Bytes(good.begin(), good.begin() + good.size() / 2), DataProblem::kCutShort},
      {"cut inside the first header", cutHeader, DataProblem::kCutShort},
      {"a broken clump", brokenClump, DataProblem::kNotFormat},
      {"random bytes", noise, DataProblem::kNotFormat},
      {"an unknown chunk first", unknown, DataProblem::kNone},
      {"good after bad", good, DataProblem::kNone},
  };
  const size_t live = testkit::CountingMemory::LiveBlocks();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const bool loads = row.kind == DataProblem::kNone;
    EXPECT_EQ(scene_->LoadBytes(row.bytes.data(), row.bytes.size()), row.kind) << scene_->GetProblem();
    EXPECT_EQ(scene_->GetWorld() != nullptr, loads);
    EXPECT_EQ(scene_->GetProblem().empty(), loads);
    // The same bytes from a file: the kind returned is the one the line
    // names, and a good load after a bad one has none.
    ForgetReportedDataProblems();
    Write("world/zadodor_3dbits.scn", std::string(row.bytes.begin(), row.bytes.end()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(scene_->Load(), row.kind);
    const std::string line = testing::internal::GetCapturedStderr();
    if (loads) {
      EXPECT_EQ(line, "");
    } else {
      EXPECT_EQ(line.rfind(std::string("pillwick: world/zadodor_3dbits.scn: ") + DataProblemText(row.kind), 0), 0u)
          << line;
    }
    scene_->Teardown();
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), live);
  }
  EXPECT_EQ(scene_->Load("world\\no_such_scene.scn"), DataProblem::kMissing);
  EXPECT_EQ(scene_->GetWorld(), nullptr);
  // From a file by its game name.
  Write("world/zadodor_3dbits.scn", std::string(good.begin(), good.end()));
  EXPECT_EQ(scene_->Load(), DataProblem::kNone) << scene_->GetProblem();
  EXPECT_EQ(scene_->GetClumps().size(), 2u);
}

// The town's load reads the shop's scene through the shop's hook into
// g_interiorScene, once; the town's teardown takes it down with camera 16
// out of its world first, and nothing is left. A damaged file leaves the
// scene without a world (the shop shown empty), and nothing is held.
TEST_F(InteriorSceneTest, TheTownsLoadReadsTheShopsSceneOnceAndItsTeardownLetsItGo) {
  const scenekit::Bytes good = Build(kShop);
  ASSERT_TRUE(g_cameraManager.CreateCamera(nullptr, nullptr, InteriorScene::kCameraSlot));
  Camera* camera = g_cameraManager.GetCamera(InteriorScene::kCameraSlot);
  const size_t live = testkit::CountingMemory::LiveBlocks();
  const struct {
    const char* what;
    std::string bytes;
    bool world;
  } rows[] = {
      {"good", std::string(good.begin(), good.end()), true},
      {"damaged", std::string(good.begin(), good.begin() + 40), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Write("world/zadodor_3dbits.scn", row.bytes);
    GetShopTownHooks()->LoadShopScene();
    ASSERT_NE(g_interiorScene, nullptr);
    World* world = g_interiorScene->GetWorld();
    EXPECT_EQ(world != nullptr, row.world);
    EXPECT_EQ(CameraGetWorld(camera), world);
    EXPECT_EQ(g_interiorScene->GetProblem().empty(), row.world);
    GetShopTownHooks()->LoadShopScene();
    if (row.world) {
      EXPECT_EQ(g_interiorScene->GetWorld(), world) << "read once";
    }
    ReleaseShopScene();
    EXPECT_EQ(g_interiorScene, nullptr);
    EXPECT_EQ(CameraGetWorld(camera), nullptr);
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), live);
  }
  ReleaseShopScene();  // nothing there: nothing happens
}

namespace {

std::vector<std::pair<int32_t, uintptr_t>> g_states;
int32_t RecordState(int32_t state, void* value) {
  g_states.emplace_back(state, reinterpret_cast<uintptr_t>(value));
  return 1;
}

// Render places slot 16 on the interior's fixed camera (30 degrees down
// toward +x and -z), draws through it and leaves slot 13 current; without
// a scene it touches no camera but still ends on slot 13.
TEST_F(InteriorSceneTest, RenderDrawsThroughSlot16AndEndsOnSlot13) {
  const scenekit::Bytes bytes = Build(kShop);
  ASSERT_TRUE(g_cameraManager.CreateCamera(nullptr, nullptr, InteriorScene::kCameraSlot));
  ASSERT_TRUE(g_cameraManager.CreateCamera(nullptr, nullptr, 13));
  ZadodorInterior shop;
  ASSERT_NE(g_engineInstance, nullptr);
  g_engineInstance->deviceBlock.renderStateSet = RecordState;
  g_states.clear();
  RenderInterior(shop, nullptr, &g_cameraManager, nullptr);
  EXPECT_EQ(g_cameraManager.GetCurrentSlot(), kCameraSlotView);
  EXPECT_TRUE(g_states.empty());
  const Matrix& untouched = g_cameraManager.GetFrame(InteriorScene::kCameraSlot)->modelling;
  EXPECT_NE(untouched.pos.x, InteriorCamera::kPosition[0]);

  ASSERT_EQ(scene_->LoadBytes(bytes.data(), bytes.size()), DataProblem::kNone) << scene_->GetProblem();
  RenderInterior(shop, scene_.get(), &g_cameraManager, nullptr);
  EXPECT_EQ(g_cameraManager.GetCurrentSlot(), kCameraSlotView);
  // Culling, z test and write, and source-alpha blending come first.
  const std::vector<std::pair<int32_t, uintptr_t>> states = {{20, 2}, {6, 1}, {8, 1}, {10, 5}, {11, 6}};
  ASSERT_GE(g_states.size(), states.size());
  const std::vector<std::pair<int32_t, uintptr_t>> first(g_states.begin(), g_states.begin() + 5);
  EXPECT_EQ(first, states);
  EXPECT_FALSE(g_cameraManager.IsUpdating(InteriorScene::kCameraSlot));
  const Matrix& m = g_cameraManager.GetFrame(InteriorScene::kCameraSlot)->modelling;
  const float h = 0.70710678f, c30 = 0.8660254f;
  const struct {
    const char* name;
    Vector3 got;
    float want[3];
  } rows[] = {
      {"pos", m.pos, {-58.55806f, 53.0f, 56.598053f}},
      {"at", m.at, {c30 * h, -0.5f, -c30 * h}},
      {"up", m.up, {0.5f * h, c30, -0.5f * h}},
      {"right", m.right, {-h, 0.0f, -h}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(row.got.x, row.want[0], 1e-4f);
    EXPECT_NEAR(row.got.y, row.want[1], 1e-4f);
    EXPECT_NEAR(row.got.z, row.want[2], 1e-4f);
  }
  scene_.reset();
  g_cameraManager.DestroyCamera(kCameraSlotView, true);
}

}  // namespace
