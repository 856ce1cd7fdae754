// The world layer's uses of the core's pipelines and resource arena: the
// driver's cached forms of geometry, atomics and sectors are arena entries
// their objects own, and drawing runs pipelines.
#include <cstdint>

#include "engine/core/errors.h"
#include "engine/core/pipeline.h"
#include "engine/core/resource_arena.h"
#include "engine/world/geometry.h"
#include "engine/world/world_calls.h"
#include "engine/world/world_modules.h"

void WorldFreeInstanceData(ResourceArenaEntry** entry) {
  // Freeing the entry clears the owner's slot, which is `entry` itself.
  if (*entry != nullptr) ResourceArenaFree(*entry);
  *entry = nullptr;
}

void GeometryFreeInstanceData(Geometry* geometry) { WorldFreeInstanceData(&geometry->instanceData); }

bool WorldPipelineExecute(Pipeline* pipeline, void* object) { return PipelineExecute(pipeline, object, 1) != nullptr; }

// The plug-in id and data word a pipeline carries into files.
bool WorldPipelinePluginData(const Pipeline* pipeline, uint32_t* id, uint32_t* data) {
  if (pipeline == nullptr) return false;
  *id = pipeline->pluginId;
  *data = pipeline->pluginData;
  return true;
}
