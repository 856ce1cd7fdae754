// The engine's render states: the numbers the device block's setter and
// getter take (a driver answers those it knows), the values the game and
// the shell set, and one typed setter and getter over the running
// engine's device.
#pragma once

#include <cstdint>

enum EngineRenderState : int32_t {
  kEngineStateTextureRaster = 1,
  kEngineStateTextureAddress = 2,
  kEngineStateTextureAddressU = 3,
  kEngineStateTextureAddressV = 4,
  kEngineStateTexturePerspective = 5,
  kEngineStateZTestEnable = 6,
  kEngineStateShadeMode = 7,
  kEngineStateZWriteEnable = 8,
  kEngineStateTextureFilter = 9,
  kEngineStateSrcBlend = 10,
  kEngineStateDestBlend = 11,
  kEngineStateVertexAlphaEnable = 12,
  kEngineStateBorderColour = 13,
  kEngineStateFogEnable = 14,
  kEngineStateFogColour = 15,
  kEngineStateFogType = 16,
  kEngineStateFogDensity = 17,
  kEngineStateCullMode = 20,
  kEngineStateStencilEnable = 21,
  kEngineStateStencilFail = 22,
  kEngineStateStencilZFail = 23,
  kEngineStateStencilPass = 24,
  kEngineStateStencilFunction = 25,
  kEngineStateStencilReference = 26,
  kEngineStateStencilMask = 27,
  kEngineStateStencilWriteMask = 28,
  kEngineStateAlphaTestFunction = 29,
  kEngineStateAlphaTestReference = 30,
};

// Values of the states above that the code beneath the driver sets.
enum : uintptr_t {
  kRenderCullNone = 1,
  kRenderCullClockwise = 2,
  kRenderCullCounterClockwise = 3,
  kRenderShadeGouraud = 2,
  kRenderFilterLinear = 2,
  kRenderAddressClamp = 3,
  kRenderBlendSourceAlpha = 5,
  kRenderBlendInverseSourceAlpha = 6,
};

struct Raster;

// Sets STATE to VALUE on the running engine's device: false without an
// engine, without a driver that takes states, or when the driver refuses
// the value.
bool EngineRenderStateSet(EngineRenderState state, uintptr_t value);
// kEngineStateTextureRaster: the raster textures are drawn from (none: null).
bool EngineRenderStateSetRaster(const Raster* raster);
// The value of a plain state as the device answers it (a 32-bit word); 0
// where there is nothing to ask.
uint32_t EngineRenderStateGet(EngineRenderState state);
