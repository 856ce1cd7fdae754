// A driver for programs that open the engine but draw nothing (converters,
// benchmarks, fuzz harnesses): it accepts every system message and supplies
// no standard functions, so every device operation answers 0.
#pragma once

// Installs it as the engine's driver (before EngineInit).
void EngineUseHeadlessDriver();
