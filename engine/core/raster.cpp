// Raster records and the context stack over the device's standard
// functions.
#include "engine/core/raster.h"

#include <new>

#include "engine/core/core_modules.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"
#include "engine/core/resource_arena.h"

namespace {

// Marks every allocation made from the raster free list, so the same hint serves each
// RasterCreate.
constexpr uint32_t kRasterHint = kHintObjectData | kModuleRasters;

// Starts at the bare record and grows with each registered extension. RasterModuleOpen takes the
// free list's block size from it, so extensions must be registered before the module opens.
PluginRegistry g_registry = PluginRegistryMake(sizeof(Raster));
int32_t g_offset = -1;

RasterModuleArea* Area() { return EngineModuleArea<RasterModuleArea>(g_offset); }

}  // namespace

Raster* RasterCreate(int32_t width, int32_t height, int32_t depth, uint32_t flags) {
  void* storage = EngineFreeListAlloc(Area()->rasters, kRasterHint);
  if (storage == nullptr) return nullptr;
  // This sets up the base record only; the extension bytes behind it are filled by the plugin
  // constructors further down.
  Raster* raster = new (storage) Raster();
  // A raster that owns its pixels is its own parent, which lets RasterSubRaster reach the owner
  // through parent->parent.
  raster->parent = raster;
  raster->width = width;
  raster->height = height;
  raster->depth = depth;
  // The device goes before the plugin constructors, so a refusal here has no extension to undo,
  // only the record.
  if (EngineStandardFunction(kStdRasterCreate, nullptr, raster, static_cast<int32_t>(flags)) <= 0) {
    raster->~Raster();
    EngineFreeListFree(Area()->rasters, raster);
    return nullptr;
  }
  PluginRegistryConstructObject(&g_registry, raster);
  return raster;
}

int32_t RasterDestroy(Raster* raster) {
  // Teardown reverses creation: extensions go while the device's side still exists, then the
  // device's part, then the storage.
  PluginRegistryDestructObject(&g_registry, raster);
  EngineStandardFunction(kStdRasterDestroy, nullptr, raster, 0);
  raster->~Raster();
  EngineFreeListFree(Area()->rasters, raster);
  return 1;
}

uint8_t* RasterLock(Raster* raster, uint8_t level, int32_t mode) {
  void* pixels = nullptr;
  // Level and mode share one argument: level 2 with kRasterLockRead (2) travels as 0x202.
  if (EngineStandardFunction(kStdRasterLock, &pixels, raster, (static_cast<int32_t>(level) << 8) | mode) <= 0)
    return nullptr;
  return static_cast<uint8_t*>(pixels);
}

Raster* RasterUnlock(Raster* raster) {
  EngineStandardFunction(kStdRasterUnlock, nullptr, raster, 0);
  return raster;
}

uint8_t* RasterLockPalette(Raster* raster, int32_t mode) {
  void* palette = nullptr;
  if (EngineStandardFunction(kStdRasterLockPalette, &palette, raster, mode) <= 0) return nullptr;
  return static_cast<uint8_t*>(palette);
}

Raster* RasterUnlockPalette(Raster* raster) {
  EngineStandardFunction(kStdRasterUnlockPalette, nullptr, raster, 0);
  // The palette lock bits are cleared here whatever the device answers, whereas RasterUnlock
  // leaves its flags to the device.
  raster->privateFlags &= static_cast<uint8_t>(~(kRasterPaletteLockedRead | kRasterPaletteLockedWrite));
  return raster;
}

int32_t RasterGetNumLevels(Raster* raster) {
  if ((raster->format & kRasterHasMipmaps) == 0) return 1;
  int32_t count = 0;
  // A device that fails to answer gives -1, which callers must tell apart from a real count.
  if (EngineStandardFunction(kStdRasterGetMipLevels, &count, raster, 0) <= 0) return -1;
  return count;
}

Raster* RasterSubRaster(Raster* raster, Raster* parent, const Rect* r) {
  if ((raster->flags & kRasterDontAllocate) == 0) return nullptr;
  // The sums are taken in 64 bits: x = 2147483647 with w = 1 would overflow an int32_t and could
  // slip past the bounds test.
  const int64_t right = static_cast<int64_t>(r->x) + r->w;
  const int64_t bottom = static_cast<int64_t>(r->y) + r->h;
  if (r->x < 0 || r->y < 0 || r->w < 0 || r->h < 0 || right > parent->width || bottom > parent->height) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorBadArgument, "Sub-raster outside its parent"));
    return nullptr;
  }
  raster->width = r->w;
  raster->height = r->h;
  // Offsets add up through nested sub-rasters: x = 8 inside a parent that itself sits at 16 gives
  // 24, measured from the raster that owns the pixels.
  raster->offsetX = static_cast<int16_t>(parent->offsetX + r->x);
  raster->offsetY = static_cast<int16_t>(parent->offsetY + r->y);
  if (EngineStandardFunction(kStdRasterSubRaster, raster, parent, 0) <= 0) return nullptr;
  // The link skips a parent that is itself a sub-raster, so it leads to the owner of the pixels.
  // It is set only once the device has agreed.
  raster->parent = parent->parent;
  return raster;
}

void RasterGetOffset(const Raster* raster, int16_t* x, int16_t* y) {
  *x = raster->offsetX;
  *y = raster->offsetY;
}

Raster* RasterPushContext(Raster* raster) {
  RasterModuleArea* area = Area();
  // Slot 0 is taken by the empty raster, so pushes fill slots 1 to 9; at depth 9 the sum is 10 and
  // the push is refused.
  if (area->depth + 1 >= kRasterContextStackSize) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorBadArgument, "Raster context stack is full"));
    return nullptr;
  }
  // The device switches first, so a refusal leaves the stack as it was.
  if (EngineStandardFunction(kStdRasterSetContext, nullptr, raster, 0) <= 0) return nullptr;
  area->contexts[++area->depth] = raster;
  return raster;
}

Raster* RasterPopContext() {
  RasterModuleArea* area = Area();
  if (area->depth == 0) return nullptr;
  Raster* popped = area->contexts[area->depth--];
  // The depth has already dropped when the device is asked, so null can mean either an empty stack
  // or a raster popped without the device switching back.
  if (EngineStandardFunction(kStdRasterSetContext, nullptr, area->contexts[area->depth], 0) <= 0) return nullptr;
  return popped;
}

Raster* RasterGetCurrentContext() {
  RasterModuleArea* area = Area();
  // With nothing pushed this is the empty raster of slot 0, not null.
  return area->contexts[area->depth];
}

int32_t RasterClear(int32_t pixelValue) {
  if (Area()->depth == 0) {
    ErrorRaise(kPluginIdCore, kErrorNoDrawingTarget);
    return 0;
  }
  // No raster is passed: the clear applies to the context last set on the device, hence the depth
  // check above.
  return EngineStandardFunction(kStdRasterClear, nullptr, nullptr, pixelValue) > 0 ? 1 : 0;
}

int32_t RasterClearRect(const Rect* rectangle, int32_t pixelValue) {
  EngineStandardFunction(kStdRasterClearRect, nullptr, const_cast<Rect*>(rectangle), pixelValue);
  return 1;
}

Raster* RasterRenderScaled(Raster* raster, const Rect* rectangle) {
  EngineStandardFunction(kStdRasterRenderScaled, raster, const_cast<Rect*>(rectangle), 0);
  return raster;
}

Raster* RasterShowRaster(Raster* raster, void* window, uint32_t flags) {
  // A shown frame ends the arena's frame: what it used becomes older.
  ResourceArenaNextFrame();
  if (EngineStandardFunction(kStdRasterShowRaster, raster, window, static_cast<int32_t>(flags)) <= 0) return nullptr;
  return raster;
}

int32_t RasterRegisterPlugin(int32_t size, uint32_t pluginId, PluginConstructor constructor,
                             PluginDestructor destructor, PluginCopy copy) {
  return PluginRegistryRegister(&g_registry, size, pluginId, constructor, destructor, copy);
}

PluginRegistry* RasterGetRegistry() { return &g_registry; }

void* RasterModuleOpen(void* instance, int32_t offset, int32_t) {
  // Area() works from this offset, so it has to be stored before the first call.
  g_offset = offset;
  RasterModuleArea* area = Area();
  new (area) RasterModuleArea{};
  area->empty.flags = kRasterDontAllocate;
  area->contexts[0] = &area->empty;
  area->depth = 0;
  area->rasters = FreeListCreate(g_registry.currentSize, 16, 0, kHintEngine | kModuleRasters);
  if (area->rasters == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  return instance;
}

void* RasterModuleClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<RasterModuleArea>(offset);
  if (area->rasters != nullptr) FreeListDestroy(area->rasters);
  area->rasters = nullptr;
  return instance;
}
