/*
 * Passes render states to the running engine's device block, looking up engine and driver function
 * anew at each call, so a missing one gives false or 0.
 */
#include "engine/core/render_state.h"

#include "engine/core/engine_instance.h"

bool EngineRenderStateSet(EngineRenderState state, uintptr_t value) {
  if (g_engineInstance == nullptr) return false;
  const DeviceBlock& device = g_engineInstance->deviceBlock;
  if (device.renderStateSet == nullptr) return false;
  return device.renderStateSet(state, reinterpret_cast<void*>(value)) != 0;
}

bool EngineRenderStateSetRaster(const Raster* raster) {
  return EngineRenderStateSet(kEngineStateTextureRaster, reinterpret_cast<uintptr_t>(raster));
}

uint32_t EngineRenderStateGet(EngineRenderState state) {
  // Stays 0 when the driver's getter does not write an answer.
  uint32_t value = 0;
  if (g_engineInstance == nullptr) return 0;
  const DeviceBlock& device = g_engineInstance->deviceBlock;
  if (device.renderStateGet != nullptr) device.renderStateGet(state, &value);
  return value;
}
