// The seams through which the town's simulation reaches the engine side:
// the scene, the view, the bodies of cars and people, and the fountain's
// sound. Each is a pointer in TownContext; null means "not there" (a
// headless run, a tool, a test), and the simulation then goes on without
// it, as a town without a scene or a view would. The engine side
// implements them; tests put recorders there.
#pragma once

#include <cstdint>

class TownGrid;

// What the town needs of its 3D scene.
class ITownScene {
 public:
  virtual ~ITownScene() = default;
  // The grid cast from the scene's ground; null when the scene gave none.
  virtual const TownGrid* GetGrid() = 0;
  // Every scene object's update hook, after the roads are built.
  virtual void UpdateObjects() = 0;
  // Makes the scene's texture dictionary current (before the car models
  // load).
  virtual void MakeDictionaryCurrent() = 0;
  // The colours of world 0's lights: the directional light, then the
  // ambient one.
  virtual void ApplyLighting(const float directional[4], const float ambient[4]) = 0;
  // The scene clock and its animated materials.
  virtual void AdvanceTime(float dt) = 0;
};

// What the town needs of its view: the pointer, camera slot 13, the input
// of view mode 0, the camera follow, and the ground point under the view's
// centre.
class ITownView {
 public:
  virtual ~ITownView() = default;
  // Pointer2D::Update (dt, move).
  virtual void UpdatePointer(float dt, bool move) = 0;
  virtual void ResetPointer() = 0;
  virtual void SelectMainCamera() = 0;
  // View mode 0's input: pan keys, picking, clicks (which may run scripts
  // that pause the town or select a person).
  virtual void HandleInput(float dt) = 0;
  virtual void UpdateViewCamera() = 0;
  // The close-up camera on the selected person alone, placed where they
  // stand (a paused town's interview shows them).
  virtual void UpdateCloseUpCamera() {}
  // False when the view's centre ray meets no ground.
  virtual bool GetViewGroundPoint(float* x, float* z) = 0;
  // The town view's cameras take a view angle at once (the close-up ends).
  virtual void SetViewAngleNow(float) {}
};

// Where a person's sprite goes: the sprite batcher, or a recorder.
class ISpriteSink {
 public:
  virtual ~ISpriteSink() = default;
  // False when the sprite was not taken (no room, or a bad frame or icon).
  virtual bool AddSprite(float x, float z, uint32_t type, int32_t frame, int32_t icon) = 0;
};

// The model side of cars and people: car model slots, the car clones in
// the object world, and the people's pick boxes.
class ITownBodies {
 public:
  virtual ~ITownBodies() = default;
  // The car models load (CarModelLibrary::Load).
  virtual void LoadCarModels() = 0;
  virtual bool HasCarModel(int32_t slot) = 0;
  // A copy of the slot's model for car number `car`, in the object world.
  virtual void AddCar(int32_t car, int32_t slot) = 0;
  // The car's model at (x, z), facing along (dx, dz).
  virtual void PlaceCar(int32_t car, float x, float z, float dx, float dz) = 0;
  // Person number `person`'s pick box, in the object world.
  virtual void AddPickBox(int32_t person) = 0;
  // Its box at the drawing position, turned by the facing number.
  virtual void PlacePickBox(int32_t person, float x, float y, float z, int32_t facing) = 0;
};

// SoundHandler::SetVolumePanByName for the fountain's loop.
class IFountainVolume {
 public:
  virtual ~IFountainVolume() = default;
  virtual void SetVolumePanByName(const char* name, float volume, float pan) = 0;
};

// The shop's hooks that the town calls at load: LoadShopScene (the shop's
// 3D scene, read just before the shop's data) and AttachPeople (the
// shop's people into the interior scene).
class ITownHooks {
 public:
  virtual ~ITownHooks() = default;
  virtual void LoadShopScene() {}
  virtual void AttachPeople() = 0;
};
