// A headless window and the engine opened on the Direct3D 8 driver, under
// one of the stand-in's capability profiles. Every test ends with the
// invalid calls it expects, no OpenGL error and no live device resource.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/win32/user32.h"

namespace d3d8test {

namespace hooks = platform::d3d8;

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A borderless window whose client area is width x height.
  HWND MakeWindow(int width, int height);
  // Init, open (on the window) and start; each step asserted. Objects come
  // one by one from the memory functions unless `flags` says otherwise.
  void StartEngine(uint32_t flags = kEngineFlagNoFreeLists);
  void StopEngine();
  // The number of logged calls of a method since the log was cleared.
  unsigned Calls(const char* method) const { return hooks::CallCount(method); }
  void Log(bool on) {
    hooks::ClearCallLog();
    hooks::EnableCallLog(on);
  }

  HWND window = nullptr;
  unsigned expectedInvalid = 0;
};

// The desktop each profile reports when a test leaves it alone.
void RestoreDesktop(hooks::Profile profile);

}  // namespace d3d8test
