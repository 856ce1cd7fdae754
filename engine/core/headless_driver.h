// A driver for programs that open the engine without a screen (tools,
// benchmarks, fuzz harnesses, tests): it accepts every system message,
// answers the device id with kMemoryDeviceId, and supplies the memory
// device's standard functions, so rasters keep real pixels in main memory.
#pragma once

// Installs it as the engine's driver (before EngineInit).
void EngineUseHeadlessDriver();
