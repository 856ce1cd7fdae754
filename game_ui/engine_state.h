// One engine render state set through the running driver's device block;
// nothing without an engine or a driver that takes states.
#pragma once

#include <cstdint>

#include "engine/core/engine_instance.h"

inline void SetEngineRenderState(int32_t state, uintptr_t value) {
  if (g_engineInstance == nullptr) return;
  DeviceBlock& device = g_engineInstance->deviceBlock;
  if (device.renderStateSet != nullptr) device.renderStateSet(state, reinterpret_cast<void*>(value));
}
