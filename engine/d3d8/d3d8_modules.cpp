// The start and stop order of the driver's parts, and the tables it fills.
#include "engine/d3d8/d3d8_modules.h"

#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_frames.h"
#include "engine/d3d8/d3d8_image_conversion.h"
#include "engine/d3d8/d3d8_immediate.h"
#include "engine/d3d8/d3d8_native_texture.h"
#include "engine/d3d8/d3d8_pixel_formats.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_raster_blit.h"
#include "engine/d3d8/d3d8_state_cache.h"

// Starts and stops the driver's parts along with the Direct3D device and hands the core its entry
// points into the driver. Start builds the buffers and then resets the shared scene state in
// D3D8Globals. Stop first detaches everything from the device and only then releases resources, so
// D3D8Device must still be valid when it runs. The two table-filling functions only store function
// pointers and make no device calls, so they do not depend on start having run.
void D3D8DeviceModulesStart() {
  D3D8RasterModuleStart();
  D3D8Immediate2DOpen();
  D3D8RenderStateCacheInit();
  D3D8DynamicVertexRingCreate();
  D3D8Immediate3DIndexBufferCreate();
  // These fields are global and outlive a device, so each start resets them; otherwise a value
  // left from an earlier run would carry over.
  D3D8Globals.inScene = false;
  D3D8Globals.copyFlag = false;
  D3D8Globals.currentCamera = nullptr;
}

void D3D8DeviceModulesStop() {
  D3D8DeviceCachesRelease();
  // The device holds on to what is bound to it. Unbinding the stages, stream 0 and the indices
  // first means the releases below do not act on resources still in use.
  for (uint32_t stage = 0; stage < static_cast<uint32_t>(kD3D8StageCount); ++stage) D3D8StageUnbind(stage);
  D3D8Device->SetStreamSource(0, nullptr, 0);
  D3D8Device->SetIndices(nullptr, 0);
  D3D8RasterModuleStop();
  D3D8DynamicVertexRingRelease();
  D3D8Immediate2DClose();
  D3D8Immediate3DIndexBufferRelease();
  D3D8VertexShadersDestroyAll();
  D3D8PixelShadersDestroyAll();
  D3D8VertexBuffersDestroyAll();
}

// Each entry is stored under its own slot constant, so the order of these lines does not matter.
// Slots not named here keep what the caller put there.
void D3D8StandardFunctionsSet(DeviceStandardFunctions* table) {
  DeviceStandardFunction* slots = table->slots;
  slots[kStdCameraBeginUpdate] = D3D8CameraBeginUpdate;
  slots[kStdCameraEndUpdate] = D3D8CameraEndUpdate;
  slots[kStdCameraClear] = D3D8CameraClear;
  slots[kStdRasterShowRaster] = D3D8RasterShowRaster;
  slots[kStdRasterRender] = D3D8RasterRender;
  slots[kStdRasterRenderScaled] = D3D8RasterRenderScaled;
  slots[kStdRasterRenderFast] = D3D8RasterRenderFast;
  slots[kStdColourToPixel] = D3D8ColorToPixel;
  slots[kStdPixelToColour] = D3D8PixelToColor;
  slots[kStdImageFromRaster] = D3D8ImageGetFromRaster;
  slots[kStdRasterFromImage] = D3D8RasterSetFromImage;
  slots[kStdTextureSetRaster] = D3D8TextureSetRaster;
  slots[kStdImageFindRasterFormat] = D3D8ImageFindRasterFormat;
  slots[kStdRasterCreate] = D3D8RasterCreate;
  slots[kStdRasterDestroy] = D3D8RasterDestroy;
  slots[kStdRasterSetContext] = D3D8RasterSetContext;
  slots[kStdRasterSubRaster] = D3D8RasterSubRaster;
  slots[kStdRasterClearRect] = D3D8RasterClearRect;
  slots[kStdRasterClear] = D3D8RasterClear;
  slots[kStdRasterLock] = D3D8RasterLock;
  slots[kStdRasterUnlock] = D3D8RasterUnlock;
  slots[kStdRasterLockPalette] = D3D8RasterLockPalette;
  slots[kStdRasterUnlockPalette] = D3D8RasterUnlockPalette;
  slots[kStdRasterGetMipLevels] = D3D8RasterGetNumLevels;
  slots[kStdNativeTextureGetSize] = D3D8NativeTextureGetSize;
  slots[kStdNativeTextureRead] = D3D8NativeTextureRead;
  slots[kStdNativeTextureWrite] = D3D8NativeTextureWrite;
}

// Sets these four pointers and leaves the rest of the block alone; the block must not be null.
void D3D8DeviceBlockSetImmediate(DeviceBlock* block) {
  block->immediate2DRenderLine = D3D8Immediate2DRenderLine;
  block->immediate2DRenderTriangle = D3D8Immediate2DRenderTriangle;
  block->immediate2DRenderPrimitive = D3D8Immediate2DRenderPrimitive;
  block->immediate2DRenderIndexedPrimitive = D3D8Immediate2DRenderIndexedPrimitive;
}
