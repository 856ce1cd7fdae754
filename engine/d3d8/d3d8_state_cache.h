// The render-state cache: Direct3D render states and texture-stage states
// are held as wanted values and sent in one pass before each draw, only
// where they differ from what the device last received. On top of it sit
// the engine's own render states 1..30 (the device block's setter and
// getter), their mirror, and the binding of rasters to texture stages.
#pragma once

#include <cstdint>

#include "engine/core/render_state.h"
#include "platform/d3d8/d3d8.h"

struct Raster;

enum : int32_t { kD3D8StageCount = 8 };

// What the engine last asked for, read back by the getter.
struct D3D8EngineStateMirror {
  uint32_t zTest = 0, zWrite = 0;
  uint32_t stencilEnable = 0, stencilFail = 0, stencilZFail = 0, stencilPass = 0;
  uint32_t stencilFunction = 0, stencilReference = 0, stencilMask = 0, stencilWriteMask = 0;
  uint32_t vertexAlpha = 0, textureAlpha = 0, alphaTestFlag = 0;
  uint32_t cullMode = 0, fogEnable = 0, fogType = 0;
  float fogDensity = 0.0f;
  uint32_t fogColour = 0, shadeMode = 0, srcBlend = 0, destBlend = 0, alphaTestFunction = 0;
};

struct D3D8StageRecord {
  Raster* raster = nullptr;
  uint32_t filterMode = 0;
  uint32_t addressU = 0;
  uint32_t addressV = 0;
  uint32_t borderColour = 0;
  uint8_t maxAnisotropy = 0;
};

// Device start: every last-sent value invalidated (but for the four the
// device starts at 0), the defaults queued and flushed.
void D3D8RenderStateCacheInit();
// After every device reset: invalidated again and re-sent from the mirror.
void D3D8RenderStatesReset();

int32_t D3D8RenderStateSet(D3DRENDERSTATETYPE state, uint32_t value);
int32_t D3D8RenderStateGet(D3DRENDERSTATETYPE state, uint32_t* out);
int32_t D3D8TextureStageStateSet(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value);
int32_t D3D8TextureStageStateGet(uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t* out);
void D3D8RenderStatesFlush();
// The last value sent for a state (0xFFFFFFFF: must be sent again).
uint32_t D3D8RenderStateLastSent(D3DRENDERSTATETYPE state);

// The device block's setter and getter. The value of state 1 is a Raster*,
// of state 17 a pointer to the float density, of every other state the
// number itself carried in the pointer. The getter writes a Raster* for
// state 1, a float for 17 and a uint32_t for the others.
int32_t D3D8RenderStateSetByEngineState(int32_t state, void* value);
int32_t D3D8RenderStateGetByEngineState(int32_t state, void* out);

const D3D8EngineStateMirror& D3D8EngineStates();
const D3D8StageRecord& D3D8StageRecordGet(uint32_t stage);

int32_t D3D8SetStageRaster(Raster* raster, uint32_t stage);
Raster* D3D8GetStageRaster(uint32_t stage);
// Unbinds a stage on the device and forgets its raster, so that a raster
// created later at the same address is bound again.
void D3D8StageUnbind(uint32_t stage);
// Unbinds every stage that shows `raster` (a raster being destroyed).
void D3D8StagesForgetRaster(const Raster* raster);
// Sets a stage's filter mode and addressing from a texture's word (filter
// bits 0..7, U 8..11, V 12..15) where they differ from the stage record.
void D3D8StageSetFilterAddressing(uint32_t stage, uint32_t word);
