// The town's scene: the chunk walk with its tables and refusals, the
// cameras it attaches and takes away again, the texture dictionaries it
// keeps, the grid cast from world 0's ground, the scene objects' cells and
// viewpoints, and picking along a line.
#include "base/test_support/temp_directory.h"
#include "town/town_scene.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "base/data_report.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/headless_driver.h"
#include "engine/core/raster.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/clump.h"
#include "engine/world/light.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/keyframe/keyframe.h"
#include "engine/world/plugins/uv_anim/uv_anim.h"
#include "engine/world/world.h"
#include "tests/town/scene_kit.h"
#include "town/camera_manager.h"
#include "town/model_library.h"
#include "town/pick.h"
#include "game/game_services.h"

namespace {

using scenekit::Bytes;
using scenekit::Chunk;

// An instance body: the record index, 12 unused bytes, then a matrix that
// only translates by (tx, ty, tz).
Bytes InstanceBody(uint32_t record, float tx, float ty, float tz, size_t size = 80) {
  Bytes body(size, 0);
  auto putf = [&body](size_t at, float v) {
    // The guard lets a test ask for a body that is too short. With 40 bytes the writes at 16 and
    // 36 still fit, since 36 + 4 = 40, while those at 56 and beyond are dropped.
    if (at + 4 <= body.size()) std::memcpy(body.data() + at, &v, 4);
  };
  if (size >= 4) std::memcpy(body.data(), &record, 4);
  // The matrix starts at byte 16 with rows of 16 bytes, so its diagonal lies 20 bytes apart at 16,
  // 36 and 56, and the row with the position starts at 16 + 48 = 64.
  putf(16, 1);
  putf(36, 1);
  putf(56, 1);
  putf(64, tx);
  putf(68, ty);
  putf(72, tz);
  return body;
}

class TownSceneTest : public scenekit::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Write("ground.obj", scenekit::GroundObj(0, 0, 40, 40, 0));
    // The same square as ground.obj, but facing down; the grid's cast must not count it as ground.
    Write("down.obj", scenekit::GroundObj(0, 0, 40, 40, 0, true));
    Write("high.obj", scenekit::GroundObj(0, 0, 40, 40, 60));
    Write("box.obj", scenekit::BoxObj());
  }
  void TearDown() override {
    // The scene goes first, because it takes the town's cameras out of its worlds as it is
    // destroyed and so needs them alive. The camera manager's slots and the library's names
    // follow, and the engine under them goes last.
    scene_.reset();
    for (int slot : {13, 15, 17, 18}) g_cameraManager.DestroyCamera(slot, true);
    g_modelLibrary.FreeNames();
    SceneTest::TearDown();
  }

  // A scene of the given ground mesh and the statements after it.
  Bytes Scene(const std::string& ground, const std::string& rest = "") {
    // The ground material carries no surface code, so the grid of such a scene has only its fixed
    // walkable cells; tests that need codes build their own description.
    return Build("scene\nmaterial g color 10 20 30 255\nworld\nmesh " + ground + " material g\nend\n" + rest);
  }

  // True when a world was read.
  bool Load(const Bytes& bytes) {
    // The assignment constructs the new scene before it destroys the old one, so a test that needs
    // the old scene gone first must reset scene_ itself.
    scene_ = std::make_unique<TownScene>();
    // The answer is dropped on purpose: a true result from this helper means that a world was
    // read, not that the file was whole. Refused parts are checked through Counts().skipped.
    scene_->LoadBytes(bytes.data(), bytes.size());
    return scene_->GetWorld(0) != nullptr;
  }

  std::unique_ptr<TownScene> scene_;
};

TEST_F(TownSceneTest, AFileWithoutAWorldLoadsNothingAndGivesNoGrid) {
  const Bytes clumpOnly = Build("scene\nmaterial m\nclump a\natomic root box.obj material m\nend\n");
  struct Row {
    const char* name;
    Bytes bytes;
  } rows[] = {{"empty", {}}, {"clump only", clumpOnly}, {"a header cut short", Bytes{0x0B, 0, 0}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(Load(row.bytes));
    // Three bytes are too few for a chunk header, which counts as one refused part. An empty file
    // and a sound clump without a world count none.
    EXPECT_EQ(scene_->Counts().skipped, row.bytes.size() == 3 ? 1 : 0);
    EXPECT_EQ(scene_->GetGrid(), nullptr);
    EXPECT_EQ(scene_->GetWorld(0), nullptr);
    EXPECT_EQ(scene_->GetWorld(2), nullptr);
    scene_.reset();  // the clump that reached no world is freed (checked by the leak count)
  }
}

TEST_F(TownSceneTest, ClumpsAndInstancesBecomeRecordsInWorldTwo) {
  const Bytes bytes = Scene("ground.obj", "material m\nclump a\nframe base translate 10 0 10\natomic base box.obj "
                                          "material m\nend\ninstance a translate 30 0 20\n");
  ASSERT_TRUE(Load(bytes));
  // One record for the clump and one for its instance. The instance has a clump of its own, placed
  // by the matrix in its chunk, which is why record 1 stands at (30, 20) and not at the model's
  // own place.
  ASSERT_EQ(scene_->Records().size(), 2u);
  EXPECT_EQ(scene_->Counts().instances, 1);
  EXPECT_EQ(scene_->Counts().skipped, 0);
  for (const TownScene::SceneRecord& record : scene_->Records()) {
    EXPECT_EQ(record.kind, 0u);
    EXPECT_EQ(ClumpGetWorld(record.clump), scene_->GetWorld(2));
    EXPECT_NE(record.atomic, nullptr);
  }
  const Matrix& copy = scene_->Records()[1].clump->frame->modelling;
  EXPECT_FLOAT_EQ(copy.pos.x, 30);
  EXPECT_FLOAT_EQ(copy.pos.z, 20);
  // The model library is handed the same world that the clumps go into, not world 0 with the
  // ground.
  EXPECT_EQ(g_modelLibrary.GetWorld(), scene_->GetWorld(2));
  EXPECT_NE(scene_->GetLight1(), nullptr);
  EXPECT_NE(scene_->GetLight2(), nullptr);
}

TEST_F(TownSceneTest, BadInstancesAreSkippedAndTheWalkGoesOn) {
  // The base holds two records, the box as 0 and the camera as 1. The rows rely on that numbering:
  // 9999 names no record, 1 names the camera, and the good instance at the end names 0.
  const Bytes base = Scene("ground.obj", "material m\nclump a\natomic root box.obj material m\nend\n"
                                         "clump eye\ncamera root\nend\n");
  struct Row {
    const char* name;
    Bytes chunk;
  } rows[] = {
      {"record 9999", Chunk(TownScene::kInstanceChunk, InstanceBody(9999, 1, 2, 3))},
      {"a 40-byte body", Chunk(TownScene::kInstanceChunk, InstanceBody(0, 1, 2, 3, 40))},
      {"an instance of the camera", Chunk(TownScene::kInstanceChunk, InstanceBody(1, 1, 2, 3))},
      {"an animation that does not read", Chunk(kChunkAnimation, Bytes{1, 2, 3})},
      {"a clump that does not read", Chunk(kChunkClump, Bytes(16, 0xFF))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The good instance after the bad chunk shows the walk resumed at the
    // next header.
    ASSERT_TRUE(Load(base + row.chunk + Chunk(TownScene::kInstanceChunk, InstanceBody(0, 5, 0, 5))));
    EXPECT_EQ(scene_->Counts().skipped, 1);
    EXPECT_EQ(scene_->Counts().instances, 1);
    // The box, the camera and the good instance; the bad chunk leaves no record behind.
    EXPECT_EQ(scene_->Records().size(), 3u);
    scene_.reset();
  }
}

TEST_F(TownSceneTest, AChunkRunningPastTheEndStopsTheWalkAndKeepsTheWorld) {
  Bytes bytes = Scene("ground.obj", "material m\nclump a\natomic root box.obj material m\nend\n");
  // The header promises 1000 bytes but 80 follow. There is no next header to trust after that, so
  // the walk ends here, unlike in the test above, where a bad body of known length is stepped
  // over.
  bytes = bytes + testkit::Words({TownScene::kInstanceChunk, 1000, testkit::kStamp}) + Bytes(80, 0);
  ASSERT_TRUE(Load(bytes));
  EXPECT_EQ(scene_->Records().size(), 1u);
  EXPECT_EQ(scene_->Counts().skipped, 1);
}

TEST_F(TownSceneTest, ASecondWorldIsSkippedAndTheFirstKept) {
  const Bytes first = Build("scene\nmaterial a\nuserdata maxMatID int 15\nworld\nmesh ground.obj material a\nend\n");
  const Bytes second = Build("scene\nmaterial b\nuserdata maxMatID int 20\nworld\nmesh ground.obj material b\nend\n");
  ASSERT_TRUE(Load(first + second));
  EXPECT_EQ(scene_->Counts().skipped, 1);
  // The two worlds have the same ground and differ in its code, so 15 in a cell tells that the
  // grid was cast from the first; the second would have given 20.
  EXPECT_EQ(scene_->GetGrid()->Code(3, 3), 15);
}

TEST_F(TownSceneTest, CameraClumpsKeepTheirPositionLoseTheirTurnAndStopAtTen) {
  std::string rest;
  for (int i = 0; i < 11; ++i)
    rest += "clump eye" + std::to_string(i) + "\nframe root rotate 0 1 0 90 translate " + std::to_string(i) +
            " 7 3\ncamera root window 25 25\nend\n";
  // Eleven camera clumps, one more than the table takes. Each has its number as its x, so the rows
  // below also show that the first ten were kept, in file order.
  ASSERT_TRUE(Load(Scene("ground.obj", rest)));
  ASSERT_EQ(scene_->CameraRecords().size(), 10u);
  EXPECT_EQ(scene_->Counts().skipped, 1);
  // The eleventh camera is refused whole: it gets no scene record either, not just no camera
  // record.
  EXPECT_EQ(scene_->Records().size(), 10u);
  for (size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const TownScene::CameraRecord& record = scene_->CameraRecords()[i];
    EXPECT_EQ(scene_->Records()[i].kind, 2u);
    EXPECT_FLOAT_EQ(record.position.x, float(i));
    EXPECT_FLOAT_EQ(record.viewValue, 25);
    const Matrix& m = record.clump->frame->modelling;
    // The clump was written with a turn of 90 degrees. A right axis along x and an at axis along z
    // show that the turn has been replaced by the identity while the position stayed.
    EXPECT_FLOAT_EQ(m.right.x, 1);
    EXPECT_FLOAT_EQ(m.at.z, 1);
    EXPECT_FLOAT_EQ(m.pos.x, float(i));
    EXPECT_FLOAT_EQ(m.pos.y, 7);
    // Camera clumps and their cameras join world 0, whereas the box clumps of the tests above are
    // found in world 2.
    EXPECT_EQ(ClumpGetWorld(record.clump), scene_->GetWorld(0));
    EXPECT_EQ(CameraGetWorld(record.camera), scene_->GetWorld(0));
  }
}

TEST_F(TownSceneTest, TheTownCamerasJoinTheWorldsAndLeaveThemBeforeTheWorldsGo) {
  struct Row {
    const char* name;
    bool with17;
  } rows[] = {{"13 and 15", false}, {"13, 15, 17 and 18", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The cameras have to exist before the load, because it is the load that puts them into the
    // worlds.
    for (int slot : {13, 15}) ASSERT_TRUE(g_cameraManager.CreateCamera(nullptr, nullptr, slot));
    // 18 exists either way: it joins world 2 only when 17 does.
    ASSERT_TRUE(g_cameraManager.CreateCamera(nullptr, nullptr, 18));
    if (row.with17) {
      ASSERT_TRUE(g_cameraManager.CreateCamera(nullptr, nullptr, 17));
    }
    ASSERT_TRUE(Load(Scene("ground.obj")));
    EXPECT_EQ(CameraGetWorld(g_cameraManager.GetCamera(13)), scene_->GetWorld(0));
    EXPECT_EQ(CameraGetWorld(g_cameraManager.GetCamera(15)), scene_->GetWorld(2));
    // Camera 17 goes to world 0 and 18 to world 2, but as a pair: without 17 the load leaves 18 in
    // no world at all.
    EXPECT_EQ(CameraGetWorld(g_cameraManager.GetCamera(18)), row.with17 ? scene_->GetWorld(2) : nullptr);
    if (row.with17) {
      EXPECT_EQ(CameraGetWorld(g_cameraManager.GetCamera(17)), scene_->GetWorld(0));
    }
    // The cameras outlive the scene, so it must take them out of its worlds before destroying
    // these; a camera left inside would keep a pointer to a world that is gone.
    scene_.reset();
    for (int slot : {13, 15, 17, 18}) {
      Camera* camera = g_cameraManager.GetCamera(slot);
      // Slot 17 is empty in the first row.
      if (camera != nullptr) {
        EXPECT_EQ(CameraGetWorld(camera), nullptr) << "slot " << slot;
      }
    }
    // The camera manager's own teardown after the scene's (the shutdown
    // order) runs on live objects only; the sanitizer watches.
    for (int slot : {18, 17, 15, 13}) g_cameraManager.DestroyCamera(slot, true);
  }
}

TEST_F(TownSceneTest, GroundWithoutASurfaceCodeCastsAnEmptyGridWithTheNineFixedCells) {
  struct Row {
    const char* name;
    const char* ground;
  } rows[] = {{"facing up, no code", "ground.obj"}, {"facing down", "down.obj"}, {"above the line", "high.obj"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Load(Scene(row.ground)));
    const TownGrid* grid = scene_->GetGrid();
    ASSERT_NE(grid, nullptr);
    int walkable = 0, coded = 0;
    for (int z = 0; z < TownGrid::kSize; ++z)
      for (int x = 0; x < TownGrid::kSize; ++x) {
        // Counting over the whole grid, together with the cells named below, shows that no other
        // cell is walkable: six from (30, 52) to (35, 52) and three single ones make nine.
        walkable += grid->IsWalkable(x, z);
        coded += grid->Code(x, z) != 255;
      }
    EXPECT_EQ(coded, 0);
    EXPECT_EQ(walkable, 9);
    for (int x = 30; x <= 35; ++x) EXPECT_TRUE(grid->IsWalkable(x, 52));
    EXPECT_TRUE(grid->IsWalkable(50, 47));
    EXPECT_TRUE(grid->IsWalkable(48, 54));
    EXPECT_TRUE(grid->IsWalkable(47, 55));
    // A cell without a code reads 255, but that value is not entered in the table of codes.
    EXPECT_TRUE(scene_->SurfaceCodes().empty());
    scene_.reset();
  }
}

TEST_F(TownSceneTest, OccupancyIsTheGridsCarStepSet) {
  ASSERT_TRUE(Load(Scene("ground.obj")));
  // The two coordinates differ so that (4, 3) can show that they are not swapped on the way in or
  // out.
  scene_->SetCellOccupied(3, 4);
  scene_->SetCellOccupied(-1, 4);  // outside: nothing
  EXPECT_TRUE(scene_->IsCellOccupied(3, 4));
  EXPECT_FALSE(scene_->IsCellOccupied(4, 3));
  // Asking about a cell outside the grid answers false, as setting one does nothing, so callers
  // may pass a place off the map.
  EXPECT_FALSE(scene_->IsCellOccupied(-1, 4));
  scene_->ClearOccupancy();
  EXPECT_FALSE(scene_->IsCellOccupied(3, 4));
}

TEST_F(TownSceneTest, LightingSetsWorldZerosLightsAndTimeAdds) {
  ASSERT_TRUE(Load(Scene("ground.obj")));
  const float directional[4] = {0.25f, 0.5f, 0.75f, 1};
  const float ambient[4] = {0.1f, 0.2f, 0.3f, 1};
  // The directional colour goes to light 1 and the ambient one to light 2. No number appears in
  // both arrays except the last, so a swap of the two would show.
  scene_->ApplyLighting(directional, ambient);
  EXPECT_FLOAT_EQ(scene_->GetLight1()->color.green, 0.5f);
  EXPECT_FLOAT_EQ(scene_->GetLight2()->color.blue, 0.3f);
  scene_->AdvanceTime(0.5f);
  scene_->AdvanceTime(0.25f);
  EXPECT_FLOAT_EQ(scene_->SceneTime(), 0.75f);
}

// Picking over world 2: a box of 4 x 2 x 4 at (10, 0, 10) and another at
// (10, 0, 30), lines straight down or along x.
TEST_F(TownSceneTest, PickingFindsTheNearestCollidableAtomic) {
  // Three boxes, in record order: one at (10, 0, 10), one at (30, 0, 10) and one at (10, 0, 30).
  // The first two have flags 5 and can be picked; the third has flags 4, and a line through it
  // finds nothing.
  ASSERT_TRUE(Load(Scene("ground.obj",
                         "material m\nclump near\nframe root translate 10 0 10\natomic root box.obj material m "
                         "flags 5\nend\nclump far\nframe root translate 30 0 10\natomic root box.obj material m "
                         "flags 5\nend\nclump shown\nframe root translate 10 0 30\natomic root box.obj material m "
                         "flags 4\nend\n")));
  // Nothing in this test draws a frame, so the moved frames are synchronised by hand before the
  // lines are tested against the boxes.
  FrameHierarchySyncDirty();
  World* world = scene_->GetWorld(2);
  Atomic* nearAtomic = scene_->Records()[0].atomic;
  Atomic* farAtomic = scene_->Records()[1].atomic;
  struct Row {
    const char* name;
    Line line;
    int mode;
    Atomic* expected;
  } rows[] = {
      {"down through the centre", {{10, 20, 10}, {10, -20, 10}}, 0, nearAtomic},
      {"down past the corner", {{12.5f, 20, 12.5f}, {12.5f, -20, 12.5f}}, 0, nullptr},
      {"along x, the near box first", {{0, 1, 10}, {40, 1, 10}}, 0, nearAtomic},
      {"along -x, the far box first", {{40, 1, 10}, {0, 1, 10}}, 0, farAtomic},
      {"over a render-only box", {{10, 20, 30}, {10, -20, 30}}, 0, nullptr},
      {"sphere mode", {{40, 1, 10}, {0, 1, 10}}, 1, farAtomic},
      {"mode 2", {{10, 20, 10}, {10, -20, 10}}, 2, nullptr},
  };
  // Nearest means nearest to the start of the line: along z = 10 the same two boxes answer
  // differently when the ends are swapped. A box 4 wide about x = 10 ends at 12, so the line at
  // 12.5 passes beside it. Modes 0 and 1 find boxes, while mode 2 finds none even on a line that
  // mode 0 answers.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PickNearestAtomicOnLine(row.line, world, row.mode), row.expected);
  }
  // A missing world, or a missing camera for the pick from a screen point, gives null as a plain
  // miss does.
  EXPECT_EQ(PickNearestAtomicOnLine(rows[0].line, nullptr, 0), nullptr);
  EXPECT_EQ(PickNearestAtomic(1, 1, nullptr, world, 0), nullptr);
}

// Objects' cells from a 4 x 2 x 4 box model: w = 4 and h = 2.
TEST_F(TownSceneTest, WorldObjectCellsTruncateTowardsZero) {
  ASSERT_TRUE(Load(Scene("ground.obj", "material m\nclump a\natomic root box.obj material m\nend\n")));
  Clump* clump = scene_->Records()[0].clump;
  struct Row {
    const char* name;
    Vector3 right;
    Vector3 pos;
    int16_t cellX, cellZ;    // UpdateGridCell
    int16_t plainX, plainZ;  // GetGridCell
  } rows[] = {
      // cx = trunc(2 r.z + r.z / 2 + p.x) / 4, cz = trunc(-1 r.x - r.x / 2 + p.z) / 4
      {"facing along x", {1, 0, 0}, {41, 0, 83}, 10, 20, 9, 20},     // 41 / 4, trunc(81.5) / 4
      {"turned a quarter", {0, 0, -1}, {41, 0, 83}, 9, 20, 9, 20},   // trunc(38.5) / 4, 83 / 4
      {"negative x", {1, 0, 0}, {-9, 0, 8}, -2, 1, -2, 1},          // -9 / 4 = -2, trunc(6.5) / 4
  };
  // The object only borrows the scene's clump here; the rows move it by writing its frame's matrix
  // directly.
  WorldObject object;
  object.clump = clump;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clump->frame->modelling.right = row.right;
    clump->frame->modelling.pos = row.pos;
    // Dividing truncates as well, so x = -9 falls in cell -9 / 4 = -2, where rounding down would
    // give -3.
    object.UpdateGridCell();
    EXPECT_EQ(object.cellX, row.cellX);
    EXPECT_EQ(object.cellZ, row.cellZ);
    int16_t x = 0, z = 0;
    // This answer goes to the caller and need not agree with the stored cell: in the first row x
    // is 9 here and 10 there.
    object.GetGridCell(&x, &z);
    EXPECT_EQ(x, row.plainX);
    EXPECT_EQ(z, row.plainZ);
  }
  // The clump belongs to the scene, so the object lets go of it before it leaves scope.
  object.clump = nullptr;
}

TEST_F(TownSceneTest, ObjectNamesAreCutToThirtyOneCharacters) {
  WorldObject object;
  EXPECT_TRUE(object.SetName("Billboard_2"));
  EXPECT_STREQ(object.name, "Billboard_2");
  // False reports that the name was cut, not that it was refused: its first 31 characters are
  // stored and closed with a terminator.
  EXPECT_FALSE(object.SetName("a_name_of_forty_characters_for_the_field"));
  EXPECT_EQ(std::strlen(object.name), 31u);
  // A full name of 31 characters, the newline and the terminator take 33 bytes, so 40 are enough.
  char buffer[40];
  object.SetName("shop");
  object.DumpState(buffer);
  EXPECT_STREQ(buffer, "shop\n");
}

}  // namespace

namespace {

// A quad over cell (x, z) in the given material, wound to face up.
std::string CellQuad(int x, int z, const char* material, int* vertex) {
  // A cell is 4 units wide: cell (50, 47) covers x from 200 to 204 and z from 188 to 192. The
  // corners run along z first and then along x, which makes the face's normal point to +y; the
  // opposite order would face down and give no ground.
  const float x0 = 4.0f * x, z0 = 4.0f * z;
  char text[256];
  std::snprintf(text, sizeof text, "v %g 0 %g\nv %g 0 %g\nv %g 0 %g\nv %g 0 %g\nusemtl %s\nf %d %d %d %d\n", x0, z0,
                x0, z0 + 4, x0 + 4, z0 + 4, x0 + 4, z0, material, *vertex, *vertex + 1, *vertex + 2, *vertex + 3);
  *vertex += 4;
  return text;
}

// Keeps the clumps in the order they arrive and counts the clears, so a test can compare both with
// what the scene should have handed over.
class RecordingBillboards : public IBillboards {
 public:
  void Apply() override {}
  void Restore() override {}
  void AddClump(Clump* clump) override { added.push_back(clump); }
  void Clear() override { ++clears; }
  std::vector<Clump*> added;
  int clears = 0;
};

TEST_F(TownSceneTest, TheGridTakesEachCellsCodeFromItsGroundMaterial) {
  // Codes 8, 9 and 20 are walkable here; 15, 0 and 254 are not. Code 255 stands for none, which is
  // what a material gets when its value is too big, negative or a float, or when another user data
  // array comes before it. Cells (50, 47) and (31, 52) are walkable in spite of their road code,
  // being two of the nine fixed cells, and (36, 52) lies just past the end of that run.
  struct Row {
    int x, z;
    const char* material;  // null: no ground there
    int code;
    bool walkable;
  } rows[] = {
      {0, 0, "road", 15, false},       {1, 0, "crossing", 8, true},   {2, 0, "pavement", 20, true},
      {3, 0, "crossing9", 9, true},    {4, 0, "zero", 0, false},      {5, 0, "plain", 255, false},
      {6, 0, "second", 255, false},    {7, 0, "big", 255, false},     {8, 0, "negative", 255, false},
      {9, 0, "floating", 255, false},  {10, 0, "grass254", 254, false}, {11, 0, nullptr, 255, false},
      {50, 47, "road", 15, true},      {31, 52, "road", 15, true},    {36, 52, "road", 15, false},
  };
  std::string obj;
  // OBJ files number their vertices from 1 and through the whole file, so the count is carried
  // from quad to quad.
  int vertex = 1;
  for (const Row& row : rows)
    if (row.material != nullptr) obj += CellQuad(row.x, row.z, row.material, &vertex);
  Write("cells.obj", obj);
  const std::string description =
      "scene\n"
      "material road\nuserdata maxMatID int 15\n"
      "material crossing\nuserdata maxMatID int 8 99\n"
      "material pavement\nuserdata maxMatID int 20\n"
      "material crossing9\nuserdata maxMatID int 9\n"
      "material zero\nuserdata maxMatID int 0\n"
      "material plain\n"
      "material second\nuserdata other int 3\nuserdata maxMatID int 20\n"
      "material big\nuserdata maxMatID int 300\n"
      "material negative\nuserdata maxMatID int -2\n"
      "material floating\nuserdata maxMatID float 20\n"
      "material grass254\nuserdata maxMatID int 254\n"
      "world sector-triangles 4\nmesh cells.obj\nend\n";
  ASSERT_TRUE(Load(Build(description)));
  const TownGrid* grid = scene_->GetGrid();
  ASSERT_NE(grid, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.z));
    EXPECT_EQ(grid->Code(row.x, row.z), row.code);
    EXPECT_EQ(grid->IsWalkable(row.x, row.z), row.walkable);
  }
  // Codes enter the table once each, in the order the cast met them.
  std::vector<int> codes;
  for (const TownScene::SurfaceCode& entry : scene_->SurfaceCodes()) codes.push_back(entry.code);
  // Road ground lies in four cells but 15 is entered once, at its first meeting, and the cells
  // without a code add nothing. The coded cells of the first row are met in the order of their x.
  EXPECT_EQ(codes, (std::vector<int>{15, 8, 20, 9, 0, 254}));
  EXPECT_STREQ(scene_->SurfaceCodes()[0].name, "no name");
}

TEST_F(TownSceneTest, NamedClumpsBecomeObjectsAndTheRecognisersSetTheirIds) {
  RecordingBillboards billboards;
  // Puts the earlier service back even if an assertion leaves the test early. It is declared after
  // the recorder and so is destroyed before it, which keeps the global from pointing at an object
  // that is gone.
  struct Installed {
    IBillboards* before = g_gameServices.billboards;
    ~Installed() { g_gameServices.billboards = before; }
  } installed;
  g_gameServices.billboards = &billboards;
  struct Row {
    // A billboard is known by how its name begins, in either case, so "my_billboard" gets no id.
    // The floor's name must match to its end, also in either case: with "_b" added it is an
    // ordinary object.
    const char* name;
    uint32_t id;
  } rows[] = {{"Billboard_2", 2}, {"BILLBOARD", 2}, {"my_billboard", 0}, {"3_FLOOR_flat", 1}, {"3_floor_flat_b", 0}};
  std::string rest = "material m\n";
  int n = 0;
  for (const Row& row : rows)
    rest += "clump c" + std::to_string(n++) + std::string("\nframe root translate 8 0 8\natomic root box.obj material m flags 4\nuserdata name "
                        "string ") +
            row.name + "\nend\n";
  // A name on a frame below the root counts; one on the root frame only
  // does not, and a clump without strings makes no object.
  rest += "clump framed\nframe root\nframe sub parent root\nuserdata label string shop_front\n"
          "atomic root box.obj material m\nend\n";
  rest += "clump rooted\nframe root\nuserdata label string nobody\natomic root box.obj material m\nend\n";
  rest += "clump plain\natomic root box.obj material m\nend\n";
  ASSERT_TRUE(Load(Scene("ground.obj", rest)));
  // Eight clumps make eight records but six objects: the five rows and "framed". "rooted" and
  // "plain" have no name that counts.
  ASSERT_EQ(scene_->Objects().size(), 6u);
  ASSERT_EQ(scene_->Records().size(), 8u);
  // The first five clumps all have names, so objects and records share their index up to here.
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(rows[i].name);
    const WorldObject& object = *scene_->Objects()[i];
    EXPECT_STREQ(object.name, rows[i].name);
    EXPECT_EQ(object.id, rows[i].id);
    EXPECT_EQ(object.clump, scene_->Records()[i].clump);
    EXPECT_EQ(scene_->FindObjectByAtomic(object.atomic), &object);
    // 4 x 2 x 4 box, right (1, 0, 0), at (8, 0, 8): cells (8 / 4, trunc(6.5) / 4).
    EXPECT_EQ(object.cellX, 2);
    EXPECT_EQ(object.cellZ, 1);
    // Only the floor is made pickable.
    EXPECT_EQ(object.atomic->object.header.flags, rows[i].id == 1 ? 5 : 4);
  }
  EXPECT_STREQ(scene_->Objects()[5]->name, "shop_front");
  EXPECT_EQ(billboards.added, (std::vector<Clump*>{scene_->Records()[0].clump, scene_->Records()[1].clump}));
  EXPECT_EQ(scene_->Counts().billboards, 2);
  // The scene is destroyed while the recorder is still installed, because the one clear is
  // expected from its whole life, including its end.
  scene_.reset();
  EXPECT_EQ(billboards.clears, 1);
}

TEST_F(TownSceneTest, ALongNameIsCutAndTheRecognisersSeeTheCutName) {
  ASSERT_TRUE(Load(Scene("ground.obj", "material m\nclump c\natomic root box.obj material m\nuserdata name string "
                                       "Billboard_with_a_name_well_over_thirty_one\nend\n")));
  ASSERT_EQ(scene_->Objects().size(), 1u);
  EXPECT_STREQ(scene_->Objects()[0]->name, "Billboard_with_a_name_well_over");
  EXPECT_EQ(scene_->Objects()[0]->id, 2u);
}

}  // namespace

namespace {

// A one-node animation chunk of hierarchy keys: identity at 0 and at 1 s.
Bytes AnimationChunk() {
  // Two keys for a single node, over a duration of one second. If nothing can be created the
  // result is empty, which the caller asserts against before using it.
  Animation* a = AnimationCreate(kHierarchySchemeId, 2, 0, 1.0f);
  if (a == nullptr) return {};
  for (int i = 0; i < 2; ++i) {
    auto* key = reinterpret_cast<HierarchyKeyFrame*>(AnimationKeyFrame(a, i));
    key->head.time = float(i);
    // A key points back to the one before it for the same node. With a single node, key 1 points
    // to key 0; key 0 has none before it and points to itself.
    key->head.previous = AnimationKeyFrame(a, 0);
    key->q[0] = key->q[1] = key->q[2] = 0;
    key->q[3] = 1;
    key->t[0] = key->t[1] = key->t[2] = 0;
  }
  Bytes bytes;
  if (Stream* out = StreamOpen(kStreamMemory, kStreamWrite, nullptr)) {
    const bool written = AnimationStreamWrite(a, out);
    StreamMemoryDescriptor memory;
    // Closing a memory stream opened for writing hands its buffer over through the descriptor. The
    // bytes are copied out first and the buffer is then freed here, whether or not the write
    // succeeded.
    StreamClose(out, &memory);
    if (written) bytes.assign(memory.buffer, memory.buffer + memory.length);
    EngineFree(memory.buffer);
  }
  AnimationDestroy(a);
  return bytes;
}

TEST_F(TownSceneTest, AnAnimationWithNoCameraOrNoHierarchyIsDroppedNotLeaked) {
  const Bytes animation = AnimationChunk();
  ASSERT_FALSE(animation.empty());
  const Bytes world = Scene("ground.obj");
  // A camera clump without a hierarchy, written with a turn and a position so that the check below
  // can tell which of the two is kept.
  const Bytes camera = Build("scene\nclump eye\nframe root rotate 0 1 0 90 translate 1 2 3\ncamera root\nend\n");
  struct Row {
    const char* name;
    Bytes bytes;
    size_t cameras;
  } rows[] = {{"before any camera", world + animation, 0}, {"after a camera without a hierarchy", world + camera + animation, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Load(row.bytes));
    // The one refused part is the animation itself; the camera before it stays.
    EXPECT_EQ(scene_->Counts().skipped, 1);
    ASSERT_EQ(scene_->CameraRecords().size(), row.cameras);
    if (row.cameras == 1) {
      const TownScene::CameraRecord& record = scene_->CameraRecords()[0];
      // The dropped animation must not leave its pointer in the record, which would outlive it.
      EXPECT_EQ(record.animation, nullptr);
      EXPECT_EQ(record.hierarchy, nullptr);
      // Without an animation the camera's turn is dropped, its place kept.
      EXPECT_FLOAT_EQ(record.clump->frame->modelling.right.x, 1);
      EXPECT_FLOAT_EQ(record.clump->frame->modelling.pos.z, 3);
    }
    scene_.reset();  // the leak count at the end checks the animation went
  }
}

}  // namespace

namespace {

// Two materials playing one UV animation (the texture slides 1 unit along
// u in 1 s); the first one's clump also has an instance, which shares its
// geometry and so its material.
TEST_F(TownSceneTest, EveryUvAnimatedMaterialAdvancesOncePerTick) {
  const std::string description =
      "scene\nuvanim flow affine duration 1\nnode 0\nkey 0 1 0 0 1 0 0\nkey 1 1 0 0 1 1 0\nend\n"
      "material water uvanim flow\nmaterial stream uvanim flow\nmaterial plain\nmaterial g\n"
      "world\nmesh ground.obj material g\nend\n"
      "clump pool\natomic root box.obj material water\nend\n"
      "clump brook\natomic root box.obj material stream\nend\n"
      "clump rock\natomic root box.obj material plain\nend\n"
      "instance pool translate 10 0 0\n";
  ASSERT_TRUE(Load(Build(description)));
  EXPECT_EQ(scene_->UvDictionaryCount(), 1);
  // Three clumps show animated materials, but the instance shares the first one's, so two are
  // registered. Registering the shared one twice would advance it by 0.5 in the first tick.
  ASSERT_EQ(scene_->UvMaterialCount(), 2);
  scene_->AdvanceTime(0.25f);
  for (Material* material : scene_->UvMaterials()) {
    const Matrix* uv = UVAnimMaterialGetMatrix(material, 0);
    ASSERT_NE(uv, nullptr);
    EXPECT_NEAR(uv->pos.x, 0.25f, 1e-5f);  // once, not twice for the shared one, and not left standing
  }
  // A second tick of the same length brings u to 0.5, which shows that the time adds up rather
  // than being set.
  scene_->AdvanceTime(0.25f);
  for (Material* material : scene_->UvMaterials()) EXPECT_NEAR(UVAnimMaterialGetMatrix(material, 0)->pos.x, 0.5f, 1e-5f);
}

TEST_F(TownSceneTest, WithoutAUvDictionaryNothingIsRegistered) {
  ASSERT_TRUE(Load(Scene("ground.obj", "material m\nclump a\natomic root box.obj material m\nend\n")));
  // The count stays at 0 without a dictionary, and the scene's clock must run all the same.
  EXPECT_EQ(scene_->UvMaterialCount(), 0);
  scene_->AdvanceTime(1.0f);  // nothing to advance
  EXPECT_FLOAT_EQ(scene_->SceneTime(), 1.0f);
}

}  // namespace

namespace {

TEST_F(TownSceneTest, LoadReadsTheNamedFileUnderItsFolder) {
  const Bytes bytes = Scene("ground.obj");
  // The folder is given with a backslash and the name without an ending, so the load has to turn
  // the one into a path and add the other to find this file.
  Write("world/sim2_town.SCN", std::string(bytes.begin(), bytes.end()));
  struct Row {
    const char* folder;
    const char* name;
    DataProblem kind;
  } rows[] = {{"world\\", "sim2_town", DataProblem::kNone},
              {"world\\", "missing", DataProblem::kMissing},
              {"", "sim2_town", DataProblem::kMissing}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.folder) + row.name);
    scene_ = std::make_unique<TownScene>();
    EXPECT_EQ(scene_->Load(row.folder, row.name), row.kind);
    // A file that is missing leaves the scene without a grid, so its users have to be ready for
    // null.
    EXPECT_EQ(scene_->GetGrid() != nullptr, row.kind == DataProblem::kNone);
    scene_.reset();
  }
}

// A damaged file is named once, with the reason the walk found: cut short
// wherever the file ends before a chunk does, whatever else was refused.
TEST_F(TownSceneTest, ADamagedFileIsNamedOnceWithTheReasonTheWalkFound) {
  const Bytes good = Scene("ground.obj", "material m\nclump a\natomic root box.obj material m\nend\n");
  // The second word of a chunk header is the length of the body, and the world is the first chunk
  // here, so header plus body gives the offset at which the clump starts.
  const size_t worldEnd = kChunkHeaderSize + GetU32(good.data() + 4);
  // The header is right and the sixteen bytes of the body are present, so this world is refused
  // for its content and the walk can go on to the clump after it.
  Bytes brokenWorld = Chunk(kChunkWorld, Bytes(16, 0));
  brokenWorld.insert(brokenWorld.end(), good.begin() + worldEnd, good.end());
  Bytes brokenThenCut = brokenWorld;
  // Seven bytes off the end cut into the last clump, which gives the file both troubles at once.
  // The cut decides the kind that is returned, and the refused world is left to a count in the
  // message.
  brokenThenCut.resize(brokenThenCut.size() - 7);
  const std::string bare = "; no ground, no roads, no cars, and nobody walks\n";
  const struct {
    const char* what;
    Bytes bytes;
    bool loads;
    DataProblem kind;
    std::string said;  // after "pillwick: world/sim2_town.SCN: "
  } rows[] = {
      {"cut inside its world", Bytes(good.begin(), good.begin() + worldEnd / 2), false, DataProblem::kCutShort,
       "cut short (a chunk runs past the end of the file; the walk stops there)" + bare},
      {"cut inside the first header", Bytes(good.begin(), good.begin() + 7), false, DataProblem::kCutShort,
       "cut short (the file ends inside a chunk header)" + bare},
      {"cut after its world", Bytes(good.begin(), good.end() - 7), true, DataProblem::kCutShort,
       "cut short (a chunk runs past the end of the file; the walk stops there); what it refused is left out\n"},
      {"a world that does not read", brokenWorld, false, DataProblem::kNotFormat,
       "damaged, not the expected format (the world does not read)" + bare},
      {"a world that does not read, then cut", brokenThenCut, false, DataProblem::kCutShort,
       "cut short (a chunk runs past the end of the file; the walk stops there; 1 other part refused)" + bare},
  };
  // The lost ground is mentioned only when no world was read. A file cut after its world still
  // loads, and its message speaks of the parts left out instead.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Write("world/sim2_town.SCN", std::string(row.bytes.begin(), row.bytes.end()));
    // A problem already reported for a file is not said again, and the rows share one file name,
    // so without this the later rows would find nothing in the captured output.
    ForgetReportedDataProblems();
    scene_ = std::make_unique<TownScene>();
    testing::internal::CaptureStderr();
    EXPECT_EQ(scene_->Load("world\\", "sim2_town"), row.kind);
    EXPECT_EQ(scene_->GetWorld(0) != nullptr, row.loads);
    // The data report's lines (a scene that loads also counts its cameras).
    std::string said;
    std::istringstream lines(testing::internal::GetCapturedStderr());
    // Other lines may be written during a load, so only those with the report's prefix are
    // gathered. Joining them also shows a report made twice.
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("pillwick: ", 0) == 0) said += line + "\n";
    EXPECT_EQ(said, "pillwick: world/sim2_town.SCN: " + row.said);
    scene_.reset();
  }
}

// Each load answers for itself on the same scene: what an earlier one
// refused, or found cut short, is neither kept nor said of a later one,
// and a good load after a bad one answers none and says nothing.
TEST_F(TownSceneTest, EachLoadOfOneSceneAnswersItsOwnKind) {
  const Bytes good = Scene("ground.obj", "material m\nclump a\natomic root box.obj material m\nend\n");
  const size_t worldEnd = kChunkHeaderSize + GetU32(good.data() + 4);
  Bytes brokenWorld = Chunk(kChunkWorld, Bytes(16, 0));
  brokenWorld.insert(brokenWorld.end(), good.begin() + worldEnd, good.end());
  // The cut falls in the clump, so the world is whole and the scene loads with that one part
  // refused.
  const Bytes cutAfterWorld(good.begin(), good.end() - 7);
  const std::string bare = "; no ground, no roads, no cars, and nobody walks";
  const struct {
    const char* what;
    Bytes bytes;
    DataProblem kind;
    bool world;
    int32_t skipped;
    std::string said;  // the data report's line, after "pillwick: world/sim2_town.SCN: "; "" for none
  } rows[] = {
      {"a world that does not read", brokenWorld, DataProblem::kNotFormat, false, 1,
       "damaged, not the expected format (the world does not read)" + bare},
      {"then a good file", good, DataProblem::kNone, true, 0, ""},
      {"then one cut after its world", cutAfterWorld, DataProblem::kCutShort, true, 1,
       "cut short (a chunk runs past the end of the file; the walk stops there); what it refused is left out"},
      {"then a world that does not read", brokenWorld, DataProblem::kNotFormat, false, 1,
       "damaged, not the expected format (the world does not read)" + bare},
      {"then a good file again", good, DataProblem::kNone, true, 0, ""},
  };
  // Made once, outside the loop, since the rows are about what one load may leave behind for the
  // next; their order is part of the test.
  scene_ = std::make_unique<TownScene>();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The bytes alone, then the file: each load on the same scene.
    EXPECT_EQ(scene_->LoadBytes(row.bytes.data(), row.bytes.size()), row.kind);
    EXPECT_EQ(scene_->GetWorld(0) != nullptr, row.world);
    // The count starts again with each load. The row with a bad world loads it twice, from bytes
    // and from the file, and must find 1 both times, not 2.
    EXPECT_EQ(scene_->Counts().skipped, row.skipped);
    Write("world/sim2_town.SCN", std::string(row.bytes.begin(), row.bytes.end()));
    ForgetReportedDataProblems();
    testing::internal::CaptureStderr();
    EXPECT_EQ(scene_->Load("world\\", "sim2_town"), row.kind);
    std::string said;
    std::istringstream lines(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("pillwick: ", 0) == 0) said += line + "\n";
    // An empty entry asks for no line at all: a good load must not repeat what was said of the one
    // before it.
    EXPECT_EQ(said, row.said.empty() ? "" : "pillwick: world/sim2_town.SCN: " + row.said + "\n");
    EXPECT_EQ(scene_->GetWorld(0) != nullptr, row.world);
    EXPECT_EQ(scene_->Counts().skipped, row.skipped);
    // The grid comes and goes with the world, so a failed load must not leave the grid of the
    // scene loaded before it.
    EXPECT_EQ(scene_->GetGrid() != nullptr, row.world);
  }
}

TEST_F(TownSceneTest, TheFilesLightsGiveWayToTheTowns) {
  ASSERT_TRUE(Load(Scene("ground.obj", "material m\nclump lamp\nframe root translate 5 3 5\natomic root box.obj "
                                       "material m\nlight root point radius 10\nend\n")));
  Clump* lamp = scene_->Records()[0].clump;
  Light* own = nullptr;
  ClumpForAllLights(
      lamp, [](Light* l, void* d) -> Light* { *static_cast<Light**>(d) = l; return l; }, &own);
  ASSERT_NE(own, nullptr);
  // The clump keeps its light, which is why the search finds it, but the light is in no world and
  // so lights nothing.
  EXPECT_EQ(LightGetWorld(own), nullptr);
  // The town's: a directional and an ambient light in each world.
  for (int i : {0, 2}) {
    SCOPED_TRACE(i);
    int directional = 0, ambient = 0;
    struct Count {
      int* directional;
      int* ambient;
    } count{&directional, &ambient};
    WorldForAllLights(
        scene_->GetWorld(i),
        [](Light* l, void* d) -> Light* {
          auto* c = static_cast<Count*>(d);
          // What is not directional is counted as ambient, so the lamp's point light, had it been
          // left in a world, would show up as a second ambient one.
          ++*(l->object.header.subType == kLightDirectional ? c->directional : c->ambient);
          return l;
        },
        &count);
    EXPECT_EQ(directional, 1);
    EXPECT_EQ(ambient, 1);
  }
  EXPECT_FLOAT_EQ(scene_->GetLight1()->color.red, 0.6f);
  // Looking along (0, -1, -1) normalised.
  const Matrix& m = scene_->GetLight1()->object.frame->modelling;
  EXPECT_NEAR(m.at.y, -0.70710678f, 1e-6f);
  EXPECT_NEAR(m.at.z, -0.70710678f, 1e-6f);
}

}  // namespace

namespace {

TEST_F(TownSceneTest, TheRecordAndUvDictionaryTablesStopAtTheirSizes) {
  // 1 clump and 1500 instances of it: the last instance finds the table full.
  Bytes bytes = Scene("ground.obj", "material m\nclump a\natomic root box.obj material m\nend\n");
  // The clump takes one of the 1500 places and leaves 1499 for instances, so the last of these
  // 1500 chunks is refused and counted once.
  for (int i = 0; i < TownScene::kMaxRecords; ++i)
    bytes = bytes + Chunk(TownScene::kInstanceChunk, InstanceBody(0, float(i % 40), 0, float(i / 40)));
  ASSERT_TRUE(Load(bytes));
  EXPECT_EQ(scene_->Records().size(), size_t(TownScene::kMaxRecords));
  EXPECT_EQ(scene_->Counts().instances, TownScene::kMaxRecords - 1);
  EXPECT_EQ(scene_->Counts().skipped, 1);
  scene_.reset();

  const Bytes dictionary = Build("scene\nuvanim flow affine\nnode 0\nkey 0 1 0 0 1 0 0\nkey 1 1 0 0 1 1 0\nend\n");
  ASSERT_FALSE(dictionary.empty());
  Bytes many;
  // The loop runs one past the size of the table, so the last dictionary is the one refused. They
  // come before the world, and the load must still reach it.
  for (int i = 0; i <= TownScene::kMaxUvDictionaries; ++i) many = many + dictionary;
  ASSERT_TRUE(Load(many + Scene("ground.obj")));
  EXPECT_EQ(scene_->UvDictionaryCount(), TownScene::kMaxUvDictionaries);
  EXPECT_EQ(scene_->Counts().skipped, 1);
}

}  // namespace

namespace {

TEST_F(TownSceneTest, AFarOffObjectKeepsItsCellAndItsViewpointLooksBackAtIt) {
  ASSERT_TRUE(Load(Scene("ground.obj", "material m\nclump a\natomic root box.obj material m\nend\n")));
  Clump* clump = scene_->Records()[0].clump;
  WorldObject object;
  object.clump = clump;
  struct Cell {
    const char* name;
    Vector3 pos;
    int16_t cellX, cellZ;  // from (7, 9)
  } cells[] = {
      // cx = trunc(p.x) / 4, cz = trunc(p.z - 1.5) / 4 for right (1, 0, 0)
      {"near the 16-bit edge", {131000, 0, 8}, 32750, 1},
      {"beyond it in x", {1.0e6f, 0, 8}, 7, 9},
      {"beyond it in z", {8, 0, -2.0e9f}, 7, 9},
      {"not a number", {std::nanf(""), 0, 8}, 7, 9},
      {"infinite", {8, 0, INFINITY}, 7, 9},
  };
  clump->frame->modelling.right = Vector3{1, 0, 0};
  // A cell has 16 bits: 131000 / 4 = 32750 still fits below 32767, while 1000000 / 4 = 250000 does
  // not. If either axis cannot be held, neither is stored, so the pair never mixes a new x with an
  // old z.
  for (const Cell& row : cells) {
    SCOPED_TRACE(row.name);
    // Set again for each row, since a row that fits overwrites the cell and would hide whether the
    // next one was left alone.
    object.cellX = 7;
    object.cellZ = 9;
    clump->frame->modelling.pos = row.pos;
    object.UpdateGridCell();
    EXPECT_EQ(object.cellX, row.cellX);
    EXPECT_EQ(object.cellZ, row.cellZ);
  }

  // The 4 x 2 x 4 box: the offset is (2 r.z + r.z / 2, -r.x - r.x / 2),
  // the viewpoint 2.5 offsets out at height 15, heading back at the object.
  struct View {
    const char* name;
    Vector3 right, pos, at;
    float heading;
  } views[] = {
      {"facing along x", {1, 0, 0}, {8, 0, 8}, {8, 15, 4.25f}, 180},
      {"turned a quarter", {0, 0, -1}, {41, 3, 83}, {34.75f, 15, 83}, -90},
      {"turned the other way", {0, 0, 1}, {0, 5, 0}, {6.25f, 15, 0}, 90},
  };
  // Facing along x the offset is (0, -1.5), and 2.5 of them put z at 8 - 3.75 = 4.25. Turned a
  // quarter it is (-2.5, 0), so x is 41 - 6.25 = 34.75. The height is 15 whatever the object's own
  // y, which is why the rows vary it.
  for (const View& row : views) {
    SCOPED_TRACE(row.name);
    clump->frame->modelling.right = row.right;
    clump->frame->modelling.pos = row.pos;
    Vector3 at{}, angles{};
    object.GetViewpoint(&at, &angles);
    EXPECT_NEAR(at.x, row.at.x, 1e-4f);
    EXPECT_NEAR(at.y, row.at.y, 1e-4f);
    EXPECT_NEAR(at.z, row.at.z, 1e-4f);
    EXPECT_FLOAT_EQ(angles.x, 325);
    EXPECT_NEAR(angles.y, row.heading, 1e-3f);
    EXPECT_FLOAT_EQ(angles.z, 325);
  }
  // Without a clump the viewpoint stands over the origin.
  object.clump = nullptr;
  // Starts away from zero, so the zeros below must have been written by the call.
  Vector3 at{1, 1, 1}, angles{};
  object.GetViewpoint(&at, &angles);
  EXPECT_FLOAT_EQ(at.x, 0);
  EXPECT_FLOAT_EQ(at.y, 15);
  EXPECT_FLOAT_EQ(at.z, 0);
}

TEST_F(TownSceneTest, FifteenHundredNamedClumpsMakeFifteenHundredObjects) {
  std::string rest = "material m\n";
  // One clump more than there are places. Each name carries its number, so "o1499" at the end
  // shows that it was the last clump that was refused and not an earlier one.
  for (int i = 0; i <= TownScene::kMaxObjects; ++i)
    rest += "clump c" + std::to_string(i) + "\nframe root\natomic root box.obj material m\nuserdata name string o" +
            std::to_string(i) + "\nend\n";
  ASSERT_TRUE(Load(Scene("ground.obj", rest)));
  // The record table fills on the same clump as the object table: the
  // 1501st clump is refused whole.
  EXPECT_EQ(scene_->Objects().size(), size_t(TownScene::kMaxObjects));
  EXPECT_EQ(scene_->Records().size(), size_t(TownScene::kMaxRecords));
  EXPECT_EQ(scene_->Counts().skipped, 1);
  EXPECT_STREQ(scene_->Objects().back()->name, "o1499");
}

// A 2 x 2 24-bit BMP of one colour.
std::string TinyBmp(uint8_t r, uint8_t g, uint8_t b) {
  // 54 bytes of headers and two rows of 8: a row is two pixels of three bytes, and BMP pads the 6
  // up to a multiple of four. The fields not set below stay zero, among them the compression,
  // which means plain pixels.
  std::string bmp(70, '\0');
  auto put = [&bmp](size_t at, uint32_t v, int bytes) {
    // Writes the low byte first, as BMP wants, whatever the byte order of the machine.
    for (int i = 0; i < bytes; ++i) bmp[at + size_t(i)] = char(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put(2, 70, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, 2, 4);
  put(22, 2, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, 16, 4);
  for (size_t row = 0; row < 2; ++row)
    for (size_t x = 0; x < 2; ++x) {
      const size_t at = 54 + row * 8 + x * 3;
      // BMP stores a 24-bit pixel as blue, green and red.
      bmp[at] = char(b);
      bmp[at + 1] = char(g);
      bmp[at + 2] = char(r);
    }
  return bmp;
}

// Texture dictionaries need a device that keeps rasters: the headless
// driver's memory device, not the scene tests' fake one.
class TownSceneDictionaries : public ::testing::Test {
 protected:
  void SetUp() override {
    // The driver has to be chosen before the engine starts, since opening the engine is what sets
    // up its device.
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(nullptr, kEngineFlagNoFreeLists, 0), 0);
    ASSERT_EQ(EngineAttachPlugins(), 1);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
    ASSERT_FALSE(temp_.Path().empty());
    folder_ = temp_.Path() + "/";
  }
  void TearDown() override {
    // The scene's dictionaries and their rasters belong to the engine's device, so the scene goes
    // first and the engine is then taken down in the reverse of the order in which it was started.
    scene_.reset();
    EngineStop();
    EngineClose();
    EngineTerm();
  }
  // The dictionary file the dictionary tool writes for one 2 x 2 image.
  Bytes Dictionary(const char* name, uint8_t r, uint8_t g, uint8_t b) {
    const std::string image = folder_ + name + ".bmp", file = folder_ + name + ".tdb";
    // The stream is a temporary that closes at the end of this statement, so the image is complete
    // on disk before the tool reads it.
    std::ofstream(image, std::ios::binary) << TinyBmp(r, g, b);
    const std::string command = std::string(TDBTOOL_PROGRAM) + " write '" + file + "' '" + image + "' >/dev/null 2>&1";
    // A fatal assertion cannot be used in a function that returns a value. If the tool fails the
    // result is normally empty, and the test asserts against that before going on.
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Bytes(text.begin(), text.end());
  }

  int window_ = 1;
  TempDirectory temp_;
  std::string folder_;
  std::unique_ptr<TownScene> scene_;
};

TEST_F(TownSceneDictionaries, EveryDictionaryIsKeptTheLastIsCurrentAndAllAreDestroyed) {
  const Bytes red = Dictionary("red", 255, 0, 0), blue = Dictionary("blue", 0, 0, 255);
  ASSERT_FALSE(red.empty());
  ASSERT_FALSE(blue.empty());
  scene_ = std::make_unique<TownScene>();
  // Set one after the other, the two files are simply two chunks for the walk.
  const Bytes both = red + blue;
  scene_->LoadBytes(both.data(), both.size());  // no world, but the dictionaries stay
  EXPECT_EQ(scene_->TexDictionaryCount(), 2);
  TextureDictionary* last = scene_->GetTexDictionary();
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(TextureDictionaryGetCurrent(), last);
  Texture* texture = TextureDictionaryFindTexture(last, "blue");
  ASSERT_NE(texture, nullptr);
  // Dictionaries are kept apart and not merged, so the last one finds its own image and not the
  // first one's.
  EXPECT_EQ(TextureDictionaryFindTexture(last, "red"), nullptr);
  ASSERT_NE(texture->raster, nullptr);
  EXPECT_EQ(texture->raster->width, 2);
  // Both go with the scene (LeakSanitizer reports the first otherwise).
  scene_.reset();
  // Destroying the scene must also clear the engine's current dictionary, which would otherwise
  // point at one that is gone.
  EXPECT_EQ(TextureDictionaryGetCurrent(), nullptr);
}

}  // namespace
