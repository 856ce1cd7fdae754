// The scene objects' cell and viewpoint arithmetic. Cells use integer
// truncation, so negative positions round towards zero.
#include "town/world_object.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/world/clump.h"
#include "town/camera_manager.h"
#include "town/model_library.h"

void WorldObject::DumpState(char* buffer) {
  if (buffer != nullptr) std::sprintf(buffer, "%s\n", name);
}

void WorldObject::FormatName(char* buffer) {
  if (buffer != nullptr) std::sprintf(buffer, "%s", name);
}

void WorldObject::FormatLabel(char* buffer) {
  if (buffer != nullptr) std::sprintf(buffer, "%s", name);
}

// Passing null clears both pointers. The clump held before is only dropped, not destroyed, and the
// grid cell stays as it was until UpdateGridCell runs.
void WorldObject::SetClump(Clump* newClump) {
  clump = newClump;
  atomic = newClump != nullptr ? g_modelLibrary.GetAtomic(newClump, 0) : nullptr;
}

bool WorldObject::SetName(const char* text) {
  if (text == nullptr) text = "";
  std::snprintf(name, sizeof name, "%s", text);
  // The length of the whole input is tested, not of the copy, so 31 characters fit beside the
  // terminator and 32 report a cut.
  return std::strlen(text) < sizeof name;
}

// Both offsets stay 0 without a clump or frame. With right = (0, 0, 1) and a width of 8, ox is 4 +
// 0.5 = 4.5 and oz is 0.
void WorldObject::FootprintOffset(float* ox, float* oz) {
  *ox = 0.0f;
  *oz = 0.0f;
  if (clump == nullptr || clump->frame == nullptr) return;
  const Vector3 r = clump->frame->modelling.right;
  const float w = g_modelLibrary.GetModelWidth(clump);
  const float h = g_modelLibrary.GetModelHeight(clump);
  *ox = (w / 2) * r.z + r.z / 2;
  *oz = -(h / 2) * r.x - r.x / 2;
}

void WorldObject::UpdateGridCell() {
  if (clump == nullptr || clump->frame == nullptr) return;
  const Vector3 p = clump->frame->modelling.pos;
  float ox, oz;
  FootprintOffset(&ox, &oz);
  const float fx = std::trunc(ox + p.x), fz = std::trunc(oz + p.z);
  // Far-off or broken positions leave the cell as it was rather than
  // wrapping the 16-bit fields.
  if (!(std::fabs(fx) < 131072.0f) || !(std::fabs(fz) < 131072.0f)) return;
  // The limit above keeps the quotient within 16 bits: 131071 / 4 gives 32767. A sum of 14.5
  // becomes 14, then cell 3.
  cellX = int16_t(int32_t(fx) / 4);
  cellZ = int16_t(int32_t(fz) / 4);
}

void WorldObject::GetGridCell(int16_t* x, int16_t* z) {
  float fx = 0, fz = 0;
  if (clump != nullptr && clump->frame != nullptr) {
    fx = std::trunc((clump->frame->modelling.pos.x - 2) / 4);
    fz = std::trunc((clump->frame->modelling.pos.z - 2) / 4);
  }
  // Written as a negated comparison so that NaN also falls back to 0; each axis is tested by
  // itself.
  if (!(std::fabs(fx) < 32768.0f)) fx = 0;
  if (!(std::fabs(fz) < 32768.0f)) fz = 0;
  if (x != nullptr) *x = int16_t(fx);
  if (z != nullptr) *z = int16_t(fz);
}

void WorldObject::GetGridCellPacked(uint32_t* packed) {
  int16_t x, z;
  GetGridCell(&x, &z);
  // Going through uint16_t stops a negative x from sign-extending over z: (-1, 2) packs to
  // 0x0002FFFF.
  if (packed != nullptr) *packed = uint32_t(uint16_t(x)) | (uint32_t(uint16_t(z)) << 16);
}

void WorldObject::GetViewpoint(Vector3* position, Vector3* angles) {
  Vector3 p{0, 0, 0};
  if (clump != nullptr && clump->frame != nullptr) p = clump->frame->modelling.pos;
  float ox, oz;
  FootprintOffset(&ox, &oz);
  // The height is 15 whatever the object's own y. With no frame the point is (0, 15, 0).
  const Vector3 at{p.x + 2.5f * ox, 15.0f, p.z + 2.5f * oz};
  if (position != nullptr) *position = at;
  if (angles != nullptr) *angles = Vector3{325.0f, Atan2Degrees(at.x - p.x, at.z - p.z), 325.0f};
}
