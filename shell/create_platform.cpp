// Making the platform and opening the engine; the callbacks the engine's
// opening calls back; the seam through which code beneath the shell
// reaches the platform.
#include "shell/create_platform.h"

#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device.h"
#include "frontend/renderer_2d.h"
#include "app_state/this_app_data.h"
#include "base/engine_platform_seam.h"
#include "base/memory.h"
#include "shell/file_systems.h"
#include "shell/main_window.h"
#include "shell/ps.h"
#include "shell/this_app.h"

DeviceOpenRecord g_deviceOpenRecord;

namespace {

// Answers false when there is no engine platform, so the caller can tell that nothing was shown.
bool ShowThroughPlatform(Camera* camera, bool vsync) {
  if (g_enginePlatform == nullptr) return false;
  g_enginePlatform->ShowRaster(camera, vsync);
  return true;
}

CPlatformTexture* WrapEngineTexture(Texture* texture) { return new CEngineTexture(texture, nullptr); }

// These three adapters give the wrappers the signature the engine's table wants and drop its last
// argument. SafeFree already fits and goes into the table directly.
void* EngineAllocate(size_t size, uint32_t) { return SafeMalloc(size); }
void* EngineReallocate(void* block, size_t size, uint32_t) { return SafeRealloc(block, size); }
void* EngineAllocateZeroed(size_t count, size_t size, uint32_t) { return SafeCalloc(count, size); }

}  // namespace

// The record is cleared and filled afresh at every call, so it follows the current g_appRecord and
// g_windowed. The pointer is to the shared global: the next call overwrites what an earlier caller
// still holds.
DeviceOpenRecord* PlatformDeviceRecord() {
  if (g_mainWindow == nullptr) return nullptr;
  g_deviceOpenRecord = DeviceOpenRecord{};
  g_deviceOpenRecord.width = g_appRecord.width;
  g_deviceOpenRecord.height = g_appRecord.height;
  g_deviceOpenRecord.depth = g_appRecord.depth;
  g_deviceOpenRecord.fullScreen = g_windowed == 0 ? 1 : 0;
  g_deviceOpenRecord.window = g_mainWindow;
  return &g_deviceOpenRecord;
}

// A null texture, or one that is not a CEngineTexture, comes out of the cast as null and so gives
// no raster.
Raster* PlatformTextureRaster(CPlatformTexture* texture) {
  auto* engine = dynamic_cast<CEngineTexture*>(texture);
  Texture* t = engine != nullptr ? engine->GetEngineTexture() : nullptr;
  return t != nullptr ? t->raster : nullptr;
}

bool PlatformAttachPlugins() {
  CThisApp* app = CThisApp::Existing();
  return app != nullptr && app->AttachPlugins();
}

// Fills a static table separate from g_engineMemoryFunctions, so a change to one does not reach
// the other; both get the same four functions.
MemoryFunctionTable* GetEngineMemoryFunctions() {
  static MemoryFunctionTable table;
  table.allocate = EngineAllocate;
  table.free = SafeFree;
  table.reallocate = EngineReallocate;
  table.allocateZeroed = EngineAllocateZeroed;
  return &table;
}

MemoryFunctionTable* PlatformMemoryFunctions() {
  g_engineMemoryFunctions.allocate = EngineAllocate;
  g_engineMemoryFunctions.free = SafeFree;
  g_engineMemoryFunctions.reallocate = EngineReallocate;
  g_engineMemoryFunctions.allocateZeroed = EngineAllocateZeroed;
  return &g_engineMemoryFunctions;
}

// The order matters: the screen size, g_platform and the device driver are all in place before
// OpenEngine, which is handed the callbacks that install the file systems, attach the plug-ins and
// supply the device record.
CPlatformEngine* CreatePlatform() {
  auto* platform = new CPlatformEngine;
  platform->SetScreenSize(g_appRecord.width, g_appRecord.height, 0, 0, 0, 0);
  g_platform = platform;
  // The engine's one device driver.
  D3D8DriverInstall();
  if (!platform->OpenEngine(InstallFileSystems, PlatformAttachPlugins, PlatformMemoryFunctions,
                            PlatformDeviceRecord, SelectVideoMode, nullptr)) {
    return nullptr;
  }
  // The seam is filled only after the engine has opened, so a failed open leaves its entries as
  // they were.
  g_enginePlatformSeam.showRaster = ShowThroughPlatform;
  g_enginePlatformSeam.wrapEngineTexture = WrapEngineTexture;
  g_enginePlatformSeam.engineRaster = PlatformTextureRaster;
  // The 2D target is fixed at 1024 by 768, even when g_appRecord holds another screen size.
  g_renderer2D.SetTargetSize(1024.0f, 768.0f);
  platform->SetTexturePath("frontend");
  return platform;
}
