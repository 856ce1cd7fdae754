// The business sub-page, the game information read-out and the direction
// control.
#include "game_ui/game_widgets.h"

#include <cstdio>
#include <new>

#include "frontend/menu_draw_seam.h"
#include "frontend/menu_font.h"
#include "frontend/menu_script_handler.h"
#include "game/game_services.h"
#include "game/human_player.h"
#include "game/money_text.h"
#include "game_ui/interior_render.h"
#include "game_ui/interior_scene.h"
#include "game/zadodor_interior.h"
#include "script_vm/menu_interpreter.h"
#include "app_state/this_app_data.h"
#include "town/camera_manager.h"
#include "town/camera_slots.h"
#include "town/person_sprite_batcher.h"
#include "town/town_debug_drawing.h"
#include "town/town_scene.h"
#include "town/town_view.h"
#include "game_ui/game_widget_methods.h"

namespace {

CMenuInterpreter* Interpreter() {
  return g_menuScriptHandler != nullptr ? g_menuScriptHandler->GetInterpreter() : nullptr;
}

void DrawLine(CMenuFont* font, float x, float y, const char* text) {
  MenuTextRequest request;
  request.font = font;
  request.text = text;
  request.x = x;
  request.y = y;
  request.line = true;
  GetMenuDrawSeam()->DrawText(request);
}

// A 3D view's camera work inside the front end's pass, which runs on
// slot 0: that camera's update ends, slot 13 (the views' camera) is
// selected for `draw`, and slot 0 is selected and begun again. False when
// a bracket fails (the drawing stops there).
bool AroundFrontEndCamera(bool (*draw)()) {
  if (!g_cameraManager.EndUpdate()) return false;
  g_cameraManager.SelectCamera(kCameraSlotView);
  if (!draw()) return false;
  g_cameraManager.SelectCamera(kCameraSlotFrontEnd);
  return g_cameraManager.BeginUpdate(false);
}

// The town, through the cameras of its view, on the view's green; then
// the overlays, which draw nothing.
bool DrawTown(void*) {
  const bool drawn = AroundFrontEndCamera([] {
    const bool cleared = g_cameraManager.SetBackgroundColour(47, 73, 0);
    if (g_townView != nullptr) g_townView->Render(g_townScene, g_personSpriteBatcher, cleared);
    return true;
  });
  if (!drawn) return false;
  g_townDebugOverlay.Draw();
  if (g_townView != nullptr) g_townView->RenderOverlay();
  return true;
}

// The shop interior on slot 13, in that camera's own update.
bool DrawInterior(void*) {
  return AroundFrontEndCamera([] {
    if (!g_cameraManager.BeginUpdate(false)) return false;
    if (g_zadodorInterior != nullptr)
      RenderInterior(*g_zadodorInterior, g_interiorScene, &g_cameraManager, g_personSpriteBatcher);
    return g_cameraManager.EndUpdate();
  });
}

}  // namespace

namespace {

// A 3D view drawn by `draw` through the drawing seam, in a rectangle.
void DrawViewIn(float left, float top, float right, float bottom, bool (*draw)(void*)) {
  MenuViewRequest view;
  view.left = left;
  view.top = top;
  view.right = right;
  view.bottom = bottom;
  view.draw = draw;
  GetMenuDrawSeam()->DrawView(view);
}

}  // namespace

void DrawTownViewInPass() {
  DrawViewIn(CMenuBusinessSubPage::kAreaLeft, CMenuBusinessSubPage::kAreaTop, CMenuBusinessSubPage::kAreaRight,
             CMenuBusinessSubPage::kAreaBottom, DrawTown);
}

void DrawInteriorViewInPass() {
  DrawViewIn(CMenuBusinessSubPage::kAreaLeft, CMenuBusinessSubPage::kAreaTop, CMenuBusinessSubPage::kAreaRight,
             CMenuBusinessSubPage::kAreaBottom, DrawInterior);
}

bool CMenuBusinessSubPage::FireEvent(uint32_t n) {
  if (n == 3 && viewOn_ != 0) DrawTownView();
  if (n == 5) Step();
  // The town hears the pointer come and go at once: the press of a tap
  // that moves in or out arrives in the same frame, and the town's step
  // that tests it comes after.
  if (n == enterEvent_ && n != kNoEvent) {
    pointerInside_ = 1;
    TellTown();
  }
  if (n == exitEvent_ && n != kNoEvent) {
    pointerInside_ = 0;
    TellTown();
  }
  return CMenuSubPage::FireEvent(n);
}

// The town as a 3D view in the play area. Without a town view (no town
// yet) only the camera brackets run.
void CMenuBusinessSubPage::DrawTownView() {
  DrawViewIn(GetOriginX() + kAreaLeft, GetOriginY() + kAreaTop, GetOriginX() + kAreaRight, GetOriginY() + kAreaBottom,
             DrawTown);
}

// While the sub-page shows the town (visible, focused, hosting no page,
// no dialog focused) the town takes the pointer when it is inside and the
// arrow keys; otherwise it takes neither.
void CMenuBusinessSubPage::TellTown() {
  if (ITownServices* town = g_gameServices.town) {
    const bool shown = IsVisible() && HasFocus() && GetPage() == nullptr &&
                       (g_menuScriptHandler == nullptr || g_menuScriptHandler->GetFocusedObject() == nullptr);
    town->SetPointerOverView(shown && pointerInside_ != 0);
    town->SetViewShown(shown);
  }
}

void CMenuBusinessSubPage::Step() {
  TellTown();
  CMenuInterpreter* vm = Interpreter();
  if (vm == nullptr) return;
  if (enterEvent_ == kNoEvent) enterEvent_ = static_cast<uint32_t>(vm->GetObjectEventId("ONMOUSEENTER"));
  if (exitEvent_ == kNoEvent) exitEvent_ = static_cast<uint32_t>(vm->GetObjectEventId("ONMOUSEEXIT"));
}

void CMenuBusinessSubPage::SetProperty(uint32_t id, float value) {
  if (id == PROPERTY_CUSTOM1) {
    viewOn_ = value != 0.0f ? 1 : 0;
    return;
  }
  CMenuSubPage::SetProperty(id, value);
}

float CMenuBusinessSubPage::GetProperty(uint32_t id) {
  if (id == PROPERTY_CUSTOM1) return viewOn_ != 0 ? 1.0f : 0.0f;
  return CMenuSubPage::GetProperty(id);
}

CMenuObject* CMenuBusinessSubPage::HitTest(float x, float y, CMenuItem** owner) {
  if (CMenuObject* hit = CMenuSubPage::HitTest(x, y, owner)) return hit;
  if (!IsMouseEnabled()) return nullptr;
  const float px = x - GetOriginX(), py = y - GetOriginY();
  if (px > kAreaLeft && px < kAreaRight && py > kAreaTop && py < kAreaBottom) return this;
  return nullptr;
}

bool CMenuBusinessSubPage::IsMouseTarget() {
  const ITownServices* town = g_gameServices.town;
  return town != nullptr && town->GetInputState() != 0;
}

constexpr float CMenuGameInformation::kRows[4];

bool CMenuGameInformation::FireEvent(uint32_t n) {
  if (n != 3) return CMenuObject::FireEvent(n);
  CMenuInterpreter* vm = Interpreter();
  CMenuFont* font = vm != nullptr ? AsMenuFont(vm->GetLocalisedFont(GetFontId())) : nullptr;
  const float x = GetOriginX() + kIndent;
  char text[64];
  if (const HumanPlayer* player = g_humanPlayer) {
    std::snprintf(text, sizeof text, "%d%%", player->GetPercentage());
    DrawLine(font, x, kRows[0], text);
    DrawLine(font, x, kRows[1], FormatMoney(text, sizeof text, GetCurrencySymbol(), player->GetMoney(), false, g_languageFlag));
  }
  if (const IGameClock* clock = g_gameServices.clock) {
    // The weekday in the chosen language (the strings' "monday" to
    // "friday", as the adverts panel names them); English only where the
    // strings file has no such entry.
    static const char* const kWeekdayKeys[5] = {"monday", "tuesday", "wednesday", "thursday", "friday"};
    static const char* const kWeekdays[5] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
    int32_t hour = 0, minute = 0;
    clock->GetClock(&hour, &minute);
    std::snprintf(text, sizeof text, minute < 10 ? "%d:0%d" : "%d:%d", hour, minute);
    DrawLine(font, x, kRows[2], text);
    const int32_t day = clock->GetDayNumber();
    const int32_t weekday = ((day % 5) + 5) % 5;
    const char* name = g_menuScriptHandler != nullptr ? g_menuScriptHandler->LookUpText(kWeekdayKeys[weekday]) : nullptr;
    DrawLine(font, x, kRows[3], name != nullptr ? name : kWeekdays[weekday]);
  }
  return true;
}

bool CMenuDirectionControl::FireEvent(uint32_t n) {
  if (n == 3) return true;
  return CMenuObject::FireEvent(n);
}

bool CMenuZadodorInteriorView::FireEvent(uint32_t n) {
  if (n == 3) {
    Draw();
    return true;
  }
  return CMenuObject::FireEvent(n);
}

// The shop interior as a 3D view in the object's rectangle.
void CMenuZadodorInteriorView::Draw() {
  DrawViewIn(GetRenderX(), GetRenderY(), GetRenderX() + GetWidth(), GetRenderY() + GetHeight(), DrawInterior);
}

void CMenuZadodorInteriorView::CallMethod(int32_t n) {
  if (n == ZADODORINTERIORVIEW_CLICK && g_zadodorInterior != nullptr) g_zadodorInterior->OnClick();
}

bool CMenuZadodorInteriorView::IsMouseTarget() {
  return g_zadodorInterior != nullptr && g_zadodorInterior->HasHover();
}

CMenuItem* CreateZadodorInteriorView() { return new (std::nothrow) CMenuZadodorInteriorView; }

CMenuItem* CreateBusinessSubPage() { return new (std::nothrow) CMenuBusinessSubPage; }
CMenuItem* CreateGameInformation() { return new (std::nothrow) CMenuGameInformation; }
CMenuItem* CreateDirectionControl() { return new (std::nothrow) CMenuDirectionControl; }
