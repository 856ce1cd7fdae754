// The town view's picker over the scene: the nearest atomic of world 2
// under a pixel of camera 15, the person whose pick box it is, or the
// scene object whose model it is.
#pragma once

#include "town/town_view.h"

class TownBodies;
class TownScene;

class ScenePicker : public TownPicker {
 public:
  ScenePicker(TownScene* scene, CameraManager* cameras, TownBodies* bodies, Town* town)
      : scene_(scene), cameras_(cameras), bodies_(bodies), town_(town) {}
  void SetTown(Town* town) { town_ = town; }

  Atomic* PickAtomic(float x, float y) override;
  GamePerson* FindPersonByAtomic(Atomic* atomic) override;
  bool FindObjectByAtomic(Atomic* atomic, int32_t* id) override;

 private:
  TownScene* scene_;
  CameraManager* cameras_;
  TownBodies* bodies_;
  Town* town_;
};
