// The headless driver: a device block whose system function says yes.
#include "engine/core/headless_driver.h"

#include "engine/core/engine.h"

namespace {

DeviceBlock g_block;

// Accepts every message; registering the device block hands out a copy.
int32_t Accept(int32_t message, void* out, void*, int32_t) {
  if (message == kDeviceRegisterBlock && out != nullptr) *static_cast<DeviceBlock*>(out) = g_block;
  return 1;
}

int32_t Attach() { return 1; }

DeviceBlock* GetBlock() {
  g_block = DeviceBlock();
  g_block.gamma = 1.0f;
  g_block.systemFunction = Accept;
  g_block.zBufferFar = 1.0f;
  return &g_block;
}

}  // namespace

void EngineUseHeadlessDriver() {
  EngineDriver driver;
  driver.attach = Attach;
  driver.getDeviceBlock = GetBlock;
  EngineSetDriver(&driver);
}
