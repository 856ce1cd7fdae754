// The skin pipeline's Direct3D 8 part: the node
// "nodeD3D8SkinAtomicAllInOne.node", which instances a skinned atomic's
// geometry into pooled vertex ranges (filled in the bind pose, so an atomic
// without a hierarchy draws as modelled), blends every vertex by its bones
// on the processor each draw when the atomic has a hierarchy (into the
// dynamic vertex ring with hardware transform and lighting, over its own
// ranges without), lights the atomic, sets its world matrix and draws
// through the default render callback; and the seam that gives the skin
// plug-in its pipeline.
#pragma once

#include <cstdint>

struct Pipeline;
struct PipelineNodeDefinition;

// Puts the driver's open, close and pipeline into the skin plug-in's seam;
// before EngineInit (the driver's install does it).
void D3D8SkinSeamInstall();

PipelineNodeDefinition* D3D8SkinAtomicAllInOneNodeGet();
// The skin pipeline while the skin module is open, else null.
Pipeline* D3D8SkinPipeline();
// Palette computations so far (tests).
uint32_t D3D8SkinPaletteComputations();
