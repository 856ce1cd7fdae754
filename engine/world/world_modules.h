// Ids, hints and module areas shared inside the world layer, and the
// pending pair of the pipeline-owner extension that the object readers
// clear before and consume after their extension chunk.
#pragma once

#include <cstdint>

#include "engine/core/plugin_registry.h"

struct FreeList;
struct Pipeline;

enum : uint32_t {
  kModuleMaterial = 0x501,
  kModuleMesh = 0x502,
  kModuleGeometry = 0x503,
  kModuleClump = 0x504,
  kModuleLight = 0x505,
  kModuleWorldList = 0x507,
  kModulePipelineCounters = 0x50A,
  kModuleDriverSecond = 0x50B,
  kModuleWorld = 0x509,
  kPluginMeshExtension = 0x50E,
  kPluginNativeData = 0x510,
  kPluginPipelineOwner = 31,
  kPluginClumpLink = 16,
};

// Object types of the scene objects' headers.
enum : uint8_t {
  kObjectTypeAtomic = 1,
  kObjectTypeClump = 2,
  kObjectTypeLight = 3,
  kObjectTypeWorld = 7,
  kObjectTypeGeometry = 8,
};

// Error codes of the world layer (plug-in id 2).
enum : uint32_t {
  kWorldErrorClumpNotInWorld = 4,
  kWorldErrorAtomicWithoutFrame = 5,
  kWorldErrorTooManyVertices = 6,
  kWorldErrorNoPipeline = 7,  // nothing to draw with: no pipeline of its own and no default
};

// The pipeline-owner pair read from an extension chunk.
struct PipelineOwnerExtension {
  uint32_t pluginId = 0;
  uint32_t value = 0;
};
PipelineOwnerExtension& PipelineOwnerPendingPair();
// Clears the pair before an object's extension chunk is read.
void PipelineOwnerClear();
// After it: the value callback of the recorded plug-in on `registry`.
void PipelineOwnerApply(PluginRegistry* registry, void* object);
