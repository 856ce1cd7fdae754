// CThisApp's operations: creation, open (the cameras, the game's objects,
// the script libraries and the program), the town, the frame (device
// slots, update, render), and the release of everything it made, newest
// first, by a failed open or the destructor.
#include "shell/this_app.h"

#include <string>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/render_state.h"
#include "engine/core/stroke_text.h"
#include "engine/core/texture.h"
#include "engine/world/plugins/plugin_attach.h"
#include "frontend/flic_preload.h"
#include "frontend/library_doc.h"
#include "frontend/menu_container.h"
#include "frontend/menu_editable_text_box.h"
#include "frontend/menu_flic_player.h"
#include "frontend/menu_mouse_input.h"
#include "frontend/menu_script_handler.h"
#include "frontend/menu_scrolling_library_item.h"
#include "frontend/menu_sub_page.h"
#include "frontend/menu_tab_bar.h"
#include "frontend/menu_teletype.h"
#include "frontend/multimedia_functions.h"
#include "frontend/renderer_2d.h"
#include "frontend/text_functions.h"
#include "frontend/time_sliced_functions.h"
#include "game/human_player.h"
#include "game/recipe_database.h"
#include "game_ui/billboard_swapper.h"
#include "game_ui/game_start_up.h"
#include "game_ui/game_widgets.h"
#include "game_ui/lesson_manager.h"
#include "game/stock_list.h"
#include "game/zadodor_interior.h"
#include "shell/app_town.h"
#include "town/sim/fountain_list.h"
#include "town/sim/people_waypoints.h"
#include "shell/diagnostic_print.h"
#include "base/engine_platform_seam.h"
#include "base/platform.h"
#include "shell/file_systems.h"
#include "shell/main_window.h"
#include "shell/slice_clock.h"
#include "media/audio_channels.h"
#include "media/input.h"
#include "media/pointer.h"
#include "media/sound_handler.h"
#include "media/sound_handler_library.h"
#include "shell/ps.h"
#include "town/camera_manager.h"
#include "town/sim/town.h"
#include "town/camera_slots.h"
#include "town/model_library.h"
#include "town/person_sprite_batcher.h"

namespace {

constexpr int kProducts = 8;
constexpr int kUnitsPerProduct = 12;
constexpr float kDeviceSlotStep = 0.02f;
constexpr float kLongUpdateStep = 1.0f / 60.0f;
constexpr int32_t kSpriteQuadsPerSheet = 150;
constexpr int32_t kKeyboardKind = 2;

Camera* CurrentCameraSlot() { return g_cameraManager.GetCurrentCamera(); }

// "TEXTFUNCTIONS" is a library and a class whose factory makes nothing.
CMenuItem* CreateTextFunctionsObject() { return nullptr; }

}  // namespace

CThisApp::CThisApp() : AppSkeleton(g_appRecord.width, g_appRecord.height) {
  name_ = "BLANK";
  g_app = this;
}

CThisApp* CThisApp::Instance() {
  if (g_app == nullptr) new CThisApp;
  return Existing();
}

CThisApp* CThisApp::Existing() { return dynamic_cast<CThisApp*>(g_app); }

void CThisApp::CopySize(const AppRecord& record) {
  width_ = record.width;
  height_ = record.height;
}

// The world's modules and the plug-ins, in the engine's one attach table,
// stopping at the first that fails.
bool CThisApp::AttachPlugins() { return EngineAttachPlugins() != 0; }

bool CThisApp::SetTexturePath(const char* path) {
  if (path == nullptr) return false;
  const std::string withSeparator = std::string(path) + "\\";
  return ImageSetPath(withSeparator.c_str()) != nullptr;
}

bool CThisApp::Open(void* window) {
  AppSkeleton::Open(window);
  g_ps.Open();
  g_menuScriptHandler->Init();
  hostOpen_ = true;
  // The 2D renderer's ribbons project through the current camera slot.
  Renderer2D::SetRibbonCameraQuery(CurrentCameraSlot);
  if (OpenObjects()) return true;
  ReleaseObjects();
  return false;
}

bool CThisApp::OpenObjects() {
  CreateCameras();
  lessons_ = std::make_unique<LessonManager>();
  g_lessonManager = lessons_.get();
  recipes_ = std::make_unique<RecipieDatabase>();
  g_recipieDatabase = recipes_.get();
  mousePoints_ = std::make_unique<MousePoints>();
  g_mousePoints = mousePoints_.get();
  soundHandler_ = std::make_unique<SoundHandler>();
  g_soundHandler = soundHandler_.get();
  InstallGameServices();
  servicesInstalled_ = true;
  if (!recipes_->Load()) return false;
  fountains_ = std::make_unique<FountainList>();
  if (!fountains_->Load()) return false;
  spriteBatcher_ = std::make_unique<PersonSpriteBatcher>(kSpriteQuadsPerSheet);
  g_personSpriteBatcher = spriteBatcher_.get();
  interior_ = std::make_unique<ZadodorInterior>();
  g_zadodorInterior = interior_.get();
  player_ = std::make_unique<HumanPlayer>();
  g_humanPlayer = player_.get();
  g_stockList = player_.get();
  for (int product = 0; product < kProducts; ++product) {
    for (int unit = 0; unit < kUnitsPerProduct; ++unit) g_stockList->AddUnit(product);
  }
  waypoints_ = std::make_unique<PeopleWaypoints>();
  if (!waypoints_->Load()) return false;
  Credits::Load();
  creditsLoaded_ = true;
  if (!RegisterScriptLibraries()) return false;
  BillboardSwapper::Instance()->Init();
  billboardsInitialised_ = true;
  Credits::LoadFonts();
  // After the program's entry code, which may have chosen the language.
  g_lessonManager->Load();
  SetTexturePath("models/textures");
  g_modelLibrary.SetRoot("models");
  g_pointer.Reset();
  return true;
}

void CThisApp::CreateCameras() {
  camerasMade_ = true;
  screenColour_ = RasterCreate(1024, 768, 0, kRasterCamera);
  screenDepth_ = RasterCreate(1024, 768, 0, kRasterZBuffer);
  renderTarget_ = RasterCreate(128, 128, 0, kRasterCameraTexture);
  renderTargetDepth_ = RasterCreate(128, 128, 0, kRasterZBuffer);
  renderTargetTexture_ = renderTarget_ != nullptr ? TextureCreate(renderTarget_) : nullptr;
  if (renderTargetTexture_ != nullptr && g_enginePlatformSeam.wrapEngineTexture != nullptr) {
    renderTargetWrapper_ = g_enginePlatformSeam.wrapEngineTexture(renderTargetTexture_);
  }

  g_cameraManager.CreateCamera(screenColour_, screenDepth_, kCameraSlotScreen);
  g_cameraManager.SetClipPlanes(0.5f, 150.0f);
  Camera* screen = g_cameraManager.GetCurrentCamera();
  g_cameraManager.CreateOverlayRaster(screen != nullptr ? screen->frameBuffer : nullptr);
  g_cameraManager.SetFieldOfView(0.5f, -1);

  const struct {
    int slot;
    float view;
  } views[] = {{kCameraSlotView, 25.0f}, {kCameraSlotPick, 25.0f}, {kCameraSlotInterior, 27.5f}};
  for (const auto& view : views) {
    g_cameraManager.CreateCamera(nullptr, nullptr, view.slot);
    g_cameraManager.ResizeCameraRasters(view.slot, kCameraSlotScreen, 204, 59, 820, 605);
    g_cameraManager.SetClipPlanes(0.5f, 220.0f);
    g_cameraManager.SetFieldOfView(view.view, -1);
    if (Camera* camera = g_cameraManager.GetCurrentCamera()) CameraSetProjection(camera, kCameraParallel);
  }

  // Without this camera nothing would ever draw into the render target and
  // the picture over it would stay black. Made only on the real rasters:
  // a camera without them would draw nowhere anyone sees.
  if (renderTarget_ != nullptr && renderTargetDepth_ != nullptr) {
    g_cameraManager.CreateCamera(renderTarget_, renderTargetDepth_, kCameraSlotCloseUp);
    g_cameraManager.SetClipPlanes(0.5f, 220.0f);
    // Like the town view it closes in on: the town sets its small view
    // value, a few world units across, which only a parallel view frames.
    if (Camera* camera = g_cameraManager.GetCurrentCamera()) CameraSetProjection(camera, kCameraParallel);
  }

  g_cameraManager.CreateCamera(screenColour_, screenDepth_, kCameraSlotFrontEnd);
  g_cameraManager.SetClipPlanes(0.75f, 400.0f);
  g_cameraManager.CreateCamera(nullptr, nullptr, kCameraSlotSpare);
}

bool CThisApp::RegisterScriptLibraries() {
  StrokeFontInit();
  static const uint8_t kColours[3][4] = {{255, 255, 0, 255}, {32, 255, 96, 255}, {255, 255, 255, 255}};
  const Vector2 glyph{8.0f, 14.0f};
  for (int i = 0; i < 3; ++i) g_strokeTexts[i] = StrokeTextCreate(g_cameraManager.GetCamera(kCameraSlotFrontEnd), kColours[i], &glyph, 1);
  strokeTextsMade_ = true;
  g_platform->LoadTextureDictionary("common", -1);
  g_menuScriptHandler->RegisterLibrary("TELETYPE", CreateTeletype, nullptr);
  g_menuScriptHandler->RegisterLibrary("SUBPAGE", CreateSubPage, nullptr);
  RegisterGameLibraries(g_menuScriptHandler);
  g_menuScriptHandler->RegisterLibrary("TABBAR", CreateTabBar, nullptr);
  g_menuScriptHandler->RegisterLibrary("FLICPLAYER", CreateFlicPlayer, FlicPlayerFunctions);
  g_menuScriptHandler->RegisterLibrary("SCROLLINGLIBRARYITEM", CreateScrollingLibraryItem, nullptr);
  g_menuScriptHandler->RegisterLibrary("EDITABLETEXTBOX", CreateEditableTextBox, nullptr);
  g_menuScriptHandler->RegisterLibrary("TIMESLICEDFUNCTIONS", nullptr, TimeSlicedFunctions);
  g_menuScriptHandler->RegisterLibrary("TEXTFUNCTIONS", CreateTextFunctionsObject, TextFunctions);
  g_menuScriptHandler->RegisterLibrary("MULTIMEDIA", nullptr, MultimediaFunctions);
  g_menuScriptHandler->RegisterLibrary("SOUNDHANDLER", nullptr, SoundHandlerLibrary);
  // A program that does not load leaves nothing to show and no way on:
  // the open fails, and the user is told.
  if (g_menuScriptHandler->LoadProgram("code.mee") != 0) return false;
  g_menuScriptHandler->BindProgramResources();
  SliceClockInstall(g_menuScriptHandler->GetInterpreter());
  g_pointer.SetPosition(512, 350);
  g_cameraManager.SelectCamera(kCameraSlotScreen);
  for (int i = 0; i < openSlots_ && i < kDeviceSlots; ++i) {
    if (slots_[i].IsEnabled()) slots_[i].ResetMotors();
  }
  return true;
}

void CThisApp::OpenDeviceSlots() {
  openSlots_ = 1;
  slots_[0].Configure(kKeyboardKind, 0);
}

void CThisApp::CreateTown() {
  // Only over a good open, whose waypoints the town walks.
  if (townCreated_ || waypoints_ == nullptr) return;
  townCreated_ = true;
  town_ = std::make_unique<TownObjects>(waypoints_.get(), fountains_.get());
  if (spriteBatcher_ != nullptr) spriteBatcher_->LoadTextures();
  FlicPreloadMovies();
  moviesPreloaded_ = true;
  town_->GetTown()->Update(0.02f);
  PrepareTownDrawing();
}

void CThisApp::PrepareTownDrawing() {
  // The views choose their own textures; what start-up had chosen stays.
  TextureDictionary* const dictionary = TextureDictionaryGetCurrent();
  g_cameraManager.SelectCamera(kCameraSlotFrontEnd);
  if (!g_cameraManager.BeginUpdate(false)) return;
  g_platform->Begin2D();
  if (g_renderer2D.GetViewportWidth() != 0.0f) {
    EngineRenderStateSet(kEngineStateTextureFilter, kRenderFilterLinear);
    DrawTownViewInPass();
    DrawInteriorViewInPass();
    g_renderer2D.Flush();
  }
  g_platform->End2D();
  g_cameraManager.EndUpdate();
  TextureDictionarySetCurrent(dictionary);
}

int32_t CThisApp::Frame(float step) {
  UpdateDeviceSlots();
  Update(step);
  Render(step);
  return 1;
}

void CThisApp::UpdateDeviceSlots() {
  for (int i = 0; i < openSlots_ && i < kDeviceSlots; ++i) {
    if (slots_[i].IsEnabled()) slots_[i].Update(kDeviceSlotStep);
  }
}

void CThisApp::Update(float step) {
  // A frame that took more than a second (a debugger stop, a long load)
  // advances the game one display frame, not by the whole stall.
  if (step > 1.0f) step = kLongUpdateStep;
  Town* town = town_ != nullptr ? town_->GetTown() : nullptr;
  g_cameraManager.Update(&slots_[0]);
  g_cameraManager.StepSpline(step);
  if (noController_ == 0 && town != nullptr) town->SetPointerOverView(false);
  if (noController_ == 0 && g_menuScriptHandler->GetActivePage() != nullptr) {
    // A press is tested where it happened. The pointer follows the cursor
    // in the town's step, after the front end's; a tap (a touch screen, a
    // tablet, a whiteboard) moves and presses at once, and would land on
    // what was under the previous one.
    if (Mouse::ButtonPressed(0)) g_pointer.CatchUp();
    g_cameraManager.SelectCamera(kCameraSlotFrontEnd);
    g_menuScriptHandler->Update(step);
    TimeSlicedRunAll();
    MenuMouseInput();
  }
  if (noController_ == 0 && town != nullptr) town->Update(step);
  ClearKeyQueue();
  MultimediaUpdate();
  g_audioChannels.Update(step);
}

void CThisApp::Render(float) {
  const bool page = g_menuScriptHandler->GetActivePage() != nullptr;
  // With a page, slot 0's white clear of the whole screen follows at once:
  // a black clear of a camera inside the screen would never be seen, and
  // the shared colour is set again by that clear.
  const bool screenClearedNext = page && g_cameraManager.CurrentCameraInside(kCameraSlotFrontEnd);
  if (!screenClearedNext && !g_cameraManager.SetBackgroundColour(0, 0, 0)) return;
  g_cameraManager.SelectCamera(kCameraSlotView);
  if (town_ != nullptr) town_->GetTown()->GetDaylightLevel(&daylight_[0], &daylight_[1], &daylight_[2]);
  if (page) {
    g_cameraManager.SelectCamera(kCameraSlotFrontEnd);
    // Without the black clear, this one's failure ends the frame as that
    // one's would have.
    if (!g_cameraManager.SetBackgroundColour(255, 255, 255) && screenClearedNext) return;
    if (!g_cameraManager.BeginUpdate(false)) return;
    g_platform->Begin2D();
    if (g_renderer2D.GetViewportWidth() == 0.0f) {
      g_cameraManager.EndUpdate();
      return;
    }
    EngineRenderStateSet(kEngineStateTextureFilter, kRenderFilterLinear);
    if (!g_menuScriptHandler->Render()) {
      g_cameraManager.EndUpdate();
      return;
    }
    if (noController_ != 0) {
      if (CMenuDialog* notice = g_menuScriptHandler->FindObject("noController")) notice->RenderChildren();
    }
    int32_t x = 0, y = 0;
    g_pointer.GetPosition(&x, &y);
    CMenuObject* under = g_menuScriptHandler->GetActivePage()->FindObjectAt(static_cast<float>(x), static_cast<float>(y), nullptr);
    g_pointer.Draw(under != nullptr && under->IsMouseTarget());
    g_renderer2D.Flush();
    g_platform->End2D();
    if (!g_cameraManager.EndUpdate()) return;
  }
  g_cameraManager.SelectCamera(kCameraSlotScreen);
  if (!g_cameraManager.BeginUpdate(false)) return;
  if (g_cameraManager.EndUpdate()) g_cameraManager.ShowRaster(true);
}

bool CThisApp::AccumulateTime(uint32_t elapsed) {
  // Kept below one period, so the sum never wraps.
  const uint64_t total = static_cast<uint64_t>(accumulated_) + elapsed;
  if (total < kTimePeriod) {
    accumulated_ = static_cast<uint32_t>(total);
    return false;
  }
  accumulated_ = static_cast<uint32_t>(total % kTimePeriod);
  return true;
}

void CThisApp::DestroyCameras() {
  // Newest first; the views' own rasters go with them. The close-up
  // camera goes before the rasters it draws into.
  static const struct {
    int slot;
    bool rasters;
  } kCameras[] = {{kCameraSlotSpare, true}, {kCameraSlotFrontEnd, false}, {kCameraSlotCloseUp, false},
                 {kCameraSlotInterior, true}, {kCameraSlotPick, true}, {kCameraSlotView, true}};
  for (const auto& camera : kCameras) g_cameraManager.DestroyCamera(camera.slot, camera.rasters);
  g_cameraManager.DestroyOverlayRaster();
  g_cameraManager.DestroyCamera(kCameraSlotScreen, false);
  for (Raster** raster : {&screenColour_, &screenDepth_, &renderTargetDepth_}) {
    if (*raster != nullptr) RasterDestroy(*raster);
    *raster = nullptr;
  }
  // The wrapper holds the render target's texture, which owns its raster.
  if (renderTargetWrapper_ != nullptr) {
    delete renderTargetWrapper_;
  } else if (renderTargetTexture_ != nullptr) {
    TextureDestroy(renderTargetTexture_);
  }
  renderTargetWrapper_ = nullptr;
  renderTargetTexture_ = nullptr;
  renderTarget_ = nullptr;
}

void CThisApp::ReleaseObjects() {
  // Whatever the program still plays stops before anything it shows goes.
  if (hostOpen_) MultimediaShutdown();
  if (moviesPreloaded_) FlicFreePreloadedMovies();
  moviesPreloaded_ = false;
  // The sheets are engine textures: let go of them before the town and
  // the engine.
  if (spriteBatcher_ != nullptr) spriteBatcher_->ReleaseTextures();
  town_.reset();
  townCreated_ = false;
  g_modelLibrary.FreeNames();
  // The poster goes while the engine and the platform are still open.
  if (billboardsInitialised_) BillboardSwapper::Release();
  billboardsInitialised_ = false;
  // The program, its objects and its libraries: the host is emptied here
  // (its own destructor at exit then finds nothing to free), also when
  // the open failed before the program.
  if (hostOpen_) g_menuScriptHandler->Shutdown();
  if (strokeTextsMade_) {
    for (StrokeText*& text : g_strokeTexts) {
      if (text != nullptr) StrokeTextDestroy(text);
      text = nullptr;
    }
  }
  strokeTextsMade_ = false;
  if (creditsLoaded_) LibraryDocList::Clear();
  creditsLoaded_ = false;
  waypoints_.reset();
  g_humanPlayer = nullptr;
  g_stockList = nullptr;
  player_.reset();
  g_zadodorInterior = nullptr;
  interior_.reset();
  g_personSpriteBatcher = nullptr;
  spriteBatcher_.reset();
  fountains_.reset();
  if (servicesInstalled_) RemoveGameServices();
  servicesInstalled_ = false;
  g_soundHandler = nullptr;
  soundHandler_.reset();
  g_mousePoints = nullptr;
  mousePoints_.reset();
  g_recipieDatabase = nullptr;
  recipes_.reset();
  g_lessonManager = nullptr;
  lessons_.reset();
  if (camerasMade_) DestroyCameras();
  camerasMade_ = false;
  if (hostOpen_) Renderer2D::SetRibbonCameraQuery(nullptr);
  hostOpen_ = false;
}

CThisApp::~CThisApp() {
  ReleaseObjects();
  // The engine the platform opened closes with the application.
  if (EngineGetState() == kEngineStateStarted) {
    UninstallFileSystems();
    AppSkeleton::Close();
  }
  if (g_app == this) g_app = nullptr;
}
