// The town scene's drawing: the ground through the town view's camera, the
// objects through the picking camera that shares its frame.
#include "engine/core/engine_instance.h"
#include "engine/core/render_state.h"
#include "engine/core/texture.h"
#include "engine/world/world.h"
#include "town/camera_manager.h"
#include "town/camera_slots.h"
#include "town/town_scene.h"

namespace {

constexpr int kGroundSlot = kCameraSlotView;
constexpr int kObjectSlot = kCameraSlotPick;

}  // namespace

void TownScene::Render(CameraManager* cameras, bool depthCleared) {
  if (cameras == nullptr) return;
  if (!depthCleared) cameras->ClearCurrentCamera(2);
  // A slot that is not there draws nothing rather than into another.
  if (cameras->SelectCamera(kGroundSlot) >= 0 && cameras->BeginUpdate(false)) {
    EngineRenderStateSet(kEngineStateCullMode, kRenderCullClockwise);
    EngineRenderStateSet(kEngineStateZTestEnable, 1);
    EngineRenderStateSet(kEngineStateZWriteEnable, 1);
    EngineRenderStateSet(kEngineStateSrcBlend, kRenderBlendSourceAlpha);
    EngineRenderStateSet(kEngineStateDestBlend, kRenderBlendInverseSourceAlpha);
    EngineRenderStateSet(kEngineStateTexturePerspective, 0);
    if (TextureDictionary* dictionary = GetTexDictionary()) TextureDictionarySetCurrent(dictionary);
    if (GetWorld(0) != nullptr) WorldRenderVisibleSectors();
    cameras->EndUpdate();
  }
  if (cameras->SelectCamera(kObjectSlot) >= 0 && cameras->BeginUpdate(false)) {
    if (GetWorld(2) != nullptr) WorldRenderVisibleSectors();
    cameras->EndUpdate();
  }
}
