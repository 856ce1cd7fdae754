// The test device of test_device.h.
#include "test_device.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/raster.h"

namespace testkit {
namespace {

struct DeviceRaster {
  std::vector<std::vector<uint8_t>> levels;
  std::vector<uint8_t> palette;
  Raster* root = nullptr;  // the raster owning the pixels (itself, or a view's parent chain end)
  bool locked = false;
  bool paletteLocked = false;
  int32_t savedWidth = 0, savedHeight = 0;
};

std::vector<TestDevice::Call> g_calls;
std::map<int32_t, int32_t> g_refusals;  // slot -> calls to go until a refusal
std::map<Raster*, DeviceRaster> g_rasters;
Raster* g_context = nullptr;

bool Refused(int32_t slot) {
  auto it = g_refusals.find(slot);
  if (it == g_refusals.end()) return false;
  if (--it->second > 0) return false;
  g_refusals.erase(it);
  return true;
}

int32_t Stride(int32_t width, int32_t depth) { return ((width * ((depth + 7) / 8)) + 3) & ~3; }

int32_t LevelCount(int32_t width, int32_t height) {
  int32_t n = 1;
  while (width > 1 || height > 1) {
    width = std::max(1, width >> 1);
    height = std::max(1, height >> 1);
    ++n;
  }
  return n;
}

int32_t Create(Raster* raster, uint32_t flags) {
  const uint32_t type = flags & kRasterTypeMask;
  if (type == 3 || type == 6 || type == 7 || raster->width < 0 || raster->height < 0) return 0;
  raster->type = static_cast<uint8_t>(type);
  raster->flags = static_cast<uint8_t>(flags & 0xF8);
  raster->format = static_cast<uint8_t>(flags >> 8);
  if (raster->depth == 0) raster->depth = 32;
  if (raster->width == 0 || raster->height == 0) {
    raster->flags |= kRasterDontAllocate;
    raster->depth = 16;
  }
  raster->stride = Stride(raster->width, raster->depth);
  DeviceRaster& d = g_rasters[raster];
  d.root = raster;
  if (raster->flags & kRasterDontAllocate) return 1;
  const int32_t levels = (raster->format & kRasterHasMipmaps) ? LevelCount(raster->width, raster->height) : 1;
  for (int32_t l = 0; l < levels; ++l) {
    const int32_t w = std::max(1, raster->width >> l), h = std::max(1, raster->height >> l);
    d.levels.emplace_back(static_cast<size_t>(Stride(w, raster->depth)) * h, 0);
  }
  if (raster->format & (kRasterHasPal8 | kRasterHasPal4)) d.palette.assign(256 * 4, 0);
  return 1;
}

int32_t Lock(void** out, Raster* raster, int32_t value) {
  DeviceRaster& d = g_rasters.at(raster);
  if (d.locked) {
    ErrorRaise(kPluginIdCore, kErrorRasterLock);
    return 0;
  }
  DeviceRaster& root = g_rasters.at(d.root);
  const int32_t level = value >> 8;
  if (level < 0 || level >= static_cast<int32_t>(root.levels.size())) return 0;
  const int32_t bpp = raster->depth / 8;
  uint8_t* base = root.levels[level].data();
  if (raster != d.root) {
    // A view: it must lie inside its parent's pixels.
    if (level != 0 || raster->offsetX < 0 || raster->offsetY < 0 ||
        raster->offsetX + raster->width > d.root->width || raster->offsetY + raster->height > d.root->height)
      return 0;
    base += static_cast<size_t>(raster->offsetY) * d.root->stride + static_cast<size_t>(raster->offsetX) * bpp;
  }
  d.locked = true;
  d.savedWidth = raster->width;
  d.savedHeight = raster->height;
  if (raster == d.root) {
    raster->width = std::max(1, raster->width >> level);
    raster->height = std::max(1, raster->height >> level);
    raster->stride = Stride(raster->width, raster->depth);
  }
  raster->pixels = base;
  raster->privateFlags |= static_cast<uint8_t>(((value & kRasterLockRead) ? kRasterLockedRead : 0) |
                                               ((value & kRasterLockWrite) ? kRasterLockedWrite : 0));
  *out = base;
  return 1;
}

int32_t Unlock(Raster* raster) {
  DeviceRaster& d = g_rasters.at(raster);
  if (!d.locked) {
    ErrorRaise(kPluginIdCore, kErrorRasterUnlock);
    return 0;
  }
  d.locked = false;
  raster->width = d.savedWidth;
  raster->height = d.savedHeight;
  raster->stride = raster == d.root ? Stride(raster->width, raster->depth) : d.root->stride;
  raster->pixels = nullptr;
  raster->privateFlags &= static_cast<uint8_t>(~(kRasterLockedRead | kRasterLockedWrite));
  return 1;
}

void Fill(Raster* raster, const Rect& rect, int32_t value) {
  DeviceRaster& d = g_rasters.at(raster);
  DeviceRaster& root = g_rasters.at(d.root);
  if (root.levels.empty()) return;
  const int32_t bpp = raster->depth / 8;
  const int32_t x0 = std::max(0, rect.x), y0 = std::max(0, rect.y);
  const int32_t x1 = std::min(raster->width, rect.x + rect.w), y1 = std::min(raster->height, rect.y + rect.h);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x)
      std::memcpy(TestDevice::PixelAt(raster, x, y), &value, static_cast<size_t>(bpp));
}

int32_t Dispatch(int32_t slot, void* target, void* source, int32_t value) {
  g_calls.push_back({slot, target, source, value});
  if (Refused(slot)) return 0;
  switch (slot) {
    case kStdRasterCreate:
      return Create(static_cast<Raster*>(source), static_cast<uint32_t>(value));
    case kStdRasterDestroy:
      if (g_context == source) g_context = nullptr;
      g_rasters.erase(static_cast<Raster*>(source));
      return 1;
    case kStdRasterSetContext:
      g_context = static_cast<Raster*>(source);
      return 1;
    case kStdRasterSubRaster: {
      auto* view = static_cast<Raster*>(target);
      auto* parent = static_cast<Raster*>(source);
      view->stride = parent->stride;
      view->depth = parent->depth;
      view->type = parent->type;
      view->format = parent->format;
      g_rasters[view].root = g_rasters.at(parent).root;
      return 1;
    }
    case kStdRasterClear:
      if (g_context == nullptr) return 0;
      Fill(g_context, Rect{0, 0, g_context->width, g_context->height}, value);
      return 1;
    case kStdRasterClearRect:
      if (g_context == nullptr) return 0;
      Fill(g_context, *static_cast<Rect*>(source), value);
      return 1;
    case kStdRasterLock:
      return Lock(static_cast<void**>(target), static_cast<Raster*>(source), value);
    case kStdRasterUnlock:
      return Unlock(static_cast<Raster*>(source));
    case kStdRasterLockPalette: {
      auto* raster = static_cast<Raster*>(source);
      DeviceRaster& d = g_rasters.at(raster);
      if (d.palette.empty() || d.paletteLocked) {
        ErrorRaise(kPluginIdCore, kErrorRasterLock);
        return 0;
      }
      d.paletteLocked = true;
      raster->palette = d.palette.data();
      raster->privateFlags |= static_cast<uint8_t>(((value & kRasterLockRead) ? kRasterPaletteLockedRead : 0) |
                                                   ((value & kRasterLockWrite) ? kRasterPaletteLockedWrite : 0));
      *static_cast<void**>(target) = d.palette.data();
      return 1;
    }
    case kStdRasterUnlockPalette: {
      auto* raster = static_cast<Raster*>(source);
      DeviceRaster& d = g_rasters.at(raster);
      if (!d.paletteLocked) {
        ErrorRaise(kPluginIdCore, kErrorRasterUnlock);
        return 0;
      }
      d.paletteLocked = false;
      raster->palette = nullptr;
      return 1;
    }
    case kStdRasterGetMipLevels:
      *static_cast<int32_t*>(target) = static_cast<int32_t>(g_rasters.at(static_cast<Raster*>(source)).levels.size());
      return 1;
    default:  // camera begin and end update, clear, show, render: recorded only
      return 1;
  }
}

template <int32_t kSlot>
int32_t Slot(void* target, void* source, int32_t value) {
  return Dispatch(kSlot, target, source, value);
}

template <int32_t... kSlots>
void Fill(DeviceStandardFunctions* table, std::integer_sequence<int32_t, kSlots...>) {
  ((table->slots[kSlots] = Slot<kSlots>), ...);
}

}  // namespace

void TestDevice::Install() {
  g_calls.clear();
  g_refusals.clear();
  g_rasters.clear();
  g_context = nullptr;
  Fill(&g_engineInstance->standardFunctions, std::make_integer_sequence<int32_t, kDeviceStandardFunctionCount>());
}

std::vector<TestDevice::Call>& TestDevice::Calls() { return g_calls; }

std::vector<int32_t> TestDevice::Slots() {
  std::vector<int32_t> slots;
  for (const Call& call : g_calls) slots.push_back(call.slot);
  return slots;
}

void TestDevice::ClearCalls() { g_calls.clear(); }

void TestDevice::RefuseCall(int32_t slot, int32_t n) {
  if (n <= 0) {
    g_refusals.erase(slot);
  } else {
    g_refusals[slot] = n;
  }
}

uint8_t* TestDevice::PixelAt(Raster* raster, int32_t x, int32_t y) {
  DeviceRaster& d = g_rasters.at(raster);
  Raster* root = d.root;
  const int32_t ox = raster == root ? 0 : raster->offsetX, oy = raster == root ? 0 : raster->offsetY;
  return g_rasters.at(root).levels.at(0).data() + static_cast<size_t>(oy + y) * Stride(root->width, root->depth) +
         static_cast<size_t>(ox + x) * (root->depth / 8);
}

Raster* TestDevice::CurrentContext() { return g_context; }

size_t TestDevice::LiveRasters() { return g_rasters.size(); }

}  // namespace testkit
