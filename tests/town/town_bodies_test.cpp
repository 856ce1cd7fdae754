// Cars and people as bodies in the scene: the car models by slot with
// their descriptors, a car's copy placed from its movement in each
// direction and through a turn, the slots without a model never copied, the
// pick boxes, and the teardown with the scene gone first.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/clump.h"
#include "engine/world/world.h"
#include "tests/town/scene_kit.h"
#include "town/car_model_library.h"
#include "town/model_library.h"
#include "town/sim/road_lattice.h"
#include "town/sim/town.h"
#include "town/town_bodies.h"
#include "town/town_scene.h"

namespace {

class Bodies : public scenekit::SceneTest {
 protected:
  // A car model (a 3 x 7 box facing +z) under "models\cars\NAME.MDL".
  void WriteCar(const std::string& name) {
    Write("car.obj",
          "v -1.5 0 -3.5\nv 1.5 0 -3.5\nv 1.5 0 3.5\nv -1.5 0 3.5\nv -1.5 2 -3.5\nv 1.5 2 -3.5\nv 1.5 2 3.5\n"
          "v -1.5 2 3.5\nf 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n");
    const scenekit::Bytes model = Build("model\nmaterial m\nclump car\natomic root car.obj material m\nend\n");
    Write("models/cars/" + name + ".MDL", std::string(model.begin(), model.end()));
  }
  void WriteBox() {
    Write("box.obj", scenekit::BoxObj());
    const scenekit::Bytes model = Build("model\nmaterial m\nclump box\natomic root box.obj material m\nend\n");
    Write("models/box.MDL", std::string(model.begin(), model.end()));
  }
};

TEST_F(Bodies, CarModelsBySlotSharedByNameWithTheDrivingSlotsScaled) {
  WriteCar("Blue_car");
  WriteCar("Bus");
  ModelLibrary models("models");
  {
    CarModelLibrary cars(&models);
    for (int slot = 0; slot < CarModelLibrary::kSlots; ++slot) EXPECT_EQ(cars.GetDescriptor(slot).scale[1], 1.0f);
    EXPECT_EQ(cars.Load(), 2);
    for (int slot = 0; slot < CarModelLibrary::kSlots; ++slot) {
      SCOPED_TRACE(CarModelLibrary::kModelNames[slot]);
      EXPECT_EQ(cars.GetModel(slot) != nullptr, slot == 1 || slot == 3);
      const CarModelLibrary::CarDescriptor& d = cars.GetDescriptor(slot);
      const float scale = slot == 0 ? 1.0f : 0.8f;
      EXPECT_EQ(d.scale[0], scale);
      EXPECT_EQ(d.scale[2], scale);
      EXPECT_EQ(d.angle, 0.0f);
    }
    EXPECT_EQ(models.LoadModel("cars\\Blue_car.mdl", nullptr, false, 0, false), cars.GetModel(1))
        << "shared by name";
    EXPECT_STREQ(CarModelLibrary::kModelNames[10], "Purple_car");
    EXPECT_STREQ(CarModelLibrary::kModelNames[14], "Yellow_car");
  }
  // The library destroyed its clumps (the leak count at teardown shows it)
  // and the model library no longer hands them out.
  EXPECT_EQ(models.FindSlotByName("cars\\Blue_car.mdl"), -1);
}

TEST_F(Bodies, ACarStandsOnItsPositionFacingItsMovementScaledByItsDescriptor) {
  WriteCar("Blue_car");
  ModelLibrary models("models");
  CarModelLibrary cars(&models);
  ASSERT_EQ(cars.Load(), 1);
  {
    TownBodies bodies(nullptr, &cars, &models);
    ASSERT_TRUE(bodies.HasCarModel(1));
    bodies.AddCar(0, 1);
    Clump* car = bodies.GetCarClump(0);
    ASSERT_NE(car, nullptr);
    EXPECT_NE(car, cars.GetModel(1)) << "a copy";
    EXPECT_EQ(ClumpGetWorld(car), nullptr) << "no scene, no world: the bodies' own";
    struct Row {
      const char* what;
      float dx, dz;
      float ax, az;  // the unit direction
    };
    const float h = std::sqrt(0.5f);
    const Row rows[] = {{"towards -z", 0, -0.25f, 0, -1}, {"towards +z", 0, 0.25f, 0, 1},
                        {"towards -x", -0.25f, 0, -1, 0}, {"towards +x", 0.25f, 0, 1, 0},
                        {"half way through a turn", 0.125f, 0.125f, h, h}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      bodies.PlaceCar(0, 100.0f, 200.0f, row.dx, row.dz);
      const Matrix& m = car->frame->modelling;
      EXPECT_NEAR(m.at.x, 0.8f * row.ax, 1e-6f);
      EXPECT_NEAR(m.at.y, 0.0f, 1e-6f);
      EXPECT_NEAR(m.at.z, 0.8f * row.az, 1e-6f);
      EXPECT_NEAR(m.up.y, 0.8f, 1e-6f);
      // right = up x at, so the model is not mirrored.
      EXPECT_NEAR(m.right.x, 0.8f * row.az, 1e-6f);
      EXPECT_NEAR(m.right.z, -0.8f * row.ax, 1e-6f);
      EXPECT_FLOAT_EQ(m.pos.x, 103.5f);
      EXPECT_FLOAT_EQ(m.pos.y, 0.0f);
      EXPECT_FLOAT_EQ(m.pos.z, 203.5f);
    }
    // Standing still keeps the last placement.
    bodies.PlaceCar(0, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(car->frame->modelling.pos.x, 103.5f);
    // Slots without a model, and cars never added, get nothing.
    bodies.AddCar(1, 2);
    EXPECT_EQ(bodies.GetCarClump(1), nullptr);
    bodies.PlaceCar(7, 1.0f, 1.0f, 1.0f, 0.0f);
  }
}

// The scene's seam over a road lattice, without a scene file.
class LatticeScene : public ITownScene {
 public:
  LatticeScene() {
    std::string error;
    EXPECT_TRUE(BuildRoadLattice({10, 40, 70}, &grid_, &error)) << error;
  }
  const TownGrid* GetGrid() override { return &grid_; }
  void UpdateObjects() override {}
  void MakeDictionaryCurrent() override {}
  void ApplyLighting(const float*, const float*) override {}
  void AdvanceTime(float) override {}

 private:
  TownGrid grid_;
};

TEST_F(Bodies, OnlySlotsWithAModelDriveAndNoneLoadedMakesNoCars) {
  struct Row {
    std::vector<std::string> models;
    bool cars;
  };
  const Row rows[] = {{{}, false}, {{"Ambulance"}, false}, {{"Taxi"}, false}, {{"Bus", "Police_car"}, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.models.size());
    std::filesystem::remove_all(folder_ / "models");
    for (const std::string& name : row.models) WriteCar(name);
    ModelLibrary models("models");
    CarModelLibrary cars(&models);
    TownBodies bodies(nullptr, &cars, &models);
    LatticeScene scene;
    TownContext context;
    context.scene = &scene;
    context.bodies = &bodies;
    Town town(context);
    town.SetPopulation(50, 0);
    town.Load();
    if (!row.cars) {
      EXPECT_TRUE(town.Cars().empty());
      continue;
    }
    ASSERT_EQ(town.Cars().size(), 50u);
    for (const auto& car : town.Cars()) {
      ASSERT_TRUE(car->Slot() == 3 || car->Slot() == 9) << car->Slot();
      // Placed where it was made, before it first moves.
      Clump* clump = bodies.GetCarClump(int32_t(&car - &town.Cars()[0]));
      ASSERT_NE(clump, nullptr);
      EXPECT_FLOAT_EQ(clump->frame->modelling.pos.x, car->X() + 3.5f);
      EXPECT_FLOAT_EQ(clump->frame->modelling.pos.z, car->Z() + 3.5f);
    }
  }
}

TEST_F(Bodies, PickBoxesFollowPeopleAndNameTheFirstOwner) {
  WriteBox();
  ModelLibrary models("models");
  TownBodies bodies(nullptr, nullptr, &models);
  bodies.AddPickBox(0);
  bodies.AddPickBox(1);
  Clump* first = bodies.GetPickBox(0);
  Clump* second = bodies.GetPickBox(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second) << "each person its own box";
  bodies.PlacePickBox(1, 13.0f, 1.5f, 24.0f, 2);
  const Matrix& m = second->frame->modelling;
  // Two degrees about y, doubled, at the drawing position.
  const float c = std::cos(2.0f * 3.14159265f / 180), s = std::sin(2.0f * 3.14159265f / 180);
  EXPECT_NEAR(m.right.x, 2 * c, 1e-5f);
  EXPECT_NEAR(std::fabs(m.right.z), 2 * s, 1e-5f);
  EXPECT_NEAR(m.up.y, 2.0f, 1e-6f);
  EXPECT_FLOAT_EQ(m.pos.x, 13.0f);
  EXPECT_FLOAT_EQ(m.pos.y, 1.5f);
  EXPECT_FLOAT_EQ(m.pos.z, 24.0f);
  EXPECT_EQ(bodies.FindPersonByAtomic(nullptr), -1);
  Atomic* atomic = models.GetAtomic(second, 0);
  ASSERT_NE(atomic, nullptr);
  EXPECT_EQ(bodies.FindPersonByAtomic(atomic), 1);
  EXPECT_EQ(bodies.FindPersonByAtomic(models.GetAtomic(first, 0)), 0);
  models.FreeNames();  // as at shutdown
}

TEST_F(Bodies, TheSceneOwnsTheCopiesAndGoesFirstAtShutdown) {
  WriteCar("Green_lorry");
  WriteBox();
  Write("ground.obj", scenekit::GroundObj(0, 0, 40, 40, 0));
  const scenekit::Bytes bytes =
      Build("scene\nmaterial g color 10 20 30 255\nworld\nmesh ground.obj material g\nend\n");
  ModelLibrary models("models");
  auto cars = std::make_unique<CarModelLibrary>(&models);
  auto scene = std::make_unique<TownScene>();
  ASSERT_EQ(scene->LoadBytes(bytes.data(), bytes.size()), DataProblem::kNone);
  auto bodies = std::make_unique<TownBodies>(scene.get(), cars.get(), &models);
  ASSERT_EQ(cars->Load(), 1);
  bodies->AddCar(0, 6);
  bodies->AddPickBox(0);
  EXPECT_EQ(ClumpGetWorld(bodies->GetCarClump(0)), scene->GetWorld(2));
  EXPECT_EQ(ClumpGetWorld(bodies->GetPickBox(0)), scene->GetWorld(2));
  // The scene, then the town's bodies and car models: nothing is freed
  // twice (ASan) and nothing is left (the leak count).
  scene.reset();
  bodies.reset();
  cars.reset();
  models.FreeNames();
}

}  // namespace
