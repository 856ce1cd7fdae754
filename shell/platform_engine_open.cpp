// CPlatformEngine's life: construction (the fixed index buffer), opening
// the engine in its nine steps with the caller's callbacks, the video-mode
// choice, showing a camera's raster, the raster slots, and the teardown
// of textures and dictionaries.
#include <cstdio>
#include <cstring>

#include "engine/core/bmp_image.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "engine/core/raster.h"
#include "engine/core/stroke_text.h"
#include "engine/core/texture.h"
#include "frontend/renderer_2d.h"
#include "platform/win32/user32.h"
#include "platform/win32/win32.h"
#include "app_state/this_app_data.h"
#include "base/memory.h"
#include "shell/main_window.h"
#include "media/pointer.h"
#include "shell/platform_engine.h"

CPlatformEngine* g_enginePlatform = nullptr;

namespace {

// Stroke text lands where the 2D layer puts its quads.
void StrokeTextToScreen(float* x, float* y, int32_t addOffset) { g_renderer2D.ToScreen(x, y, addOffset != 0); }

// The pointer's image path ("textures\") goes to the engine's images.
void PointerImagePath(const char* path) { ImageSetPath(path); }

}  // namespace

CPlatformEngine::CPlatformEngine() {
  for (int q = 0; q < kQuadIndices / 6; ++q) {
    const auto base = static_cast<uint16_t>(4 * q);
    uint16_t* i = indices_ + 6 * q;
    i[0] = base;
    i[1] = static_cast<uint16_t>(base + 3);
    i[2] = static_cast<uint16_t>(base + 2);
    i[3] = base;
    i[4] = static_cast<uint16_t>(base + 2);
    i[5] = static_cast<uint16_t>(base + 1);
  }
  g_enginePlatform = this;
}

CPlatformEngine::~CPlatformEngine() {
  for (FileSystemFile*& file : files_) {
    if (file != nullptr) FileClose(file);
    file = nullptr;
  }
  // Textures and dictionaries belong to the engine: they can only go
  // while it runs.
  const bool open = EngineGetState() == kEngineStateStarted;
  if (open) {
    DestroyTextureDictionary(-1);
    while (textures_.Size() > 0) delete textures_[textures_.Size() - 1];
  }
  MemFree(texturePath_);
  texturePath_ = nullptr;
  if (g_enginePlatform == this) {
    g_enginePlatform = nullptr;
    if (open && TextureGetReadCallback() == &PlatformTextureRead && engineRead_ != nullptr)
      TextureSetReadCallback(engineRead_);
  }
}

bool CPlatformEngine::SetEngineOpenParameter(uint32_t value) {
  openParameter_ = value;
  return true;
}

bool CPlatformEngine::SetScreenSize(int32_t width, int32_t height, int32_t, int32_t, int32_t, int32_t) {
  screenWidth_ = width;
  screenHeight_ = height;
  return true;
}

bool CPlatformEngine::OpenEngine(EngineStepCallback installFileSystems, EngineStepCallback attachPlugins,
                                 MemoryFunctionsCallback memoryFunctions, DeviceRecordCallback deviceRecord,
                                 VideoModeCallback selectVideoMode, const char* name) {
  MemoryFunctionTable* table = memoryFunctions != nullptr ? memoryFunctions() : nullptr;
  if (EngineInit(table, 1, openParameter_) == 0) return false;
  if (installFileSystems == nullptr || !installFileSystems()) return false;
  if (name != nullptr) {
    std::strncpy(openName_, name, sizeof openName_ - 1);
    openName_[sizeof openName_ - 1] = '\0';
  }
  if (attachPlugins == nullptr || !attachPlugins()) return false;
  DeviceOpenRecord* record = deviceRecord != nullptr ? deviceRecord() : nullptr;
  if (record == nullptr) return false;
  screenWidth_ = record->width;
  screenHeight_ = record->height;
  if (EngineOpen(&record->window) == 0) return false;
  if (selectVideoMode != nullptr) {
    if (!selectVideoMode(record)) return false;
    screenWidth_ = record->width;
    screenHeight_ = record->height;
  }
  if (EngineStart() == 0) return false;
  ImageRegisterFileFormat("bmp", BMPImageRead, BMPImageWrite);
  ImageRegisterFileFormat("png", PNGImageRead, PNGImageWrite);
  engineRead_ = TextureGetReadCallback();
  TextureSetReadCallback(&PlatformTextureRead);
  g_enginePlatform = this;
  StrokeTextSetScreenMapping(StrokeTextToScreen);
  Pointer2D::SetImagePathSeam(PointerImagePath);
  return true;
}

void CPlatformEngine::CloseRasters() {
  for (Raster*& raster : rasters_) {
    if (raster != nullptr) RasterDestroy(raster);
    raster = nullptr;
  }
}

void CPlatformEngine::ShowRaster(Camera* camera, bool verticalSync) {
  if (camera != nullptr) CameraShowRaster(camera, nullptr, verticalSync ? 1u : 0u);
}

bool SelectVideoMode(DeviceOpenRecord* record) {
  const int32_t subSystems = EngineGetNumSubSystems();
  if (subSystems <= 0) return false;
  for (int32_t i = 0; i < subSystems && i < 16; ++i) {
    DeviceSubSystemInfo info;
    if (EngineGetSubSystemInfo(&info, i) == nullptr) continue;
    char line[128];
    std::snprintf(line, sizeof line, "SubSystem %d: %s\n", i, info.name);
    OutputDebugStringA(line);
  }
  if (EngineSetSubSystem(0) == 0) return false;
  // A mode description: width, height, depth, flags (bit 0 exclusive),
  // then what the device adds.
  struct ModeInfo {
    int32_t width, height, depth, flags;
    int32_t more[12];
  };
  int32_t mode = 0;
  ModeInfo chosen{};
  if (g_windowed == 0) {
    const int32_t count = EngineGetNumVideoModes();
    int32_t exact = -1, sixteen = -1;
    for (int32_t i = 0; i < count; ++i) {
      ModeInfo info{};
      if (EngineGetVideoModeInfo(&info, i) == nullptr || (info.flags & 1) == 0) continue;
      if (info.width != g_appRecord.width || info.height != g_appRecord.height) continue;
      if (exact < 0 && info.depth == g_appRecord.depth) exact = i;
      if (sixteen < 0 && info.depth == 16) sixteen = i;
    }
    mode = exact >= 0 ? exact : sixteen >= 0 ? sixteen : 0;
  }
  if (EngineSetVideoMode(mode) == 0) return false;
  if (EngineGetVideoModeInfo(&chosen, mode) == nullptr) return true;
  if ((chosen.flags & 1) != 0) {
    g_appRecord.width = chosen.width;
    g_appRecord.height = chosen.height;
    if (record != nullptr) {
      record->width = chosen.width;
      record->height = chosen.height;
    }
  }
  // An exclusive mode takes the screen: the window covers it and shows the
  // mode's picture scaled, as a screen switched to that mode would. The
  // flag says what the window is: one on no screen stays as it was.
  if ((chosen.flags & 1) != 0) platform::WindowSetFullScreen(g_mainWindow);
  g_fullScreen = platform::WindowIsFullScreen(g_mainWindow) ? 1 : 0;
  return true;
}
