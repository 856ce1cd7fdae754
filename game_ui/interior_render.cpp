// The shop interior's drawing: scene world and people through slot 16.
#include "game_ui/interior_render.h"

#include "engine/core/texture.h"
#include "engine/world/world.h"
#include "game/stock_list.h"
#include "engine/core/render_state.h"
#include "game_ui/interior_boxes.h"
#include "game_ui/interior_camera.h"
#include "game_ui/interior_scene.h"
#include "game/zadodor_interior.h"
#include "town/camera_manager.h"
#include "base/engine_platform_seam.h"
#include "base/platform.h"
#include "town/camera_slots.h"
#include "town/person_sprite_batcher.h"

namespace {

// Draws the shop through the interior's own camera slot and hands back with the view slot
// selected. RenderInterior sets the render states, places the camera, ends the caller's camera
// update and opens its own, in which the world, the product boxes and the people are drawn in that
// order. The people reach the sprite batcher through the ISpriteSink interface, so the two person
// functions need no camera.
constexpr int kViewSlot = kCameraSlotView;
constexpr float kPeopleScale = 65.0f;

// The shelved and carried boxes in one triangle list over "producticons";
// without the atlas nothing is drawn rather than boxes in the last texture.
void DrawProductIcons(const ZadodorInterior& interior) {
  // The masks start at zero, so without a stock list the shelves are bare but a carried box is
  // still drawn.
  uint16_t masks[kProductCount] = {};
  if (g_stockList != nullptr)
    for (int32_t p = 0; p < kProductCount; ++p) masks[p] = g_stockList->GetShelfMask(p);
  const ZadodorZadodor* z = interior.GetZadodor();
  std::vector<Immediate3DVertex> boxes = InteriorBoxes::Build(masks, z->GetCarried(), z->GetX(), z->GetZ());
  if (boxes.empty()) return;
  CPlatformTexture* icons = g_platform != nullptr ? g_platform->FindTexture("producticons", -1) : nullptr;
  Raster* raster = icons != nullptr && g_enginePlatformSeam.engineRaster != nullptr
                       ? g_enginePlatformSeam.engineRaster(icons)
                       : nullptr;
  if (raster == nullptr) return;
  // Blending lets the carried box, alpha 192, cover about three quarters of what is behind it.
  // With culling off, the winding of the box triangles does not matter.
  EngineRenderStateSet(kEngineStateZTestEnable, 1);
  EngineRenderStateSet(kEngineStateZWriteEnable, 1);
  EngineRenderStateSet(kEngineStateSrcBlend, kRenderBlendSourceAlpha);
  EngineRenderStateSet(kEngineStateDestBlend, kRenderBlendInverseSourceAlpha);
  EngineRenderStateSet(kEngineStateTextureAddress, kRenderAddressClamp);
  EngineRenderStateSet(kEngineStateCullMode, kRenderCullNone);
  EngineRenderStateSetRaster(raster);
  // The corners are already in scene coordinates, so no matrix is passed. After a failed transform
  // there is nothing to render or end, hence the early return.
  if (Immediate3DTransform(boxes.data(), int32_t(boxes.size()), nullptr, kImmediate3DTextured | kImmediate3DCoreFlags) ==
      nullptr)
    return;
  Immediate3DRenderPrimitive(kPrimitiveTriangleList);
  Immediate3DEnd();
}

}  // namespace

void DrawInteriorPerson(const ZadodorPerson& person, ISpriteSink* sink) {
  if (sink == nullptr || !person.IsActive()) return;
  sink->AddSprite(person.GetX(), person.GetZ(), person.GetSheet(), int32_t(person.GetSpriteFrame()),
                  int32_t(person.GetIcon()));
}

void DrawInteriorPeople(const ZadodorInterior& interior, ISpriteSink* sink) {
  if (sink == nullptr) return;
  // The pointers are followed unchecked, so every place must hold a customer object, active or
  // not.
  for (int32_t place = 0; place < ZadodorInterior::kCustomerCount; ++place)
    DrawInteriorPerson(*interior.GetCustomer(place), sink);
  DrawInteriorPerson(*interior.GetZadodor(), sink);
}

void RenderInterior(const ZadodorInterior& interior, const InteriorScene* scene, CameraManager* cameras,
                    PersonSpriteBatcher* people) {
  if (cameras == nullptr) return;
  // The scene has a camera only after a complete load has added it to the world, so this test also
  // keeps a half-built scene from being drawn.
  if (scene != nullptr && scene->GetWorld() != nullptr && scene->GetCamera() != nullptr) {
    // Set on every call, since DrawProductIcons turns culling off and does not put it back.
    EngineRenderStateSet(kEngineStateCullMode, kRenderCullClockwise);
    EngineRenderStateSet(kEngineStateZTestEnable, 1);
    EngineRenderStateSet(kEngineStateZWriteEnable, 1);
    EngineRenderStateSet(kEngineStateSrcBlend, kRenderBlendSourceAlpha);
    EngineRenderStateSet(kEngineStateDestBlend, kRenderBlendInverseSourceAlpha);
    InteriorCamera::Place(cameras);
    if (!scene->GetDictionaries().empty()) TextureDictionarySetCurrent(scene->GetDictionaries().back());
    // The caller's view camera is still in its update here; that must end before another camera is
    // selected and begun.
    cameras->EndUpdate();
    if (cameras->SelectCamera(InteriorCamera::kSlot) >= 0 && cameras->BeginUpdate(false)) {
      WorldRenderVisibleSectors();
      // The boxes before the people, whose bubbles go over everything.
      DrawProductIcons(interior);
      if (people != nullptr) {
        // The town view is handed the same batcher, so the scale is set here each time and not
        // assumed.
        people->SetScale(kPeopleScale);
        DrawInteriorPeople(interior, people);
        people->Flush(0, true);
      }
      cameras->EndUpdate();
    }
  }
  // Reached with or without a scene, and also when slot 16 could not be selected or begun, so the
  // caller can go on with its own slot.
  cameras->SelectCamera(kViewSlot);
}
