// The application's data as everything beneath the shell sees it: the
// built-in configuration record, and CThisAppData, the data part of the
// one application (CThisApp, in `shell`) with the leaf operations the
// widgets, the game and the town call: the key queue, the quit request,
// the render target and screen rasters, the device slots, the currency
// sign. Nothing here opens, runs or closes anything; that is `shell`'s.
#pragma once

#include <cstdint>

#include "base/inf_reader.h"
#include "media/input_map.h"

struct Raster;
struct Texture;
class CPlatformTexture;

// The built-in configuration (one static record, g_appRecord): the video
// mode selection may overwrite width and height; nothing else changes it.
struct AppRecord {
  const char* title;
  uint8_t flag;
  uint8_t vsync;  // read by no running step
  int32_t width;
  int32_t height;
  int32_t depth;
  const char* className;
};
extern AppRecord g_appRecord;

// The application's own data and the leaf operations on it. CThisApp (in
// `shell`) derives from it; everything beneath the shell reaches the one
// application through g_app, which the application sets when it is made
// and clears when it dies.
class CThisAppData {
 public:
  virtual ~CThisAppData() = default;

  static constexpr int kDeviceSlots = 8;
  static constexpr int kKeyQueueSize = 32;
  // Key codes the window procedure queues besides typed characters.
  enum : uint8_t { kKeyLeft = 1, kKeyRight = 2, kKeyUp = 3, kKeyDown = 4, kKeyDelete = 5 };

  // Into the first empty place; dropped when all 32 are taken.
  void QueueKey(uint8_t code);
  void ClearKeyQueue();
  // The 32 places, then a 0 that is never overwritten: a reader that stops
  // at 0 stays inside the queue even when it is full.
  const uint8_t* GetTypedKeys() const { return keyQueue_; }
  void RequestQuit() { quitRequest_ = 1; }
  bool IsQuitRequested() const { return quitRequest_ != 0; }
  int32_t GetCameraControl() const { return cameraControl_; }
  int32_t GetOpenDeviceSlots() const { return openSlots_; }
  CInputMap* GetDeviceSlot(int index);
  // How many device slots have their status flag set; one slot's flag
  // (false outside 0 to 7); whether any enabled slot has an action down.
  int32_t CountActiveDevices() const;
  bool IsDeviceActive(int index) const;
  bool AnyDeviceActionDown();
  Raster* GetScreenRaster() const { return screenColour_; }
  Raster* GetScreenDepthRaster() const { return screenDepth_; }
  Raster* GetRenderTargetRaster() const { return renderTarget_; }
  CPlatformTexture* GetRenderTargetTexture() const { return renderTargetWrapper_; }

 protected:
  Raster* screenColour_ = nullptr;
  Raster* screenDepth_ = nullptr;
  Raster* renderTarget_ = nullptr;
  Raster* renderTargetDepth_ = nullptr;
  Texture* renderTargetTexture_ = nullptr;
  CPlatformTexture* renderTargetWrapper_ = nullptr;
  int32_t openSlots_ = 0;
  CInputMap slots_[kDeviceSlots];
  uint8_t quitRequest_ = 0;
  int32_t cameraControl_ = -1;
  uint8_t keyQueue_[kKeyQueueSize + 1] = {};
};

// The one application (null before it is made and after it dies): its
// data here; the shell reaches the whole of it through CThisApp.
extern CThisAppData* g_app;

// The current language in the order of the strings files (0 English, ...).
extern int32_t g_languageFlag;

// The currency sign as a one-character text in the game's 8-bit code page:
// 0x80 (the euro) for any language but the first, else 0xA3 (the pound).
const char* GetCurrencySymbol();
