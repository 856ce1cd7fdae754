// Raster creation, locking, palettes, clearing and destruction on the
// device, with the video-memory list that device resets walk.
#include "engine/d3d8/d3d8_raster.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_pixel_formats.h"
#include "engine/d3d8/d3d8_raster_extension.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "platform/win32/user32.h"

namespace {

// Gives engine rasters their device objects and keeps them working across device resets. Creation
// completes the format flags, makes a texture, depth surface or camera raster, and lists the
// rasters that a reset affects. A lock exposes pixels through the raster and parks its state in
// the extension until the unlock restores it, and clears go through the context raster, locking it
// when needed. Before a reset the listed device objects are released, and afterwards they are
// rebuilt from the fields left in each raster. All of this shares one module state without any
// locking of its own.
struct RasterModule {
  std::vector<Raster*> videoRasters;  // oldest first; walked newest first
  // The next palette number not yet handed out. It moves on only when no freed number is waiting.
  uint32_t paletteCounter = 0;
  // Numbers given back by destroyed rasters. The latest one is reused first.
  std::vector<uint32_t> freedPalettes;
  // The target of the clear functions. It is not owned, and destroying that raster sets it back to
  // null.
  Raster* context = nullptr;
};

RasterModule g_module;

void RaiseMessage(uint32_t code, const char* text) { ErrorRaise(kPluginIdCore, ErrorCodeMake(code, text)); }

D3D8RasterExtension* Ext(const Raster* raster) { return D3D8RasterExt(raster); }
// Goes up one step only, so parent has to name the raster that holds the device objects. A top
// raster may have itself or null as its parent.
Raster* Top(const Raster* raster) { return raster->parent != nullptr ? raster->parent : const_cast<Raster*>(raster); }

void ListAdd(Raster* raster) { g_module.videoRasters.push_back(raster); }
// Takes out every entry of the raster and keeps the order of the rest. A raster that is not listed
// is no error.
void ListRemove(Raster* raster) {
  auto& list = g_module.videoRasters;
  list.erase(std::remove(list.begin(), list.end(), raster), list.end());
}

// After 0, 1 and 2 are taken and 1 is given back, the next record gets 1 and the one after it 3.
// The device learns the entries only when a palette is unlocked after writing or restored.
D3D8PaletteRecord* PaletteTake() {
  auto* record = new (std::nothrow) D3D8PaletteRecord();
  if (record == nullptr) return nullptr;
  if (!g_module.freedPalettes.empty()) {
    record->number = g_module.freedPalettes.back();
    g_module.freedPalettes.pop_back();
  } else {
    record->number = g_module.paletteCounter++;
  }
  return record;
}

// The number is free for another raster from here on, so the old record must no longer be sent to
// the device. Null is accepted.
void PaletteGiveBack(D3D8PaletteRecord* record) {
  if (record == nullptr) return;
  g_module.freedPalettes.push_back(record->number);
  delete record;
}

// On failure the outputs are left untouched, so callers must check the result or set them first.
bool ClientSize(int32_t* width, int32_t* height) {
  RECT client{};
  if (D3D8Globals.window == nullptr || GetClientRect(D3D8Globals.window, &client) == 0) return false;
  *width = client.right - client.left;
  *height = client.bottom - client.top;
  return true;
}

D3DFORMAT SurfaceFormat(IDirect3DSurface8* surface) {
  D3DSURFACE_DESC desc;
  if (surface == nullptr || surface->GetDesc(&desc) != D3D_OK) return D3DFMT_UNKNOWN;
  return desc.Format;
}

// Takes the raster's format byte, not creation flags. Direct3D reads 0 levels as a request for the
// full chain down to 1 by 1.
uint32_t LevelsFor(uint32_t formatByte) { return (formatByte & kRasterHasMipmaps) != 0 ? 0 : 1; }

// Completes creation flags by the rules of creation (which differ from the
// format check's in places); false with the result already decided.
bool CompleteFormat(Raster* raster, uint32_t type, uint32_t* flags, int32_t* result) {
  const uint32_t row = *flags & kD3D8FormatRowMask;
  const uint32_t rest = *flags & ~kD3D8FormatRowMask;
  *result = 0;
  switch (type) {
    case kRasterNormal:
    case kRasterTexture: {
      // Unlike D3D8RasterFormatCheck, which turns a 4-bit palette into an 8-bit one, creation
      // refuses it.
      if ((*flags & kD3D8FormatPal4) != 0) {
        ErrorRaise(kPluginIdCore, kErrorRasterFormat);
        return false;
      }
      if ((*flags & kD3D8FormatPal8) != 0) {
        const bool p8 = D3D8CheckTextureFormat(D3DFMT_P8) != 0;
        uint32_t chosen = row;
        if (row == 0) chosen = D3D8PaletteAlpha() ? kD3D8FormatRow8888 : kD3D8FormatRow888;
        // A palettised raster is never changed to direct colour here. Creation fails with result 0
        // and no error is raised, so a caller wanting a fallback must run the format check first.
        if (!p8 || !(chosen == kD3D8FormatRow888 || (chosen == kD3D8FormatRow8888 && D3D8PaletteAlpha()))) {
          return false;
        }
        *flags = rest | chosen;
        raster->depth = 8;
        return true;
      }
      if (row != 0) {
        // An explicit row is taken as it is or refused, again without raising an error.
        if (!D3D8RowSupported(row)) return false;
        raster->depth = D3D8FormatRowOf(row).depth;
        return true;
      }
      // 1555 stands unless a better row is supported, and is not itself checked here. A failure
      // would then show when the texture is made.
      uint32_t chosen = kD3D8FormatRow1555;
      if (D3D8DisplayDeeperThan16() && D3D8RowSupported(kD3D8FormatRow8888)) {
        chosen = kD3D8FormatRow8888;
      } else if (D3D8RowSupported(kD3D8FormatRow4444)) {
        chosen = kD3D8FormatRow4444;
      }
      *flags = rest | chosen;
      raster->depth = D3D8FormatRowOf(chosen).depth;
      return true;
    }
    case kRasterZBuffer: {
      const uint32_t wanted = D3D8DepthBufferDepth() == 16 ? kD3D8FormatRowZ16 : kD3D8FormatRowZ32;
      // An explicit row is accepted only if it is the one the display depth leads to, so the
      // raster's format always agrees with D3D8ZBufferFormat's choice of depth.
      if (row != 0 && row != wanted) break;
      *flags = rest | wanted;
      raster->depth = static_cast<int32_t>(D3D8DepthBufferDepth());
      return true;
    }
    case kRasterCamera: {
      const uint32_t display = D3D8FormatRowFind(D3D8Globals.mode.format);
      // A camera raster shares the display's format, so any other row is an error.
      if (row != 0 && row != display) break;
      *flags = rest | display;
      raster->depth = static_cast<int32_t>(D3D8Globals.mode.depth);
      return true;
    }
    case kRasterCameraTexture: {
      if (row != 0) {
        // Render-target support is asked for here, not plain texture support, and a refusal does
        // raise the error below.
        if (!D3D8RowRenderTargetSupported(row)) break;
        raster->depth = D3D8FormatRowOf(row).depth;
        return true;
      }
      uint32_t chosen = kD3D8FormatRow565;
      if (D3D8DisplayDeeperThan16() && D3D8RowRenderTargetSupported(kD3D8FormatRow888)) chosen = kD3D8FormatRow888;
      *flags = rest | chosen;
      raster->depth = D3D8FormatRowOf(chosen).depth;
      return true;
    }
    default:
      break;
  }
  ErrorRaise(kPluginIdCore, kErrorRasterFormat);
  return false;
}

// A texture, or a cube texture of edge `width` when the raster is marked
// as one.
HRESULT MakeTexture(const D3D8RasterExtension* ext, UINT width, UINT height, UINT levels, DWORD usage,
                    D3DFORMAT format, D3DPOOL pool, IDirect3DBaseTexture8** out) {
  *out = nullptr;
  HRESULT result;
  // Both kinds are stored as the base type, so ext->cube is the only record of which cast is right
  // later. It must not change while the texture exists. A cube ignores the height.
  if (ext->cube != 0) {
    IDirect3DCubeTexture8* cube = nullptr;
    result = D3D8Device->CreateCubeTexture(width, levels, usage, format, pool, &cube);
    *out = cube;
  } else {
    IDirect3DTexture8* texture = nullptr;
    result = D3D8Device->CreateTexture(width, height, levels, usage, format, pool, &texture);
    *out = texture;
  }
  return result;
}

bool D3D8TextureCreate(Raster* raster) {
  D3D8RasterExtension* ext = Ext(raster);
  // The raster keeps the row in the low bits of its format byte. Shifting by 8 gives back the flag
  // form that the table functions expect.
  const uint32_t row = static_cast<uint32_t>(raster->format & kRasterFormatRowMask) << 8;
  D3DFORMAT format = static_cast<D3DFORMAT>(D3D8FormatRowOf(row).format);
  if ((raster->format & (kRasterHasPal8 | kRasterHasPal4)) != 0) {
    if (row != kD3D8FormatRow8888 && row != kD3D8FormatRow888) {
      RaiseMessage(kErrorDeviceRaster, "Palletized texture can only be RASTERFORMAT888 or RASTERFORMAT8888.");
      return false;
    }
    // Taken before the texture is made, so the failure path below must give it back or its number
    // would be lost.
    ext->palette = PaletteTake();
    if (ext->palette == nullptr) return false;
    format = D3DFMT_P8;
  }
  // Alpha comes from the row even when the format has become P8, since the row describes the
  // palette's colours.
  ext->alpha = D3D8FormatRowOf(row).alpha;
  // The raster itself takes the fitted size, so callers may find it smaller than they asked. The
  // flags are put together again because the fitting needs the mipmap bit.
  D3D8TextureSizeFit(&raster->width, &raster->height,
                     raster->type | static_cast<uint32_t>(raster->format) << 8);
  if (ext->cube != 0) raster->height = raster->width;  // the faces are square
  IDirect3DBaseTexture8* texture = nullptr;
  // Managed textures survive a device reset, which is why the release and restore walks below
  // leave these textures alone.
  if (D3D8Device == nullptr ||
      MakeTexture(ext, static_cast<UINT>(raster->width), static_cast<UINT>(raster->height), LevelsFor(raster->format),
                  0, format, D3DPOOL_MANAGED, &texture) != D3D_OK) {
    PaletteGiveBack(ext->palette);
    ext->palette = nullptr;
    RaiseMessage(kErrorDeviceRaster, "Failed to create texture.");
    return false;
  }
  ext->texture = texture;
  return true;
}

// A render-target texture in the default pool; out of video memory, one
// retry after the managed resources are evicted; any other failure, one
// retry as a plain texture in the display's format.
bool CameraTextureMake(Raster* raster) {
  D3D8RasterExtension* ext = Ext(raster);
  const uint32_t row = static_cast<uint32_t>(raster->format & kRasterFormatRowMask) << 8;
  const D3DFORMAT format = static_cast<D3DFORMAT>(D3D8FormatRowOf(row).format);
  ext->alpha = D3D8FormatRowOf(row).alpha;
  IDirect3DBaseTexture8* texture = nullptr;
  if (ext->cube != 0) raster->height = raster->width;  // the faces are square
  // The device gets at least 1 by 1, while the raster keeps its own size.
  const UINT width = static_cast<UINT>(std::max(1, raster->width));
  const UINT height = static_cast<UINT>(std::max(1, raster->height));
  const UINT levels = LevelsFor(raster->format);
  HRESULT result = MakeTexture(ext, width, height, levels, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture);
  if (result == D3DERR_OUTOFVIDEOMEMORY) {
    // Zero bytes asks Direct3D to evict all managed resources. They are loaded again when next
    // used, so this costs time but loses nothing.
    D3D8Device->ResourceManagerDiscardBytes(0);
    result = MakeTexture(ext, width, height, levels, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture);
    if (result == D3DERR_OUTOFVIDEOMEMORY) {
      RaiseMessage(kErrorDeviceRaster, "Out of video memory. Failed to create raster.");
      return false;
    }
  }
  // Also reached when the retry after eviction fails for a reason other than memory.
  if (result != D3D_OK) {
    const D3DFORMAT display = D3D8Globals.mode.format;
    if (MakeTexture(ext, width, height, levels, 0, display, D3DPOOL_DEFAULT, &texture) != D3D_OK) {
      RaiseMessage(kErrorDeviceRaster, "Failed to create raster.");
      return false;
    }
    const uint32_t displayRow = D3D8FormatRowFind(display);
    if (displayRow == 0) ErrorRaise(kPluginIdCore, kErrorRasterFormat);
    // Only the row bits change and the mipmap and palette bits stay: a display row of 0x600 puts 6
    // in the low nibble. Without this, colours would be unpacked by the row first asked for.
    raster->format = static_cast<uint8_t>((raster->format & ~kRasterFormatRowMask) | (displayRow >> 8));
    raster->depth = static_cast<int32_t>(D3D8Globals.mode.depth);
    ext->alpha = D3D8FormatRowOf(displayRow).alpha;
  }
  ext->texture = texture;
  return true;
}

bool D3D8CameraTextureCreate(Raster* raster) {
  if ((raster->format & (kRasterHasPal8 | kRasterHasPal4)) != 0) {
    RaiseMessage(kErrorDeviceRaster, "RASTERTYPECAMERATEXTURE can not be palletized.");
    return false;
  }
  // The size is fitted here and not in CameraTextureMake, because a restore calls that function
  // again with a size already fitted.
  D3D8TextureSizeFit(&raster->width, &raster->height,
                     raster->type | static_cast<uint32_t>(raster->format) << 8);
  return CameraTextureMake(raster);
}

bool D3D8ZBufferCreate(Raster* raster) {
  D3D8RasterExtension* ext = Ext(raster);
  ext->alpha = 0;
  int32_t clientWidth = 0, clientHeight = 0;
  // A z raster as large as the window borrows the device's own depth surface. No reference is
  // added, and sharedDepth keeps ReleaseSurface from dropping one it does not hold.
  if (ClientSize(&clientWidth, &clientHeight) && raster->width == clientWidth && raster->height == clientHeight &&
      D3D8Globals.depthStencil != nullptr) {
    ext->surface = D3D8Globals.depthStencil;
    ext->sharedDepth = 1;
    return true;
  }
  IDirect3DSurface8* surface = nullptr;
  const UINT width = static_cast<UINT>(std::max(1, raster->width));
  const UINT height = static_cast<UINT>(std::max(1, raster->height));
  HRESULT result =
      D3D8Device->CreateDepthStencilSurface(width, height, D3D8ZBufferFormat(), D3DMULTISAMPLE_NONE, &surface);
  // The same single retry as for camera textures: evict the managed resources, then ask once more.
  if (result == D3DERR_OUTOFVIDEOMEMORY) {
    D3D8Device->ResourceManagerDiscardBytes(0);
    result = D3D8Device->CreateDepthStencilSurface(width, height, D3D8ZBufferFormat(), D3DMULTISAMPLE_NONE,
                                                   &surface);
    if (result == D3DERR_OUTOFVIDEOMEMORY) {
      RaiseMessage(kErrorDeviceRaster, "Out of video memory. Failed to create raster.");
      return false;
    }
  }
  if (result != D3D_OK) {
    RaiseMessage(kErrorDeviceRaster, "Failed to create raster.");
    return false;
  }
  ext->surface = surface;
  ext->sharedDepth = 0;
  return true;
}

// A camera raster's chain for its own window: the device's present
// parameters with the back buffer taking the window's client size (1 where
// the client area has no width or height).
bool OwnSwapChainMake(D3D8RasterExtension* ext) {
  D3DPRESENT_PARAMETERS params = D3D8Globals.present;
  params.hDeviceWindow = ext->ownWindow;
  // Starts as an empty rectangle, so if the call fails the chain gets a 1 by 1 back buffer.
  RECT client{0, 0, 0, 0};
  GetClientRect(ext->ownWindow, &client);
  params.BackBufferWidth = client.right - client.left > 0 ? 0 : 1;
  params.BackBufferHeight = client.bottom - client.top > 0 ? 0 : 1;
  IDirect3DSwapChain8* chain = nullptr;
  if (D3D8Device->CreateAdditionalSwapChain(&params, &chain) != D3D_OK) return false;
  // Overwrites the pointer without a release, so callers come here only with no chain held.
  ext->ownSwapChain = chain;
  return true;
}

// sharedDepth is left as it was, because after a reset it tells the restore whether to borrow the
// device's surface again or make a new one.
void ReleaseSurface(D3D8RasterExtension* ext) {
  if (ext->surface != nullptr && ext->sharedDepth == 0) ext->surface->Release();
  ext->surface = nullptr;
}

void ReleaseTexture(D3D8RasterExtension* ext) {
  if (ext->texture != nullptr) ext->texture->Release();
  ext->texture = nullptr;
}

bool OnList(const Raster* raster) {
  const auto& list = g_module.videoRasters;
  return std::find(list.begin(), list.end(), raster) != list.end();
}

// Right and bottom are exclusive: offset 16, 8 with size 32 by 32 gives 16, 8, 48, 40.
RECT RectOf(const Raster* raster) {
  return RECT{raster->offsetX, raster->offsetY, raster->offsetX + raster->width, raster->offsetY + raster->height};
}

// The surface a camera or camera texture shows: its texture's level, its
// own swap chain's back buffer, or the device's render target. A
// reference the caller releases.
IDirect3DSurface8* SourceSurface(const Raster* top, uint32_t level) {
  const D3D8RasterExtension* ext = Ext(top);
  if (top->type == kRasterCameraTexture) return D3D8RasterLevelSurface(top, level);
  if (ext->ownSwapChain != nullptr) {
    IDirect3DSurface8* back = nullptr;
    ext->ownSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
    return back;
  }
  IDirect3DSurface8* target = nullptr;
  // GetRenderTarget adds a reference, as GetBackBuffer and the level lookup do, so the caller can
  // release the result the same way in all cases.
  if (D3D8Device->GetRenderTarget(&target) != D3D_OK) return nullptr;
  return target;
}

// Compares squared distances over red, green, blue and alpha, with alpha held in peFlags. The
// largest sum is 4 * 255 * 255 = 260100, so nothing overflows. On a tie the lower index wins.
uint8_t NearestPaletteIndex(const D3D8PaletteRecord* palette, const uint8_t* colour) {
  uint32_t best = 0;
  uint32_t bestDistance = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < 256; ++i) {
    const PALETTEENTRY& e = palette->entries[i];
    const int32_t d[4] = {e.peRed - colour[0], e.peGreen - colour[1], e.peBlue - colour[2], e.peFlags - colour[3]};
    const uint32_t distance = static_cast<uint32_t>(d[0] * d[0] + d[1] * d[1] + d[2] * d[2] + d[3] * d[3]);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
      if (distance == 0) break;
    }
  }
  return static_cast<uint8_t>(best);
}

}  // namespace

// Formats with stencil bits are tried first. The last format of each branch, D16 or D24X8, is
// returned without a check.
D3DFORMAT D3D8ZBufferFormat() {
  if (D3D8DepthBufferDepth() == 16) {
    return D3D8CheckZBufferFormat(D3DFMT_D15S1) != 0 ? D3DFMT_D15S1 : D3DFMT_D16;
  }
  for (D3DFORMAT format : {D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}) {
    if (D3D8CheckZBufferFormat(format) != 0) return format;
  }
  return D3DFMT_D24X8;
}

// Accepts a sub-raster and uses its top raster's texture. The caller must release the surface.
// Null means there is no texture or the device refused the level.
IDirect3DSurface8* D3D8RasterLevelSurface(const Raster* raster, uint32_t level) {
  const D3D8RasterExtension* ext = Ext(Top(raster));
  if (ext == nullptr || ext->texture == nullptr) return nullptr;
  IDirect3DSurface8* surface = nullptr;
  if (ext->cube != 0) {
    static_cast<IDirect3DCubeTexture8*>(ext->texture)
        ->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(ext->cubeFace), level, &surface);
  } else {
    static_cast<IDirect3DTexture8*>(ext->texture)->GetSurfaceLevel(level, &surface);
  }
  return surface;
}

// Splits creation flags into their fields without touching the device: 0x8504 gives type 4, no
// flags, format byte 0x85 and, from row 5, depth 32. Bits above 15 are dropped.
void D3D8RasterSetFormat(Raster* raster, uint32_t flags) {
  raster->type = static_cast<uint8_t>(flags & kRasterTypeMask);
  raster->flags = static_cast<uint8_t>(flags & 0xF8);
  raster->format = static_cast<uint8_t>(flags >> 8);
  raster->depth = D3D8FormatRowOf(flags).depth;
}

int32_t D3D8RasterCreate(void*, void* target, int32_t creationFlags) {
  Raster* raster = static_cast<Raster*>(target);
  if (raster == nullptr) return 0;
  D3D8RasterExtension* ext = Ext(raster);
  // Resets the extension in place without releasing anything it held, so a raster that already has
  // device objects must be destroyed before it is created again.
  new (ext) D3D8RasterExtension();
  uint32_t flags = static_cast<uint32_t>(creationFlags);
  const uint32_t type = flags & kRasterTypeMask;
  raster->type = static_cast<uint8_t>(type);
  raster->flags = static_cast<uint8_t>(flags & 0xF8);
  if (type == 3 || type > kRasterCameraTexture) {
    ErrorRaise(kPluginIdCore, kErrorRasterFormat);
    return 0;
  }
  if (D3D8Device == nullptr) return 0;
  int32_t result = 0;
  if (!CompleteFormat(raster, type, &flags, &result)) return result;
  raster->format = static_cast<uint8_t>(flags >> 8);
  raster->stride = 0;
  raster->pixels = nullptr;
  // An empty raster succeeds without a device object and stays off the list. A camera raster goes
  // on, because it is listed whatever its size.
  if (raster->width == 0 || raster->height == 0) {
    raster->flags |= kRasterDontAllocate;
    raster->depth = 16;
    if (type != kRasterCamera) return 1;
  }
  if ((raster->flags & kRasterDontAllocate) == 0) {
    switch (type) {
      case kRasterNormal:
      case kRasterTexture:
        if (!D3D8TextureCreate(raster)) return 0;
        break;
      case kRasterZBuffer:
        if (!D3D8ZBufferCreate(raster)) return 0;
        break;
      case kRasterCameraTexture:
        if (!D3D8CameraTextureCreate(raster)) return 0;
        break;
      case kRasterCamera: {
        int32_t clientWidth = 0, clientHeight = 0;
        // A camera raster draws into the window's back buffer, so it must fit the client area. A
        // window whose size cannot be read fails in the same way.
        if (!ClientSize(&clientWidth, &clientHeight) || clientWidth < raster->width ||
            clientHeight < raster->height) {
          RaiseMessage(kErrorDeviceRaster, "Camera raster is too big.");
          return 0;
        }
        const D3DFORMAT format = SurfaceFormat(D3D8Globals.renderTarget);
        // Replaces the depth taken from the display mode with that of the actual render target.
        raster->depth = static_cast<int32_t>(D3D8DisplayFormatDepth(format));
        raster->stride = 0;
        raster->pixels = nullptr;
        raster->flags |= kRasterDontAllocate;
        raster->requestedWidth = raster->width;
        raster->requestedHeight = raster->height;
        break;
      }
      default:
        break;
    }
  }
  const bool palettised = (raster->format & (kRasterHasPal8 | kRasterHasPal4)) != 0;
  // Only rasters that a reset touches are listed. A managed texture without a palette needs
  // nothing, while a palettised one must have its entries sent again.
  if (type == kRasterCamera || (type == kRasterZBuffer && ext->surface != nullptr) ||
      (type == kRasterCameraTexture && ext->texture != nullptr) ||
      ((type == kRasterNormal || type == kRasterTexture) && palettised && ext->texture != nullptr)) {
    ListAdd(raster);
  }
  return 1;
}

int32_t D3D8RasterDestroy(void*, void* target, int32_t) {
  Raster* raster = static_cast<Raster*>(target);
  if (raster == nullptr) return 0;
  D3D8RasterExtension* ext = Ext(raster);
  // Every stage showing it forgets it, so that a raster made later at the
  // same address is bound afresh.
  D3D8StagesForgetRaster(raster);
  if (g_module.context == raster) g_module.context = nullptr;
  // A sub-raster owns no texture or surface, so it only leaves the list. Going on would release
  // what its parent may still use.
  if (raster->parent != nullptr && raster->parent != raster) {
    ListRemove(raster);
    return 1;
  }
  switch (raster->type) {
    case kRasterNormal:
    case kRasterTexture:
      ListRemove(raster);
      // The palette number goes back to the pool, so the next palettised raster may take it over.
      PaletteGiveBack(ext->palette);
      ext->palette = nullptr;
      ReleaseTexture(ext);
      return 1;
    case kRasterZBuffer:
      ListRemove(raster);
      ReleaseSurface(ext);
      ReleaseTexture(ext);
      return 1;
    case kRasterCamera:
      ListRemove(raster);
      ReleaseTexture(ext);
      return 1;
    case kRasterCameraTexture:
      ListRemove(raster);
      ReleaseTexture(ext);
      return 1;
    default:
      ErrorRaise(kPluginIdCore, kErrorRasterFormat);
      return 0;
  }
}

int32_t D3D8RasterSubRaster(void* target, void* source, int32_t) {
  Raster* raster = static_cast<Raster*>(target);
  const Raster* parent = static_cast<const Raster*>(source);
  if (raster == nullptr || parent == nullptr) return 0;
  raster->stride = parent->stride;
  raster->depth = parent->depth;
  raster->type = parent->type;
  raster->format = parent->format;
  raster->pixels = nullptr;
  // The check keeps a repeated call from listing the raster twice. The reset walks skip it anyway,
  // because its parent is another raster.
  if (parent->type == kRasterCamera && !OnList(raster)) ListAdd(raster);
  return 1;
}

// Null is allowed and makes later clears return 0.
int32_t D3D8RasterSetContext(void*, void* raster, int32_t) {
  g_module.context = static_cast<Raster*>(raster);
  return 1;
}

Raster* D3D8RasterGetContext() { return g_module.context; }

int32_t D3D8RasterLock(void* out, void* target, int32_t levelAndMode) {
  Raster* raster = static_cast<Raster*>(target);
  if (raster == nullptr || out == nullptr) return 0;
  // A pixel pointer marks the raster as locked. A second lock would overwrite the saved size and
  // surface, so it is refused.
  if (raster->pixels != nullptr) {
    ErrorRaise(kPluginIdCore, kErrorRasterLock);
    return 0;
  }
  // The level sits in bits 8 to 15 and the mode in bits 0 to 7, so 0x0200 added to a mode locks
  // level 2.
  const uint32_t level = (static_cast<uint32_t>(levelAndMode) >> 8) & 0xFF;
  const int32_t mode = levelAndMode & 0xFF;
  Raster* top = Top(raster);
  // The lock state goes into the extension of the raster given, not of its top raster, so the
  // unlock must be called with the same raster.
  D3D8RasterExtension* ext = Ext(raster);
  // A pure read must not mark the texture dirty, or Direct3D would upload a managed texture again
  // for nothing.
  const DWORD flags = (mode & kRasterLockWrite) != 0
                          ? static_cast<DWORD>(D3DLOCK_NOSYSLOCK)
                          : static_cast<DWORD>(D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE);
  const bool sub = raster != top;
  D3DLOCKED_RECT locked;
  switch (top->type) {
    case kRasterNormal:
    case kRasterTexture: {
      IDirect3DSurface8* surface = D3D8RasterLevelSurface(top, level);
      if (surface == nullptr) return 0;
      RECT rect = RectOf(raster);
      if (surface->LockRect(&locked, sub ? &rect : nullptr, flags) != D3D_OK) {
        surface->Release();
        return 0;
      }
      // The reference is kept here until the unlock, which both unlocks and releases the surface.
      ext->lockedSurface = surface;
      break;
    }
    case kRasterCamera:
    case kRasterCameraTexture: {
      if (D3D8Device == nullptr) return 0;
      IDirect3DSurface8* source = SourceSurface(top, level);
      if (source == nullptr) return 0;
      const D3DFORMAT format = SurfaceFormat(source);
      const int32_t width = std::max(1, raster->width >> (top->type == kRasterCameraTexture ? level : 0));
      const int32_t height = std::max(1, raster->height >> (top->type == kRasterCameraTexture ? level : 0));
      IDirect3DSurface8* image = nullptr;
      // Camera pixels are reached through a separate image surface. It takes the source's format
      // because CopyRects does not convert between formats.
      if (D3D8Device->CreateImageSurface(static_cast<UINT>(width), static_cast<UINT>(height), format, &image) !=
          D3D_OK) {
        source->Release();
        return 0;
      }
      bool ok = true;
      // A write-only lock skips the copy, so the image starts with undefined contents. The unlock
      // copies all of it back, so such a caller must write every pixel or ask for reading too.
      if ((mode & kRasterLockRead) != 0) {
        const RECT rect{raster->offsetX, raster->offsetY, raster->offsetX + width, raster->offsetY + height};
        const POINT origin{0, 0};
        ok = D3D8Device->CopyRects(source, &rect, 1, image, &origin) == D3D_OK;
      }
      source->Release();
      if (!ok || image->LockRect(&locked, nullptr, flags) != D3D_OK) {
        image->Release();
        return 0;
      }
      ext->lockedSurface = image;
      break;
    }
    default:
      ErrorRaise(kPluginIdCore, kErrorRasterLock);
      return 0;
  }
  if ((mode & kRasterLockRead) != 0) raster->privateFlags |= kRasterLockedRead;
  if ((mode & kRasterLockWrite) != 0) raster->privateFlags |= kRasterLockedWrite;
  raster->pixels = static_cast<uint8_t*>(locked.pBits);
  ext->lockedRect = locked;
  // While locked, the raster shows the size of the level, and the unlock puts these values back.
  // Level 2 of a 256 by 2 raster shows 64 by 1, as no side falls below 1.
  ext->savedWidth = raster->width;
  ext->savedHeight = raster->height;
  raster->width = std::max(1, raster->width >> level);
  raster->height = std::max(1, raster->height >> level);
  raster->stride = locked.Pitch;
  ext->lockedLevel = level;
  *static_cast<void**>(out) = raster->pixels;
  return 1;
}

int32_t D3D8RasterUnlock(void*, void* target, int32_t) {
  Raster* raster = static_cast<Raster*>(target);
  if (raster == nullptr) return 0;
  // The lock bits decide, not the pixel pointer, so an unlock without a lock raises an error and
  // changes nothing.
  if ((raster->privateFlags & (kRasterLockedRead | kRasterLockedWrite)) == 0) {
    ErrorRaise(kPluginIdCore, kErrorRasterUnlock);
    return 0;
  }
  Raster* top = Top(raster);
  D3D8RasterExtension* ext = Ext(raster);
  const bool written = (raster->privateFlags & kRasterLockedWrite) != 0;
  const uint32_t level = ext->lockedLevel;
  // The level size and the written bit are read before the fields are reset, because the copy back
  // and the mipmap choice need them.
  const int32_t lockedWidth = raster->width;
  const int32_t lockedHeight = raster->height;
  raster->width = ext->savedWidth;
  raster->height = ext->savedHeight;
  raster->stride = 0;
  raster->pixels = nullptr;
  raster->privateFlags &= static_cast<uint8_t>(~(kRasterLockedRead | kRasterLockedWrite));
  IDirect3DSurface8* surface = ext->lockedSurface;
  ext->lockedSurface = nullptr;
  // The surface must be unlocked before CopyRects can read it below.
  if (surface != nullptr) surface->UnlockRect();
  bool regenerate = false;
  if (top->type == kRasterNormal || top->type == kRasterTexture) {
    if (surface != nullptr) surface->Release();
    // Only a written level 0 rebuilds the chain. Writes to lower levels leave the others alone and
    // cannot start another rebuild.
    regenerate = written && (top->format & kRasterHasAutoMipmaps) != 0 && level == 0;
  } else if (top->type == kRasterCamera || top->type == kRasterCameraTexture) {
    // A read-only lock throws its image away. Otherwise the whole image goes back to the raster's
    // own offset, so a sub-raster changes only its part of the parent.
    if (written && surface != nullptr && D3D8Device != nullptr) {
      IDirect3DSurface8* source = SourceSurface(top, level);
      if (source != nullptr) {
        const RECT whole{0, 0, lockedWidth, lockedHeight};
        const POINT at{raster->offsetX, raster->offsetY};
        D3D8Device->CopyRects(surface, &whole, 1, source, &at);
        source->Release();
      }
      regenerate = top->type == kRasterCameraTexture && (top->format & kRasterHasAutoMipmaps) != 0 && level == 0;
    }
    if (surface != nullptr) surface->Release();
  }
  ext->lockedLevel = 255;
  // Comes last, with the pointer and lock bits cleared, because a raster still marked as locked
  // would refuse a new lock.
  if (regenerate) TextureGenerateRasterMipmaps(top, nullptr);
  return 1;
}

int32_t D3D8RasterLockPalette(void* out, void* target, int32_t mode) {
  Raster* raster = static_cast<Raster*>(target);
  if (raster == nullptr || out == nullptr) return 0;
  Raster* top = Top(raster);
  if (top->type != kRasterNormal && top->type != kRasterTexture && top->type != kRasterCameraTexture) {
    ErrorRaise(kPluginIdCore, kErrorRasterLock);
    return 0;
  }
  D3D8RasterExtension* ext = Ext(top);
  if (ext->palette == nullptr) return 0;
  // The pointer leads straight into the stored entries, with no copy made. Changes are kept even
  // if the device is not told, and last as long as the top raster's palette.
  raster->palette = reinterpret_cast<uint8_t*>(ext->palette->entries);
  raster->privateFlags |= kRasterPaletteLockedRead;
  // Without the write bit the unlock sends nothing, so entries changed under a read lock stay
  // unknown to the device until a restore.
  if ((mode & kRasterLockWrite) != 0) raster->privateFlags |= kRasterPaletteLockedWrite;
  *static_cast<void**>(out) = raster->palette;
  return 1;
}

int32_t D3D8RasterUnlockPalette(void*, void* target, int32_t) {
  Raster* raster = static_cast<Raster*>(target);
  if (raster == nullptr) return 0;
  Raster* top = Top(raster);
  if (top->type != kRasterNormal && top->type != kRasterTexture && top->type != kRasterCameraTexture) {
    ErrorRaise(kPluginIdCore, kErrorRasterUnlock);
    return 0;
  }
  D3D8RasterExtension* ext = Ext(top);
  // The bits are on the raster that was given, but the palette belongs to its top raster. Calling
  // this without a lock sends nothing and still returns 1.
  if ((raster->privateFlags & kRasterPaletteLockedWrite) != 0 && ext->palette != nullptr && D3D8Device != nullptr) {
    D3D8Device->SetPaletteEntries(ext->palette->number, ext->palette->entries);
  }
  raster->palette = nullptr;
  raster->privateFlags &= static_cast<uint8_t>(~(kRasterPaletteLockedRead | kRasterPaletteLockedWrite));
  return 1;
}

int32_t D3D8RasterGetNumLevels(void* out, void* target, int32_t) {
  const Raster* raster = static_cast<const Raster*>(target);
  if (raster == nullptr || out == nullptr) return 0;
  const Raster* top = Top(raster);
  int32_t count = 1;
  if (top->type == kRasterNormal || top->type == kRasterTexture || top->type == kRasterCameraTexture) {
    const D3D8RasterExtension* ext = Ext(top);
    if (ext->texture != nullptr) {
      count = static_cast<int32_t>(ext->texture->GetLevelCount());
    } else {
      // Without a texture the count is that of a full chain for the longer side: 256 halves down
      // through 1, which makes 9 levels, and an empty raster gives 0.
      uint32_t side = static_cast<uint32_t>(std::max(top->width, top->height));
      count = 0;
      while (side != 0) {
        ++count;
        side >>= 1;
      }
    }
  }
  *static_cast<int32_t*>(out) = count;
  return 1;
}

int32_t D3D8RasterClearRect(void*, void* source, int32_t colour) {
  const Rect* given = static_cast<const Rect*>(source);
  Raster* context = g_module.context;
  if (given == nullptr || context == nullptr || D3D8Device == nullptr) return 0;
  // Clipped to the context: nothing outside it changes.
  const int32_t x0 = std::max(0, given->x);
  const int32_t y0 = std::max(0, given->y);
  // The sum is made in 64 bits, so a large x plus a large width cannot overflow before it is
  // clipped.
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(context->width, int64_t{given->x} + given->w));
  const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(context->height, int64_t{given->y} + given->h));
  // A rectangle wholly outside the context, or an empty one, counts as done.
  if (x1 <= x0 || y1 <= y0) return 1;
  uint8_t bytes[4];
  std::memcpy(bytes, &colour, 4);
  Raster* top = Top(context);
  switch (top->type) {
    case kRasterNormal:
    case kRasterTexture: {
      // A context the caller has locked is written through its pointer and stays locked. Otherwise
      // the lock lasts only for this clear.
      const bool wasLocked = context->pixels != nullptr;
      void* pixels = context->pixels;
      if (!wasLocked && D3D8RasterLock(&pixels, context, kRasterLockWrite) == 0) {
        ErrorRaise(kPluginIdCore, kErrorRasterFormat);
        return 0;
      }
      const int32_t depth = context->depth;
      uint8_t index = 0;
      if (depth == 8) {
        const D3D8RasterExtension* ext = Ext(top);
        // For palettised rasters the colour is read as red, green, blue, alpha bytes and matched
        // to an entry. With no palette its first byte is the index itself.
        index = ext->palette != nullptr ? NearestPaletteIndex(ext->palette, bytes) : bytes[0];
      }
      bool ok = true;
      for (int32_t y = y0; y < y1 && ok; ++y) {
        uint8_t* row = context->pixels + static_cast<size_t>(y) * context->stride;
        for (int32_t x = x0; x < x1; ++x) {
          if (depth == 32) {
            std::memcpy(row + x * 4, &colour, 4);
          } else if (depth == 16) {
            // A 16-bit raster takes the low half of the value as a finished pixel, so the colour
            // must already be packed for the raster's format.
            const uint16_t low = static_cast<uint16_t>(colour);
            std::memcpy(row + x * 2, &low, 2);
          } else if (depth == 8) {
            row[x] = index;
          } else {
            ok = false;
            break;
          }
        }
      }
      // This unlock also rebuilds the mipmaps when the raster asks for them.
      if (!wasLocked) D3D8RasterUnlock(nullptr, context, 0);
      if (!ok) ErrorRaise(kPluginIdCore, kErrorRasterFormat);
      return ok ? 1 : 0;
    }
    case kRasterZBuffer: {
      const D3D8RasterExtension* ext = Ext(top);
      IDirect3DSurface8* previous = nullptr;
      D3D8Device->GetDepthStencilSurface(&previous);
      const bool swap = previous != ext->surface;
      // Clear works on the bound depth surface, so this raster's surface is put in its place for
      // the moment. A null first argument keeps the colour target.
      if (swap) D3D8Device->SetRenderTarget(nullptr, ext->surface);
      const RECT rect{x0 + context->offsetX, y0 + context->offsetY, x1 + context->offsetX, y1 + context->offsetY};
      // Depth is cleared to the far value 1.0, and the colour argument plays no part.
      const HRESULT result = D3D8Device->Clear(1, &rect, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
      if (swap) D3D8Device->SetRenderTarget(nullptr, previous);
      if (previous != nullptr) previous->Release();
      return result == D3D_OK ? 1 : 0;
    }
    case kRasterCamera:
    case kRasterCameraTexture: {
      uint8_t rgba[4];
      // The value is a pixel in the context's own format, while Clear wants 8888. In row 565,
      // 0xF800 unpacks to red 0xF8 with alpha 255 and is packed as 0xFFF80000.
      D3D8UnpackPixel(static_cast<uint32_t>(colour), static_cast<uint32_t>(context->format) << 8, rgba);
      uint32_t argb = 0;
      D3D8PackColour(rgba, kD3D8FormatRow8888, &argb);
      const RECT rect{x0 + context->offsetX, y0 + context->offsetY, x1 + context->offsetX, y1 + context->offsetY};
      if (top->type == kRasterCamera) {
        return D3D8Device->Clear(1, &rect, D3DCLEAR_TARGET, argb, 1.0f, 0) == D3D_OK ? 1 : 0;
      }
      IDirect3DSurface8* surface = D3D8RasterLevelSurface(top, 0);
      if (surface == nullptr) return 0;
      D3DSURFACE_DESC desc;
      surface->GetDesc(&desc);
      HRESULT result = D3D_OK;
      // A camera texture made by the display-format fallback is no render target and cannot be
      // bound, so it takes the other branch.
      if ((desc.Usage & D3DUSAGE_RENDERTARGET) != 0) {
        IDirect3DSurface8* oldTarget = nullptr;
        IDirect3DSurface8* oldDepth = nullptr;
        D3D8Device->GetRenderTarget(&oldTarget);
        D3D8Device->GetDepthStencilSurface(&oldDepth);
        // The depth surface is unbound as well, since one smaller than the texture could make the
        // call fail. Both are put back after the clear.
        D3D8Device->SetRenderTarget(surface, nullptr);
        result = D3D8Device->Clear(1, &rect, D3DCLEAR_TARGET, argb, 1.0f, 0);
        D3D8Device->SetRenderTarget(oldTarget, oldDepth);
        if (oldTarget != nullptr) oldTarget->Release();
        if (oldDepth != nullptr) oldDepth->Release();
      } else {
        result = D3D8Device->Clear(1, &rect, D3DCLEAR_TARGET, argb, 1.0f, 0);
        // The cleared rectangle is copied from the device's render target into the texture, so
        // that area of the target is overwritten too.
        if (result == D3D_OK && D3D8Globals.renderTarget != nullptr) {
          const POINT at{rect.left, rect.top};
          result = D3D8Device->CopyRects(D3D8Globals.renderTarget, &rect, 1, surface, &at);
        }
      }
      surface->Release();
      return result == D3D_OK ? 1 : 0;
    }
    default:
      ErrorRaise(kPluginIdCore, kErrorRasterFormat);
      return 0;
  }
}

int32_t D3D8RasterClear(void*, void*, int32_t colour) {
  if (g_module.context == nullptr) return 0;
  Rect whole;
  // Uses the size the context shows now, which is that of the level while it is locked.
  whole.w = g_module.context->width;
  whole.h = g_module.context->height;
  return D3D8RasterClearRect(nullptr, &whole, colour);
}

bool D3D8RasterHasAlpha(const Raster* raster) {
  const D3D8RasterExtension* ext = Ext(raster);
  return ext != nullptr && (ext->texture != nullptr || ext->surface != nullptr) && ext->alpha != 0;
}

bool D3D8RasterIsCubeTexture(const Raster* raster) {
  const D3D8RasterExtension* ext = Ext(raster);
  return ext != nullptr && ext->cube != 0;
}

bool D3D8RasterIsCompressed(const Raster* raster) {
  const D3D8RasterExtension* ext = Ext(raster);
  return ext != nullptr && ext->compressed != 0;
}

// Numbering starts again at 0, so no palette record from an earlier run may still be in use.
void D3D8RasterModuleStart() {
  g_module.videoRasters.clear();
  g_module.freedPalettes.clear();
  g_module.paletteCounter = 0;
}

// Only the bookkeeping goes. Device objects of rasters still listed are not released here.
void D3D8RasterModuleStop() {
  g_module.videoRasters.clear();
  g_module.videoRasters.shrink_to_fit();
  g_module.freedPalettes.clear();
  g_module.freedPalettes.shrink_to_fit();
  g_module.paletteCounter = 0;
  g_module.context = nullptr;
}

// Run before a device reset, which fails while default-pool objects are still held. The rasters
// stay on the list, and the null pointers left behind tell the restore what to rebuild.
void D3D8VideoRastersRelease() {
  for (auto it = g_module.videoRasters.rbegin(); it != g_module.videoRasters.rend(); ++it) {
    Raster* raster = *it;
    if (raster->parent != raster) continue;
    D3D8RasterExtension* ext = Ext(raster);
    if (raster->type == kRasterZBuffer) {
      ReleaseSurface(ext);
    } else if (raster->type == kRasterCamera) {
      if (ext->ownSwapChain != nullptr) ext->ownSwapChain->Release();
      ext->ownSwapChain = nullptr;
    } else if (raster->type == kRasterCameraTexture) {
      ReleaseTexture(ext);
    }
  }
}

// Run after the reset, once the device's own depth surface exists again. One failure does not stop
// the walk: the others are still restored and the result is 0.
int32_t D3D8VideoRastersRestore() {
  if (D3D8Device == nullptr) return 0;
  int32_t ok = 1;
  for (auto it = g_module.videoRasters.rbegin(); it != g_module.videoRasters.rend(); ++it) {
    Raster* raster = *it;
    if (raster->parent != raster) continue;
    D3D8RasterExtension* ext = Ext(raster);
    switch (raster->type) {
      case kRasterNormal:
      case kRasterTexture:
        if (ext->palette != nullptr && D3D8Device->SetPaletteEntries(ext->palette->number, ext->palette->entries) != D3D_OK) {
          ok = 0;
        }
        break;
      case kRasterZBuffer:
        if (ext->surface != nullptr) break;
        if (ext->sharedDepth != 0) {
          ext->surface = D3D8Globals.depthStencil;
          int32_t width = 0, height = 0;
          if (ClientSize(&width, &height)) {
            // A shared z raster was as large as the window when it was made, so it takes the
            // window's present size to keep matching the surface it borrows.
            raster->width = width;
            raster->height = height;
          }
          if (ext->surface == nullptr) ok = 0;
        } else {
          IDirect3DSurface8* surface = nullptr;
          if (D3D8Device->CreateDepthStencilSurface(static_cast<UINT>(std::max(1, raster->width)),
                                                    static_cast<UINT>(std::max(1, raster->height)),
                                                    D3D8ZBufferFormat(), D3DMULTISAMPLE_NONE, &surface) != D3D_OK) {
            ok = 0;
          } else {
            ext->surface = surface;
          }
        }
        break;
      case kRasterCameraTexture:
        // A failed raster keeps a null texture, so a later restore tries it again and leaves the
        // finished ones alone.
        if (ext->texture == nullptr && !CameraTextureMake(raster)) ok = 0;
        break;
      case kRasterCamera:
        if (ext->ownWindow != nullptr && ext->ownSwapChain == nullptr && !OwnSwapChainMake(ext)) ok = 0;
        break;
      default:
        break;
    }
  }
  return ok;
}

int32_t D3D8OwnSwapChainFollowWindow(Raster* camera, Raster* zRaster) {
  D3D8RasterExtension* ext = Ext(camera);
  if (D3D8Device == nullptr || ext == nullptr || ext->ownSwapChain == nullptr) return 0;
  RECT client{0, 0, 0, 0};
  GetClientRect(ext->ownWindow, &client);
  const UINT width = static_cast<UINT>(std::max<LONG>(1, client.right - client.left));
  const UINT height = static_cast<UINT>(std::max<LONG>(1, client.bottom - client.top));
  IDirect3DSurface8* back = nullptr;
  // Zeroed so that a failed query gives size 0 by 0. The wanted size is at least 1 by 1, so the
  // two then differ and the chain is rebuilt.
  D3DSURFACE_DESC desc{};
  if (ext->ownSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK) {
    back->GetDesc(&desc);
    back->Release();
  }
  if (desc.Width == width && desc.Height == height) return 1;
  ext->ownSwapChain->Release();
  ext->ownSwapChain = nullptr;
  // On failure the camera is left without a chain, and further calls return 0 until a restore
  // makes one for its window.
  if (!OwnSwapChainMake(ext)) return 0;
  // The z raster stays the caller's object: only its size and surface
  // change, so every holder of it keeps a valid raster.
  if (zRaster != nullptr && zRaster->parent == zRaster && zRaster->type == kRasterZBuffer &&
      zRaster->pixels == nullptr) {
    // Destroying first releases the old surface and takes the raster off the list. Creation lists
    // it again and would otherwise wipe the pointer without releasing it.
    D3D8RasterDestroy(nullptr, zRaster, 0);
    // Set before creation, which reads the size from the raster to make or share the depth
    // surface.
    zRaster->width = static_cast<int32_t>(width);
    zRaster->height = static_cast<int32_t>(height);
    if (D3D8RasterCreate(nullptr, zRaster, kRasterZBuffer) == 0) return 0;
  }
  return 1;
}

uint32_t D3D8VideoRasterCount() { return static_cast<uint32_t>(g_module.videoRasters.size()); }
