// The driver's device and its system function: open and close of the
// Direct3D object, adapters and video modes, the present parameters with
// the depth-stencil choice, device start and stop, and the table of
// standard functions the core calls for cameras, rasters and images.
#include "engine/d3d8/d3d8_device.h"

#include <algorithm>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/maths_kernels.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_immediate.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/d3d8/d3d8_modules.h"
#include "engine/d3d8/d3d8_world_pipelines.h"
#include "engine/d3d8/plugins/material_effects/d3d8_material_effects.h"
#include "engine/d3d8/plugins/quad_batch/d3d8_quad_batch.h"
#include "engine/d3d8/plugins/skin/d3d8_skin.h"
#include "platform/cpu/cpu.h"
#include "platform/win32/user32.h"

// Runs one Direct3D 8 device through numbered messages. Message 0 creates the Direct3D object and
// picks an adapter, messages 7 and 16 may then change the mode or adapter, message 2 turns the
// current mode into present parameters and creates the device, and messages 3 and 1 undo the start
// and the open. The object, device, caps and globals below hold the state between messages, and
// other parts of the driver read them too. The mode list is built when first asked for and dropped
// on stop and close. Installing the driver gives the engine a block of function pointers that
// includes the message handler.
IDirect3D8* D3D8Object = nullptr;
// Null until Start succeeds and again after Stop.
IDirect3DDevice8* D3D8Device = nullptr;
// Filled by Open while it looks for an adapter and again by Start, which clears the hardware
// transform bit when software processing is forced.
D3DCAPS8 D3D8DeviceCaps;
D3D8DriverGlobals D3D8Globals;

namespace {

// One static block, refilled by each call of D3D8DriverGetDeviceBlock, so a pointer handed out
// earlier sees the refill.
DeviceBlock g_deviceBlock;

uint32_t ModeDepth(D3DFORMAT format) { return D3D8DisplayFormatDepth(format); }

// Finds the highest multisample type the adapter takes with the current mode's format and
// windowing, so it must run again after either changes. Gaps are allowed: if 2 and 4 pass and 3
// fails, the highest is 4. The selected type drops back to 1, so an earlier choice does not
// survive.
void MultisampleProbe() {
  D3D8Globals.multisampleHighest = 1;
  D3D8Globals.multisampleSelected = 1;
  const BOOL windowed = (D3D8Globals.mode.flags & 1) == 0;
  for (uint32_t type = 2; type <= 16; ++type) {
    if (D3D8Object->CheckDeviceMultiSampleType(D3D8Globals.adapter, D3D8Globals.deviceType, D3D8Globals.mode.format,
                                               windowed, static_cast<D3DMULTISAMPLE_TYPE>(type)) == D3D_OK) {
      D3D8Globals.multisampleHighest = type;
    }
  }
}

// Makes the windowed desktop the current mode. Index 0 is the desktop's place in the mode list
// when the desktop is listed.
void ReadDesktopModeIntoCurrent() {
  D3DDISPLAYMODE desktop;
  D3D8Object->GetAdapterDisplayMode(D3D8Globals.adapter, &desktop);
  D3D8Globals.mode.width = desktop.Width;
  D3D8Globals.mode.height = desktop.Height;
  D3D8Globals.mode.refreshRate = desktop.RefreshRate;
  D3D8Globals.mode.format = desktop.Format;
  D3D8Globals.mode.depth = ModeDepth(desktop.Format);
  D3D8Globals.mode.flags = 0;
  D3D8Globals.modeIndex = 0;
}

// Clearing alone would keep the vector's memory. With the flag down, the next question about modes
// enumerates again.
void FreeVideoModes() {
  D3D8Globals.videoModes.clear();
  D3D8Globals.videoModes.shrink_to_fit();
  D3D8Globals.videoModesBuilt = false;
}

// The windowed desktop first (when it can be rendered windowed), then every
// full-screen mode, merging modes of equal size and format into the one
// with the higher refresh rate. Every full-screen entry is compared, so a
// mode equal to the first listed one is merged too when the desktop is not
// listed.
void D3D8VideoModesEnumerate() {
  D3D8VideoModeList& list = D3D8Globals.videoModes;
  list.clear();
  D3DDISPLAYMODE desktop;
  D3D8Object->GetAdapterDisplayMode(D3D8Globals.adapter, &desktop);
  // The range test relies on these format codes being consecutive, 21 to 25: the same five formats
  // that D3D8DisplayFormatDepth knows.
  if (desktop.Format >= D3DFMT_A8R8G8B8 && desktop.Format <= D3DFMT_A1R5G5B5 &&
      (D3D8DeviceCaps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) != 0) {
    list.push_back({desktop.Width, desktop.Height, desktop.RefreshRate, static_cast<uint32_t>(desktop.Format), 0});
  }
  for (uint32_t i = 0; i < D3D8Globals.adapterModeCount; ++i) {
    D3DDISPLAYMODE mode;
    // A skipped mode leaves no gap in the list, so a list index is not an adapter mode number.
    if (D3D8Object->EnumAdapterModes(D3D8Globals.adapter, i, &mode) != D3D_OK) continue;
    bool merged = false;
    for (D3D8VideoMode& entry : list) {
      // The flags test keeps the windowed desktop out of the merge. 800 by 600 at 60 Hz and again
      // at 75 Hz in one format leaves a single entry at 75.
      if (entry.flags == 1 && entry.width == mode.Width && entry.height == mode.Height &&
          entry.format == static_cast<uint32_t>(mode.Format)) {
        entry.refreshRate = std::max(entry.refreshRate, static_cast<uint32_t>(mode.RefreshRate));
        merged = true;
        break;
      }
    }
    if (!merged) list.push_back({mode.Width, mode.Height, mode.RefreshRate, static_cast<uint32_t>(mode.Format), 1});
  }
  D3D8Globals.videoModesBuilt = true;
}

// Messages 5, 6 and 7 all come through here, so an index learned from one means the same mode in
// the others until the list is freed or rebuilt.
void EnsureVideoModes() {
  if (!D3D8Globals.videoModesBuilt) D3D8VideoModesEnumerate();
}

// Asks first whether the adapter can make such a depth surface at all, then whether it works with
// a render target of the mode's format. Both must pass.
bool DepthFormatTaken(D3DFORMAT desktop, D3DFORMAT modeFormat, D3DFORMAT depth) {
  return D3D8Object->CheckDeviceFormat(D3D8Globals.adapter, D3D8Globals.deviceType, desktop, D3DUSAGE_DEPTHSTENCIL,
                                       D3DRTYPE_SURFACE, depth) == D3D_OK &&
         D3D8Object->CheckDepthStencilMatch(D3D8Globals.adapter, D3D8Globals.deviceType, desktop, modeFormat,
                                            depth) == D3D_OK;
}

// `in` points to a window handle, or is null for no window. When no adapter qualifies, the object
// is released and nulled again, so a later open can be tried.
int32_t Open(void* in) {
  D3D8Globals.window = in != nullptr ? *static_cast<HWND*>(in) : nullptr;
  D3D8Object = Direct3DCreate8(D3D_SDK_VERSION);
  if (D3D8Object == nullptr) return 0;
  D3D8Globals.driverName = "d3d";
  D3D8Globals.adapter = 0;
  D3D8Globals.deviceType = D3DDEVTYPE_HAL;
  const UINT adapters = D3D8Object->GetAdapterCount();
  bool found = false;
  for (UINT adapter = 0; adapter < adapters; ++adapter) {
    // The first adapter with readable hardware caps wins. The call also leaves those caps in
    // D3D8DeviceCaps, where the mode enumeration reads them before any device exists.
    if (D3D8Object->GetDeviceCaps(adapter, D3DDEVTYPE_HAL, &D3D8DeviceCaps) == D3D_OK) {
      D3D8Globals.adapter = adapter;
      found = true;
      break;
    }
  }
  if (!found) {
    D3D8Object->Release();
    D3D8Object = nullptr;
    return 0;
  }
  D3D8Globals.adapterModeCount = D3D8Object->GetAdapterModeCount(D3D8Globals.adapter);
  ReadDesktopModeIntoCurrent();
  // Has to follow the desktop read, because the probe uses the mode's format and flags.
  MultisampleProbe();
  D3D8Globals.hasMMX = CpuHasMMX() != 0;
  D3D8Globals.hasSSE = CpuHasSSE() != 0;
  D3D8Globals.hasSSE2 = CpuHasSSE2() != 0;
  D3D8Globals.has3DNow = CpuHas3DNow() != 0;
  return 1;
}

// Answers 1 even when nothing was open. It does not touch the device, which is released by Stop.
int32_t Close() {
  FreeVideoModes();
  if (D3D8Object != nullptr) D3D8Object->Release();
  D3D8Object = nullptr;
  return 1;
}

// Refused without the object or when already started. A failed creation leaves the device null and
// `started` false, so the caller can pick another mode and try again.
int32_t Start() {
  if (D3D8Object == nullptr || D3D8Globals.started) return 0;
  D3DDISPLAYMODE desktop;
  D3D8Object->GetAdapterDisplayMode(D3D8Globals.adapter, &desktop);
  D3D8Globals.present = D3DPRESENT_PARAMETERS();
  // Runs while `started` is still false, so a windowed mode gets a back buffer size of 0.
  D3D8DepthStencilFormatChoose(&D3D8Globals.present, D3D8Globals.mode, desktop.Format);
  D3D8Globals.present.hDeviceWindow = D3D8Globals.window;
  // Direct3D 8 allows multisampling only with the discard swap effect, so this replaces the flip
  // or copy effect chosen above.
  if (D3D8Globals.multisampleSelected > 1) {
    D3D8Globals.present.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(D3D8Globals.multisampleSelected);
    D3D8Globals.present.SwapEffect = D3DSWAPEFFECT_DISCARD;
  } else {
    D3D8Globals.present.MultiSampleType = D3DMULTISAMPLE_NONE;
  }
  D3D8Globals.present.Flags = 0;
  // SelectAdapter changes the adapter without reading its caps, so they are fetched here for the
  // adapter the device is created on.
  D3D8Object->GetDeviceCaps(D3D8Globals.adapter, D3D8Globals.deviceType, &D3D8DeviceCaps);

  DWORD behaviour = 0;
  if (D3D8Globals.multithreaded) behaviour |= D3DCREATE_MULTITHREADED;
  if (D3D8Globals.forceSoftware) {
    behaviour |= D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    // With the bit cleared, D3D8HasHardwareTnL also reports software processing, in line with the
    // device being created.
    D3D8DeviceCaps.DevCaps &= ~static_cast<DWORD>(D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  } else if ((D3D8DeviceCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0) {
    behaviour |= D3DCREATE_HARDWARE_VERTEXPROCESSING;
    // A pure device is valid only together with hardware vertex processing, hence the test inside
    // this branch.
    if ((D3D8DeviceCaps.DevCaps & D3DDEVCAPS_PUREDEVICE) != 0) behaviour |= D3DCREATE_PUREDEVICE;
  } else {
    behaviour |= D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  }
  if (D3D8Object->CreateDevice(D3D8Globals.adapter, D3D8Globals.deviceType, D3D8Globals.window, behaviour,
                               &D3D8Globals.present, &D3D8Device) != D3D_OK) {
    D3D8Device = nullptr;
    D3D8Globals.started = false;
    return 0;
  }
  // A client rectangle starts at 0,0, so right and bottom are its width and height. They replace
  // the size taken from the desktop or from message 7.
  if (D3D8Globals.window != nullptr) {
    RECT client{};
    GetClientRect(D3D8Globals.window, &client);
    D3D8Globals.mode.width = static_cast<uint32_t>(client.right);
    D3D8Globals.mode.height = static_cast<uint32_t>(client.bottom);
  }
  // The surfaces are read from the new device and the caches are set to a fresh device's state
  // before the modules start.
  D3D8RefreshDeviceSurfaces();
  D3D8DeviceCachesReset();
  D3D8DeviceModulesStart();
  // From here on, mode and adapter changes are refused, and windowed present parameters use the
  // client size.
  D3D8Globals.started = true;
  return 1;
}

// Undoes Start and also the maths set-up of message 17. Answers 0 when there is no device.
int32_t Stop() {
  if (D3D8Device == nullptr) return 0;
  D3D8Globals.started = false;
  FreeVideoModes();
  // The flag guards against restoring a control word that was never saved.
  if (D3D8Globals.mathsSetUp) {
    FpuRestoreControlWord();
    D3D8Globals.mathsSetUp = false;
  }
  // Takes back only the flush-to-zero bit and leaves the other control bits as they are.
  if (D3D8Globals.hasSSE) FpuLoadMxcsr(FpuGetMxcsr() & ~static_cast<uint32_t>(kMxcsrFlushToZero));
  // The modules stop while the device still exists; after the release its pointer is no longer
  // usable.
  D3D8DeviceModulesStop();
  D3D8Device->Release();
  D3D8Device = nullptr;
  // These pointers hold no reference, so they would dangle once the device is gone.
  D3D8Globals.renderTarget = nullptr;
  D3D8Globals.depthStencil = nullptr;
  return 1;
}

// Needs neither object nor device, only the processor flags that Open fills in. Stop reverses the
// floating-point changes, but not the matrix and vector functions installed here.
int32_t MathsSetUp() {
  FpuSetSinglePrecisionSave();
  D3D8Globals.mathsSetUp = true;
  // Flush-to-zero turns denormal results into 0. The register exists only on processors with SSE,
  // hence the test.
  if (D3D8Globals.hasSSE) FpuLoadMxcsr(FpuGetMxcsr() | kMxcsrFlushToZero);
  MatrixSetMultiplyFunction(MathMatrixMultiply);
  VectorSetTransformFunctions(nullptr, MathTransformPoints, nullptr, MathTransformVectors);
  return 1;
}

int32_t D3D8StandardFunctionDefault(void*, void*, int32_t) { return 0; }

int32_t D3D8StandardFunctionsFill(DeviceStandardFunctions* table, int32_t count) {
  // The table is the core's fixed 29 slots; a smaller count cannot hold the
  // driver's entries.
  if (table == nullptr || count < kDeviceStandardFunctionCount) return 0;
  // The default goes into every slot first, so none is left null. Done after the next call, it
  // would wipe the driver's own entries.
  for (int32_t i = 0; i < kDeviceStandardFunctionCount; ++i) table->slots[i] = D3D8StandardFunctionDefault;
  D3D8StandardFunctionsSet(table);
  return 1;
}

// Allowed only before the start, for numbers from 0 to the adapter count less one. The new mode
// count must come before the enumeration, which loops up to it, and the desktop read before the
// probe. A mode chosen earlier with message 7 is lost.
int32_t SelectAdapter(int32_t number) {
  if (D3D8Globals.started || number < 0 || static_cast<UINT>(number) >= D3D8Object->GetAdapterCount()) return 0;
  D3D8Globals.adapter = static_cast<uint32_t>(number);
  D3D8Globals.adapterModeCount = D3D8Object->GetAdapterModeCount(D3D8Globals.adapter);
  ReadDesktopModeIntoCurrent();
  D3D8VideoModesEnumerate();
  MultisampleProbe();
  return 1;
}

}  // namespace

// Counts stored bits, not colour bits: X1R5G5B5 has 15 bits of colour and gives 16. A result of 0
// makes the depth-stencil choice pick no format.
uint32_t D3D8DisplayFormatDepth(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return 16;
    default:
      return 0;
  }
}

uint32_t D3D8DisplayFormatRasterCode(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
      return 0x500;
    case D3DFMT_X8R8G8B8:
      return 0x600;
    case D3DFMT_R5G6B5:
      return 0x200;
    case D3DFMT_X1R5G5B5:
      return 0xA00;
    case D3DFMT_A1R5G5B5:
      return 0x100;
    default:
      return 0;
  }
}

// Before the first start this reflects the caps Open found; afterwards it includes the bit Start
// may have cleared.
bool D3D8HasHardwareTnL() { return (D3D8DeviceCaps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0; }

// The caller sets the device window, multisample type and flags itself. The windowed branch leaves
// the presentation interval as passed in, so the structure should arrive cleared, as Start does
// it.
void D3D8DepthStencilFormatChoose(D3DPRESENT_PARAMETERS* present, const D3D8DisplayMode& mode, D3DFORMAT desktop) {
  D3DFORMAT backFormat;
  if ((mode.flags & 1) != 0) {
    present->Windowed = 0;
    present->BackBufferFormat = mode.format;
    backFormat = mode.format;
    present->BackBufferCount = 1;
    // A mode of 85 Hz under a limit of 75 asks for 75. The initial limit of 0xFFFFFFFF leaves the
    // mode's rate alone, and a limit of 0 asks Direct3D for its default rate.
    present->FullScreen_RefreshRateInHz = std::min(mode.refreshRate, D3D8Globals.maxRefreshRate);
    present->FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    present->BackBufferWidth = mode.width;
    present->BackBufferHeight = mode.height;
    present->SwapEffect = D3DSWAPEFFECT_FLIP;
  } else {
    present->Windowed = 1;
    present->BackBufferFormat = desktop;
    backFormat = desktop;
    present->BackBufferCount = 1;
    present->FullScreen_RefreshRateInHz = 0;
    // The client area, not the outer window: the window check compares
    // client sizes, and a back buffer of the outer size would be stretched.
    RECT client{};
    if (D3D8Globals.window != nullptr) GetClientRect(D3D8Globals.window, &client);
    const UINT width = static_cast<UINT>(std::max<LONG>(0, client.right - client.left));
    const UINT height = static_cast<UINT>(std::max<LONG>(0, client.bottom - client.top));
    if (!D3D8Globals.started) {
      // Before the first start Direct3D takes the window's own size.
      present->BackBufferWidth = 0;
      present->BackBufferHeight = 0;
    } else {
      // A minimised window has an empty client area, and 0 would make Direct3D take the window's
      // size, so at least 1 is asked for.
      present->BackBufferWidth = width == 0 ? 1 : width;
      present->BackBufferHeight = height == 0 ? 1 : height;
    }
    present->SwapEffect = D3DSWAPEFFECT_COPY;
  }
  present->EnableAutoDepthStencil = 1;
  const uint32_t depth = D3D8DisplayFormatDepth(backFormat);
  D3DFORMAT chosen = D3DFMT_UNKNOWN;
  bool stencil = false;
  if (depth == 32) {
    // Tried in order, so a format without stencil is used only when both stencil formats are
    // refused.
    static const struct {
      D3DFORMAT format;
      bool stencil;
    } kDeep[] = {{D3DFMT_D24S8, true}, {D3DFMT_D24X4S4, true}, {D3DFMT_D32, false}, {D3DFMT_D24X8, false}};
    for (const auto& candidate : kDeep) {
      if (DepthFormatTaken(desktop, mode.format, candidate.format)) {
        chosen = candidate.format;
        stencil = candidate.stencil;
        break;
      }
    }
  }
  // Reached by 16-bit back buffers and by 32-bit ones for which every candidate above failed. D16
  // is the last resort and is taken without asking. A back buffer format of depth 0 keeps
  // D3DFMT_UNKNOWN.
  if (depth != 0 && chosen == D3DFMT_UNKNOWN) {
    if (DepthFormatTaken(desktop, mode.format, D3DFMT_D15S1)) {
      chosen = D3DFMT_D15S1;
      stencil = true;
    } else {
      chosen = D3DFMT_D16;
      stencil = false;
    }
  }
  present->AutoDepthStencilFormat = chosen;
  D3D8Globals.depthHasStencil = stencil;
}

// Sets the limit used when full-screen present parameters are next filled. A rate the adapter
// lacks falls to the nearest lower one: with modes at 60, 75 and 85, asking for 80 gives 75, and
// asking for 50 gives 0.
void D3D8SetRefreshRate(uint32_t rate) {
  if (rate == 0 || D3D8Object == nullptr) {
    D3D8Globals.maxRefreshRate = rate;
    return;
  }
  uint32_t below = 0;
  bool exact = false;
  for (uint32_t i = 0; i < D3D8Globals.adapterModeCount; ++i) {
    D3DDISPLAYMODE mode;
    if (D3D8Object->EnumAdapterModes(D3D8Globals.adapter, i, &mode) != D3D_OK) continue;
    if (mode.RefreshRate == rate) exact = true;
    if (mode.RefreshRate < rate) below = std::max(below, static_cast<uint32_t>(mode.RefreshRate));
  }
  D3D8Globals.maxRefreshRate = exact ? rate : below;
}

// Answers 1 for done and 0 for refused or unknown. What `out` and `number` mean depends on the
// message, and `in` is used by open alone. Messages 9, 12, 18, 20 and 21 have no case and answer
// 0.
int32_t D3D8SystemFunction(int32_t message, void* out, void* in, int32_t number) {
  if (message < 0 || message > 22) return 0;
  // Every message but open, the block and the maths set-up needs the object.
  if (D3D8Object == nullptr && message != 0 && message != 1 && message != 4 && message != 17 && message != 22) {
    return 0;
  }
  switch (message) {
    case 0:
      // A second open would overwrite the object pointer and lose its reference.
      if (D3D8Object != nullptr) return 0;
      return Open(in);
    case 1:
      return Close();
    case 2:
      return Start();
    case 3:
      return Stop();
    case 4:
      if (out == nullptr) return 0;
      *static_cast<DeviceBlock*>(out) = *D3D8DriverGetDeviceBlock();
      return 1;
    case 5:
      if (out == nullptr) return 0;
      EnsureVideoModes();
      *static_cast<int32_t*>(out) = static_cast<int32_t>(D3D8Globals.videoModes.size());
      return 1;
    case 6: {
      EnsureVideoModes();
      if (out == nullptr || number < 0 || static_cast<size_t>(number) >= D3D8Globals.videoModes.size()) return 0;
      const D3D8VideoMode& mode = D3D8Globals.videoModes[static_cast<size_t>(number)];
      // `out` must have room for six 32-bit values.
      uint32_t* info = static_cast<uint32_t*>(out);
      info[0] = mode.width;
      info[1] = mode.height;
      info[2] = D3D8DisplayFormatDepth(static_cast<D3DFORMAT>(mode.format));
      info[3] = mode.flags;
      info[4] = mode.refreshRate;
      info[5] = D3D8DisplayFormatRasterCode(static_cast<D3DFORMAT>(mode.format));
      return 1;
    }
    case 7: {
      EnsureVideoModes();
      // The mode feeds the present parameters, so it can change only before the start.
      if (D3D8Globals.started || number < 0 || static_cast<size_t>(number) >= D3D8Globals.videoModes.size()) {
        return 0;
      }
      const D3D8VideoMode& entry = D3D8Globals.videoModes[static_cast<size_t>(number)];
      D3D8Globals.modeIndex = static_cast<uint32_t>(number);
      D3D8Globals.mode.width = entry.width;
      D3D8Globals.mode.height = entry.height;
      D3D8Globals.mode.refreshRate = entry.refreshRate;
      D3D8Globals.mode.format = static_cast<D3DFORMAT>(entry.format);
      D3D8Globals.mode.flags = entry.flags;
      D3D8Globals.mode.depth = D3D8DisplayFormatDepth(D3D8Globals.mode.format);
      // Format and windowing may both have changed. The probe also resets the selected multisample
      // type, so that choice has to come after the mode.
      MultisampleProbe();
      return 1;
    }
    case 8:
      if (D3D8Device == nullptr) return 0;
      // Only a full-screen window is shown or hidden; a windowed one is left alone and the answer
      // is still 1.
      if ((D3D8Globals.mode.flags & 1) != 0) ShowWindow(D3D8Globals.window, number != 0 ? SW_RESTORE : SW_HIDE);
      return 1;
    case 10:
      if (out == nullptr) return 0;
      *static_cast<int32_t*>(out) = static_cast<int32_t>(D3D8Globals.modeIndex);
      return 1;
    case 11:
      return D3D8StandardFunctionsFill(static_cast<DeviceStandardFunctions*>(out), number);
    case 13:
      if (out == nullptr) return 0;
      *static_cast<int32_t*>(out) = static_cast<int32_t>(D3D8Object->GetAdapterCount());
      return 1;
    case 14: {
      if (out == nullptr || number < 0) return 0;
      D3DADAPTER_IDENTIFIER8 id;
      if (D3D8Object->GetAdapterIdentifier(static_cast<UINT>(number), D3DENUM_NO_WHQL_LEVEL, &id) != D3D_OK) return 0;
      // Bounded by the core's description record.
      DeviceSubSystemInfo* info = static_cast<DeviceSubSystemInfo*>(out);
      std::strncpy(info->name, id.Description, sizeof info->name - 1);
      // strncpy writes no terminator when the description fills the space, so the last byte is set
      // by hand.
      info->name[sizeof info->name - 1] = '\0';
      return 1;
    }
    case 15:
      if (out == nullptr) return 0;
      *static_cast<int32_t*>(out) = static_cast<int32_t>(D3D8Globals.adapter);
      return 1;
    case 16:
      return SelectAdapter(number);
    case 17:
      return MathsSetUp();
    case 19:
      // One number stands for both directions, the larger limit: 2048 by 1024 gives 2048.
      if (out == nullptr) return 0;
      *static_cast<int32_t*>(out) =
          static_cast<int32_t>(std::max(D3D8DeviceCaps.MaxTextureWidth, D3D8DeviceCaps.MaxTextureHeight));
      return 1;
    case 22:
      // Writes only 16 bits, unlike the 32-bit answers above.
      if (out == nullptr) return 0;
      *static_cast<uint16_t*>(out) = 1;
      return 1;
    default:
      return 0;
  }
}

// Starts from a default block each time, so fields not set here go back to their defaults. The
// caller gets the static block's address, whereas message 4 copies the contents out.
DeviceBlock* D3D8DriverGetDeviceBlock() {
  g_deviceBlock = DeviceBlock();
  g_deviceBlock.gamma = 1.0f;
  g_deviceBlock.systemFunction = D3D8SystemFunction;
  g_deviceBlock.zBufferNear = 0.0f;
  g_deviceBlock.zBufferFar = 1.0f;
  g_deviceBlock.renderStateSet = D3D8RenderStateSetByEngineState;
  g_deviceBlock.renderStateGet = D3D8RenderStateGetByEngineState;
  D3D8DeviceBlockSetImmediate(&g_deviceBlock);
  return &g_deviceBlock;
}

void D3D8DriverInstall() {
  EngineDriver driver;
  driver.attach = D3D8DriverPluginAttach;
  driver.getDeviceBlock = D3D8DriverGetDeviceBlock;
  // Immediate mode opens when the transform pipeline is created but closes when the render
  // pipeline is destroyed, so open and close do not hang on the same pipeline.
  driver.immediate3DTransformPipelineCreate = D3D8Immediate3DOpen;
  driver.immediate3DRenderPipelineCreate = D3D8Immediate3DRenderPipelineCreate;
  driver.immediate3DTransformPipelineDestroy = D3D8Immediate3DTransformPipelineDestroy;
  driver.immediate3DRenderPipelineDestroy = D3D8Immediate3DClose;
  EngineSetDriver(&driver);
  D3D8WorldSeamInstall();
  D3D8SkinSeamInstall();
  D3D8QuadBatchSeamInstall();
  D3D8MaterialEffectsSeamInstall();
}
