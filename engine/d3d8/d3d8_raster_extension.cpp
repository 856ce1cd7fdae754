// Registration of the driver's raster extension and its constructor,
// destructor and copy.
#include "engine/d3d8/d3d8_raster_extension.h"

#include <new>

#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_device.h"

namespace {

int32_t g_offset = -1;

// The device's create runs before the extensions are constructed and fills
// the record itself; construction only clears the own swap chain.
void* Construct(void* object, int32_t offset, int32_t) {
  auto* ext = reinterpret_cast<D3D8RasterExtension*>(static_cast<char*>(object) + offset);
  ext->ownWindow = nullptr;
  ext->ownSwapChain = nullptr;
  return object;
}

void* Destruct(void* object, int32_t offset, int32_t) {
  auto* ext = reinterpret_cast<D3D8RasterExtension*>(static_cast<char*>(object) + offset);
  if (ext->ownSwapChain != nullptr) ext->ownSwapChain->Release();
  ext->ownSwapChain = nullptr;
  return object;
}

// A copy must not release the original's swap chain.
void* Copy(void* destination, const void*, int32_t offset, int32_t size) {
  return Construct(destination, offset, size);
}

}  // namespace

int32_t D3D8RasterExtensionAttach() {
  g_offset = RasterRegisterPlugin(static_cast<int32_t>(sizeof(D3D8RasterExtension)), kD3D8RasterPluginId, Construct,
                                  Destruct, Copy);
  return g_offset >= 0 ? 1 : 0;
}

D3D8RasterExtension* D3D8RasterExt(const Raster* raster) {
  if (raster == nullptr || g_offset < 0) return nullptr;
  return reinterpret_cast<D3D8RasterExtension*>(reinterpret_cast<char*>(const_cast<Raster*>(raster)) + g_offset);
}

int32_t D3D8DriverPluginAttach() { return D3D8RasterExtensionAttach(); }
