// The shop's stage: start-up, frames and teardown.
#include "tools/shopview/shop_stage.h"

#include <unistd.h>

#include "base/engine_platform_seam.h"
#include "base/named_file.h"
#include "engine/core/camera.h"
#include "frontend/renderer_2d.h"
#include "game/human_player.h"
#include "game/zadodor_interior.h"
#include "game_ui/game_widgets.h"
#include "game_ui/interior_scene.h"
#include "shell/create_platform.h"
#include "shell/test_support/engine_screen.h"
#include "town/camera_manager.h"
#include "town/person_sprite_batcher.h"

// Sets up a screen, cameras, a stocked player, the shop's scene and its data, then draws single
// frames of the interior. Start publishes its objects through globals that the game code reads,
// and Stop clears those globals and tears everything down. A non-null screen_ marks a running
// stage: Frame and ReadPixels return false without it, and Stop does nothing.
ShopStage::ShopStage() = default;
ShopStage::~ShopStage() { Stop(); }

// Returns true even when the scene or the shop's data did not load; callers find out through
// HasScene and the interior's IsLoaded.
bool ShopStage::Start(const ShopStageOptions& options, std::string* error) {
  char here[4096];
  // Remembered before the root is entered, so that Stop can return there.
  if (getcwd(here, sizeof here) != nullptr) home_ = here;
  if (!options.root.empty() && !EnterNamedFolder(options.root, error)) {
    *error = "the root " + options.root + " " + *error;
    return false;
  }
  screen_ = std::make_unique<EngineScreen>();
  if (!screen_->Open(1024, 768, true)) {
    *error = screen_->Error();
    screen_.reset();
    return false;
  }
  g_platform = screen_->Platform();
  g_enginePlatformSeam.engineRaster = PlatformTextureRaster;
  g_platform->LoadTextureDictionary("common", -1);
  Camera* screen = screen_->GetCamera();
  // Slots 2 and 0 share the screen's buffers, while 13 and 16 are created without any and have
  // their rasters sized separately.
  g_cameraManager.CreateCamera(screen->frameBuffer, screen->zBuffer, 2);
  for (int slot : {13, 16}) {
    g_cameraManager.CreateCamera(nullptr, nullptr, slot);
    g_cameraManager.ResizeCameraRasters(slot, 2, 204, 59, 820, 605);
    g_cameraManager.SetClipPlanes(0.5f, 220.0f);
    g_cameraManager.SetFieldOfView(slot == 16 ? 27.5f : 25.0f, -1);
    if (Camera* camera = g_cameraManager.GetCurrentCamera()) CameraSetProjection(camera, kCameraParallel);
  }
  g_cameraManager.CreateCamera(screen->frameBuffer, screen->zBuffer, 0);
  g_cameraManager.SetClipPlanes(0.75f, 400.0f);

  player_ = std::make_unique<HumanPlayer>();
  for (int p = 0; p < kProductCount && options.full; ++p)
    for (int unit = 0; unit < 12; ++unit) player_->AddUnit(p);
  g_humanPlayer = player_.get();
  g_stockList = player_.get();
  // The scene first, then the shop's data, as the town's load reads them.
  scene_ = std::make_unique<InteriorScene>();
  scene_->Load();
  g_interiorScene = scene_.get();
  interior_ = std::make_unique<ZadodorInterior>();
  g_zadodorInterior = interior_.get();
  if (interior_->Load()) {
    interior_->OpenStore();
    // Looks run from 1 to 6 and then repeat: places 0 to 5 get 1 to 6, and places 6 and 7 get 1
    // and 2.
    for (int place = 0; place < options.customers && place < ZadodorInterior::kCustomerCount; ++place)
      interior_->GetCustomer(place)->Arrive(uint32_t(1 + place % 6), place % kProductCount, 0.0f);
    // Long enough for everyone to walk in from the door.
    for (int step = 0; step < 40; ++step)
      for (int place = 0; place < options.customers && place < ZadodorInterior::kCustomerCount; ++place)
        interior_->GetCustomer(place)->Update(0.05f);
    if (options.carried >= 0 && options.carried < kProductCount) interior_->GetZadodor()->TakeUnit(options.carried);
  }
  batcher_ = std::make_unique<PersonSpriteBatcher>(150);
  batcher_->LoadTextures();
  g_personSpriteBatcher = batcher_.get();
  return true;
}

// Camera 2 first paints the shared buffers black; camera 0 then begins without clearing and draws
// the view over them. The 2D queue must be flushed before EndUpdate to land in this frame.
bool ShopStage::Frame(bool show) {
  if (screen_ == nullptr) return false;
  g_cameraManager.SelectCamera(2);
  if (!g_cameraManager.SetBackgroundColour(0, 0, 0) || !g_cameraManager.BeginUpdate(true)) return false;
  g_cameraManager.EndUpdate();
  g_cameraManager.SelectCamera(0);
  if (!g_cameraManager.BeginUpdate(false)) return false;
  CMenuZadodorInteriorView view;
  view.FireEvent(3);
  g_renderer2D.Flush();
  const bool ended = g_cameraManager.EndUpdate();
  if (show) screen_->Platform()->ShowRaster(screen_->GetCamera(), false);
  return ended;
}

bool ShopStage::ReadPixels(std::vector<uint8_t>* rgba) { return screen_ != nullptr && screen_->ReadPixels(rgba); }

// Stop drops the scene, so ask before stopping.
bool ShopStage::HasScene() const { return scene_ != nullptr && scene_->GetWorld() != nullptr; }

// Runs again harmlessly from the destructor after an explicit call. Each global is cleared before
// its object dies, and textures and cameras go while the screen is still open.
void ShopStage::Stop() {
  if (screen_ == nullptr) return;
  g_personSpriteBatcher = nullptr;
  if (batcher_ != nullptr) batcher_->ReleaseTextures();
  batcher_.reset();
  g_zadodorInterior = nullptr;
  interior_.reset();
  g_interiorScene = nullptr;
  scene_.reset();
  g_stockList = nullptr;
  g_humanPlayer = nullptr;
  player_.reset();
  // The flag is false for the two cameras on the screen's own buffers and true for 16 and 13.
  g_cameraManager.DestroyCamera(0, false);
  for (int slot : {16, 13}) g_cameraManager.DestroyCamera(slot, true);
  g_cameraManager.DestroyCamera(2, false);
  g_enginePlatformSeam.engineRaster = nullptr;
  g_platform = nullptr;
  screen_->Close();
  screen_.reset();
  g_renderer2D.ResetForTest();
  if (!home_.empty() && chdir(home_.c_str()) != 0) home_.clear();
}
