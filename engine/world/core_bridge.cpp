// The world layer's uses of the core's pipelines and resource arena: the
// driver's cached forms of geometry, atomics and sectors are arena entries
// their objects own, and drawing runs pipelines. Neither is linked into the
// world layer yet: no object carries an entry, and no pipeline can be run,
// so a draw that reaches one fails with the world's "no pipeline" record.
#include <cstdint>

#include "engine/core/errors.h"
#include "engine/world/geometry.h"
#include "engine/world/world_modules.h"

void GeometryFreeInstanceData(Geometry* geometry) { geometry->instanceData = nullptr; }
void WorldFreeInstanceData(ResourceArenaEntry** entry) { *entry = nullptr; }

bool WorldPipelineExecute(Pipeline*, void*) {
  ErrorRaise(kPluginIdWorld, kWorldErrorNoPipeline);
  return false;
}

// The plug-in id and data word a pipeline carries into files.
bool WorldPipelinePluginData(const Pipeline*, uint32_t*, uint32_t*) { return false; }
