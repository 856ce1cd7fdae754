// The shop as the build made it (world\zadodor_3dbits.scn, the rails and
// the click areas under data\) against the shop's rules: seen through
// camera slot 16 (placed by the start-up and the interior's fixed camera),
// each shelf's middle box, each customer's counter point and the centres
// of the mixing machine and the door fall inside their click areas; the
// customers waiting at the counter are seen whole, no piece of furniture
// between them and the camera; and the pharmacist, walking his rails
// between every two stations, never steps onto a piece of furniture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/platform.h"
#include "base/test_support/current_folder.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "game/polygon_list.h"
#include "game/zadodor_interior.h"
#include "game/zadodor_people.h"
#include "game_ui/interior_camera.h"
#include "game_ui/interior_scene.h"
#include "shell/test_support/engine_screen.h"
#include "town/camera_manager.h"
#include "town/camera_slots.h"
#include "town/person_sprite_batcher.h"

namespace {

class ShopScene : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    // The scene and its dictionary are read by their names inside the
    // game's data folder.
    inData_.emplace(GAMEDATA_DIR);
    // The engine on the Direct3D 8 driver, as the game runs (the scene's
    // dictionary needs its textures).
    ASSERT_TRUE(screen_.Open(1024, 768, true)) << screen_.Error();
    g_platform = screen_.Platform();
    // Slot 2 on the screen, slot 16 a parallel view of its play area, as
    // the start-up makes them; the interior's camera on it.
    Camera* screen = screen_.GetCamera();
    ASSERT_TRUE(g_cameraManager.CreateCamera(screen->frameBuffer, screen->zBuffer, 2));
    ASSERT_TRUE(g_cameraManager.CreateCamera(nullptr, nullptr, 16));
    g_cameraManager.ResizeCameraRasters(kCameraSlotInterior, kCameraSlotScreen, 204, 59, 820, 605);
    g_cameraManager.SetClipPlanes(0.5f, 220.0f);
    g_cameraManager.SetFieldOfView(27.5f, -1);
    CameraSetProjection(g_cameraManager.GetCurrentCamera(), kCameraParallel);
    InteriorCamera::Place(&g_cameraManager);
    // The camera takes its frame when its update begins.
    ASSERT_TRUE(g_cameraManager.BeginUpdate(false));
    ASSERT_TRUE(g_cameraManager.EndUpdate());
    ASSERT_EQ(scene_.Load(), DataProblem::kNone) << scene_.GetProblem();
    ASSERT_TRUE(interior_.Load());
  }
  void TearDown() override {
    scene_.Teardown();
    if (g_cameraManager.GetCamera(kCameraSlotScreen) != nullptr) {
      g_cameraManager.DestroyCamera(kCameraSlotInterior, true);
      g_cameraManager.DestroyCamera(kCameraSlotScreen, false);
    }
    g_platform = nullptr;
    screen_.Close();
    inData_.reset();
  }

  // A point of the shop on the screen, in pixels of the 1024 x 768 screen.
  void Project(float x, float y, float z, float* sx, float* sy) {
    Vector3 out{};
    ASSERT_TRUE(g_cameraManager.WorldToScreen(Vector3{x, y, z}, &out, 16, nullptr, nullptr, true));
    *sx = out.x;
    *sy = out.y;
  }

  // The floor-plan box (x and z) of every clump: the furniture.
  struct Footprint {
    float x0, x1, z0, z1;
  };
  std::vector<Footprint> Furniture() {
    std::vector<Footprint> out;
    for (Clump* clump : scene_.GetClumps()) {
      Footprint f{1e9f, -1e9f, 1e9f, -1e9f};
      std::pair<Footprint*, const Matrix*> pair(&f, FrameGetWorldMatrix(clump->frame));
      ClumpForAllAtomics(
          clump,
          [](Atomic* atomic, void* data) -> Atomic* {
            auto* pair = static_cast<std::pair<Footprint*, const Matrix*>*>(data);
            const Geometry* g = atomic->geometry;
            for (int32_t i = 0; i < g->numVertices; ++i) {
              Vector3 v;
              VectorTransformPoint(&v, &g->morphTargets[0].vertices[i], pair->second);
              pair->first->x0 = std::min(pair->first->x0, v.x);
              pair->first->x1 = std::max(pair->first->x1, v.x);
              pair->first->z0 = std::min(pair->first->z0, v.z);
              pair->first->z1 = std::max(pair->first->z1, v.z);
            }
            return atomic;
          },
          &pair);
      out.push_back(f);
    }
    return out;
  }

  // Whether the line from the point toward the camera (a parallel one:
  // along its frame's -at) passes through a triangle of a clump.
  bool HiddenByFurniture(const Vector3& point, const Vector3& towardCamera) {
    for (Clump* clump : scene_.GetClumps()) {
      std::pair<std::vector<Vector3>, const Matrix*> found({}, FrameGetWorldMatrix(clump->frame));
      ClumpForAllAtomics(
          clump,
          [](Atomic* atomic, void* data) -> Atomic* {
            auto* found = static_cast<std::pair<std::vector<Vector3>, const Matrix*>*>(data);
            const Geometry* g = atomic->geometry;
            for (int32_t t = 0; t < g->numTriangles; ++t)
              for (uint16_t index : g->triangles[t].vertIndex) {
                Vector3 v;
                VectorTransformPoint(&v, &g->morphTargets[0].vertices[index], found->second);
                found->first.push_back(v);
              }
            return atomic;
          },
          &found);
      const std::vector<Vector3>& corners = found.first;
      for (size_t t = 0; t + 2 < corners.size(); t += 3) {
        // Moller and Trumbore's test, only in front of the point.
        const Vector3 e1 = VectorSub(corners[t + 1], corners[t]), e2 = VectorSub(corners[t + 2], corners[t]);
        const Vector3 p = VectorCross(towardCamera, e2);
        const float det = VectorDot(e1, p);
        if (std::fabs(det) < 1e-9f) continue;
        const Vector3 s = VectorSub(point, corners[t]);
        const float u = VectorDot(s, p) / det;
        if (u < 0.0f || u > 1.0f) continue;
        const Vector3 q = VectorCross(s, e1);
        const float v = VectorDot(towardCamera, q) / det;
        if (v < 0.0f || u + v > 1.0f) continue;
        if (VectorDot(e2, q) / det > 1e-4f) return true;
      }
    }
    return false;
  }

  std::optional<CurrentFolder> inData_;
  EngineScreen screen_;
  InteriorScene scene_;
  ZadodorInterior interior_;
};

TEST_F(ShopScene, ThePiecesFallInsideTheirClickAreas) {
  const PolygonList& areas = interior_.GetPolygons();
  struct Row {
    const char* what;
    float x, y, z;  // in the shop
    const char* area;
    uint32_t id;  // for the shelves and places
  };
  std::vector<Row> rows;
  // Each shelf's middle box: unit 1 of slot column 1, the front face's
  // centre (x + 0.336, height + 0.24, z) from the shelf layout's tables.
  const float columnX[8] = {1.33f, 2.64f, 3.85f, 5.12f, 1.41f, 2.63f, 3.91f, 5.15f};
  static const char* const kShelves[8] = {"shelf 0", "shelf 1", "shelf 2", "shelf 3",
                                           "shelf 4", "shelf 5", "shelf 6", "shelf 7"};
  for (uint32_t p = 0; p < 8; ++p)
    rows.push_back({kShelves[p], columnX[p] + 0.336f, 1.19f + 0.24f, p < 4 ? -10.7f : -7.82f, "ShelvesTemplate", p});
  static const char* const kPlaces[8] = {"AdultCustomerPoly0", "AdultCustomerPoly1", "AdultCustomerPoly2",
                                          "AdultCustomerPoly3", "AdultCustomerPoly4", "AdultCustomerPoly5",
                                          "AdultCustomerPoly6", "AdultCustomerPoly7"};
  for (uint32_t i = 0; i < 8; ++i)
    rows.push_back({kPlaces[i], 0.25f + 0.95f * float(i), 1.0f, -2.35f, kPlaces[i], kStationFirstCustomer + i});
  // The machine's and the door's centres: the middles of their clumps'
  // boxes (clumps 8 and 9 of the scene, after the eight shelf units).
  const std::vector<Footprint> furniture = Furniture();
  ASSERT_EQ(furniture.size(), 11u);
  const Footprint& machine = furniture[8];
  const Footprint& door = furniture[9];
  rows.push_back({"machine", (machine.x0 + machine.x1) / 2, 1.0f, (machine.z0 + machine.z1) / 2, "MIXINGMACHINE", 0});
  rows.push_back({"door", (door.x0 + door.x1) / 2, 1.3f, (door.z0 + door.z1) / 2, "DOOR", 0});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    float sx = 0, sy = 0;
    Project(row.x, row.y, row.z, &sx, &sy);
    SCOPED_TRACE(std::to_string(sx) + "," + std::to_string(sy));
    const PolygonList::ClosedPolygon* hit = areas.FindAt(sx, sy);
    ASSERT_NE(hit, nullptr);
    EXPECT_STREQ(hit->GetName(), row.area);
    if (row.id != 0) {
      EXPECT_EQ(hit->GetId(), row.id);
    }
  }
  // The machine and the door stand where the scene's description puts
  // them: the back right corner and the right wall behind the counter.
  EXPECT_NEAR(machine.x0, 6.9f, 1e-4f);
  EXPECT_NEAR(machine.z1, -10.36f, 1e-4f);
  EXPECT_NEAR(door.x1, 7.9f, 1e-4f);
  EXPECT_NEAR(door.z0, -6.8f, 1e-4f);
}

// A customer's sprite stands upright at the counter point and leans back
// toward the counter; the counter and the till on it stand far enough
// behind that no point of the sprite is covered by them.
TEST_F(ShopScene, TheCustomersWaitingAtTheCounterAreSeenWhole) {
  const Matrix& camera = g_cameraManager.GetFrame(kCameraSlotInterior)->modelling;
  const Vector3 towardCamera = VectorScale(camera.at, -1.0f);
  PersonSpriteBatcher people(8);
  people.SetScale(65.0f);  // the interior view's
  for (uint32_t place = 0; place < 8; ++place) {
    SCOPED_TRACE("place " + std::to_string(place));
    people.Clear();
    ASSERT_TRUE(people.AddPersonQuad(ZadodorCustomer::DoorX(place), ZadodorCustomer::kCounterZ, 1, 0));
    ASSERT_EQ(people.GetVertexCount(1), PersonSpriteBatcher::kVerticesPerQuad);
    // Bottom left, bottom right and top left of the quad.
    const Immediate3DVertex* q = people.GetVertices(1);
    const Vector3 origin{q[0].x, q[0].y, q[0].z};
    const Vector3 across = VectorSub(Vector3{q[2].x, q[2].y, q[2].z}, origin);
    const Vector3 up = VectorSub(Vector3{q[3].x, q[3].y, q[3].z}, origin);
    int hidden = 0;
    for (int i = 0; i <= 10; ++i)
      for (int j = 0; j <= 20; ++j) {
        const Vector3 point = VectorAdd(origin, VectorAdd(VectorScale(across, i / 10.0f), VectorScale(up, j / 20.0f)));
        if (HiddenByFurniture(point, towardCamera)) ++hidden;
      }
    EXPECT_EQ(hidden, 0) << "of 231 points of the sprite";
  }
}

TEST_F(ShopScene, ThePharmacistNeverStepsOntoFurniture) {
  const std::vector<Footprint> furniture = Furniture();
  ZadodorZadodor* z = interior_.GetZadodor();
  for (uint32_t from = 0; from < kStationCount; ++from) {
    for (uint32_t to = 0; to < kStationCount; ++to) {
      if (from == to) continue;
      SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
      z->Reset();
      for (uint32_t station : {from, to}) {
        ASSERT_TRUE(z->GoTo(station));
        int steps = 0;
        for (; steps < 2000 && !(z->GetWalkState() == ZadodorZadodor::kArrived && z->AtTarget()); ++steps) {
          z->Update(0.02f);
          for (size_t k = 0; k < furniture.size(); ++k) {
            const Footprint& f = furniture[k];
            const bool inside = z->GetX() > f.x0 && z->GetX() < f.x1 && z->GetZ() > f.z0 && z->GetZ() < f.z1;
            ASSERT_FALSE(inside) << "piece " << k << " at (" << z->GetX() << ", " << z->GetZ() << ")";
          }
        }
        ASSERT_LT(steps, 2000) << "never arrived";
      }
    }
  }
}

}  // namespace
