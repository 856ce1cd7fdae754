// The town scene's drawing: the ground through the town view's camera, the
// objects through the picking camera that shares its frame.
#include "engine/core/engine_instance.h"
#include "engine/core/texture.h"
#include "engine/world/world.h"
#include "town/camera_manager.h"
#include "town/town_scene.h"

namespace {

void SetState(int32_t state, intptr_t value) {
  const DeviceBlock& device = g_engineInstance->deviceBlock;
  if (device.renderStateSet != nullptr) device.renderStateSet(state, reinterpret_cast<void*>(value));
}

constexpr int kGroundSlot = 13;
constexpr int kObjectSlot = 15;

}  // namespace

void TownScene::Render(CameraManager* cameras, bool depthCleared) {
  if (cameras == nullptr) return;
  if (!depthCleared) cameras->ClearCurrentCamera(2);
  // A slot that is not there draws nothing rather than into another.
  if (cameras->SelectCamera(kGroundSlot) >= 0 && cameras->BeginUpdate(false)) {
    SetState(20, 2);  // cull clockwise
    SetState(6, 1);   // z test
    SetState(8, 1);   // z write
    SetState(10, 5);  // source alpha
    SetState(11, 6);  // inverse source alpha
    SetState(5, 0);   // no perspective correction
    if (TextureDictionary* dictionary = GetTexDictionary()) TextureDictionarySetCurrent(dictionary);
    if (GetWorld(0) != nullptr) WorldRenderVisibleSectors();
    cameras->EndUpdate();
  }
  if (cameras->SelectCamera(kObjectSlot) >= 0 && cameras->BeginUpdate(false)) {
    if (GetWorld(2) != nullptr) WorldRenderVisibleSectors();
    cameras->EndUpdate();
  }
}
