// townview shot and fps: the town over a data tree, drawn headless through
// the Direct3D 8 driver at 1024 x 768 as the business sub-page draws it:
// the camera slots of the start-up (2 the screen, 13 and 15 the town's view
// of its rectangle), the town's scene, view, bodies and sprites, then
// frames of 1/60 s, each ticking the town, clearing slot 2 black and slot
// 13 to (47, 73, 0), and drawing the town.
#include "tools/townview/town_shot.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/named_file.h"
#include "base/random.h"
#include "base/test_support/test_platform.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/world/plugins/plugin_attach.h"
#include "game/game_random.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "tools/tool_kit/headless_engine.h"
#include "town/camera_manager.h"
#include "town/car_model_library.h"
#include "town/model_library.h"
#include "town/person_sprite_batcher.h"
#include "town/sim/fountain_list.h"
#include "town/sim/people_waypoints.h"
#include "town/sim/town.h"
#include "town/town_bodies.h"
#include "town/town_picker.h"
#include "town/town_scene.h"
#include "town/town_view.h"

namespace {

// The engine's window and slot 2's rasters take this size, and the town's rectangle in Start has
// to fit in it: 204 + 820 = 1024 across, 59 + 605 = 664 of 768 down.
constexpr int kWidth = 1024, kHeight = 768;

// Owns the engine and the town's parts for one run. Start builds them, Frame and Save need a Start
// that returned true, and Stop takes them down in its own order, because the parts hold plain
// pointers to one another.
class Stage {
 public:
  ~Stage() { Stop(); }

  // Ends at the first step that fails, with the reason in *error, and leaves what was made so far
  // for Stop, which the destructor runs.
  bool Start(const ShotOptions& options, std::string* error) {
    if (!EnterNamedFolder(options.root, error)) {
      *error = "the root " + options.root + " " + *error;
      return false;
    }
    // The 0 keeps a driver the caller has already set in the environment; SDL reads the variable
    // when its video starts, so this precedes StartEngine.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    toolkit::EngineOptions start;
    start.installDriver = D3D8DriverInstall;
    start.window = "townview";
    start.width = kWidth;
    start.height = kHeight;
    start.arena = 16 << 20;
    start.attach = EngineAttachPlugins;
    if (!toolkit::StartEngine(start, error)) return false;
    platform_ = std::make_unique<CTestPlatform>();
    // The start-up's slots: 2 on the screen, 13 and 15 on its rectangle.
    screen_ = RasterCreate(kWidth, kHeight, 0, kRasterCamera);
    depth_ = RasterCreate(kWidth, kHeight, 0, kRasterZBuffer);
    if (screen_ == nullptr || depth_ == nullptr || !g_cameraManager.CreateCamera(screen_, depth_, 2))
      return Fail("the screen camera cannot be made", error);
    g_cameraManager.SetClipPlanes(0.5f, 150.0f);
    for (int slot : {13, 15}) {
      // With null rasters the slot gets empty shells, which the next call replaces with windows
      // onto slot 2's rasters, so slot 2 must exist by now. Creation also makes the slot current,
      // which the calls without a slot or with -1 rely on.
      g_cameraManager.CreateCamera(nullptr, nullptr, slot);
      g_cameraManager.ResizeCameraRasters(slot, 2, 204, 59, 820, 605);
      g_cameraManager.SetClipPlanes(0.5f, 220.0f);
      // Sets a view window of 25 x 1.11 = 27.75 by 27.75 x 0.75 = 20.81, not an angle.
      g_cameraManager.SetFieldOfView(25.0f, -1);
      g_cameraManager.SetParallel(-1);
    }
    g_modelLibrary.SetRoot("models");
    GameSrand(options.gameSeed);
    Random::Seed(options.randomSeed);
    // The game does not start without them: neither is a town drawn here.
    if (!waypoints_.Load())
      return Fail("the town's sources " + RefusedDataFile(options.root, PeopleWaypoints::kWaypointsFile), error);
    if (!fountains_.Load())
      return Fail("the fountains " + RefusedDataFile(options.root, FountainList::kFountainsFile), error);
    batcher_ = std::make_unique<PersonSpriteBatcher>(150);
    sheets_ = batcher_->LoadTextures();
    scene_ = std::make_unique<TownScene>();
    scene_->Load("world\\", "sim2_town");
    // A scene that did not load does not fail the start-up; it shows as scene=0 in the printed
    // counts.
    sceneLoaded_ = scene_->GetWorld(0) != nullptr;
    cars_ = std::make_unique<CarModelLibrary>(&g_modelLibrary);
    bodies_ = std::make_unique<TownBodies>(scene_.get(), cars_.get(), &g_modelLibrary);
    picker_ = std::make_unique<ScenePicker>(scene_.get(), &g_cameraManager, bodies_.get(), nullptr);
    view_ = std::make_unique<TownView>(nullptr, &g_cameraManager, &input_, picker_.get());
    TownContext context;
    context.scene = scene_.get();
    context.view = view_.get();
    context.bodies = bodies_.get();
    context.waypoints = &waypoints_;
    context.fountains = &fountains_;
    town_ = std::make_unique<Town>(context);
    // One number given is enough to get here, and the other then falls back to the town's
    // constant: people 10 and cars -1 give SetPopulation(Town::kCarCount, 10).
    if (options.people >= 0 || options.cars >= 0) {
      town_->SetPopulation(options.cars >= 0 ? options.cars : Town::kCarCount,
                          options.people >= 0 ? options.people : Town::kPeopleCount);
    }
    view_->SetTown(town_.get());
    picker_->SetTown(town_.get());
    town_->SetPointerOverView(false);
    // With this tick a shot of N frames shows the town after 0.02 + N / 60 s, 2.02 s for the
    // default 120.
    town_->Update(0.02f);
    return true;
  }

  Town* GetTown() { return town_.get(); }
  int Sheets() const { return sheets_; }
  bool SceneLoaded() const { return sceneLoaded_; }

  // One frame of 1/60 s as the business sub-page draws it, presented when
  // asked.
  bool Frame(bool present = false) {
    town_->Update(1.0f / 60.0f);
    g_cameraManager.SelectCamera(2);
    // Slot 2 is cleared before slot 13 because 13's raster is a part of 2's; the other way round
    // the black would cover the town's background.
    if (!g_cameraManager.SetBackgroundColour(0, 0, 0)) return false;
    g_cameraManager.SelectCamera(13);
    const bool cleared = g_cameraManager.SetBackgroundColour(47, 73, 0);
    view_->Render(scene_.get(), batcher_.get(), cleared);
    g_cameraManager.SelectCamera(2);
    // False keeps the picture: true would clear slot 2, and the town just drawn with it.
    if (!g_cameraManager.BeginUpdate(false)) return false;
    if (!g_cameraManager.EndUpdate()) return false;
    if (present) CameraShowRaster(g_cameraManager.GetCamera(2), nullptr, 0);
    return true;
  }

  bool Save(const std::string& path) { return platform::d3d8::WriteScreenshotPng(D3D8Device, path); }

  void Stop() {
    // A start-up that broke off early has an engine but no town, and still goes through the steps
    // below, which pass over what was never made.
    if (town_ == nullptr && EngineGetState() == kEngineStateNone) return;
    // The scene before the town, as at shutdown; then the cameras.
    scene_.reset();
    town_.reset();
    view_.reset();
    picker_.reset();
    bodies_.reset();
    cars_.reset();
    if (batcher_ != nullptr) batcher_->ReleaseTextures();
    batcher_.reset();
    if (EngineGetState() == kEngineStateStarted) {
      // Slots 13 and 15 own their sub-rasters, so these go with them and before their parents;
      // slot 2's rasters belong to this class and are destroyed below.
      for (int slot : {15, 13}) g_cameraManager.DestroyCamera(slot, true);
      g_cameraManager.DestroyCamera(2, false);
    }
    if (screen_ != nullptr) RasterDestroy(screen_);
    if (depth_ != nullptr) RasterDestroy(depth_);
    screen_ = depth_ = nullptr;
    g_modelLibrary.FreeNames();
    toolkit::StopEngine();
    platform_.reset();
  }

 private:
  bool Fail(const std::string& text, std::string* error) {
    *error = text;
    return false;
  }

  std::unique_ptr<CTestPlatform> platform_;
  Raster* screen_ = nullptr;
  Raster* depth_ = nullptr;
  PeopleWaypoints waypoints_;
  FountainList fountains_;
  std::unique_ptr<PersonSpriteBatcher> batcher_;
  int sheets_ = 0;
  std::unique_ptr<TownScene> scene_;
  bool sceneLoaded_ = false;
  std::unique_ptr<CarModelLibrary> cars_;
  std::unique_ptr<TownBodies> bodies_;
  std::unique_ptr<ScenePicker> picker_;
  StillTownViewInput input_;
  std::unique_ptr<TownView> view_;
  std::unique_ptr<Town> town_;
};

}  // namespace

// Also returns 1 when a frame is not drawn or the PNG cannot be written, after one "error:" line
// on standard output.
int TownShot(const ShotOptions& options) {
  Stage stage;
  std::string error;
  if (!stage.Start(options, &error)) {
    std::printf("error: %s\n", error.c_str());
    return 1;
  }
  Town* town = stage.GetTown();
  if (options.select >= 0) town->SelectPerson(town->GetPerson(options.select));
  const auto counts = [&] {
    std::printf("people=%d cars=%d sheets=%d scene=%d", int(town->People().size()), int(town->Cars().size()),
                stage.Sheets(), stage.SceneLoaded() ? 1 : 0);
  };
  if (options.fps) {
    for (int i = 0; i < 60; ++i) stage.Frame(true);
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < options.frames; ++i) stage.Frame(true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The test for zero guards the division; 600 frames in 4 s print fps=150.0.
    std::printf("frames=%d seconds=%.3f fps=%.1f people=%d cars=%d\n", options.frames, seconds,
                seconds > 0.0 ? options.frames / seconds : 0.0, int(town->People().size()), int(town->Cars().size()));
    return 0;
  }
  for (int i = 0; i < options.frames; ++i)
    if (!stage.Frame()) {
      std::printf("error: frame %d was not drawn\n", i);
      return 1;
    }
  if (!stage.Save(options.out)) {
    std::printf("error: cannot write %s\n", options.out.c_str());
    return 1;
  }
  counts();
  std::printf("\n");
  return 0;
}
