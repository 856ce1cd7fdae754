// The game's widget classes of the business screens:
//   "BUSINESSUBPAGE"   CMenuBusinessSubPage: the sub-page that carries the
//                      town view (property 46 turns the view on and off);
//   "GAMEINFORMATION"  CMenuGameInformation: percentage, money, clock and
//                      weekday;
//   "DIRECTIONCONTROL" CMenuDirectionControl: draws nothing;
//   "ZADODORINTERIORVIEW" CMenuZadodorInteriorView: the shop interior's
//                      view (clicks and hover are the shop's).
// They draw through the front end's drawing seam and reach the town's
// rules only through g_gameServices (no town: nothing of the town is shown
// or set); the sub-page draws the town through the application's town view
// (g_townView) and scene (g_townScene).
#pragma once

#include <cstdint>

#include "frontend/menu_object.h"
#include "frontend/menu_sub_page.h"

// The town view as the business sub-page draws it, and the shop's
// interior as its view draws it, into the front end's pass (slot 0 begun,
// 2D on).
void DrawTownViewInPass();
void DrawInteriorViewInPass();

class CMenuBusinessSubPage : public CMenuSubPage {
 public:
  static constexpr uint32_t kNoEvent = 23;
  // The play area (820 x 605 from (204, 59)) in the sub-page's own
  // coordinates; a point hits it only strictly inside.
  static constexpr float kAreaLeft = 204.0f, kAreaRight = 1024.0f;
  static constexpr float kAreaTop = 59.0f, kAreaBottom = 664.0f;

  bool FireEvent(uint32_t n) override;
  void SetProperty(uint32_t id, float value) override;
  float GetProperty(uint32_t id) override;
  CMenuObject* HitTest(float x, float y, CMenuItem** owner) override;
  bool IsMouseTarget() override;

  bool IsPointerInside() const { return pointerInside_ != 0; }
  bool IsViewOn() const { return viewOn_ != 0; }
  uint32_t GetEnterEvent() const { return enterEvent_; }
  uint32_t GetExitEvent() const { return exitEvent_; }

 private:
  void Step();
  // Whether the town takes the pointer and the keys, as the sub-page
  // stands now.
  void TellTown();
  void DrawTownView();

  uint8_t pointerInside_ = 0;
  uint8_t viewOn_ = 1;
  uint32_t enterEvent_ = kNoEvent;
  uint32_t exitEvent_ = kNoEvent;
};

class CMenuGameInformation : public CMenuObject {
 public:
  // The rows' absolute heights and the indent from the parent's origin.
  static constexpr float kRows[4] = {477.0f, 553.0f, 630.0f, 703.0f};
  static constexpr float kIndent = 40.0f;
  bool FireEvent(uint32_t n) override;
};

class CMenuDirectionControl : public CMenuObject {
 public:
  bool FireEvent(uint32_t n) override;
};

class CMenuZadodorInteriorView : public CMenuObject {
 public:
  bool FireEvent(uint32_t n) override;
  void CallMethod(int32_t n) override;
  bool IsMouseTarget() override;

 private:
  void Draw();
};

CMenuItem* CreateBusinessSubPage();
CMenuItem* CreateZadodorInteriorView();
CMenuItem* CreateGameInformation();
CMenuItem* CreateDirectionControl();
