// The application object over the headless engine and a file-backed test
// platform, in a temporary data tree: what a good open leaves (libraries in
// registration order, camera slots, the pointer, the stock), opens that
// fail (recipes or program missing, empty or corrupt), the update's step
// limit, the key queue emptied by every update, the frame's camera order,
// and a shutdown in the entry point's order that leaves the engine closed.
#include <gtest/gtest.h>
#include <unistd.h>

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
#include "game/stock_list.h"
#include "game_ui/billboard_swapper.h"
#include "game_ui/game_start_up.h"
#include "game_ui/interior_scene.h"
#include "game_ui/lesson_manager.h"
#include "script_vm/meex_text.h"
#include "shell/app_town.h"
#include "base/engine_platform_seam.h"
#include "base/memory.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "shell/create_platform.h"
#include "shell/file_systems.h"
#include "shell/main_window.h"
#include "media/pointer.h"
#include "shell/this_app.h"
#include "shell/win_main.h"
#include "town/camera_manager.h"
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
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home_ = here;
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(GetEngineMemoryFunctions(), 0, 0x100000), 0);
    ASSERT_TRUE(InstallFileSystems());
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
  }
  void TearDown() override {
    // The entry point's shutdown: the scene and the town, cameras, the
    // host, the application (which closes the engine).
    DeleteTownAndScene();
    EXPECT_EQ(g_townView, nullptr);
    EXPECT_EQ(g_interiorScene, nullptr);
    static const struct {
      int slot;
      bool rasters;
    } kCameras[] = {{1, true}, {0, false}, {16, true}, {15, true}, {13, true}, {14, false}, {2, false}};
    if (EngineGetState() == kEngineStateStarted) {
      for (const auto& camera : kCameras) g_cameraManager.DestroyCamera(camera.slot, camera.rasters);
    }
    g_menuScriptHandler->Shutdown();
    BillboardSwapper::Release();
    g_comInitialised = 1;
    delete g_app;
    EXPECT_EQ(g_app, nullptr);
    EXPECT_EQ(g_appData, nullptr);
    // The close-up camera goes with the rasters it draws into, which the
    // entry point's list leaves to the application.
    EXPECT_EQ(g_cameraManager.GetCamera(17), nullptr);
    EXPECT_EQ(g_lessonManager, nullptr);
    EXPECT_EQ(g_mousePoints, nullptr);
    EXPECT_EQ(g_personSpriteBatcher, nullptr);
    EXPECT_EQ(g_gameServices.lessons, nullptr);
    EXPECT_EQ(g_peopleWaypoints, nullptr);
    EXPECT_EQ(g_modelLibrary.SlotName(0), nullptr);
    EXPECT_EQ(EngineGetState(), kEngineStateNone);
    g_comInitialised = 0;
    ASSERT_EQ(chdir(home_.c_str()), 0);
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
  std::string home_;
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
  LibraryDocList::Clear();

  for (int slot : {0, 1, 2, 13, 15, 16, 17}) {
    SCOPED_TRACE(slot);
    EXPECT_NE(g_cameraManager.GetCamera(slot), nullptr);
  }
  EXPECT_EQ(g_cameraManager.GetCamera(14), nullptr);
  EXPECT_EQ(g_cameraManager.GetCurrentSlot(), 2);
  // Slots 0 and 2 show the screen; 13 looks into slot 2's rasters.
  EXPECT_EQ(g_cameraManager.GetCamera(0)->frameBuffer, app->GetScreenRaster());
  EXPECT_EQ(g_cameraManager.GetCamera(2)->frameBuffer, app->GetScreenRaster());
  EXPECT_EQ(g_cameraManager.GetCamera(13)->frameBuffer->parent, app->GetScreenRaster());
  EXPECT_EQ(g_cameraManager.GetCamera(13)->projection, kCameraParallel);
  EXPECT_FLOAT_EQ(g_cameraManager.GetCamera(0)->nearPlane, 0.75f);
  EXPECT_FLOAT_EQ(g_cameraManager.GetCamera(13)->farPlane, 220.0f);
  ASSERT_NE(g_cameraManager.GetOverlayRaster(true), nullptr);
  EXPECT_EQ(app->GetRenderTargetRaster()->width, 128);
  // The close-up of the selected person draws into the render target (on
  // its own 128 x 128 depth raster), a parallel view like the town's.
  const Camera* closeUp = g_cameraManager.GetCamera(17);
  ASSERT_NE(closeUp, nullptr);
  EXPECT_EQ(closeUp->frameBuffer, app->GetRenderTargetRaster());
  ASSERT_NE(closeUp->zBuffer, nullptr);
  EXPECT_NE(closeUp->zBuffer, g_cameraManager.GetCamera(2)->zBuffer);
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
  ASSERT_NE(g_peopleWaypoints, nullptr);
  EXPECT_FALSE(g_peopleWaypoints->Unnamed().empty());
  EXPECT_GT(g_fountainList.Count(), 0);
  EXPECT_STREQ(g_modelLibrary.Root(), "models");
  // The movies are read, and the scene and town made and loaded, once,
  // however often the town is asked for. This tree has no scene file: the
  // town loads on an empty grid.
  EXPECT_EQ(g_town, nullptr);
  app->CreateTown();
  ASSERT_NE(g_townScene, nullptr);
  ASSERT_NE(g_town, nullptr);
  Town* town = g_town;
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
  EXPECT_FLOAT_EQ(g_cameraManager.GetFrame(15)->modelling.pos.x, town->ViewState().cameraPosition[0]);
  app->CreateTown();
  ASSERT_NE(g_personSpriteBatcher->GetTexture(1), nullptr);
  EXPECT_EQ(g_personSpriteBatcher->GetTexture(1)->raster->width, 2);
  EXPECT_EQ(g_personSpriteBatcher->GetTexture(2), nullptr) << "no such sheet in the tree";
  EXPECT_EQ(g_town, town);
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

TEST_P(FailingOpen, FailsAndKeepsWhatWasMade) {
  const FailingTree& row = GetParam();
  WriteTree(row.recipes, row.program != nullptr ? std::string(row.program) : GoodProgram(), row.fountains,
            row.waypoints);
  EXPECT_FALSE(CThisApp::Instance()->Open(nullptr));
  // What was made before the failure stays until shutdown takes it.
  EXPECT_NE(g_cameraManager.GetCamera(2), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Trees, FailingOpen,
                         ::testing::Values(FailingTree{"NoRecipes", false, nullptr},
                                           FailingTree{"NoFountains", true, nullptr, false, true},
                                           FailingTree{"NoWaypoints", true, nullptr, true, false},
                                           FailingTree{"EmptyProgram", true, ""},
                                           FailingTree{"CorruptProgram", true, "MEEX but not a program at all"}),
                         [](const ::testing::TestParamInfo<FailingTree>& info) { return std::string(info.param.what); });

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

TEST_F(Application, NoProgramFailsTheOpen) {
  ASSERT_TRUE(dir_.Write("data/recipies.xml", ReadFile(std::string(PILLWICK_ASSETS) + "/data/recipies.xml")));
  EXPECT_FALSE(CThisApp::Instance()->Open(nullptr));
}

TEST_F(Application, TheUpdateTakesAStepAboveOneSecondAsASixtiethAndEmptiesTheKeys) {
  WriteTree(true, GoodProgram());
  CThisApp* app = CThisApp::Instance();
  ASSERT_TRUE(app->Open(nullptr));
  app->OpenDeviceSlots();
  EXPECT_EQ(app->GetOpenDeviceSlots(), 1);
  struct Row {
    float frame;
    float update;
  };
  const Row rows[] = {{1.0f, 1.0f}, {1.0000001f, 1.0f / 60.0f}, {0.02f, 0.02f}, {1.5f, 1.0f / 60.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frame);
    app->QueueKey('a');
    app->QueueKey(CThisAppData::kKeyLeft);
    EXPECT_EQ(app->Frame(row.frame), 1);
    EXPECT_EQ(g_menuFrameTime, row.update);
    EXPECT_EQ(app->GetTypedKeys()[0], 0);
  }
}

TEST_F(Application, AFrameEndsOnTheMainCameraPresented) {
  WriteTree(true, GoodProgram());
  CThisApp* app = CThisApp::Instance();
  ASSERT_TRUE(app->Open(nullptr));
  app->Frame(0.02f);
  EXPECT_EQ(g_cameraManager.GetCurrentSlot(), 2);
  for (int slot : {0, 2, 13}) EXPECT_FALSE(g_cameraManager.IsUpdating(slot)) << slot;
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
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home_ = here;
    ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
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
    for (int slot : {1, 0, 16, 15, 13, 14, 2}) g_cameraManager.DestroyCamera(slot, slot == 1 || slot >= 13);
    g_menuScriptHandler->Shutdown();
    BillboardSwapper::Release();
    g_comInitialised = 1;
    delete g_app;
    g_comInitialised = 0;
    ASSERT_EQ(chdir(home_.c_str()), 0);
  }
  TempDirectory dir_;
  std::string home_;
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
  g_comInitialised = 1;
  delete g_app;  // closes the engine
  g_comInitialised = 0;
  EXPECT_EQ(EngineGetState(), kEngineStateNone);
}

// The data tree the build makes: its program opens on the title page, the
// new game button is what a click at its centre reaches, and its click goes
// on to the choice of finance.
class BuiltTree : public ::testing::Test {
 protected:
  void SetUp() override {
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    home_ = here;
    ASSERT_EQ(chdir(PILLWICK_GAMEDATA), 0);
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(GetEngineMemoryFunctions(), 0, 0x100000), 0);
    ASSERT_TRUE(InstallFileSystems());
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
  }
  void TearDown() override {
    for (int slot : {1, 0, 16, 15, 13, 14, 2}) g_cameraManager.DestroyCamera(slot, slot == 1 || slot >= 13);
    g_menuScriptHandler->Shutdown();
    BillboardSwapper::Release();
    g_comInitialised = 1;
    delete g_app;
    g_comInitialised = 0;
    ASSERT_EQ(chdir(home_.c_str()), 0);
  }
  std::string home_;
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
