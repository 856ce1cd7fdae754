// The engine instance and its life cycle: EngineInit, EngineOpen,
// EngineStart, EngineStop, EngineClose, EngineTerm in that order; the core
// modules and their private areas; the device system messages with the
// core's default answers; and the registration point through which the
// core reaches its one device driver.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/engine_instance.h"
#include "engine/core/memory_functions.h"

struct Pipeline;
struct PluginRegistry;

enum : uint32_t {
  kEngineVersion = 0x37002,
  kEngineBuild = 0x65,
  // EngineInit flag: engine objects are allocated one by one through the
  // memory functions instead of from free lists.
  kEngineFlagNoFreeLists = 1,
};

// A module's open or close: (instance, offset of its area, area size) ->
// the instance, or null on failure.
typedef void* (*EngineModuleFunction)(void* instance, int32_t offset, int32_t size);

// The driver: its attach step (run at the end of EngineInit; it registers
// the driver's own extensions) and its device-block getter (EngineOpen).
// Set before EngineInit; without one, EngineInit attaches nothing and
// EngineOpen fails.
//
// The immediate-mode 3D module asks the driver for its default pipelines
// when it opens (EngineStart): the transform pipeline, and one render
// pipeline that serves primitive types 1 to 5. The module destroys them
// when it closes. A driver without them leaves the defaults null, and
// immediate-mode drawing fails.
struct EngineDriver {
  int32_t (*attach)() = nullptr;
  DeviceBlock* (*getDeviceBlock)() = nullptr;
  Pipeline* (*immediate3DTransformPipelineCreate)() = nullptr;
  Pipeline* (*immediate3DRenderPipelineCreate)() = nullptr;
  // Their destroyers; PipelineDestroy when null.
  void (*immediate3DTransformPipelineDestroy)(Pipeline*) = nullptr;
  void (*immediate3DRenderPipelineDestroy)(Pipeline*) = nullptr;
};
void EngineSetDriver(const EngineDriver* driver);
const EngineDriver* EngineGetDriver();

int32_t EngineInit(const MemoryFunctionTable* table, uint32_t flags, uint32_t resourceArenaSize);
int32_t EngineOpen(void* parameter);
int32_t EngineStart();
int32_t EngineStop();
int32_t EngineClose();
int32_t EngineTerm();

uint32_t EngineGetVersion();
int32_t EngineGetOpenCount();
int32_t EngineGetState();
// Whether EngineInit was given kEngineFlagNoFreeLists.
bool EngineAllocatesWithoutFreeLists();

// Engine-level modules: areas inside the instance, opened in registration
// order by EngineStart and closed in reverse by EngineStop.
int32_t EngineRegisterPlugin(int32_t size, uint32_t moduleId, EngineModuleFunction open, EngineModuleFunction close);
int32_t EngineGetPluginOffset(uint32_t moduleId);
// A function EngineTerm calls once, after the registries are cleared (a
// table of the layers above that lives from attach to termination).
// Registering the same function again does nothing; 0 when the 8 places
// are taken.
int32_t EngineRegisterTermCallback(void (*callback)());
// The engine registry (its current size is the open instance's size).
PluginRegistry* EngineGetRegistry();

// Sends a system message to the device; when the device does not handle it
// the core answers messages 13 to 18 itself, and anything else raises
// {1, 24} and answers 0.
int32_t EngineDeviceControl(DeviceBlock* device, int32_t message, void* out, void* in, int32_t value);

int32_t EngineGetNumSubSystems();
DeviceSubSystemInfo* EngineGetSubSystemInfo(DeviceSubSystemInfo* out, int32_t index);
int32_t EngineGetCurrentSubSystem();
int32_t EngineSetSubSystem(int32_t index);
int32_t EngineGetNumVideoModes();
void* EngineGetVideoModeInfo(void* out, int32_t index);
int32_t EngineGetCurrentVideoMode();
int32_t EngineSetVideoMode(int32_t index);

// Calls a standard function of the open instance.
inline int32_t EngineStandardFunction(DeviceStandardSlot slot, void* target, void* source, int32_t value) {
  return g_engineInstance->standardFunctions.slots[slot](target, source, value);
}
