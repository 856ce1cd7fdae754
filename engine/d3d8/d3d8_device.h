// The Direct3D 8 driver's device: the static DeviceBlock the core copies,
// the system function that answers the core's numbered messages (open,
// close, start, stop, modes, adapters, the standard-function table), the
// present parameters with their depth-stencil choice, and the globals every
// other part of the driver reads (the object, the device, its caps, the
// display mode). Install the driver with D3D8DriverInstall before EngineInit.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/engine_instance.h"
#include "platform/d3d8/d3d8.h"

// One entry of the video-mode list (flags 0: the windowed desktop, 1: a
// full-screen mode).
struct D3D8VideoMode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refreshRate = 0;
  uint32_t format = 0;
  uint32_t flags = 0;
};
using D3D8VideoModeList = std::vector<D3D8VideoMode>;

struct D3D8DisplayMode {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t refreshRate = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  uint32_t depth = 0;
  uint32_t flags = 0;  // bit 0: full screen
};

// Everything the driver keeps per process beside the object and device.
struct D3D8DriverGlobals {
  HWND window = nullptr;
  uint32_t adapter = 0;
  D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
  const char* driverName = nullptr;
  uint32_t adapterModeCount = 0;
  D3D8DisplayMode mode;
  uint32_t modeIndex = 0;
  D3D8VideoModeList videoModes;
  bool videoModesBuilt = false;
  // Held without a reference: the device owns them.
  IDirect3DSurface8* renderTarget = nullptr;
  IDirect3DSurface8* depthStencil = nullptr;
  bool depthHasStencil = false;
  bool started = false;
  uint32_t multisampleHighest = 1;
  uint32_t multisampleSelected = 1;
  uint32_t maxRefreshRate = 0xFFFFFFFFu;
  D3DPRESENT_PARAMETERS present;
  bool multithreaded = false;   // no part of the system sets these three
  bool forceSoftware = false;
  // Native textures whose stored format or size the device cannot take
  // as it stands are converted level by level instead of refused.
  bool convertNativeTextures = false;
  bool hasMMX = false, hasSSE = false, hasSSE2 = false, has3DNow = false;
  bool mathsSetUp = false;  // message 17 saved the control word
  // Frames on screen: the camera whose update is open, the scene flag and
  // the flag asking end update to copy the back buffer into a camera
  // texture.
  void* currentCamera = nullptr;
  bool inScene = false;
  bool copyFlag = false;
};

extern IDirect3D8* D3D8Object;
extern IDirect3DDevice8* D3D8Device;
extern D3DCAPS8 D3D8DeviceCaps;
extern D3D8DriverGlobals D3D8Globals;

// The driver's device block and its getter (the engine's device getter).
DeviceBlock* D3D8DriverGetDeviceBlock();
int32_t D3D8SystemFunction(int32_t message, void* out, void* in, int32_t number);
// Registers the raster extension; the engine's init calls it.
int32_t D3D8DriverPluginAttach();
// Makes this driver the engine's (before EngineInit).
void D3D8DriverInstall();

// Depth of a display format: 32, 16 or 0.
uint32_t D3D8DisplayFormatDepth(D3DFORMAT format);
// The engine raster-format code of a display format (0x500, 0x600, ...).
uint32_t D3D8DisplayFormatRasterCode(D3DFORMAT format);

// Fills `present` for the given mode and desktop format and chooses the
// depth-stencil format (setting the stencil flag).
void D3D8DepthStencilFormatChoose(D3DPRESENT_PARAMETERS* present, const D3D8DisplayMode& mode, D3DFORMAT desktop);
void D3D8SetRefreshRate(uint32_t rate);
// Whether the device has hardware transform and lighting.
bool D3D8HasHardwareTnL();
