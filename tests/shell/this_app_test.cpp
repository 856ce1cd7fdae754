// The application object over the headless engine and a file-backed test
// platform, in a temporary data tree: what a good open leaves (libraries in
// registration order, camera slots, the pointer, the stock), opens that
// fail (a fatal data file or the program missing, empty or corrupt) and
// leave nothing behind, the frame step clamped once, the key queue emptied
// by every update, the frame's camera order, and the application's
// deletion, which lets go of everything and leaves the engine closed.
#include <gtest/gtest.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define PILLWICK_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PILLWICK_LEAK_CHECK 1
#endif
#endif
#ifdef PILLWICK_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/frame.h"
#include "engine/core/headless_driver.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "frontend/library_doc.h"
#include "frontend/menu_object.h"
#include "frontend/menu_script_handler.h"
#include "frontend/renderer_2d.h"
#include "game/game_services.h"
#include "game/human_player.h"
#include "game/recipe_database.h"
#include "game/zadodor_interior.h"
#include "media/sound_handler.h"
#include "game/stock_list.h"
#include "game_ui/billboard_swapper.h"
#include "game_ui/game_start_up.h"
#include "game_ui/interior_scene.h"
#include "game_ui/lesson_manager.h"
#include "script_vm/meex_text.h"
#include "shell/app_town.h"
#include "base/engine_platform_seam.h"
#include "base/memory.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "shell/create_platform.h"
#include "shell/file_systems.h"
#include "shell/main_window.h"
#include "media/input.h"
#include "media/pointer.h"
#include "platform/dinput/dinput.h"
#include "script_vm/menu_variable.h"
#include "engine/core/stroke_text.h"
#include "shell/diagnostic_print.h"
#include "shell/this_app.h"
#include "shell/win_main.h"
#include "town/camera_manager.h"
#include "town/camera_slots.h"
#include "platform/win32/user32.h"
#include "platform/win32/win32.h"
#include "shell/main_loop.h"
#include "engine/core/bmp_image.h"
#include "engine/core/image.h"
#include "engine/core/texture.h"
#include "town/model_library.h"
#include "town/person_sprite_batcher.h"
#include "town/sim/fountain_list.h"
#include "town/sim/people_waypoints.h"
#include "town/sim/town.h"
#include "town/town_scene.h"
#include "town/town_view.h"

namespace {

// A page whose frame event records the step the front end was given.
const char* const kProgram = R"(
.header entry=start
.var "STEP" float 1
.page "FIRST" events=3/frame
start:
  INT_PAGE 1, 0, FIRST
  STOP
frame:
  RET
)";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The leaks found now (each is also printed), when the leak checker is
// built in; 0 without it.
int LeaksNow() {
#ifdef PILLWICK_LEAK_CHECK
  return __lsan_do_recoverable_leak_check();
#else
  return 0;
#endif
}

std::vector<uint8_t> Program() {
  MeexImage image;
  std::string error;
  EXPECT_TRUE(AssembleProgram(kProgram, &image, &error)) << error;
  return image.Write();
}

// A 2 x 2 24-bit BMP, written out by hand.
std::string TinyBmp() {
  std::string out = "BM";
  auto word = [&out](uint32_t w) { out.append(reinterpret_cast<const char*>(&w), 4); };
  auto half = [&out](uint16_t h) { out.append(reinterpret_cast<const char*>(&h), 2); };
  word(70);
  word(0);
  word(54);
  word(40);
  word(2);
  word(2);
  half(1);
  half(24);
  word(0);
  word(16);
  word(2835);
  word(2835);
  word(0);
  word(0);
  for (int row = 0; row < 2; ++row) out += std::string("\x10\x20\x30\x40\x50\x60\0\0", 8);
  return out;
}

class Application : public ::testing::Test {
 protected:
  void SetUp() override { OpenEngine(); }
  // As the platform opens it for the application.
  void OpenEngine() {
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(GetEngineMemoryFunctions(), 0, 0x100000), 0);
    ASSERT_TRUE(InstallFileSystems());
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
  }
  void TearDown() override {
    // The end of every run: the application lets go of everything it made
    // and closes the engine.
    delete g_app;
    ExpectNothingLeft();
  }

  // Nothing the application made is left, and the engine is closed.
  static void ExpectNothingLeft() {
    EXPECT_EQ(g_app, nullptr);
    for (int slot : {kCameraSlotFrontEnd, kCameraSlotSpare, kCameraSlotScreen, kCameraSlotView, kCameraSlotPick,
                     kCameraSlotInterior, kCameraSlotCloseUp}) {
      SCOPED_TRACE(slot);
      EXPECT_EQ(g_cameraManager.GetCamera(slot), nullptr);
    }
    EXPECT_EQ(g_cameraManager.GetOverlayRaster(true), nullptr);
    EXPECT_EQ(g_townView, nullptr);
    EXPECT_EQ(g_townScene, nullptr);
    EXPECT_EQ(g_interiorScene, nullptr);
    EXPECT_EQ(AppTown(), nullptr);
    EXPECT_EQ(g_lessonManager, nullptr);
    EXPECT_EQ(g_recipieDatabase, nullptr);
    EXPECT_EQ(g_mousePoints, nullptr);
    EXPECT_EQ(g_soundHandler, nullptr);
    EXPECT_EQ(g_personSpriteBatcher, nullptr);
    EXPECT_EQ(g_zadodorInterior, nullptr);
    EXPECT_EQ(g_humanPlayer, nullptr);
    EXPECT_EQ(g_stockList, nullptr);
    EXPECT_EQ(g_gameServices.lessons, nullptr);
    EXPECT_EQ(g_gameServices.billboards, nullptr);
    EXPECT_EQ(AppWaypoints(), nullptr);
    EXPECT_EQ(AppFountains(), nullptr);
    for (StrokeText* text : g_strokeTexts) EXPECT_EQ(text, nullptr);
    EXPECT_EQ(LibraryDocList::Count(), 0);
    EXPECT_EQ(g_menuScriptHandler->GetActivePage(), nullptr);
    EXPECT_EQ(g_modelLibrary.SlotName(0), nullptr);
    EXPECT_EQ(EngineGetState(), kEngineStateNone);
  }

  void WriteTree(bool recipes, const std::string& program, bool fountains = true, bool waypoints = true) {
    if (recipes) {
      ASSERT_TRUE(dir_.Write("data/recipies.xml", ReadFile(std::string(PILLWICK_ASSETS) + "/data/recipies.xml")));
    }
    if (fountains) {
      ASSERT_TRUE(dir_.Write("data/fountainList.xml", ReadFile(std::string(PILLWICK_ASSETS) + "/data/fountainList.xml")));
    }
    if (waypoints) {
      ASSERT_TRUE(dir_.Write("data/waypoints.xml", ReadFile(std::string(PILLWICK_ASSETS) + "/data/waypoints.xml")));
    }
    ASSERT_TRUE(dir_.Write("code.mee", program));
  }
  std::string GoodProgram() {
    const std::vector<uint8_t> bytes = Program();
    return std::string(bytes.begin(), bytes.end());
  }

  TempDirectory dir_;
  // The application runs in its data folder.
  CurrentFolder in_{dir_.Path()};
  int window_ = 1;
  CTestPlatform platform_;
};

TEST_F(Application, AGoodOpenLeavesLibrariesCamerasPointerAndStock) {
  WriteTree(true, GoodProgram());
  ASSERT_TRUE(dir_.Write("data/lessons.xml", "<L><Lesson name=\"First\"/><Lesson name=\"Second\"/></L>"));
  // The pointer reaches the engine's image path as the engine platform
  // lets it when it opens the engine.
  Pointer2D::SetImagePathSeam([](const char* path) { ImageSetPath(path); });
  CThisApp* app = CThisApp::Instance();
  EXPECT_EQ(CThisApp::Instance(), app);
  EXPECT_STREQ(app->GetName(), "BLANK");
  ASSERT_TRUE(app->Open(nullptr));

  const CMenuInterpreter* vm = g_menuScriptHandler->GetInterpreter();
  std::vector<std::string> names;
  for (size_t i = 0; i < vm->GetCustomClassCount(); ++i) names.push_back(vm->GetCustomClass(i)->name);
  // The host's own, then the application's in their fixed order.
  EXPECT_EQ(names, (std::vector<std::string>{"FRONTEND", "TELETYPE", "SUBPAGE", "BUSINESSUBPAGE", "ZADODORFUNCTIONS",
                                             "LESSONACCESS", "MIXINGMACHINE", "GAMEINFORMATION", "DIRECTIONCONTROL",
                                             "ZADODORINTERIORVIEW", "ZADODORRENDERFUNCTIONS", "TABBAR", "FLICPLAYER",
                                             "SCROLLINGLIBRARYITEM", "EDITABLETEXTBOX", "TIMESLICEDFUNCTIONS",
                                             "TEXTFUNCTIONS", "MULTIMEDIA", "SOUNDHANDLER"}));
  // The three credits documents are listed, loaded or not (this tree has
  // no credits files); the program has neither credits font.
  ASSERT_EQ(LibraryDocList::Count(), 3);
  EXPECT_STREQ(LibraryDocList::At(0)->GetName(), "Credits");
  EXPECT_STREQ(LibraryDocList::At(2)->GetName(), "Credits_fr");
  EXPECT_EQ(Credits::GetBodyFont(), 0);
  EXPECT_EQ(Credits::GetHeaderFont(), 0);

  for (int slot : {kCameraSlotFrontEnd, kCameraSlotSpare, kCameraSlotScreen, kCameraSlotView, kCameraSlotPick,
                   kCameraSlotInterior, kCameraSlotCloseUp}) {
    SCOPED_TRACE(slot);
    EXPECT_NE(g_cameraManager.GetCamera(slot), nullptr);
  }
  EXPECT_EQ(g_cameraManager.GetCamera(kCameraSlotUnmade), nullptr);
  EXPECT_EQ(g_cameraManager.GetCurrentSlot(), kCameraSlotScreen);
  // Slots 0 and 2 show the screen; 13 looks into slot 2's rasters.
  EXPECT_EQ(g_cameraManager.GetCamera(kCameraSlotFrontEnd)->frameBuffer, app->GetScreenRaster());
  EXPECT_EQ(g_cameraManager.GetCamera(kCameraSlotScreen)->frameBuffer, app->GetScreenRaster());
  EXPECT_EQ(g_cameraManager.GetCamera(kCameraSlotView)->frameBuffer->parent, app->GetScreenRaster());
  EXPECT_EQ(g_cameraManager.GetCamera(kCameraSlotView)->projection, kCameraParallel);
  EXPECT_FLOAT_EQ(g_cameraManager.GetCamera(kCameraSlotFrontEnd)->nearPlane, 0.75f);
  EXPECT_FLOAT_EQ(g_cameraManager.GetCamera(kCameraSlotView)->farPlane, 220.0f);
  ASSERT_NE(g_cameraManager.GetOverlayRaster(true), nullptr);
  EXPECT_EQ(app->GetRenderTargetRaster()->width, 128);
  // The close-up of the selected person draws into the render target (on
  // its own 128 x 128 depth raster), a parallel view like the town's.
  const Camera* closeUp = g_cameraManager.GetCamera(kCameraSlotCloseUp);
  ASSERT_NE(closeUp, nullptr);
  EXPECT_EQ(closeUp->frameBuffer, app->GetRenderTargetRaster());
  ASSERT_NE(closeUp->zBuffer, nullptr);
  EXPECT_NE(closeUp->zBuffer, g_cameraManager.GetCamera(kCameraSlotScreen)->zBuffer);
  EXPECT_EQ(closeUp->zBuffer->width, 128);
  EXPECT_EQ(closeUp->zBuffer->height, 128);
  EXPECT_EQ(closeUp->projection, kCameraParallel);
  EXPECT_FLOAT_EQ(closeUp->nearPlane, 0.5f);
  EXPECT_FLOAT_EQ(closeUp->farPlane, 220.0f);

  int32_t x = 0, y = 0;
  g_pointer.GetPosition(&x, &y);
  EXPECT_EQ(x, 512);
  EXPECT_EQ(y, 350);
  // The pointer's reset, the last step, leaves its own image path in force.
  EXPECT_STREQ(ImageGetPath(), "textures\\");
  EXPECT_FALSE(app->HasNoController());
  for (int product = 0; product < kProductCount; ++product) EXPECT_EQ(g_stockList->GetCount(product), 12u) << product;
  // The game's singletons and services; the lessons of the language.
  ASSERT_NE(g_lessonManager, nullptr);
  EXPECT_EQ(g_lessonManager->GetCount(), 2u);
  EXPECT_STREQ(g_lessonManager->GetName(1), "Second");
  EXPECT_NE(g_mousePoints, nullptr);
  EXPECT_EQ(g_gameServices.lessons, g_lessonManager);
  EXPECT_NE(g_gameServices.scripts, nullptr);
  EXPECT_NE(g_gameServices.frontEnd, nullptr);
  EXPECT_NE(g_gameServices.sounds, nullptr);
  EXPECT_EQ(g_gameServices.billboards, BillboardSwapper::Instance());
  EXPECT_TRUE(BillboardSwapper::Instance()->IsInitialised());
  EXPECT_NE(g_menuScriptHandler->GetActivePage(), nullptr);
  // Ribbons project through the current slot's camera (slot 2), though no
  // camera is in its update.
  const Vector3 ribbon[2] = {{0.0f, 0.0f, 5.0f}, {1.0f, 0.0f, 5.0f}};
  EXPECT_TRUE(g_renderer2D.DrawRibbon(ribbon, 2, 0.5f, 0xFFFFFFFFu));
  Renderer2D::SetRibbonCameraQuery(nullptr);  // the engine's: none now
  EXPECT_FALSE(g_renderer2D.DrawRibbon(ribbon, 2, 0.5f, 0xFFFFFFFFu));
  // The sprite batcher, 150 quads a sheet, reads its sheets when the town
  // is made.
  ASSERT_NE(g_personSpriteBatcher, nullptr);
  EXPECT_EQ(g_personSpriteBatcher->GetCapacity(), 150);
  EXPECT_EQ(g_personSpriteBatcher->GetTexture(1), nullptr);
  ASSERT_TRUE(dir_.Write("textures/f1.bmp", TinyBmp()));
  ASSERT_NE(ImageRegisterFileFormat("bmp", BMPImageRead, nullptr), 0);  // the platform's, when it opens the engine
  // The town's data and the model folder.
  ASSERT_NE(AppWaypoints(), nullptr);
  EXPECT_FALSE(AppWaypoints()->Unnamed().empty());
  ASSERT_NE(AppFountains(), nullptr);
  EXPECT_GT(AppFountains()->Count(), 0);
  EXPECT_STREQ(g_modelLibrary.Root(), "models");
  // The movies are read, and the scene and town made and loaded, once,
  // however often the town is asked for. This tree has no scene file: the
  // town loads on an empty grid.
  EXPECT_EQ(AppTown(), nullptr);
  app->CreateTown();
  ASSERT_NE(g_townScene, nullptr);
  ASSERT_NE(AppTown(), nullptr);
  Town* town = AppTown();
  EXPECT_TRUE(town->IsLoaded());
  EXPECT_EQ(g_townScene->GetWorld(0), nullptr);
  // The shop's scene is read by the town's load, before the shop's data;
  // this tree has none: the shop's rules run and its view stays empty.
  ASSERT_NE(g_interiorScene, nullptr);
  EXPECT_EQ(g_interiorScene->GetWorld(), nullptr);
  EXPECT_NE(g_interiorScene->GetProblem().find("zadodor_3dbits.scn"), std::string::npos);
  // The town's view drives cameras 13 and 15.
  ASSERT_NE(g_townView, nullptr);
  g_townView->UpdateViewCamera();
  EXPECT_FLOAT_EQ(g_cameraManager.GetFrame(kCameraSlotPick)->modelling.pos.x, town->ViewState().cameraPosition[0]);
  app->CreateTown();
  ASSERT_NE(g_personSpriteBatcher->GetTexture(1), nullptr);
  EXPECT_EQ(g_personSpriteBatcher->GetTexture(1)->raster->width, 2);
  EXPECT_EQ(g_personSpriteBatcher->GetTexture(2), nullptr) << "no such sheet in the tree";
  EXPECT_EQ(AppTown(), town);
  // Each render reads the town's daylight: darker at night than at noon.
  const float kept = town->GetTimeOfDay();
  uint32_t night = 0, noon = 0;
  for (int32_t minutes : {0, 12 * 60}) {
    SCOPED_TRACE(minutes);
    town->SetTimeOfDay(minutes);
    app->Render(0.02f);
    uint32_t expected[3] = {}, seen[3] = {};
    town->GetDaylightLevel(&expected[0], &expected[1], &expected[2]);
    app->GetDaylight(&seen[0], &seen[1], &seen[2]);
    EXPECT_EQ(seen[0], expected[0]);
    EXPECT_EQ(seen[1], expected[1]);
    EXPECT_EQ(seen[2], expected[2]);
    (minutes == 0 ? night : noon) = seen[0];
  }
  EXPECT_LT(night, noon);
  town->SetTimeOfDay(int32_t(kept));
  // Each update clears the pointer flag before the front end runs, and
  // ticks the town after it.
  town->SetPointerOverView(true);
  const float before = town->GetTimeOfDay();
  town->SetClockRate(1.0f);
  app->Update(0.5f);
  EXPECT_EQ(town->GetInputState(), 0u);
  EXPECT_GT(town->GetTimeOfDay(), before);
}

struct FailingTree {
  const char* what;
  bool recipes;
  const char* program;  // null: the good one
  bool fountains = true;
  bool waypoints = true;
};

void PrintTo(const FailingTree& tree, std::ostream* out) { *out << tree.what; }

class FailingOpen : public Application, public ::testing::WithParamInterface<FailingTree> {};

TEST_P(FailingOpen, FailsAndLetsGoOfWhatWasMade) {
  const FailingTree& row = GetParam();
  WriteTree(row.recipes, row.program != nullptr ? std::string(row.program) : GoodProgram(), row.fountains,
            row.waypoints);
  CThisApp* app = CThisApp::Instance();
  EXPECT_FALSE(app->Open(nullptr));
  EXPECT_EQ(LeaksNow(), 0);
  // What the steps before the failure made is gone already; the engine
  // stays open for the application.
  EXPECT_EQ(g_cameraManager.GetCamera(kCameraSlotScreen), nullptr);
  EXPECT_EQ(app->GetScreenRaster(), nullptr);
  EXPECT_EQ(app->GetRenderTargetTexture(), nullptr);
  EXPECT_EQ(g_lessonManager, nullptr);
  EXPECT_EQ(g_recipieDatabase, nullptr);
  EXPECT_EQ(g_stockList, nullptr);
  EXPECT_EQ(AppWaypoints(), nullptr);
  EXPECT_EQ(AppFountains(), nullptr);
  EXPECT_EQ(g_strokeTexts[0], nullptr);
  EXPECT_EQ(g_gameServices.scripts, nullptr);
  EXPECT_EQ(LibraryDocList::Count(), 0);
  EXPECT_EQ(g_menuScriptHandler->GetActivePage(), nullptr);
  EXPECT_EQ(EngineGetState(), kEngineStateStarted);
  // A later open of a whole tree still works in the same process.
  WriteTree(true, GoodProgram());
  ASSERT_TRUE(app->Open(nullptr));
  EXPECT_NE(g_cameraManager.GetCamera(kCameraSlotScreen), nullptr);
  EXPECT_EQ(LibraryDocList::Count(), 3);
}

INSTANTIATE_TEST_SUITE_P(Trees, FailingOpen,
                         ::testing::Values(FailingTree{"NoRecipes", false, nullptr},
                                           FailingTree{"NoFountains", true, nullptr, false, true},
                                           FailingTree{"NoWaypoints", true, nullptr, true, false},
                                           FailingTree{"EmptyProgram", true, ""},
                                           FailingTree{"CorruptProgram", true, "MEEX but not a program at all"}),
                         [](const ::testing::TestParamInfo<FailingTree>& info) { return std::string(info.param.what); });

// A whole run twice in one process: open, the town, frames, the end. The
// second finds everything as the first did, and each end leaves nothing.
TEST_F(Application, OpensAndEndsTwiceInOneProcess) {
  WriteTree(true, GoodProgram());
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    if (run > 1) OpenEngine();
    CThisApp* app = CThisApp::Instance();
    ASSERT_TRUE(app->Open(nullptr));
    EXPECT_EQ(g_stockList->GetCount(0), 12u);
    EXPECT_EQ(LibraryDocList::Count(), 3);
    app->OpenDeviceSlots();
    app->CreateTown();
    ASSERT_NE(AppTown(), nullptr);
    ASSERT_NE(g_interiorScene, nullptr);
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(app->Frame(0.02f), 1);
    EXPECT_EQ(g_cameraManager.GetCurrentSlot(), kCameraSlotScreen);
    delete app;
    ExpectNothingLeft();
    EXPECT_EQ(LeaksNow(), 0);
  }
}

// ---- the frame step through the main loop ----

struct PauseRow {
  uint64_t nanoseconds;  // before the frame
  float step;            // the front end's step in it
};
std::vector<PauseRow> g_pauses;
size_t g_nextPause = 0;
std::vector<float> g_frontEndSteps;

// After each frame: what the front end was given, then the next pause or
// the end of the loop.
void AfterPausedFrame() {
  g_frontEndSteps.push_back(g_menuFrameTime);
  if (g_nextPause < g_pauses.size()) {
    platform::ClockAdvance(g_pauses[g_nextPause++].nanoseconds);
  } else {
    PostQuitMessage(0);
  }
}

// The main loop replaces a step above 0.3 s with 0.02 s, and that is the
// only clamp: the application passes on what the loop gives it.
TEST_F(Application, ALongFrameIsClampedOnceOnItsWayToTheFrontEnd) {
  WriteTree(true, GoodProgram());
  CThisApp* app = CThisApp::Instance();
  ASSERT_TRUE(app->Open(nullptr));
  platform::WindowsReset();
  platform::ClockSetVirtual(true);
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.lpszClassName = "StepTest";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  HWND window = CreateWindowExA(0, "StepTest", "step", WS_POPUP, 0, 0, 1024, 768, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  g_mainWindow = g_shellWindow = window;
  g_appActive = 1;
  g_pauses = {{0, 0.0f},
              {16667000, 0.016667f},
              {300000000, 0.3f},
              // Above the float 0.3: the stand-in step, not a sixtieth.
              {300001000, 0.02f},
              {1500000000, 0.02f},
              {60000000000ull, 0.02f}};
  g_nextPause = 1;
  g_frontEndSteps.clear();
  MainLoopHooks hooks;
  hooks.afterFrame = AfterPausedFrame;
  SetMainLoopHooks(hooks);
  StartFrameClock();
  EXPECT_EQ(RunMainLoop(app), 0);
  SetMainLoopHooks(MainLoopHooks{});
  g_appActive = 0;
  g_mainWindow = g_shellWindow = nullptr;
  platform::ClockSetVirtual(false);
  platform::WindowsReset();
  ASSERT_EQ(g_frontEndSteps.size(), g_pauses.size());
  for (size_t i = 0; i < g_pauses.size(); ++i) {
    SCOPED_TRACE(g_pauses[i].nanoseconds);
    EXPECT_EQ(g_frontEndSteps[i], g_pauses[i].step);
  }
}

TEST_F(Application, RegisteringTheLibrariesStopsTheMotorsOfEnabledOpenSlots) {
  WriteTree(true, GoodProgram());
  CThisApp* app = CThisApp::Instance();
  // Slots opened early, so that the registration finds one: slot 0 open
  // and enabled; slot 1 is enabled but not open.
  app->OpenDeviceSlots();
  CInputMap* open = app->GetDeviceSlot(0);
  CInputMap* closed = app->GetDeviceSlot(1);
  for (CInputMap* slot : {open, closed}) slot->SetMotor(0, 0.5f, 1);
  ASSERT_TRUE(app->Open(nullptr));
  EXPECT_FALSE(open->IsMotorOn(0));
  EXPECT_TRUE(closed->IsMotorOn(0));
}

TEST(ApplicationTime, APeriodGathersAcrossCallsAndWhatIsLeftCarriesOver) {
  struct Row {
    uint32_t elapsed;
    bool whole;
    uint32_t left;
  };
  // The period is 19069280.
  const Row rows[] = {{19069279, false, 19069279}, {1, true, 0},          {10000000, false, 10000000},
                      {10000000, true, 930720},    {0xFFFFFFFFu, true, 5310015},
                      {0, false, 5310015}};
  CThisApp* app = CThisApp::Instance();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.elapsed);
    EXPECT_EQ(app->AccumulateTime(row.elapsed), row.whole);
    EXPECT_EQ(app->GetAccumulatedTime(), row.left);
  }
  delete g_app;
}

TEST_F(Application, TheDiagnosticPrintWritesThroughTheThreeStrokeTextsALineLowerEachTime) {
  WriteTree(true, GoodProgram());
  CThisApp* app = CThisApp::Instance();
  ASSERT_TRUE(app->Open(nullptr));
  for (StrokeText* text : g_strokeTexts) ASSERT_NE(text, nullptr);
  DiagnosticPrintReset();
  const struct {
    int32_t text;
    bool drawn;
    float yAfter;
  } rows[] = {{0, true, 54}, {1, true, 68}, {2, true, 82}, {3, false, 82}, {-1, false, 82}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(DiagnosticPrintf(row.text, "frame %d of %s", 12, "TOWN"), row.drawn);
    EXPECT_EQ(DiagnosticPrintY(), row.yAfter);
  }
  EXPECT_FALSE(DiagnosticPrintf(0, nullptr));
  // Each stroke text keeps its own colour: yellow, green, white.
  EXPECT_EQ(g_strokeTexts[0]->colour[2], 0);
  EXPECT_EQ(g_strokeTexts[1]->colour[0], 32);
  EXPECT_EQ(g_strokeTexts[2]->colour[2], 255);
  DiagnosticPrintReset();
  EXPECT_EQ(DiagnosticPrintY(), 40.0f);
}

TEST_F(Application, NoProgramFailsTheOpen) {
  ASSERT_TRUE(dir_.Write("data/recipies.xml", ReadFile(std::string(PILLWICK_ASSETS) + "/data/recipies.xml")));
  EXPECT_FALSE(CThisApp::Instance()->Open(nullptr));
}

TEST_F(Application, TheUpdateRunsAStepAboveASecondAsOneSixtiethAndEmptiesTheKeys) {
  WriteTree(true, GoodProgram());
  CThisApp* app = CThisApp::Instance();
  ASSERT_TRUE(app->Open(nullptr));
  app->OpenDeviceSlots();
  EXPECT_EQ(app->GetOpenDeviceSlots(), 1);
  struct Row {
    float step;
    float ran;
  };
  const Row rows[] = {
      {1.0f, 1.0f},                  // a whole second still runs as it is
      {1.0000001f, 1.0f / 60.0f},    // anything longer is one display frame
      {1.5f, 1.0f / 60.0f},
      {0.02f, 0.02f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.step);
    app->QueueKey('a');
    app->QueueKey(CThisAppData::kKeyLeft);
    EXPECT_EQ(app->Frame(row.step), 1);
    EXPECT_EQ(g_menuFrameTime, row.ran);
    EXPECT_EQ(app->GetTypedKeys()[0], 0);
  }
}

// Two buttons side by side; each click is written down.
const char* const kTwoButtons = R"(
.header entry=start
.string 1 "a"
.string 2 "b"
.objevent "ONCLICK" 0
.var "LOG" text 1
.object "P@A" x=20 y=30 width=30 height=30 events=7/clicka
.object "P@B" x=60 y=30 width=30 height=30 events=7/clickb
.page "P" child=P@A child=P@B
start:
  MOV_P_I P@A.43, 1
  MOV_P_I P@B.43, 1
  INT_PAGE 1, 0, P
  STOP
clicka:
  APP_V_S LOG, "a"
  RET
clickb:
  APP_V_S LOG, "b"
  RET
)";

// A tap moves the cursor and presses in the same frame (a touch screen, a
// tablet, a whiteboard). The pointer follows the cursor in the town's
// step, after the front end's; the press is still tested where it
// happened, unless the town's view is holding the pointer still.
TEST_F(Application, APressIsTestedWhereTheCursorIsInTheFrameItArrives) {
  MeexImage image;
  std::string error;
  ASSERT_TRUE(AssembleProgram(kTwoButtons, &image, &error)) << error;
  const std::vector<uint8_t> bytes = image.Write();
  WriteTree(true, std::string(bytes.begin(), bytes.end()));
  CThisApp* app = CThisApp::Instance();
  ASSERT_TRUE(app->Open(nullptr));
  platform::InputResetFed();
  Input::SetActive(true);
  ASSERT_TRUE(Input::Start(false, nullptr));
  CMenuVariable* log = g_menuScriptHandler->FindVariable("LOG");
  ASSERT_NE(log, nullptr);
  struct Row {
    const char* name;
    bool cursorPlaced;  // false: headless, and no move played yet
    bool following;     // what the town's last pointer step did
    const char* clicked;
  };
  const Row rows[] = {
      {"a tap on B while the pointer rests on A", true, true, "b"},
      {"the same tap while the town's view holds the pointer on A", true, false, "a"},
      {"a press with the cursor nowhere yet, the pointer on A", false, true, "a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log->SetText("", 0);
    platform::InputResetFed();
    // The town's pointer step, following the cursor or holding still,
    // then the pointer on A.
    g_pointer.Update(0.02f, row.following);
    g_pointer.SetPosition(25, 35);
    Input::Update();
    app->Frame(0.02f);
    if (row.cursorPlaced) platform::InputFeedCursor(65, 35);
    platform::InputFeedMouseButton(1, true);
    platform::InputFeedMouseButton(1, false);
    for (int frame = 0; frame < 3; ++frame) {
      Input::Update();
      app->Frame(0.02f);
    }
    EXPECT_STREQ(log->GetText(0), row.clicked);
  }
  g_pointer.Update(0.02f, true);
  Input::Shutdown();
  platform::InputResetFed();
}

TEST_F(Application, AFrameEndsOnTheMainCameraPresented) {
  WriteTree(true, GoodProgram());
  CThisApp* app = CThisApp::Instance();
  ASSERT_TRUE(app->Open(nullptr));
  app->Frame(0.02f);
  EXPECT_EQ(g_cameraManager.GetCurrentSlot(), kCameraSlotScreen);
  for (int slot : {kCameraSlotFrontEnd, kCameraSlotScreen, kCameraSlotView}) EXPECT_FALSE(g_cameraManager.IsUpdating(slot)) << slot;
}

// ---- the frame's drawing order ----

std::vector<std::string> g_frameLog;
DeviceStandardFunction g_realBegin = nullptr, g_realEnd = nullptr, g_realClear = nullptr;
int g_refuseBeginOfSlot = -1;
bool g_refuseClears = false;

std::string Slot() { return std::to_string(g_cameraManager.GetCurrentSlot()); }

int32_t LogBegin(void* target, void* source, int32_t value) {
  g_frameLog.push_back("begin " + Slot());
  if (g_cameraManager.GetCurrentSlot() == g_refuseBeginOfSlot) return 0;
  return g_realBegin(target, source, value);
}
int32_t LogEnd(void* target, void* source, int32_t value) {
  g_frameLog.push_back("end " + Slot());
  return g_realEnd(target, source, value);
}
int32_t LogClear(void* target, void* source, int32_t value) {
  const uint8_t* c = static_cast<const uint8_t*>(source);
  g_frameLog.push_back("clear " + Slot() + (c[0] == 0 ? " black" : c[0] == 255 ? " white" : " other"));
  if (g_refuseClears) return 0;
  return g_realClear(target, source, value);
}
bool LogShow(Camera*, bool vsync) {
  g_frameLog.push_back(std::string("show ") + Slot() + (vsync ? " vsync" : ""));
  return true;
}

class Logging2D : public CTestPlatform {
 public:
  void Begin2D() override {
    g_frameLog.push_back("2D+");
    CTestPlatform::Begin2D();
  }
  void End2D() override {
    g_frameLog.push_back("2D-");
    CTestPlatform::End2D();
  }
};

struct DrawingRow {
  const char* what;
  bool page;
  int refuseBeginOfSlot;
  bool refuseClears;
  std::vector<std::string> log;
  bool noViewport = false;
};

void PrintTo(const DrawingRow& row, std::ostream* out) { *out << row.what; }

class FrameDrawing : public ::testing::TestWithParam<DrawingRow> {
 protected:
  void SetUp() override {
    for (const char* name : {"data/recipies.xml", "data/fountainList.xml", "data/waypoints.xml"}) {
      ASSERT_TRUE(dir_.Write(name, ReadFile(std::string(PILLWICK_ASSETS) + "/" + name)));
    }
    std::string program = kProgram;
    if (!GetParam().page) program.replace(program.find("  INT_PAGE 1, 0, FIRST\n"), 22, "");
    MeexImage image;
    std::string error;
    ASSERT_TRUE(AssembleProgram(program, &image, &error)) << error;
    const std::vector<uint8_t> bytes = image.Write();
    ASSERT_TRUE(dir_.Write("code.mee", std::string(bytes.begin(), bytes.end())));
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(GetEngineMemoryFunctions(), 0, 0x100000), 0);
    ASSERT_TRUE(InstallFileSystems());
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
  }
  void TearDown() override {
    g_enginePlatformSeam = EnginePlatformSeam{};
    delete g_app;
  }
  TempDirectory dir_;
  // The application runs in its data folder.
  CurrentFolder in_{dir_.Path()};
  int window_ = 1;
  Logging2D platform_;
};

TEST_P(FrameDrawing, OrderOfTheCameras) {
  const DrawingRow& row = GetParam();
  CThisApp* app = CThisApp::Instance();
  ASSERT_TRUE(app->Open(nullptr));
  EXPECT_EQ(g_menuScriptHandler->GetActivePage() != nullptr, row.page);
  DeviceStandardFunction* slots = g_engineInstance->standardFunctions.slots;
  g_realBegin = slots[kStdCameraBeginUpdate];
  g_realEnd = slots[kStdCameraEndUpdate];
  g_realClear = slots[kStdCameraClear];
  slots[kStdCameraBeginUpdate] = LogBegin;
  slots[kStdCameraEndUpdate] = LogEnd;
  slots[kStdCameraClear] = LogClear;
  g_enginePlatformSeam.showRaster = LogShow;
  g_refuseBeginOfSlot = row.refuseBeginOfSlot;
  g_refuseClears = row.refuseClears;
  g_frameLog.clear();
  if (row.noViewport) g_renderer2D.SetScreenScaleX(0.0f);
  app->Render(0.02f);
  g_renderer2D.SetScreenScaleX(1.0f);
  EXPECT_EQ(g_frameLog, row.log);
  g_refuseBeginOfSlot = -1;
  g_refuseClears = false;
  slots[kStdCameraBeginUpdate] = g_realBegin;
  slots[kStdCameraEndUpdate] = g_realEnd;
  slots[kStdCameraClear] = g_realClear;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameDrawing,
    ::testing::Values(
        // With a page, slot 0's white clear covers the screen: slot 2 is
        // not cleared black first.
        DrawingRow{"WithAPage", true, -1, false,
                   {"clear 0 white", "2D+", "begin 0", "2D+", "2D-", "2D-", "end 0", "2D+", "begin 2", "2D-", "end 2",
                    "show 2 vsync"}},
        DrawingRow{"WithoutAPage", false, -1, false, {"clear 2 black", "2D+", "begin 2", "2D-", "end 2", "show 2 vsync"}},
        // A failed begin of slot 0 ends the frame: nothing is presented.
        DrawingRow{"FrontEndBeginFails", true, 0, false, {"clear 0 white", "2D+", "begin 0"}},
        // The first clear failing draws nothing at all.
        DrawingRow{"FirstClearFails", true, -1, true, {"clear 0 white"}},
        // No 2D viewport: the front end's bracket ends and nothing is shown.
        DrawingRow{"NoViewport", true, -1, false,
                   {"clear 0 white", "2D+", "begin 0", "2D+", "2D-", "end 0"}, true}),
    [](const ::testing::TestParamInfo<DrawingRow>& info) { return std::string(info.param.what); });

// The plug-in attach runs the engine's attach table, which registers only
// between the engine's initialisation and its opening.
TEST(ApplicationPlugins, AttachBetweenInitAndOpenOnly) {
  EngineUseHeadlessDriver();
  ASSERT_NE(EngineInit(GetEngineMemoryFunctions(), 0, 0x100000), 0);
  CThisApp* app = CThisApp::Instance();
  EXPECT_TRUE(app->AttachPlugins());
  int window = 1;
  ASSERT_EQ(EngineOpen(&window), 1);
  ASSERT_EQ(EngineStart(), 1);
  EXPECT_FALSE(app->AttachPlugins());
  delete g_app;  // closes the engine
  EXPECT_EQ(EngineGetState(), kEngineStateNone);
}

// The data tree the build makes: its program opens on the title page, the
// new game button is what a click at its centre reaches, and its click goes
// on to the choice of finance.
class BuiltTree : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(GetEngineMemoryFunctions(), 0, 0x100000), 0);
    ASSERT_TRUE(InstallFileSystems());
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
  }
  void TearDown() override { delete g_app; }
  // The application runs in its data folder.
  CurrentFolder in_{PILLWICK_GAMEDATA};
  int window_ = 1;
  CTestPlatform platform_;
};

TEST_F(BuiltTree, TheGameOpensOnTheTitleAndANewGameLeadsToTheFinance) {
  CThisApp* app = CThisApp::Instance();
  ASSERT_TRUE(app->Open(nullptr));
  app->Frame(0.02f);  // places the page's objects
  CMenuPage* title = g_menuScriptHandler->GetActivePage();
  ASSERT_NE(title, nullptr);
  EXPECT_STREQ(title->GetName(), "TITLE");
  // the button's rectangle is (392, 290) to (632, 338)
  CMenuItem* owner = nullptr;
  CMenuObject* button = g_menuScriptHandler->HitTest(512.0f, 314.0f, &owner);
  ASSERT_NE(button, nullptr);
  EXPECT_STREQ(button->GetName(), "TITLE@NEWGAME");
  EXPECT_TRUE(button->FireEvent(7));
  ASSERT_NE(g_menuScriptHandler->GetActivePage(), nullptr);
  EXPECT_STREQ(g_menuScriptHandler->GetActivePage()->GetName(), "FINANCE");
}

}  // namespace

namespace {

std::vector<std::string> g_clearLog;
DeviceStandardFunction g_clearReal = nullptr, g_showReal = nullptr;
int32_t LogScreenClear(void* target, void* source, int32_t value) {
  g_clearLog.push_back("clear " + std::to_string(value));
  return g_clearReal(target, source, value);
}
int32_t LogScreenShow(void* target, void* source, int32_t value) {
  g_clearLog.push_back("show " + std::to_string(value));
  return g_showReal(target, source, value);
}

// Start-up's screen clear: three clears each shown, one more clear, and
// nothing at all (no crash, nothing left) when its raster cannot be made.
TEST(StartupScreenClear, ThreeShownThenOneMoreOrNothing) {
  EngineUseHeadlessDriver();
  int window = 1;
  ASSERT_NE(EngineInit(nullptr, kEngineFlagNoFreeLists, 0x100000), 0);
  ASSERT_EQ(EngineOpen(&window), 1);
  ASSERT_EQ(EngineStart(), 1);
  DeviceStandardFunction* slots = g_engineInstance->standardFunctions.slots;
  g_clearReal = slots[kStdCameraClear];
  g_showReal = slots[kStdRasterShowRaster];
  slots[kStdCameraClear] = LogScreenClear;
  slots[kStdRasterShowRaster] = LogScreenShow;
  ClearScreen(nullptr);
  EXPECT_EQ(g_clearLog, (std::vector<std::string>{"clear 3", "show 1", "clear 3", "show 1", "clear 3", "show 1",
                                                  "clear 3"}));
  g_clearLog.clear();
  const AppRecord saved = g_appRecord;
  g_appRecord.width = -5;  // no raster can be made
  ClearScreen(nullptr);
  g_appRecord = saved;
  EXPECT_TRUE(g_clearLog.empty());
  slots[kStdCameraClear] = g_clearReal;
  slots[kStdRasterShowRaster] = g_showReal;
  EngineStop();
  EngineClose();
  EngineTerm();
}

}  // namespace

namespace {

// Without a main window there is no device record: the engine does not
// open and start-up gets no platform (the entry point then shows its
// message and ends with 1).
TEST(CreatePlatformTest, NoWindowNoPlatform) {
  g_mainWindow = nullptr;
  CThisApp* app = CThisApp::Instance();
  EXPECT_EQ(PlatformDeviceRecord(), nullptr);
  EXPECT_EQ(CreatePlatform(), nullptr);
  EXPECT_NE(EngineGetState(), kEngineStateStarted);
  delete g_platform;
  g_platform = nullptr;
  UninstallFileSystems();
  EngineTerm();
  delete app;
}

TEST(CreatePlatformTest, TheDeviceRecordIsTheConfigurationsWithTheWindow) {
  int window = 0;
  g_mainWindow = reinterpret_cast<HWND>(&window);
  const struct {
    uint8_t windowed;
    uint8_t fullScreen;
  } rows[] = {{0, 1}, {1, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.windowed);
    g_windowed = row.windowed;
    DeviceOpenRecord* record = PlatformDeviceRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, 1024);
    EXPECT_EQ(record->height, 768);
    EXPECT_EQ(record->depth, 32);
    EXPECT_EQ(record->reserved, 0);
    EXPECT_EQ(record->fullScreen, row.fullScreen);
    EXPECT_EQ(record->window, static_cast<void*>(&window));
  }
  g_windowed = 0;
  g_mainWindow = nullptr;
}

}  // namespace
