// A click on the town as the player makes it: the town's cameras over a
// scene, a person's pick box in world 2, the pixel under which the picking
// camera sees it, and the click there selecting that person and starting
// the interview; a click on bare ground selects no one and runs nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "tests/town/scene_kit.h"
#include "tools/tool_kit/headless_engine.h"
#include "town/camera_manager.h"
#include "town/car_model_library.h"
#include "town/model_library.h"
#include "town/sim/town.h"
#include "town/town_bodies.h"
#include "town/town_picker.h"
#include "town/town_scene.h"
#include "town/town_view.h"

namespace {

class ClickInput : public TownViewInput {
 public:
  void UpdatePointer(float, bool) override {}
  void ResetPointer() override {}
  void GetPointer(int32_t* x, int32_t* y) override {
    *x = px;
    *y = py;
  }
  float ViewportWidth() override { return 1.0f; }
  float ViewportHeight() override { return 1.0f; }
  bool IsKeyDown(int) override { return false; }
  bool IsButtonDown(int button) override { return button == 0 && down; }
  bool ButtonPressed(int button) override { return button == 0 && down; }
  void SetRegister(uint32_t index, float value) override {
    calls.push_back("R" + std::to_string(index) + "=" + std::to_string(value));
  }
  void RunByName(const char* name) override { calls.push_back(name); }
  int32_t px = 0, py = 0;
  bool down = false;
  std::vector<std::string> calls;
};

// The scene tests' folder and builder on the headless driver, whose
// rasters have sizes (the cameras' sub-rasters need them).
class TownClick : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("town_click_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    toolkit::EngineOptions start;
    start.flags = kEngineFlagNoFreeLists;
    start.arena = 1 << 20;
    start.attach = EngineAttachPlugins;
    start.root = folder_.string() + "/";
    start.imageFormats = false;
    std::string failure;
    ASSERT_TRUE(toolkit::StartEngine(start, &failure)) << failure;
    screen_ = RasterCreate(1024, 768, 0, kRasterCamera);
    depth_ = RasterCreate(1024, 768, 0, kRasterZBuffer);
    ASSERT_TRUE(g_cameraManager.CreateCamera(screen_, depth_, 2));
    for (int slot : {13, 15}) {
      ASSERT_TRUE(g_cameraManager.CreateCamera(nullptr, nullptr, slot));
      g_cameraManager.ResizeCameraRasters(slot, 2, 204, 59, 820, 605);
      g_cameraManager.SetClipPlanes(0.5f, 220.0f);
      g_cameraManager.SetFieldOfView(25.0f, -1);
      g_cameraManager.SetParallel(-1);
    }
    g_modelLibrary.SetRoot("models");
  }
  void TearDown() override {
    town_.reset();
    scene_.reset();  // takes its cameras out of its worlds
    view_.reset();
    picker_.reset();
    bodies_.reset();
    for (int slot : {15, 13}) g_cameraManager.DestroyCamera(slot, true);
    g_cameraManager.DestroyCamera(2, false);
    RasterDestroy(screen_);
    RasterDestroy(depth_);
    g_modelLibrary.FreeNames();
    toolkit::StopEngine();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  void Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((folder_ / name).parent_path());
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  scenekit::Bytes Build(const std::string& description) {
    scenekit::Bytes out;
    scene::ParseError error;
    EXPECT_TRUE(scene::BuildFromText(description, (folder_ / "scene.txt").string(), &out, &error))
        << error.path << ":" << error.line << ": " << error.text;
    return out;
  }
  // The day's first view of a square of pavement with one person on it.
  void MakeTown() {
    Write("ground.obj", scenekit::GroundObj(0, 0, 400, 400, 0));
    Write("box.obj", scenekit::BoxObj());
    const scenekit::Bytes model = Build("model\nmaterial m\nclump box\natomic root box.obj material m\nend\n");
    Write("models/box.MDL", std::string(model.begin(), model.end()));
    const scenekit::Bytes bytes =
        Build("scene\nmaterial p\nuserdata maxMatID int 20\nworld\nmesh ground.obj material p\nend\n");
    scene_ = std::make_unique<TownScene>();
    ASSERT_EQ(scene_->LoadBytes(bytes.data(), bytes.size()), DataProblem::kNone);
    bodies_ = std::make_unique<TownBodies>(scene_.get(), nullptr, &g_modelLibrary);
    picker_ = std::make_unique<ScenePicker>(scene_.get(), &g_cameraManager, bodies_.get(), nullptr);
    view_ = std::make_unique<TownView>(nullptr, &g_cameraManager, &input_, picker_.get());
    TownContext context;
    context.scene = scene_.get();
    context.view = view_.get();
    context.bodies = bodies_.get();
    town_ = std::make_unique<Town>(context);
    view_->SetTown(town_.get());
    picker_->SetTown(town_.get());
    town_->SetPopulation(0, 2);
    town_->Update(0.02f);
    ASSERT_EQ(town_->People().size(), 2u);
    // Both cameras follow, then draw once so their rays are this frame's.
    view_->UpdateViewCamera();
    for (int slot : {13, 15}) {
      g_cameraManager.SelectCamera(slot);
      ASSERT_TRUE(g_cameraManager.BeginUpdate(false));
      ASSERT_TRUE(g_cameraManager.EndUpdate());
    }
  }
  void Click(int32_t x, int32_t y) {
    input_.px = 204 + x;
    input_.py = 59 + y;
    town_->SetPointerOverView(true);
    view_->HandleInput(1.0f / 60);  // the pointer arrives, the button up
    input_.down = true;
    view_->HandleInput(1.0f / 60);
    input_.down = false;
    view_->HandleInput(1.0f / 60);
  }

  std::filesystem::path folder_;
  Raster* screen_ = nullptr;
  Raster* depth_ = nullptr;
  ClickInput input_;
  std::unique_ptr<TownScene> scene_;
  std::unique_ptr<TownBodies> bodies_;
  std::unique_ptr<ScenePicker> picker_;
  std::unique_ptr<TownView> view_;
  std::unique_ptr<Town> town_;
};

TEST_F(TownClick, AClickOnAPersonsPixelSelectsThatPersonAndStartsTheInterview) {
  MakeTown();
  float gx = 0, gz = 0;
  ASSERT_TRUE(view_->GetViewGroundPoint(&gx, &gz));
  // The second person's box where a tick puts it: at the drawing position
  // of a person standing there, 1.5 up.
  bodies_->PlacePickBox(1, gx, 1.5f, gz, 0);
  bodies_->PlacePickBox(0, gx + 60.0f, 1.5f, gz, 0);
  int32_t hitX = -1, hitY = -1;
  for (int32_t y = 0; y < 605 && hitX < 0; y += 3)
    for (int32_t x = 0; x < 820 && hitX < 0; x += 3)
      if (picker_->FindPersonByAtomic(picker_->PickAtomic(float(x), float(y))) == town_->GetPerson(1)) {
        hitX = x;
        hitY = y;
      }
  ASSERT_GE(hitX, 0) << "the box is seen by the picking camera";
  Click(hitX, hitY);
  EXPECT_EQ(town_->GetSelectedPerson(), town_->GetPerson(1));
  EXPECT_EQ(town_->GetInterviewClickCount(), 1);
  EXPECT_EQ(input_.calls, std::vector<std::string>{"INTERVIEWPERSON"});
  // Bare ground is no object of world 2: no one, and nothing runs.
  input_.calls.clear();
  Click(5, 5);
  EXPECT_EQ(town_->GetSelectedPerson(), nullptr);
  EXPECT_TRUE(input_.calls.empty());
}

}  // namespace
