// The engine's single global state, the EngineInstance, and the records the
// device driver hands the core: the DeviceBlock and the
// DeviceStandardFunctions. The fixed part below is followed, in the open
// engine, by each module's private area at the offset the engine registry
// gave it (EngineGetPluginOffset).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/memory_functions.h"
#include "engine/core/string_functions.h"

struct FreeList;

// The device's control entry point: (message, out, in, integer) -> non-zero
// when it handled the message successfully.
typedef int32_t (*DeviceSystemFunction)(int32_t message, void* out, void* in, int32_t value);
// One standard function: (target, source, integer) -> non-zero on success.
typedef int32_t (*DeviceStandardFunction)(void* target, void* source, int32_t value);

enum : int32_t { kDeviceStandardFunctionCount = 29 };

// The operations of the standard-function table, by slot.
enum DeviceStandardSlot : int32_t {
  kStdCameraBeginUpdate = 1,
  kStdColourToPixel = 2,
  kStdPixelToColour = 3,
  kStdRasterCreate = 4,
  kStdRasterDestroy = 5,
  kStdImageFromRaster = 6,
  kStdRasterFromImage = 7,
  kStdTextureSetRaster = 8,
  kStdImageFindRasterFormat = 9,
  kStdCameraEndUpdate = 10,
  kStdRasterSetContext = 11,
  kStdRasterSubRaster = 12,
  kStdRasterClearRect = 13,
  kStdRasterClear = 14,
  kStdRasterLock = 15,
  kStdRasterUnlock = 16,
  kStdRasterRender = 17,
  kStdRasterRenderScaled = 18,
  kStdRasterRenderFast = 19,
  kStdRasterShowRaster = 20,
  kStdCameraClear = 21,
  kStdRasterLockPalette = 23,
  kStdRasterUnlockPalette = 24,
  kStdNativeTextureGetSize = 25,
  kStdNativeTextureRead = 26,
  kStdNativeTextureWrite = 27,
  kStdRasterGetMipLevels = 28,
};

struct DeviceStandardFunctions {
  DeviceStandardFunction slots[kDeviceStandardFunctionCount] = {};
};

// Device system messages.
enum DeviceMessage : int32_t {
  kDeviceOpen = 0,
  kDeviceClose = 1,
  kDeviceStart = 2,
  kDeviceStop = 3,
  kDeviceRegisterBlock = 4,  // out: the instance's device block, in: its memory table
  kDeviceGetNumModes = 5,
  kDeviceGetModeInfo = 6,
  kDeviceUseMode = 7,
  kDeviceGetMode = 10,
  kDeviceStandardFunctions = 11,  // out: the instance's table, integer: 29
  kDeviceGetNumSubSystems = 13,
  kDeviceGetSubSystemInfo = 14,
  kDeviceGetCurrentSubSystem = 15,
  kDeviceSetSubSystem = 16,
  kDeviceFinalizeStart = 17,
  kDeviceInitiateStop = 18,
  kDeviceGetId = 22,
};

// What the driver describes itself with; the core keeps a typed copy.
struct DeviceBlock {
  float gamma = 0.0f;
  DeviceSystemFunction systemFunction = nullptr;
  float zBufferNear = 0.0f;
  float zBufferFar = 0.0f;
  int32_t (*renderStateSet)(int32_t state, void* value) = nullptr;
  int32_t (*renderStateGet)(int32_t state, void* out) = nullptr;
  int32_t (*immediate2DRenderLine)(void* first, void* second) = nullptr;
  int32_t (*immediate2DRenderTriangle)(void* first, void* second, void* third) = nullptr;
  int32_t (*immediate2DRenderPrimitive)(int32_t type, void* vertices, int32_t count) = nullptr;
  int32_t (*immediate2DRenderIndexedPrimitive)(int32_t type, void* vertices, int32_t vertexCount,
                                               uint16_t* indices, int32_t indexCount) = nullptr;
  void* reserved[4] = {};
};

// A sub-system or video-mode description begins with its name.
struct DeviceSubSystemInfo {
  char name[80] = {};
};

enum EngineState : int32_t {
  kEngineStateNone = 0,
  kEngineStateInitialised = 1,
  kEngineStateOpen = 2,
  kEngineStateStarted = 3,
};

// Head of the ring of frame hierarchies whose world matrices are stale.
struct EngineDirtyFrameList {
  void* next = nullptr;
  void* prev = nullptr;
};

struct EngineInstance {
  void* currentCamera = nullptr;
  void* reserved1[3] = {};
  DeviceBlock deviceBlock;
  DeviceStandardFunctions standardFunctions;
  EngineDirtyFrameList dirtyFrames;
  StringFunctions stringFunctions = {};
  MemoryFunctionTable memoryFunctions = {};
  void* (*freeListAlloc)(FreeList* list, uint32_t hint) = nullptr;
  FreeList* (*freeListFree)(FreeList* list, void* entry) = nullptr;
  void* reserved72 = nullptr;
  int32_t state = kEngineStateNone;
  uint32_t resourceArenaSize = 0;
};

// The instance: the static block from EngineInit until EngineOpen and after
// EngineClose, the allocated block (fixed part plus module areas) while open.
extern EngineInstance* g_engineInstance;
// The instance pointer for code outside the engine (its memory functions).
inline EngineInstance* EngineInstancePointer() { return g_engineInstance; }

// A module's private area inside the open instance.
template <typename T>
inline T* EngineModuleArea(int32_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(g_engineInstance) + offset);
}
