// EngineScreen: opening and closing the headless road, frames and reading
// them back through the Direct3D 8 stand-in.
#include "shell/test_support/engine_screen.h"

#include <cstdlib>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/render_state.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/world/plugins/plugin_attach.h"
#include "frontend/renderer_2d.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/win32/user32.h"
#include "base/memory.h"
#include "shell/create_platform.h"
#include "shell/file_systems.h"

namespace {

// Brings up the engine, the 2D renderer and one camera behind an undisplayed window, so that
// frames can be drawn and read back as pixels. Open works from the window through the platform to
// the camera, and Close takes it all down, also after an open that failed half way. A frame is
// BeginFrame, the caller's drawing and EndFrame, after which ReadPixels or WritePng can fetch it.
// The device record, the renderer and the engine's state are global, so two screens open at once
// would disturb each other.
LRESULT ScreenProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// OpenEngine gets the record through a callback without a context argument, so it lives at file
// level and must be filled before that call.
DeviceOpenRecord g_screenRecord;
DeviceOpenRecord* ScreenRecord() { return &g_screenRecord; }
// Answers success with nothing attached, as WorldPlugins does when its modules attach.
bool NoPlugins() { return true; }
bool WorldPlugins() { return EngineAttachPlugins() != 0; }

}  // namespace

EngineScreen::~EngineScreen() { Close(); }

bool EngineScreen::Open(int32_t width, int32_t height, bool worldPlugins) {
  // The last argument, 0, leaves a driver already chosen in the environment in place.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  // The window is a record only: the device draws headless on EGL, and
  // the input stand-in keeps taking the pointer from what it is fed.
  platform::SetHeadless(true);
  width_ = width;
  height_ = height;
  WNDCLASSEXA cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = ScreenProcedure;
  cls.lpszClassName = "EngineScreen";
  RegisterClassExA(&cls);
  HWND window = CreateWindowExA(0, "EngineScreen", "screen", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                                nullptr);
  if (window == nullptr) {
    error_ = "no window";
    return false;
  }
  window_ = window;
  D3D8DriverInstall();
  platform_ = new CPlatformEngine;
  // Starts from a fresh record, so nothing of an earlier Open carries over.
  g_screenRecord = DeviceOpenRecord();
  g_screenRecord.width = width;
  g_screenRecord.height = height;
  g_screenRecord.depth = 32;
  g_screenRecord.window = window;
  // Windowed: the device keeps its desktop mode, so no mode is chosen.
  if (!platform_->OpenEngine(InstallFileSystems, worldPlugins ? WorldPlugins : NoPlugins, GetEngineMemoryFunctions,
                             ScreenRecord, nullptr, nullptr)) {
    error_ = "the engine did not open";
    Close();
    return false;
  }
  platform_->SetScreenSize(width, height, 0, 0, 0, 0);
  g_renderer2D.SetTargetSize(static_cast<float>(width), static_cast<float>(height));
  frame_ = FrameCreate();
  camera_ = CameraCreate();
  colour_ = RasterCreate(width, height, 0, kRasterCamera);
  depth_ = RasterCreate(width, height, 0, kRasterZBuffer);
  // One test serves all four: Close checks each pointer, so whichever were made are freed.
  if (frame_ == nullptr || camera_ == nullptr || colour_ == nullptr || depth_ == nullptr) {
    error_ = "no camera";
    Close();
    return false;
  }
  ObjectSetFrame(&camera_->object, frame_);
  camera_->frameBuffer = colour_;
  camera_->zBuffer = depth_;
  return true;
}

// Can follow a partial Open or an earlier Close, since each pointer is tested and then cleared.
// The camera lets go of both rasters before it is destroyed, because they are freed separately
// below.
void EngineScreen::Close() {
  if (camera_ != nullptr) {
    camera_->frameBuffer = nullptr;
    camera_->zBuffer = nullptr;
    CameraDestroy(camera_);
  }
  if (frame_ != nullptr) FrameDestroy(frame_);
  if (colour_ != nullptr) RasterDestroy(colour_);
  if (depth_ != nullptr) RasterDestroy(depth_);
  camera_ = nullptr;
  frame_ = nullptr;
  colour_ = depth_ = nullptr;
  // The renderer is global and outlives this screen, so it must not keep a texture of the engine
  // about to close.
  g_renderer2D.ForgetTexture(g_renderer2D.GetCurrentTexture());
  delete platform_;
  platform_ = nullptr;
  // The state is read afresh before each step: a started engine is stopped, closed and terminated
  // in turn, while one that got only part way joins at its own stage.
  if (EngineGetState() == kEngineStateStarted) EngineStop();
  if (EngineGetState() == kEngineStateOpen) EngineClose();
  UninstallFileSystems();
  if (EngineGetState() != kEngineStateNone) EngineTerm();
  if (window_ != nullptr) DestroyWindow(static_cast<HWND>(window_));
  window_ = nullptr;
  platform::SetHeadless(false);
}

// After false the caller must skip EndFrame, which checks only that a camera exists, not that its
// update began.
bool EngineScreen::BeginFrame(uint8_t red, uint8_t green, uint8_t blue) {
  if (camera_ == nullptr) return false;
  if (CameraBeginUpdate(camera_) == nullptr) return false;
  const uint8_t colour[4] = {red, green, blue, 255};
  CameraClear(camera_, colour, 3);
  platform_->Begin2D();
  EngineRenderStateSet(kEngineStateTextureFilter, kRenderFilterLinear);
  return true;
}

bool EngineScreen::EndFrame(bool show) {
  if (camera_ == nullptr) return false;
  // Quads still batched must be drawn while the 2D pass and the camera's update are open, so the
  // flush comes first. The result tells only whether the update ended, not whether the raster was
  // shown.
  g_renderer2D.Flush();
  platform_->End2D();
  const bool ended = CameraEndUpdate(camera_) != nullptr;
  if (show) platform_->ShowRaster(camera_, false);
  return ended;
}

bool EngineScreen::ReadPixels(std::vector<uint8_t>* rgba) {
  if (D3D8Device == nullptr) return false;
  IDirect3DSurface8* back = nullptr;
  if (D3D8Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK || back == nullptr) return false;
  const bool ok = platform::d3d8::ReadSurfaceRGBA(back, rgba);
  // GetBackBuffer hands over a reference, released here whether or not the read worked.
  back->Release();
  // At 1024 x 768 this expects 3,145,728 bytes. A back buffer of another size gives false, though
  // rgba may already be filled.
  return ok && rgba->size() == static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
}

bool EngineScreen::WritePng(const std::string& path) {
  std::vector<uint8_t> rgba;
  // ReadPixels has matched the buffer to width_ and height_, so the encoder gets as many bytes as
  // those sizes call for.
  return ReadPixels(&rgba) && platform::d3d8::WritePng(path, width_, height_, rgba.data());
}
