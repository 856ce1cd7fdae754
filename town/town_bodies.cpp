/*
 * Keeps two lists of bodies, cars and pick boxes, indexed by the town's own car and person
 * numbers. Adding a body copies a model through one of the libraries and hands it to Adopt, which
 * puts it in the scene's world or marks it as owned here. Placing then rewrites the transform of
 * the clump's frame, and does nothing for a number that has no clump. Picking goes the other way,
 * from an atomic back to the person's number.
 */
#include "town/town_bodies.h"

#include <cmath>
#include <cstdio>

#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/clump.h"
#include "engine/world/world.h"
#include "town/car_model_library.h"
#include "town/model_library.h"
#include "town/town_scene.h"

namespace {

constexpr int32_t kObjectWorld = 2;

Atomic* FirstAtomic(Clump* clump) {
  Atomic* first = nullptr;
  ClumpForAllAtomics(
      clump,
      [](Atomic* atomic, void* data) -> Atomic* {
        *static_cast<Atomic**>(data) = atomic;
        // Null ends the walk after the first atomic.
        return nullptr;
      },
      &first);
  return first;
}

}  // namespace

TownBodies::~TownBodies() {
  // With the engine stopped the clumps can no longer be destroyed through it, so they are left
  // alone.
  if (EngineGetState() != kEngineStateStarted) return;
  for (std::vector<Body>* bodies : {&carBodies_, &people_})
    for (Body& body : *bodies)
      if (body.own && body.clump != nullptr) ClumpDestroy(body.clump);
}

// Grows the list to reach the index; entries in between stay empty, with null clumps. The pointer
// holds until the list grows again.
TownBodies::Body* TownBodies::Slot(std::vector<Body>& bodies, int32_t index) {
  if (index < 0) return nullptr;
  if (size_t(index) >= bodies.size()) bodies.resize(size_t(index) + 1);
  return &bodies[size_t(index)];
}

void TownBodies::Adopt(Body* body, Clump* clump) {
  body->clump = clump;
  body->atomic = FirstAtomic(clump);
  World* world = scene_ != nullptr ? scene_->GetWorld(kObjectWorld) : nullptr;
  if (world != nullptr) WorldAddClump(world, clump);
  // Exactly one side destroys the clump: the world that took it, or this object when there was
  // none.
  body->own = world == nullptr;
}

void TownBodies::LoadCarModels() {
  if (cars_ != nullptr) cars_->Load();
}

bool TownBodies::HasCarModel(int32_t slot) { return cars_ != nullptr && cars_->GetModel(slot) != nullptr; }

void TownBodies::AddCar(int32_t car, int32_t slot) {
  Body* body = Slot(carBodies_, car);
  if (body == nullptr || cars_ == nullptr || cars_->GetModel(slot) == nullptr) return;
  Clump* copy = cars_->SpawnCar(slot);
  if (copy == nullptr) {
    // The counter is shared with the pick boxes, so one message covers the first failed copy of
    // either kind.
    if (failedClones_++ == 0) std::fprintf(stderr, "town: a car's model could not be copied; that car is not seen\n");
    return;
  }
  body->slot = slot;
  Adopt(body, copy);
}

void TownBodies::PlaceCar(int32_t car, float x, float z, float dx, float dz) {
  if (car < 0 || size_t(car) >= carBodies_.size()) return;
  Body& body = carBodies_[size_t(car)];
  if (body.clump == nullptr || body.clump->frame == nullptr) return;
  const float length = std::sqrt(dx * dx + dz * dz);
  // A car that does not move keeps its last placement, as there is no direction to face. Written
  // this way the test also turns away a NaN.
  if (!(length > 0.0f)) return;
  Frame* frame = body.clump->frame;
  // The model faces +z: its at vector follows the movement.
  Matrix& m = frame->modelling;
  m.at = Vector3{dx / length, 0.0f, dz / length};
  m.up = Vector3{0.0f, 1.0f, 0.0f};
  // This is up x at. A movement of (3, 4) has length 5, so at is (0.6, 0, 0.8) and right is (0.8,
  // 0, -0.6).
  m.right = Vector3{m.at.z, 0.0f, -m.at.x};
  // Starting from the origin makes the turn and scale below act about the model's own centre
  // point; the translation must come last.
  m.pos = Vector3{0.0f, 0.0f, 0.0f};
  MatrixMarkChanged(&m);
  // No null test is needed for cars_: a body has a clump only after AddCar found the library.
  const CarModelLibrary::CarDescriptor& d = cars_->GetDescriptor(body.slot);
  const Vector3 yAxis{0.0f, 1.0f, 0.0f};
  const Vector3 scale{d.scale[0], d.scale[1], d.scale[2]};
  const Vector3 position{x + kCarOffset, 0.0f, z + kCarOffset};
  FrameRotate(frame, &yAxis, d.angle, kCombinePostConcat);
  FrameScale(frame, &scale, kCombinePostConcat);
  FrameTranslate(frame, &position, kCombinePostConcat);
}

void TownBodies::AddPickBox(int32_t person) {
  Body* body = Slot(people_, person);
  if (body == nullptr || models_ == nullptr) return;
  // The first box is read from the file, the others copied from it.
  const bool loaded = models_->FindSlotByName("box.mdl") >= 0;
  Clump* box = models_->LoadModel("box.mdl", nullptr, false, 0, true);
  if (box == nullptr) {
    // A file that did not read has been named by the data report already.
    if (loaded && failedClones_++ == 0)
      std::fprintf(stderr, "town: a person's pick box could not be copied; that person cannot be picked\n");
    return;
  }
  models_->SetAtomicFlags(box, kPickedNotDrawn);
  Adopt(body, box);
}

void TownBodies::PlacePickBox(int32_t person, float x, float y, float z, int32_t facing) {
  if (person < 0 || size_t(person) >= people_.size()) return;
  Clump* box = people_[size_t(person)].clump;
  if (box == nullptr || box->frame == nullptr) return;
  // The facing number taken as degrees, as the boxes have always turned.
  const Vector3 yAxis{0.0f, 1.0f, 0.0f};
  const Vector3 scale{2.0f, 2.0f, 2.0f};
  const Vector3 position{x, y, z};
  // Replace drops the previous placement, so repeated calls do not add up. The position is used as
  // given, without kCarOffset.
  FrameRotate(box->frame, &yAxis, float(facing), kCombineReplace);
  FrameScale(box->frame, &scale, kCombinePostConcat);
  FrameTranslate(box->frame, &position, kCombinePostConcat);
}

Clump* TownBodies::GetCarClump(int32_t car) const {
  return car >= 0 && size_t(car) < carBodies_.size() ? carBodies_[size_t(car)].clump : nullptr;
}

Clump* TownBodies::GetPickBox(int32_t person) const {
  return person >= 0 && size_t(person) < people_.size() ? people_[size_t(person)].clump : nullptr;
}

int32_t TownBodies::FindPersonByAtomic(const Atomic* atomic) const {
  // Empty entries hold a null atomic, so a null argument would otherwise match the first of them.
  if (atomic == nullptr) return -1;
  for (size_t i = 0; i < people_.size(); ++i)
    if (people_[i].atomic == atomic) return int32_t(i);
  return -1;
}
