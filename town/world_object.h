// WorldObject: a named object of the town's scene (a building, a
// billboard, the floor) and the base of the town's cars: its model clump,
// the atomic that picking reports for it, its name and its grid cell. The
// scene's worlds own the clumps, so an object never destroys its own.
#pragma once

#include <cstdint>

#include "engine/core/vector.h"

struct Atomic;
struct Clump;

class WorldObject {
 public:
  enum : uint32_t { kOrdinary = 0, kFloor = 1, kBillboard = 2 };
  static constexpr int32_t kNameSize = 32;

  WorldObject() = default;
  virtual ~WorldObject() = default;
  WorldObject(const WorldObject&) = delete;
  WorldObject& operator=(const WorldObject&) = delete;

  // "NAME\n" into `buffer`, which holds at least kNameSize + 1 bytes.
  virtual void DumpState(char* buffer);
  virtual void Update(float) {}
  virtual void EmptyHook3(int32_t) {}
  virtual void EmptyHook4(int32_t) {}
  virtual void EmptyHook5(int32_t) {}
  // A point 15 units up, 2.5 cell offsets out from the object, and the
  // angles (325, heading towards it, 325).
  virtual void GetViewpoint(Vector3* position, Vector3* angles);
  virtual void FormatName(char* buffer);
  virtual void FormatLabel(char* buffer);
  virtual void OnObjectUpdate() {}
  // trunc((p - 2) / 4) of the frame's position.
  virtual void GetGridCell(int16_t* x, int16_t* z);
  virtual void GetGridCellPacked(uint32_t* packed);
  // The cell beside the model's footprint, from its frame and extents.
  virtual void UpdateGridCell();

  Clump* clump = nullptr;
  Atomic* atomic = nullptr;
  char name[kNameSize] = {};
  int16_t cellX = 0;
  int16_t cellZ = 0;
  uint32_t id = kOrdinary;

  // The object's clump and its first atomic.
  void SetClump(Clump* clump);
  // Copies `text`, cut to 31 characters; false when it had to be cut.
  bool SetName(const char* text);

 private:
  // The offset UpdateGridCell uses: half the footprint along the frame.
  void FootprintOffset(float* ox, float* oz);
};
