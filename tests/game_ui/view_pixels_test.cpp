// The game's 3D views drawn headless through the Direct3D 8 driver on
// scenetool fixtures, with the start-up's camera slots: the interior view
// shows every shelf's boxes at their projected centres when the shelves
// are full and none when they are empty, and nothing of the shop without a
// scene; the business sub-page shows the town (its ground and the view's
// green) in the play area while its 3D view is on, and nothing when off.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/image.h"
#include "frontend/renderer_2d.h"
#include "game/human_player.h"
#include "game/stock_list.h"
#include "game_ui/game_widgets.h"
#include "game_ui/interior_scene.h"
#include "game/zadodor_interior.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/engine_platform_seam.h"
#include "base/platform.h"
#include "shell/create_platform.h"
#include "shell/test_support/engine_screen.h"
#include "tools/scenetool/scene_build.h"
#include "town/camera_slots.h"
#include "town/camera_manager.h"
#include "town/sim/town.h"
#include "town/town_scene.h"
#include "town/town_view.h"

namespace {

struct Rgb {
  int r, g, b;
};

constexpr int kWidth = 1024, kHeight = 768;

// The application's screen and camera slots: 2 and 0 on the screen's
// rasters, 13, 15 and 16 parallel views of its play-area rectangle (204,
// 59, 820 x 605), on the engine-backed platform with the world's plug-ins.
class ViewPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    g_renderer2D.ResetForTest();
    ASSERT_TRUE(screen_.Open(kWidth, kHeight, true)) << screen_.Error();
    // The application's platform, as its start-up makes it current.
    g_platform = screen_.Platform();
    g_enginePlatformSeam.engineRaster = PlatformTextureRaster;
    Camera* screen = screen_.GetCamera();
    ASSERT_TRUE(g_cameraManager.CreateCamera(screen->frameBuffer, screen->zBuffer, 2));
    for (int slot : {13, 15, 16}) {
      ASSERT_TRUE(g_cameraManager.CreateCamera(nullptr, nullptr, slot));
      g_cameraManager.ResizeCameraRasters(slot, kCameraSlotScreen, 204, 59, 820, 605);
      g_cameraManager.SetClipPlanes(0.5f, 220.0f);
      g_cameraManager.SetFieldOfView(slot == 16 ? 27.5f : 25.0f, -1);
      CameraSetProjection(g_cameraManager.GetCurrentCamera(), kCameraParallel);
    }
    ASSERT_TRUE(g_cameraManager.CreateCamera(screen->frameBuffer, screen->zBuffer, 0));
    g_cameraManager.SetClipPlanes(0.75f, 400.0f);
  }
  void TearDown() override {
    if (g_cameraManager.GetCamera(kCameraSlotFrontEnd) != nullptr) {
      g_cameraManager.DestroyCamera(kCameraSlotFrontEnd, false);
      for (int slot : {16, 15, 13}) g_cameraManager.DestroyCamera(slot, true);
      g_cameraManager.DestroyCamera(kCameraSlotScreen, false);
    }
    g_enginePlatformSeam.engineRaster = nullptr;
    g_platform = nullptr;
    screen_.Close();
    g_renderer2D.ResetForTest();
  }

  // A scene file built by scenetool from a description and one OBJ mesh.
  void BuildScene(const std::string& description, const std::string& obj, const std::string& file) {
    ASSERT_TRUE(directory_.Write("mesh.obj", obj));
    std::vector<uint8_t> bytes;
    scene::ParseError error;
    ASSERT_TRUE(scene::BuildFromText(description, directory_.Path() + "/scene.txt", &bytes, &error))
        << error.line << ": " << error.text;
    ASSERT_TRUE(directory_.Write(file, std::string(bytes.begin(), bytes.end())));
  }

  // One frame as the application draws it: the screen cleared black
  // through slot 2, then the front end's pass on slot 0 with the widget's
  // draw in it, which leaves that pass going on.
  void Frame(CMenuObject* widget) {
    g_cameraManager.SelectCamera(kCameraSlotScreen);
    ASSERT_TRUE(g_cameraManager.SetBackgroundColour(0, 0, 0));
    ASSERT_TRUE(g_cameraManager.BeginUpdate(true));
    ASSERT_TRUE(g_cameraManager.EndUpdate());
    g_cameraManager.SelectCamera(kCameraSlotFrontEnd);
    ASSERT_TRUE(g_cameraManager.BeginUpdate(false));
    widget->FireEvent(3);
    EXPECT_EQ(g_cameraManager.GetCurrentSlot(), kCameraSlotFrontEnd);
    EXPECT_TRUE(g_cameraManager.IsUpdating(kCameraSlotFrontEnd)) << "the front end's pass goes on";
    ASSERT_TRUE(g_cameraManager.EndUpdate());
    screen_.Platform()->ShowRaster(screen_.GetCamera(), false);
    ASSERT_TRUE(screen_.ReadPixels(&rgba_));
  }
  Rgb At(int x, int y) const {
    const uint8_t* p = rgba_.data() + (static_cast<size_t>(y) * kWidth + x) * 4;
    return {p[0], p[1], p[2]};
  }
  static bool IsMagenta(Rgb c) { return c.r > 200 && c.g < 60 && c.b > 200; }

  TempDirectory directory_;
  // Before the screen, whose engine installs its files at the data folder,
  // where the scenes and textures are written and found by their names.
  CurrentFolder in_{directory_.Path()};
  EngineScreen screen_;
  std::vector<uint8_t> rgba_;
};

// The shop on a floor of grey vertex colours, 30 units square, with a
// magenta "producticons" atlas.
class InteriorPixels : public ViewPixels {
 protected:
  void SetUp() override {
    ViewPixels::SetUp();
    BuildScene("scene\nmaterial grey color 120 120 120 255\nworld\nmesh mesh.obj material grey\nend\n",
               "v -10 0 -20 0.5 0.5 0.5\nv -10 0 10 0.5 0.5 0.5\nv 20 0 10 0.5 0.5 0.5\n"
               "v 20 0 -20 0.5 0.5 0.5\nf 1 2 3 4\n",
               "world/zadodor_3dbits.scn");
    MakeAtlas();
    g_zadodorInterior = &interior_;
    g_interiorScene = &scene_;
  }
  void TearDown() override {
    g_interiorScene = nullptr;
    g_zadodorInterior = nullptr;
    g_stockList = nullptr;
    scene_.Teardown();
    ViewPixels::TearDown();
  }

  // A 128 x 128 atlas of one colour, magenta, so that every face of every
  // box shows it.
  void MakeAtlas() {
    Image* image = ImageCreate(128, 128, 32);
    ImageAllocatePixels(image);
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) {
        uint8_t* p = image->pixels + y * image->stride + 4 * x;
        p[0] = 255;
        p[1] = 0;
        p[2] = 255;
        p[3] = 255;
      }
    ASSERT_NE(ImageWriteFile(image, "producticons.png"), nullptr);
    ImageDestroy(image);
    const int32_t common = screen_.Platform()->CreateTextureDictionary("common", -1);
    ASSERT_GE(common, 0);
    ASSERT_NE(screen_.Platform()->LoadTexture(common, "producticons", nullptr, false), nullptr);
    ASSERT_NE(screen_.Platform()->FindTexture("producticons", -1), nullptr);
  }
  void Frame() {
    CMenuZadodorInteriorView view;
    ViewPixels::Frame(&view);
  }

  ZadodorInterior interior_;
  InteriorScene scene_;
};

// The front face's centre (x + 0.336, height + 0.24, z) of the middle unit
// of slot column 1 on each product's shelf, projected by hand through
// camera 16: parallel, at (-58.55806, 53, 56.598053), right (-h, 0, -h),
// up (h/2, c, -h/2) with h = sqrt(1/2) and c = cos 30, view window 5.644 x
// 1.11 wide and 0.75 of that high, over the 820 x 605 rectangle at (204,
// 59). Shelf 0: (1.33 + 0.336, 1.43, -10.7) -> (287, 334).
const struct {
  int product;
  int x, y;
} kBoxCentres[] = {
    {0, 287, 334}, {1, 347, 304}, {2, 403, 277}, {3, 462, 248},
    {4, 424, 398}, {5, 480, 370}, {6, 539, 341}, {7, 597, 313},
};

TEST_F(InteriorPixels, FullShelvesShowEveryBoxAndEmptyShelvesNone) {
  ASSERT_EQ(scene_.Load(), DataProblem::kNone) << scene_.GetProblem();
  const struct {
    const char* what;
    bool full;
  } rows[] = {{"full", true}, {"empty", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    HumanPlayer player;
    for (int p = 0; p < kProductCount && row.full; ++p)
      for (int unit = 0; unit < 12; ++unit) player.AddUnit(p);
    g_stockList = &player;
    Frame();
    for (const auto& box : kBoxCentres) {
      SCOPED_TRACE(box.product);
      const Rgb c = At(box.x, box.y);
      EXPECT_EQ(IsMagenta(c), row.full) << c.r << "," << c.g << "," << c.b;
    }
    // The floor shows around the shelves, inside the play area; outside
    // it the front end's own pixels stay as they were (black).
    const Rgb floor = At(800, 500), outside = At(100, 100);
    EXPECT_NEAR(floor.r, 128, 2);
    EXPECT_NEAR(floor.g, 128, 2);
    EXPECT_EQ(outside.r + outside.g + outside.b, 0);
    g_stockList = nullptr;
  }
}

// Without a scene (a missing file) the view draws nothing of the shop,
// not even its boxes, and the front end's pass still goes on.
TEST_F(InteriorPixels, NoSceneDrawsNothingOfTheShop) {
  EXPECT_EQ(scene_.Load("world\\missing.scn"), DataProblem::kMissing);
  HumanPlayer player;
  for (int p = 0; p < kProductCount; ++p)
    for (int unit = 0; unit < 12; ++unit) player.AddUnit(p);
  g_stockList = &player;
  Frame();
  for (const auto& box : kBoxCentres) {
    SCOPED_TRACE(box.product);
    const Rgb c = At(box.x, box.y);
    EXPECT_EQ(c.r + c.g + c.b, 0) << c.r << "," << c.g << "," << c.b;
  }
}

}  // namespace

namespace {

// The town over a square of ground of red vertex colours, 10 units wide,
// read by the town's scene as world 0, with the town's view on cameras 13
// and 15. The start of the day puts the camera at (150, 46, 200) looking
// along (0.579228, -0.573577, -0.579228), so the view's centre meets the
// ground at (196.45, 0, 153.55), the square's middle; the rest of the play
// area shows the view's green.
class TownViewPixels : public ViewPixels {
 protected:
  void SetUp() override {
    ViewPixels::SetUp();
    BuildScene("scene\nmaterial ground\nworld\nmesh mesh.obj material ground\nend\n",
               "v 191.45 0 148.55 0.8 0.1 0.1\nv 191.45 0 158.55 0.8 0.1 0.1\nv 201.45 0 158.55 0.8 0.1 0.1\n"
               "v 201.45 0 148.55 0.8 0.1 0.1\nf 1 2 3 4\n",
               "world/shop_town.SCN");
    scene_ = std::make_unique<TownScene>();
    ASSERT_EQ(scene_->Load("world\\", "shop_town"), DataProblem::kNone);
    view_ = std::make_unique<TownView>(nullptr, &g_cameraManager, &input_, nullptr);
    TownContext context;
    context.scene = scene_.get();
    context.view = view_.get();
    town_ = std::make_unique<Town>(context);
    view_->SetTown(town_.get());
    town_->Update(0.02f);
    town_->Update(1.0f / 60.0f);
    g_townScene = scene_.get();
    g_townView = view_.get();
  }
  void TearDown() override {
    g_townView = nullptr;
    g_townScene = nullptr;
    scene_.reset();
    town_.reset();
    view_.reset();
    ViewPixels::TearDown();
  }

  StillTownViewInput input_;
  std::unique_ptr<TownScene> scene_;
  std::unique_ptr<TownView> view_;
  std::unique_ptr<Town> town_;
};

TEST_F(TownViewPixels, TheSubPageShowsTheTownInThePlayAreaWhileItsViewIsOn) {
  const Rgb ground{204, 26, 26}, green{47, 73, 0}, black{0, 0, 0};
  const struct {
    const char* what;
    float view;  // property 46
    Rgb centre, edge;
  } rows[] = {
      {"on", 1.0f, ground, green},
      {"off", 0.0f, black, black},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CMenuBusinessSubPage sub;
    sub.SetProperty(46, row.view);
    Frame(&sub);
    // The play area's centre (614, 361.5), its corners, and outside it.
    const struct {
      int x, y;
      Rgb want;
    } points[] = {{614, 361, row.centre}, {210, 65, row.edge},  {1018, 658, row.edge},
                  {100, 361, black},      {600, 700, black}};
    for (const auto& point : points) {
      SCOPED_TRACE(std::to_string(point.x) + "," + std::to_string(point.y));
      const Rgb c = At(point.x, point.y);
      EXPECT_NEAR(c.r, point.want.r, 2);
      EXPECT_NEAR(c.g, point.want.g, 2);
      EXPECT_NEAR(c.b, point.want.b, 2);
    }
  }
}

}  // namespace
