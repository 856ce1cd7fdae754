// Taps in the game's 3D views, as a touch screen, a graphics tablet or a
// classroom's whiteboard makes them: the pointer jumps to the touch and the
// button goes down and up again before the next frame. Each acts on what
// lies under the touch itself, never on what lay under the touch before:
// the shop's shelves, customers' places, mixing machine and door, and the
// town's people and billboards.
#include <gtest/gtest.h>

#include <SDL2/SDL_mouse.h>

#include <cmath>
#include <string>

#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "frontend/menu_script_handler.h"
#include "frontend/renderer_2d.h"
#include "game/zadodor_interior.h"
#include "game/zadodor_people.h"
#include "game_ui/game_widgets.h"
#include "media/input.h"
#include "platform/dinput/dinput.h"
#include "shell/app_town.h"
#include "shell/playback.h"
#include "shell/playback_game.h"
#include "tests/sample_game/game_app_fixture.h"
#include "town/camera_manager.h"
#include "town/sim/game_person.h"
#include "town/sim/town.h"
#include "town/town_view.h"

namespace {

// The menu's buttons of the game's screens, at their centres.
constexpr int kShopButtonX = 102, kShopButtonY = 88;
constexpr int kTownButtonX = 102, kTownButtonY = 176;
constexpr int kPricesButtonX = 102, kPricesButtonY = 220;
// The scene objects the scripts answer: a billboard opens the adverts.
constexpr int32_t kBillboard = 2;

class Taps : public GameAppTest {
 protected:
  void SetUp() override {
    GameAppTest::SetUp();
    if (HasFatalFailure()) return;
    platform::InputResetFed();
    Input::SetActive(true);
    ASSERT_TRUE(Input::Start(false, nullptr));
    Click("TITLE@NEWGAME");
    Click("FINANCE@OPTION0");
    CloseTheDaysMovie();
    Step(2);
  }
  void TearDown() override {
    Input::Shutdown();
    platform::InputResetFed();
    GameAppTest::TearDown();
  }

  // Frames as the main loop runs them: the input devices read first.
  void Step(int frames) {
    for (int i = 0; i < frames; ++i) {
      Input::Update();
      app_->Frame(0.02f);
    }
  }
  // The pointer to (x, y), and the button down and up, all before one
  // frame; then a frame for the release and one more.
  void Tap(int x, int y) {
    platform::InputFeedCursor(x, y);
    platform::InputFeedMouseButton(SDL_BUTTON_LEFT, true);
    platform::InputFeedMouseButton(SDL_BUTTON_LEFT, false);
    Step(3);
  }

  // The vertex mean of the shop's click area of that name, as playback
  // finds its shelves and places.
  static void MeanOf(const char* name, int* x, int* y) {
    const PolygonList::ClosedPolygon* polygon = g_zadodorInterior->GetPolygons().FindByName(name);
    ASSERT_NE(polygon, nullptr) << name;
    double sx = 0.0, sy = 0.0;
    for (uint32_t i = 0; i < polygon->GetVertexCount(); ++i) {
      sx += polygon->GetX(i);
      sy += polygon->GetY(i);
    }
    *x = static_cast<int>(std::floor(sx / polygon->GetVertexCount()));
    *y = static_cast<int>(std::floor(sy / polygon->GetVertexCount()));
  }

  // A point of the town's view where the pick finds a scene object of the
  // kind, scanning rows from the top; false when none is on screen.
  static bool ObjectPoint(int32_t kind, int* x, int* y) {
    TownPicker* picker = GetTownPicker();
    Camera* camera = g_cameraManager.GetCamera(TownView::kPickSlot);
    if (picker == nullptr || camera == nullptr || camera->frameBuffer == nullptr) return false;
    int16_t ox = 0, oy = 0;
    RasterGetOffset(camera->frameBuffer, &ox, &oy);
    for (int sy = 62; sy < 660; sy += 4) {
      for (int sx = 208; sx < 1020; sx += 4) {
        CMenuItem* owner = nullptr;
        if (dynamic_cast<CMenuBusinessSubPage*>(g_menuScriptHandler->HitTest(float(sx), float(sy), &owner)) == nullptr)
          continue;
        const float px = float(sx) * g_renderer2D.GetViewportWidth() - float(ox);
        const float py = float(sy) * g_renderer2D.GetViewportHeight() - float(oy);
        Atomic* atomic = picker->PickAtomic(px, py);
        int32_t id = -1;
        if (atomic == nullptr || picker->FindPersonByAtomic(atomic) != nullptr ||
            !picker->FindObjectByAtomic(atomic, &id) || id != kind)
          continue;
        *x = sx;
        *y = sy;
        return true;
      }
    }
    return false;
  }
};

// Taps from one click area of the shop straight to the next, with the
// pointer resting nowhere in between.
TEST_F(Taps, EachTapInTheShopActsOnTheAreaItTouched) {
  ASSERT_EQ(PageShown(), "SHOP");
  struct Row {
    const char* what;
    enum { kShelf, kPlace, kArea, kMenu } kind;
    int number;          // the shelf or place
    const char* area;    // the click area, or the page the menu's button opens
    const char* opens;   // the page the tap opens
  };
  const Row rows[] = {
      {"shelf 0", Row::kShelf, 0, nullptr, "SHOP"},  {"shelf 6", Row::kShelf, 6, nullptr, "SHOP"},
      {"shelf 3", Row::kShelf, 3, nullptr, "SHOP"},  {"shelf 1", Row::kShelf, 1, nullptr, "SHOP"},
      {"shelf 7", Row::kShelf, 7, nullptr, "SHOP"},  {"shelf 2", Row::kShelf, 2, nullptr, "SHOP"},
      {"shelf 5", Row::kShelf, 5, nullptr, "SHOP"},  {"shelf 4", Row::kShelf, 4, nullptr, "SHOP"},
      {"place 0", Row::kPlace, 0, nullptr, "SHOP"},  {"place 5", Row::kPlace, 5, nullptr, "SHOP"},
      {"place 2", Row::kPlace, 2, nullptr, "SHOP"},  {"place 7", Row::kPlace, 7, nullptr, "SHOP"},
      {"place 1", Row::kPlace, 1, nullptr, "SHOP"},  {"place 4", Row::kPlace, 4, nullptr, "SHOP"},
      {"place 6", Row::kPlace, 6, nullptr, "SHOP"},  {"place 3", Row::kPlace, 3, nullptr, "SHOP"},
      {"shelf 2 after a place", Row::kShelf, 2, nullptr, "SHOP"},
      {"the mixing machine", Row::kArea, 0, "MIXINGMACHINE", "LAB"},
      {"the menu's shop button", Row::kMenu, 0, nullptr, "SHOP"},
      {"shelf 5 on coming back", Row::kShelf, 5, nullptr, "SHOP"},
      {"the door", Row::kArea, 0, "DOOR", "TOWN"},
  };
  PlaybackGame* targets = GamePlaybackTargets();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int x = 0, y = 0;
    std::string reason;
    switch (row.kind) {
      case Row::kShelf: ASSERT_TRUE(targets->ShelfPoint(uint32_t(row.number), &x, &y, &reason)) << reason; break;
      case Row::kPlace: ASSERT_TRUE(targets->PlacePoint(uint32_t(row.number), &x, &y, &reason)) << reason; break;
      case Row::kArea: MeanOf(row.area, &x, &y); break;
      case Row::kMenu:
        x = kShopButtonX;
        y = kShopButtonY;
        break;
    }
    Tap(x, y);
    EXPECT_EQ(PageShown(), row.opens);
    const ZadodorZadodor* pharmacist = g_zadodorInterior->GetZadodor();
    // Carrying a unit of another shelf, he takes it back first.
    if (row.kind == Row::kShelf) {
      EXPECT_TRUE(pharmacist->GetStation() == uint32_t(row.number) || pharmacist->GetNextStation() == uint32_t(row.number))
          << "he makes for station " << pharmacist->GetStation() << ", then " << pharmacist->GetNextStation();
    }
    if (row.kind == Row::kPlace) {
      EXPECT_EQ(pharmacist->GetStation(), uint32_t(kStationFirstCustomer + row.number));
    }
  }
}

// Taps on the town's people and billboards, coming into the view from the
// menu beside it and from one to the next.
TEST_F(Taps, EachTapInTheTownActsOnWhatItTouched) {
  Tap(kTownButtonX, kTownButtonY);
  ASSERT_EQ(PageShown(), "TOWN");
  Town* town = AppTown();
  PlaybackGame* targets = GamePlaybackTargets();
  struct Row {
    const char* what;
    bool fromMenu;  // the menu's town button tapped first, from another screen
    bool person;    // else a billboard
  };
  const Row rows[] = {
      {"a person, straight from the menu", true, true},
      {"a person, after the interview before", false, true},
      {"a billboard, after an interview", false, false},
      {"a billboard, straight from the menu", true, false},
      {"a person, after the adverts", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.fromMenu) {
      Tap(kPricesButtonX, kPricesButtonY);
      ASSERT_EQ(PageShown(), "PRICES");
      Tap(kTownButtonX, kTownButtonY);
      ASSERT_EQ(PageShown(), "TOWN");
    }
    int x = 0, y = 0;
    if (row.person) {
      int32_t person = -1;
      std::string reason;
      ASSERT_TRUE(targets->PersonPoint(&x, &y, &person, &reason)) << reason;
      Tap(x, y);
      EXPECT_EQ(town->GetSelectedPerson(), town->GetPerson(person)) << "at (" << x << ", " << y << ")";
      // The interview shows over the view; its close lets the person go.
      if (town->GetSelectedPerson() != nullptr && Reachable("INTERVIEW@CLOSE")) {
        CMenuObject* close = Object("INTERVIEW@CLOSE");
        Tap(int(close->GetRenderX() + close->GetWidth() / 2.0f), int(close->GetRenderY() + close->GetHeight() / 2.0f));
      }
      continue;
    }
    ASSERT_TRUE(ObjectPoint(kBillboard, &x, &y)) << "no billboard on screen";
    Tap(x, y);
    EXPECT_EQ(PageShown(), "ADVERTS") << "at (" << x << ", " << y << ")";
  }
}

}  // namespace
