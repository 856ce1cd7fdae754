// The quad batch's Direct3D 8 part: the device limits read at open, the
// shared 16-bit index buffer of every quad batch, creating a batch
// (geometry, material, record, vertex buffer), the vertex writers chosen at
// creation, building the vertices and drawing them as indexed quads or as
// point sprites; and the seam that gives the quad batch plug-in all this.
#pragma once

#include <cstdint>

#include "platform/d3d8/d3d8.h"

// Puts the driver's operations into the quad batch plug-in's seam; before
// EngineInit (the driver's install does it).
void D3D8QuadBatchSeamInstall();

// The shared index buffer and the indices it holds (0: none) (tests).
IDirect3DIndexBuffer8* D3D8QuadBatchIndexBuffer();
uint32_t D3D8QuadBatchIndexCount();
