// The memory device seen by tests: every standard-function call is logged
// and may be refused on cue before the memory device handles it. Installed
// over the device's table once the engine is open.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/engine_instance.h"

struct Raster;

namespace testkit {

struct TestDevice {
  struct Call {
    int32_t slot;
    void* target;
    void* source;
    int32_t value;
  };
  // Forgets the memory device's rasters and settings, then wraps its slots
  // (a slot it leaves empty answers 1).
  static void Install();
  static std::vector<Call>& Calls();
  static std::vector<int32_t> Slots();  // the slots called, in order
  static void ClearCalls();
  // The nth call of the slot from now on answers 0 (n = 1 the next one); 0
  // never refuses.
  static void RefuseCall(int32_t slot, int32_t n = 1);
  // Byte address of pixel (x, y) of a raster's level 0 through its root
  // raster, for checking what a lock or a clear wrote.
  static uint8_t* PixelAt(Raster* raster, int32_t x, int32_t y);
  static Raster* CurrentContext();
  static size_t LiveRasters();
};

}  // namespace testkit
