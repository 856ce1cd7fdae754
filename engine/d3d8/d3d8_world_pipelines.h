// The world module's Direct3D part: what the driver puts into the world
// layer's seam (the world pipelines' open and close, its two counting
// modules, the light extension, the native-data callbacks and the default
// pipelines), and the open and close themselves: the vertex-buffer pools,
// the lighting state and the default atomic and world-sector pipelines.
#pragma once

#include <cstdint>

struct Pipeline;

// Fills the world layer's seam with the driver's pieces; before
// WorldAttachModules.
void D3D8WorldSeamInstall();

// The world module's open and close; a failed open leaves nothing behind.
int32_t D3D8WorldPipelinesOpen();
int32_t D3D8WorldPipelinesClose();

// The current pipelines; null makes the defaults current again.
void D3D8SetDefaultAtomicPipeline(Pipeline* pipeline);
void D3D8SetDefaultWorldSectorPipeline(Pipeline* pipeline);
Pipeline* D3D8GetDefaultAtomicPipeline();
Pipeline* D3D8GetDefaultWorldSectorPipeline();

// The plug-in id a pipeline carries (2 for the driver's defaults); 0 for
// none.
uint32_t D3D8PipelinePluginId(const Pipeline* pipeline);

// Opens and closes of the pipelines' engine module (tests).
int32_t D3D8PipelineModuleOpenCount();
