// The atomic pipeline's one node, "nodeD3D8AtomicAllInOne.node": it turns
// an atomic's geometry into Direct3D buffers once (the instance step,
// compacting each mesh's vertices where that pays), refills them while the
// atomic morphs or the geometry changed, lights the atomic, sets its world
// matrix and calls the render callback.
#pragma once

#include <cstdint>

#include "engine/d3d8/d3d8_instance.h"

struct PipelineNodeDefinition;

enum : uint32_t {
  kD3D8InstanceOnly = 0x2000000,  // object flags bit 25: instance, draw nothing
  // An atomic drawn through a pipeline of this plug-in id keeps a morphing
  // geometry in a pooled range rather than a dynamic buffer.
  kPipelineIdPooledMorph = 302,
};

PipelineNodeDefinition* D3D8AtomicAllInOneNodeGet();

// The atomic's instance and reinstance callbacks.
int32_t D3D8AtomicInstance(void* atomic, D3D8InstanceHeader* header, const MeshHeader* meshes, bool reinstance);

// The vertex format and stride of a geometry's flags and coordinate sets.
uint32_t D3D8GeometryVertexFormat(uint32_t flags, int32_t texCoordSets);
