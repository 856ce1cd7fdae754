// TownBodies: the engine side of the town's cars and people. A car is a
// copy of its slot's model in world 2, placed from its movement each time
// it moves; a person is a pick box (a copy of "box.mdl", picked but never
// drawn) in world 2, following the person. World 2 owns what is added to
// it and the scene destroys it before the town, so the bodies then only
// forget their clumps; copies that found no world (a town without a
// scene) are the bodies' own to destroy.
#pragma once

#include <cstdint>
#include <vector>

#include "town/sim/town_seams.h"

struct Atomic;
struct Clump;
class CarModelLibrary;
class ModelLibrary;
class TownScene;

class TownBodies : public ITownBodies {
 public:
  static constexpr uint8_t kPickedNotDrawn = 1;
  // Cars and pick boxes are drawn and placed this far from the position.
  static constexpr float kCarOffset = 3.5f;

  TownBodies(TownScene* scene, CarModelLibrary* cars, ModelLibrary* models)
      : scene_(scene), cars_(cars), models_(models) {}
  ~TownBodies() override;
  TownBodies(const TownBodies&) = delete;
  TownBodies& operator=(const TownBodies&) = delete;

  void LoadCarModels() override;
  bool HasCarModel(int32_t slot) override;
  void AddCar(int32_t car, int32_t slot) override;
  void PlaceCar(int32_t car, float x, float z, float dx, float dz) override;
  void AddPickBox(int32_t person) override;
  void PlacePickBox(int32_t person, float x, float y, float z, int32_t facing) override;

  Clump* GetCarClump(int32_t car) const;
  Clump* GetPickBox(int32_t person) const;
  // The first person in list order whose pick box holds the atomic; -1.
  int32_t FindPersonByAtomic(const Atomic* atomic) const;

 private:
  struct Body {
    Clump* clump = nullptr;
    Atomic* atomic = nullptr;
    int32_t slot = -1;
    bool own = false;  // in no world: ours to destroy
  };
  Body* Slot(std::vector<Body>& bodies, int32_t index);
  void Adopt(Body* body, Clump* clump);

  TownScene* scene_;
  CarModelLibrary* cars_;
  ModelLibrary* models_;
  std::vector<Body> carBodies_;
  std::vector<Body> people_;
  int32_t failedClones_ = 0;
};
