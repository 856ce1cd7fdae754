// The engine's life cycle. The instance is a static block (the fixed part
// only) while the engine is initialised, and an allocated block of the
// engine registry's current size (fixed part plus every module's area)
// while it is open. Every call checks the state it needs, so a call out of
// order fails with {0, 0x80000001} instead of touching areas that do not
// exist; a failure at any step leaves the engine as it was.
#include "engine/core/engine.h"

#include <cstring>

#include "engine/core/core_modules.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/plugin_registry.h"

namespace {

// The static block starts with the C heap's functions, so that layers used
// before EngineInit (the file systems) can allocate.
EngineInstance MakeStaticBlock() {
  EngineInstance block;
  block.memoryFunctions = *MemoryDefaultFunctions();
  return block;
}

EngineInstance g_staticBlock = MakeStaticBlock();
int32_t g_openCount = 0;
// Process-wide tables of the layers above (registered between EngineInit
// and EngineTerm) are emptied through these when the engine terminates.
enum : int32_t { kMostTermCallbacks = 16 };
void (*g_termCallbacks[kMostTermCallbacks])() = {};
int32_t g_numTermCallbacks = 0;
bool g_noFreeLists = false;
EngineDriver g_driver;
PluginRegistry g_engineRegistry = PluginRegistryMake(sizeof(EngineInstance));

const char kOnlySubSystem[] = "Only rendering sub system";

void* EntryAllocateThroughMemory(FreeList* list, uint32_t hint) { return EngineMalloc(list->entrySize, hint); }

FreeList* EntryFreeThroughMemory(FreeList* list, void* entry) {
  EngineFree(entry);
  return list;
}

// A standard function the device did not supply.
int32_t StandardFunctionNotSupplied(void*, void*, int32_t) { return 0; }

int32_t SendMessage(int32_t message, void* out, void* in, int32_t value) {
  return EngineDeviceControl(&g_engineInstance->deviceBlock, message, out, in, value);
}

// Makes the static block current again, with the fixed part of the open
// block, and frees the open block.
void ReturnToStaticBlock() {
  EngineInstance* open = g_engineInstance;
  g_staticBlock = *open;
  g_engineInstance = &g_staticBlock;
  EngineFree(open);
}

int32_t RegisterCoreModules() {
  int32_t combined = 0;
  for (const EngineCoreModule& module : kEngineCoreModules)
    combined |= EngineRegisterPlugin(module.areaSize, module.id, module.open, module.close);
  return combined;
}

}  // namespace

EngineInstance* g_engineInstance = &g_staticBlock;

void EngineSetDriver(const EngineDriver* driver) { g_driver = driver != nullptr ? *driver : EngineDriver(); }
const EngineDriver* EngineGetDriver() { return &g_driver; }

int32_t EngineInit(const MemoryFunctionTable* table, uint32_t flags, uint32_t resourceArenaSize) {
  // Checked before anything is touched: a second init while the engine is
  // open would otherwise orphan the live instance.
  if (g_engineInstance->state != kEngineStateNone) return 0;

  g_noFreeLists = (flags & kEngineFlagNoFreeLists) != 0;
  if (g_noFreeLists) {
    g_staticBlock.freeListAlloc = EntryAllocateThroughMemory;
    g_staticBlock.freeListFree = EntryFreeThroughMemory;
  } else {
    g_staticBlock.freeListAlloc = FreeListAlloc;
    g_staticBlock.freeListFree = FreeListFree;
  }
  FreeListSetPreallocate(!g_noFreeLists);
  g_staticBlock.resourceArenaSize = resourceArenaSize;

  StringFunctionsInstall();
  if (!MemoryOpen(table)) return 0;
  if (!PluginRegistryOpen()) {
    MemoryClose();
    return 0;
  }
  const int32_t modules = RegisterCoreModules();
  const int32_t attached = modules < 0 ? 0 : (g_driver.attach != nullptr ? g_driver.attach() : 1);
  if (modules < 0 || attached == 0) {
    PluginRegistryClose();
    MemoryClose();
    return 0;
  }
  g_staticBlock.state = kEngineStateInitialised;
  return attached;
}

int32_t EngineOpen(void* parameter) {
  if (g_engineInstance->state != kEngineStateInitialised) {
    ErrorRaise(kPluginIdCore, kErrorWrongState);
    return 0;
  }
  if (parameter == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorNullArgument);
    return 0;
  }
  DeviceBlock* device = g_driver.getDeviceBlock != nullptr ? g_driver.getDeviceBlock() : nullptr;
  if (device == nullptr) return 0;

  const size_t size = g_engineRegistry.currentSize;
  auto* open = static_cast<EngineInstance*>(EngineMalloc(size, kHintEngine));
  if (open == nullptr) {
    ErrorRaise(kPluginIdCore, ErrorCodeMake(kErrorOutOfMemory, size));
    return 0;
  }
  std::memset(static_cast<void*>(open), 0, size);
  *open = g_staticBlock;
  g_engineInstance = open;

  EngineDeviceControl(device, kDeviceRegisterBlock, &open->deviceBlock, &open->memoryFunctions, 0);
  if (SendMessage(kDeviceOpen, nullptr, parameter, 0) == 0) {
    ReturnToStaticBlock();
    return 0;
  }
  // Slots the device leaves alone answer 0 instead of calling through null.
  for (DeviceStandardFunction& slot : open->standardFunctions.slots) slot = StandardFunctionNotSupplied;
  SendMessage(kDeviceStandardFunctions, &open->standardFunctions, nullptr, kDeviceStandardFunctionCount);
  for (DeviceStandardFunction& slot : open->standardFunctions.slots)
    if (slot == nullptr) slot = StandardFunctionNotSupplied;
  ++g_openCount;
  open->state = kEngineStateOpen;
  return 1;
}

int32_t EngineStart() {
  if (g_engineInstance->state != kEngineStateOpen) {
    ErrorRaise(kPluginIdCore, kErrorWrongState);
    return 0;
  }
  if (SendMessage(kDeviceStart, nullptr, nullptr, 0) == 0) return 0;
  if (PluginRegistryConstructObject(&g_engineRegistry, g_engineInstance) == nullptr) {
    SendMessage(kDeviceStop, nullptr, nullptr, 0);
    return 0;
  }
  ImageSetGamma(g_engineInstance->deviceBlock.gamma);
  SendMessage(kDeviceFinalizeStart, nullptr, nullptr, 0);
  g_engineInstance->state = kEngineStateStarted;
  return 1;
}

int32_t EngineStop() {
  if (g_engineInstance->state != kEngineStateStarted) {
    ErrorRaise(kPluginIdCore, kErrorWrongState);
    return 0;
  }
  SendMessage(kDeviceInitiateStop, nullptr, nullptr, 0);
  PluginRegistryDestructObject(&g_engineRegistry, g_engineInstance);
  const int32_t result = SendMessage(kDeviceStop, nullptr, nullptr, 0);
  // The modules are closed whatever the device answers; staying "started"
  // would let a second stop close them again.
  g_engineInstance->state = kEngineStateOpen;
  return result;
}

int32_t EngineClose() {
  if (g_engineInstance->state != kEngineStateOpen) {
    ErrorRaise(kPluginIdCore, kErrorWrongState);
    return 0;
  }
  const int32_t result = SendMessage(kDeviceClose, nullptr, nullptr, 0);
  if (result == 0) return 0;
  ReturnToStaticBlock();
  --g_openCount;
  g_staticBlock.state = kEngineStateInitialised;
  return result;
}

int32_t EngineTerm() {
  if (g_openCount != 0) return 0;
  PluginRegistryClose();
  MemoryClose();
  for (int32_t i = 0; i < g_numTermCallbacks; ++i) g_termCallbacks[i]();
  g_numTermCallbacks = 0;
  g_engineInstance = &g_staticBlock;
  g_staticBlock.state = kEngineStateNone;
  return 1;
}

uint32_t EngineGetVersion() { return kEngineVersion; }
int32_t EngineGetOpenCount() { return g_openCount; }
int32_t EngineGetState() { return g_engineInstance->state; }
bool EngineAllocatesWithoutFreeLists() { return g_noFreeLists; }
PluginRegistry* EngineGetRegistry() { return &g_engineRegistry; }

int32_t EngineRegisterTermCallback(void (*callback)()) {
  for (int32_t i = 0; i < g_numTermCallbacks; ++i)
    if (g_termCallbacks[i] == callback) return 1;
  if (g_numTermCallbacks >= kMostTermCallbacks) return 0;
  g_termCallbacks[g_numTermCallbacks++] = callback;
  return 1;
}

int32_t EngineRegisterPlugin(int32_t size, uint32_t moduleId, EngineModuleFunction open, EngineModuleFunction close) {
  return PluginRegistryRegister(&g_engineRegistry, size, moduleId, open, close, nullptr);
}

int32_t EngineGetPluginOffset(uint32_t moduleId) { return PluginRegistryGetOffset(&g_engineRegistry, moduleId); }

int32_t EngineDeviceControl(DeviceBlock* device, int32_t message, void* out, void* in, int32_t value) {
  if (device != nullptr && device->systemFunction != nullptr) {
    const int32_t answer = device->systemFunction(message, out, in, value);
    if (answer != 0) return answer;
  }
  switch (message) {
    case kDeviceGetNumSubSystems:
      if (out != nullptr) *static_cast<int32_t*>(out) = 1;
      return 1;
    case kDeviceGetSubSystemInfo:
      if (value != 0) break;
      if (out != nullptr) {
        auto* info = static_cast<DeviceSubSystemInfo*>(out);
        std::memcpy(info->name, kOnlySubSystem, sizeof kOnlySubSystem);
      }
      return 1;
    case kDeviceGetCurrentSubSystem:
      if (out != nullptr) *static_cast<int32_t*>(out) = 0;
      return 1;
    case kDeviceSetSubSystem:
      if (value != 0) break;
      return 1;
    case kDeviceFinalizeStart:
    case kDeviceInitiateStop:
      return 1;
    default:
      break;
  }
  ErrorRaise(kPluginIdCore, kErrorDeviceMessage);
  return 0;
}

int32_t EngineGetNumSubSystems() {
  int32_t count = 0;
  return SendMessage(kDeviceGetNumSubSystems, &count, nullptr, 0) != 0 ? count : 0;
}

DeviceSubSystemInfo* EngineGetSubSystemInfo(DeviceSubSystemInfo* out, int32_t index) {
  return SendMessage(kDeviceGetSubSystemInfo, out, nullptr, index) != 0 ? out : nullptr;
}

int32_t EngineGetCurrentSubSystem() {
  int32_t index = -1;
  return SendMessage(kDeviceGetCurrentSubSystem, &index, nullptr, 0) != 0 ? index : -1;
}

int32_t EngineSetSubSystem(int32_t index) { return SendMessage(kDeviceSetSubSystem, nullptr, nullptr, index) != 0; }

int32_t EngineGetNumVideoModes() {
  int32_t count = -1;
  return SendMessage(kDeviceGetNumModes, &count, nullptr, 0) != 0 ? count : -1;
}

void* EngineGetVideoModeInfo(void* out, int32_t index) {
  return SendMessage(kDeviceGetModeInfo, out, nullptr, index) != 0 ? out : nullptr;
}

int32_t EngineGetCurrentVideoMode() {
  int32_t index = -1;
  return SendMessage(kDeviceGetMode, &index, nullptr, 0) != 0 ? index : -1;
}

int32_t EngineSetVideoMode(int32_t index) { return SendMessage(kDeviceUseMode, nullptr, nullptr, index) != 0; }
