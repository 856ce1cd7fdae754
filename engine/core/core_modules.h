// The core's engine-level modules, registered by EngineInit in this order so
// that their private areas lie in this order behind the fixed part of the
// instance. A module's id (0x400 and up) is also the plug-in id it raises
// its own error codes with.
#pragma once

#include <cstdint>

#include "engine/core/engine.h"

enum : uint32_t {
  kModuleErrors = 0x40F,
  kModuleVectors = 0x401,
  kModuleCounter = 0x40D,
  kModuleMatrices = 0x402,
  kModuleFrames = 0x403,
  kModuleStreams = 0x404,
  kModuleCameras = 0x405,
  kModuleImages = 0x406,
  kModuleRasters = 0x407,
  kModuleTextures = 0x408,
  kModulePipelines = 0x409,
  kModuleSmallEntries = 0x412,
  kModuleImmediate3D = 0x40A,
  kModuleResourceArena = 0x40B,
};

struct EngineCoreModule {
  uint32_t id;
  int32_t areaSize;
  EngineModuleFunction open;
  EngineModuleFunction close;
};

enum : int32_t { kEngineCoreModuleCount = 14 };
extern const EngineCoreModule kEngineCoreModules[kEngineCoreModuleCount];

// How often module 0x40D (no area) is open: EngineStart opens it and
// EngineStop closes it, like every module.
int32_t CounterModuleGetOpenCount();
