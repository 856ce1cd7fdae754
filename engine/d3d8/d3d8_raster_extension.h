// The driver's extension of every engine raster: the Direct3D resource
// behind it, its palette record, the alpha and cube flags, the state of a
// lock in progress and the compressed-format code. Registered at engine
// init with plug-in id 1036.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

struct Raster;

enum : uint32_t { kD3D8RasterPluginId = 1036 };

struct D3D8PaletteRecord {
  PALETTEENTRY entries[256];
  uint32_t number = 0;
};

struct D3D8RasterExtension {
  // Types 0, 4, 5: the texture (or cube texture); type 1: the depth surface.
  IDirect3DBaseTexture8* texture = nullptr;
  IDirect3DSurface8* surface = nullptr;
  D3D8PaletteRecord* palette = nullptr;
  uint8_t alpha = 0;
  uint8_t cube = 0;
  uint8_t cubeFace = 0;
  uint8_t sharedDepth = 0;  // the surface is the device's own depth surface
  IDirect3DSurface8* lockedSurface = nullptr;
  D3DLOCKED_RECT lockedRect;
  uint32_t lockedLevel = 255;
  uint32_t compressed = 0;  // 0, or "DXT1".."DXT5"
  int32_t savedWidth = 0;   // the size before a level lock
  int32_t savedHeight = 0;
  HWND ownWindow = nullptr;
  IDirect3DSwapChain8* ownSwapChain = nullptr;
};

// Registers the extension on rasters (engine init); 1 on success.
int32_t D3D8RasterExtensionAttach();
// The extension of a raster (null for a null raster or before attach).
D3D8RasterExtension* D3D8RasterExt(const Raster* raster);
