// The shop interior's drawing: scene world and people through slot 16.
#include "game/ui/interior_render.h"

#include "engine/core/texture.h"
#include "engine/world/world.h"
#include "game/ui/engine_state.h"
#include "game/ui/interior_camera.h"
#include "game/ui/interior_scene.h"
#include "game/zadodor_interior.h"
#include "town/camera_manager.h"
#include "town/person_sprite_batcher.h"

namespace {

constexpr int kViewSlot = 13;
constexpr float kPeopleScale = 65.0f;

}  // namespace

void DrawInteriorPerson(const ZadodorPerson& person, ISpriteSink* sink) {
  if (sink == nullptr || !person.IsActive()) return;
  sink->AddSprite(person.GetX(), person.GetZ(), person.GetSheet(), int32_t(person.GetSpriteFrame()),
                  int32_t(person.GetIcon()));
}

// Passes the customers in place order and then Zadodor; inactive people are skipped by
// DrawInteriorPerson.
void DrawInteriorPeople(const ZadodorInterior& interior, ISpriteSink* sink) {
  if (sink == nullptr) return;
  for (int32_t place = 0; place < ZadodorInterior::kCustomerCount; ++place)
    DrawInteriorPerson(*interior.GetCustomer(place), sink);
  DrawInteriorPerson(*interior.GetZadodor(), sink);
}

void RenderInterior(const ZadodorInterior& interior, const InteriorScene* scene, CameraManager* cameras,
                    PersonSpriteBatcher* people) {
  if (cameras == nullptr) return;
  // Without a world or a camera the scene is skipped, but the view slot is still selected at the
  // end.
  if (scene != nullptr && scene->GetWorld() != nullptr && scene->GetCamera() != nullptr) {
    SetEngineRenderState(20, 2);  // cull clockwise
    SetEngineRenderState(6, 1);   // z test
    SetEngineRenderState(8, 1);   // z write
    SetEngineRenderState(10, 5);  // source alpha
    SetEngineRenderState(11, 6);  // inverse source alpha
    InteriorCamera::Place(cameras);
    // The last dictionary in the list becomes the current one; an empty list leaves the current
    // one alone.
    if (!scene->GetDictionaries().empty()) TextureDictionarySetCurrent(scene->GetDictionaries().back());
    cameras->EndUpdate();
    // Drawing happens only between a successful BeginUpdate and its EndUpdate. The sprites are
    // gathered and flushed inside that pair, after the world has been drawn.
    if (cameras->SelectCamera(InteriorCamera::kSlot) >= 0 && cameras->BeginUpdate(false)) {
      WorldRenderVisibleSectors();
      if (people != nullptr) {
        people->SetScale(kPeopleScale);
        DrawInteriorPeople(interior, people);
        people->Flush(0, true);
      }
      cameras->EndUpdate();
    }
  }
  // Reached whenever there is a camera manager, even if the scene could not be drawn. The slot is
  // only selected: no update is begun on it here.
  cameras->SelectCamera(kViewSlot);
}
