// The world-sector pipeline's one node, "nodeD3D8WorldSectorAllInOne.node":
// like the atomic node, with the identity world matrix, the sector's own
// packed normals and always pooled vertex ranges.
#pragma once

#include <cstdint>

#include "engine/d3d8/d3d8_instance.h"

struct PipelineNodeDefinition;

PipelineNodeDefinition* D3D8WorldSectorAllInOneNodeGet();

// The sector's instance callback.
int32_t D3D8WorldSectorInstance(void* sector, D3D8InstanceHeader* header, const MeshHeader* meshes, bool reinstance);
// The vertex format of a world's flags.
uint32_t D3D8WorldVertexFormat(uint32_t flags);
