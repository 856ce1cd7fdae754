// The driver's side of the world layer: one table of the driver's pieces
// that the world modules call (its world pipelines, its two counting
// modules, its light extension, the stream callbacks of its native data,
// and its default atomic and sector pipelines). The driver fills it before
// WorldAttachModules; every entry left empty does nothing and succeeds,
// except the default pipelines, whose absence makes drawing fail cleanly.
#pragma once

#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/plugin_registry.h"

struct Pipeline;

struct WorldDriverSeam {
  // Run by the world-list module's open and close.
  int32_t (*openWorldPipelines)() = nullptr;
  int32_t (*closeWorldPipelines)() = nullptr;
  // The driver's pipeline counters (module 0x50A) and its second module
  // (0x50B); their area sizes.
  EngineModuleFunction countersOpen = nullptr;
  EngineModuleFunction countersClose = nullptr;
  int32_t countersSize = 0;
  EngineModuleFunction secondOpen = nullptr;
  EngineModuleFunction secondClose = nullptr;
  int32_t secondSize = 0;
  // Registers the driver's light extension; 0 fails the attach.
  int32_t (*attachLightExtension)() = nullptr;
  // The native-data extension (0x510) on geometry and world sectors.
  PluginStreamRead nativeDataRead = nullptr;
  PluginStreamWrite nativeDataWrite = nullptr;
  PluginStreamGetSize nativeDataGetSize = nullptr;
  // The pipelines used when neither the object nor its world names one.
  Pipeline* (*defaultAtomicPipeline)() = nullptr;
  Pipeline* (*defaultSectorPipeline)() = nullptr;
};

// Copied; null restores the empty table.
void WorldSetDriverSeam(const WorldDriverSeam* seam);
const WorldDriverSeam* WorldGetDriverSeam();
