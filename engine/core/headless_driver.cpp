// The headless driver: a device block whose system function says yes, over
// the memory device.
#include "engine/core/headless_driver.h"

#include "engine/core/engine.h"
#include "engine/core/memory_device.h"

namespace {

DeviceBlock g_block;
DeviceSystemFunction g_system = HeadlessDeviceSystem;

}  // namespace

int32_t HeadlessDeviceSystem(int32_t message, void* out, void*, int32_t) {
  switch (message) {
    case kDeviceRegisterBlock:
      if (out != nullptr) *static_cast<DeviceBlock*>(out) = g_block;
      break;
    case kDeviceStandardFunctions:
      if (out != nullptr) MemoryDeviceFillStandardFunctions(static_cast<DeviceStandardFunctions*>(out));
      break;
    case kDeviceGetId:
      if (out != nullptr) *static_cast<int32_t*>(out) = kMemoryDeviceId;
      break;
    case kDeviceClose:
      MemoryDeviceReset();
      break;
    default:
      break;
  }
  return 1;
}

namespace {

// Every engine starts on a device with the default settings.
int32_t Attach() {
  MemoryDeviceReset();
  return 1;
}

DeviceBlock* GetBlock() {
  g_block = DeviceBlock();
  g_block.gamma = 1.0f;
  g_block.systemFunction = g_system;
  g_block.zBufferFar = 1.0f;
  return &g_block;
}

}  // namespace

void EngineUseHeadlessDriver(DeviceSystemFunction system) {
  g_system = system != nullptr ? system : HeadlessDeviceSystem;
  EngineDriver driver;
  driver.attach = Attach;
  driver.getDeviceBlock = GetBlock;
  EngineSetDriver(&driver);
}
