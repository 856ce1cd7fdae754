/*
 * Turns a screen point into an atomic, and an atomic into a person or a scene object. It keeps no
 * results of its own: each call asks the scene, cameras and bodies again, and a missing
 * collaborator simply means nothing is found.
 */
#include "town/town_picker.h"

#include "town/camera_manager.h"
#include "town/pick.h"
#include "town/sim/town.h"
#include "town/town_bodies.h"
#include "town/town_scene.h"
#include "town/world_object.h"

Atomic* ScenePicker::PickAtomic(float x, float y) {
  Camera* camera = cameras_ != nullptr ? cameras_->GetCamera(TownView::kPickSlot) : nullptr;
  World* world = scene_ != nullptr ? scene_->GetWorld(2) : nullptr;
  if (camera == nullptr || world == nullptr) return nullptr;
  return PickNearestAtomic(x, y, camera, world, 0);
}

GamePerson* ScenePicker::FindPersonByAtomic(Atomic* atomic) {
  if (bodies_ == nullptr || town_ == nullptr) return nullptr;
  // An atomic in no pick box arrives at GetPerson as index -1.
  return town_->GetPerson(bodies_->FindPersonByAtomic(atomic));
}

bool ScenePicker::FindObjectByAtomic(Atomic* atomic, int32_t* id) {
  const WorldObject* object = scene_ != nullptr ? scene_->FindObjectByAtomic(atomic) : nullptr;
  // On failure the caller's id is left as it was.
  if (object == nullptr) return false;
  *id = int32_t(object->id);
  return true;
}
