#include "engine/core/headless_driver.h"

#include "engine/core/engine.h"

namespace {

int32_t Accept(int32_t, void*, void*, int32_t) { return 1; }

DeviceBlock g_block;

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
