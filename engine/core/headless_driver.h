// A driver for programs that open the engine without a screen (tools,
// benchmarks, fuzz harnesses, tests): it accepts every system message,
// answers the device id with kMemoryDeviceId, and supplies the memory
// device's standard functions, so rasters keep real pixels in main memory.
#pragma once

#include <cstdint>

#include "engine/core/engine_instance.h"

// Its answer to a system message of the device.
int32_t HeadlessDeviceSystem(int32_t message, void* out, void* in, int32_t value);

// Installs it as the engine's driver (before EngineInit). A `system`
// function, when given, answers the device's system messages in its place
// (handing HeadlessDeviceSystem those it leaves), for a test's own
// adapters and video modes.
void EngineUseHeadlessDriver(DeviceSystemFunction system = nullptr);
