// Playback's targets in the running game: the shop's click polygons and
// people, and the town view's pick.
#include "shell/playback_game.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "frontend/menu_object.h"
#include "frontend/menu_script_handler.h"
#include "frontend/renderer_2d.h"
#include "game_ui/game_widgets.h"
#include "game/zadodor_interior.h"
#include "shell/app_town.h"
#include "town/camera_manager.h"
#include "town/sim/town.h"
#include "town/town_view.h"

namespace {

// The town is scanned at this spacing in screen pixels: finer than a
// townsperson's pick box at the view's nearest zoom.
constexpr int32_t kScanStep = 4;

std::string At(int32_t x, int32_t y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

CMenuObject* HitAt(int32_t x, int32_t y) {
  if (g_menuScriptHandler == nullptr) return nullptr;
  CMenuItem* owner = nullptr;
  return g_menuScriptHandler->HitTest(static_cast<float>(x), static_cast<float>(y), &owner);
}

// The point of a polygon the shop's hover must find: its vertex mean in
// whole pixels, where the front end must answer the shop's view.
bool ShopPoint(const PolygonList::ClosedPolygon* polygon, const std::string& what, int32_t* x, int32_t* y,
               std::string* reason) {
  const uint32_t n = polygon->GetVertexCount();
  if (n == 0) {
    *reason = what + " has no vertices";
    return false;
  }
  double sx = 0.0, sy = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    sx += polygon->GetX(i);
    sy += polygon->GetY(i);
  }
  const double mx = std::floor(sx / n), my = std::floor(sy / n);
  if (!(mx >= 0.0 && mx <= 1023.0 && my >= 0.0 && my <= 767.0)) {
    *reason = what + " lies off the screen";
    return false;
  }
  *x = static_cast<int32_t>(mx);
  *y = static_cast<int32_t>(my);
  if (dynamic_cast<CMenuZadodorInteriorView*>(HitAt(*x, *y)) == nullptr) {
    *reason = "no shop view is shown at " + At(*x, *y);
    return false;
  }
  if (g_zadodorInterior->GetPolygons().FindAt(static_cast<float>(*x), static_cast<float>(*y)) != polygon) {
    *reason = what + " is not what the shop finds at " + At(*x, *y);
    return false;
  }
  return true;
}

bool ShopOpen(std::string* reason) {
  if (g_zadodorInterior == nullptr || !g_zadodorInterior->IsLoaded()) {
    *reason = "there is no shop";
    return false;
  }
  return true;
}

class GameTargets : public PlaybackGame {
 public:
  // The last enabled polygon of the id: the shelves' and places' copies
  // follow the file's own polygons, which may keep id 0.
  bool ShelfPoint(uint32_t id, int32_t* x, int32_t* y, std::string* reason) override {
    if (!ShopOpen(reason)) return false;
    const PolygonList& polygons = g_zadodorInterior->GetPolygons();
    const PolygonList::ClosedPolygon* found = nullptr;
    for (size_t i = 0; i < polygons.GetCount(); ++i) {
      const PolygonList::ClosedPolygon* polygon = polygons.Get(i);
      if (polygon->IsEnabled() && polygon->GetId() == id) found = polygon;
    }
    const std::string what = "shop polygon " + std::to_string(id);
    if (found == nullptr) {
      *reason = "the shop has no " + what;
      return false;
    }
    return ShopPoint(found, what, x, y, reason);
  }

  bool PlacePoint(uint32_t place, int32_t* x, int32_t* y, std::string* reason) override {
    if (!ShopOpen(reason)) return false;
    const std::string name = "AdultCustomerPoly" + std::to_string(place);
    const PolygonList::ClosedPolygon* polygon = g_zadodorInterior->GetPolygons().FindByName(name.c_str());
    if (polygon == nullptr || !polygon->IsEnabled()) {
      *reason = "the shop has no " + name;
      return false;
    }
    return ShopPoint(polygon, name, x, y, reason);
  }

  bool WaitingCustomer(uint32_t* place, int32_t* product) override {
    if (g_zadodorInterior == nullptr || !g_zadodorInterior->IsLoaded()) return false;
    for (int32_t p = 0; p < ZadodorInterior::kCustomerCount; ++p) {
      const ZadodorCustomer* customer = g_zadodorInterior->GetCustomer(p);
      if (customer != nullptr && customer->IsWaiting()) {
        *place = static_cast<uint32_t>(p);
        *product = customer->GetProduct();
        return true;
      }
    }
    return false;
  }

  int32_t CarriedProduct() override {
    return g_zadodorInterior != nullptr ? g_zadodorInterior->GetZadodor()->GetCarried() : -1;
  }

  bool PersonPoint(int32_t* x, int32_t* y, int32_t* person, std::string* reason) override {
    return Scan(-1, x, y, person, reason);
  }
  bool PersonPointOf(int32_t person, int32_t* x, int32_t* y) override {
    std::string reason;
    int32_t found = -1;
    return Scan(person, x, y, &found, &reason);
  }

 private:
  // Rows from the top, each from the left: the pixels where the front end
  // answers the town's sub-page, the view's controls do not take the click
  // and the pick finds a townsperson; the person is the first found (or
  // the one asked for), and the point the hit nearest the middle of that
  // person's hits, so that it surely picks them even when another stands
  // across their box.
  bool Scan(int32_t wanted, int32_t* x, int32_t* y, int32_t* person, std::string* reason) {
    TownPicker* picker = GetTownPicker();
    if (AppTown() == nullptr || g_townView == nullptr || picker == nullptr) {
      *reason = "there is no town";
      return false;
    }
    if (!AppTown()->AreKeysOn()) {
      *reason = "no town view is shown";
      return false;
    }
    GamePerson* target = wanted >= 0 ? AppTown()->GetPerson(wanted) : nullptr;
    if (wanted >= 0 && target == nullptr) return false;
    Camera* camera = g_cameraManager.GetCamera(TownView::kPickSlot);
    int16_t ox = 0, oy = 0;
    if (camera != nullptr && camera->frameBuffer != nullptr) RasterGetOffset(camera->frameBuffer, &ox, &oy);
    const float scaleX = g_renderer2D.GetViewportWidth(), scaleY = g_renderer2D.GetViewportHeight();
    const float none[3] = {};
    std::vector<std::pair<int32_t, int32_t>> hits;
    for (int32_t sy = kScanStep / 2; sy < 768; sy += kScanStep) {
      for (int32_t sx = kScanStep / 2; sx < 1024; sx += kScanStep) {
        if (dynamic_cast<CMenuBusinessSubPage*>(HitAt(sx, sy)) == nullptr) continue;
        // The pointer as the view turns it into the pick camera's pixels.
        const float px = float(sx) * scaleX - float(ox), py = float(sy) * scaleY - float(oy);
        if (px < 0.0f || py < 0.0f) continue;
        if (g_townView->ViewControlClick(int32_t(px), int32_t(py), none, none, 0.02f, false)) continue;
        Atomic* atomic = picker->PickAtomic(px, py);
        GamePerson* found = atomic != nullptr ? picker->FindPersonByAtomic(atomic) : nullptr;
        if (found == nullptr || (target != nullptr && found != target)) continue;
        target = found;
        hits.emplace_back(sx, sy);
      }
    }
    if (target == nullptr || hits.empty()) {
      *reason = "the town view's pick finds no townsperson on screen";
      return false;
    }
    double mx = 0.0, my = 0.0;
    for (const auto& hit : hits) {
      mx += hit.first;
      my += hit.second;
    }
    mx /= double(hits.size());
    my /= double(hits.size());
    double best = -1.0;
    for (const auto& hit : hits) {
      const double d = (hit.first - mx) * (hit.first - mx) + (hit.second - my) * (hit.second - my);
      if (best < 0.0 || d < best) {
        best = d;
        *x = hit.first;
        *y = hit.second;
      }
    }
    *person = -1;
    for (int32_t i = 0; AppTown()->GetPerson(i) != nullptr; ++i)
      if (AppTown()->GetPerson(i) == target) *person = i;
    return true;
  }
};

}  // namespace

PlaybackGame* GamePlaybackTargets() {
  static GameTargets targets;
  return &targets;
}
