// The world module's Direct3D part and the driver's side of the seam.
#include "engine/d3d8/d3d8_world_pipelines.h"

#include "engine/core/pipeline.h"
#include "engine/d3d8/d3d8_atomic_pipeline.h"
#include "engine/d3d8/d3d8_lighting.h"
#include "engine/d3d8/d3d8_native_geometry.h"
#include "engine/d3d8/d3d8_sector_pipeline.h"
#include "engine/d3d8/d3d8_vertex_pools.h"
#include "engine/world/world_seam.h"

namespace {

// Connects the Direct3D driver to the world layer and owns the two default pipelines. Installing
// the seam hands over function pointers; the open behind one of them sets up the vertex pools, the
// lighting and then the pipelines, and the close takes them down. The current pipelines start as
// the defaults and may be replaced, but the close destroys the defaults alone, so a replacement
// remains its caller's to destroy.
struct PipelineWords {
  Pipeline* currentAtomic = nullptr;
  Pipeline* defaultAtomic = nullptr;
  Pipeline* currentSector = nullptr;
  Pipeline* defaultSector = nullptr;
};
PipelineWords g_words;
bool g_open = false;

// Opens minus closes: back at 0 when the calls have been balanced.
int32_t g_moduleOpens = 0;
int32_t g_secondOpens = 0;

void* CountersOpen(void* instance, int32_t, int32_t) {
  ++g_moduleOpens;
  return instance;
}
void* CountersClose(void* instance, int32_t, int32_t) {
  --g_moduleOpens;
  return instance;
}
void* SecondOpen(void* instance, int32_t, int32_t) {
  ++g_secondOpens;
  return instance;
}
void* SecondClose(void* instance, int32_t, int32_t) {
  --g_secondOpens;
  return instance;
}

enum : uint32_t { kPipelineIdDriver = 2 };

// A locked pipeline of the one node, unlocked; null with nothing left.
Pipeline* MakePipeline(PipelineNodeDefinition* node) {
  Pipeline* pipeline = PipelineCreate();
  if (pipeline == nullptr) return nullptr;
  // The node can go in only between lock and unlock. A failure at any of the three steps destroys
  // the half-built pipeline.
  if (PipelineLock(pipeline) == nullptr || PipelineInsertNodes(pipeline, nullptr, node, nullptr) == nullptr ||
      PipelineUnlock(pipeline) == nullptr) {
    PipelineDestroy(pipeline);
    return nullptr;
  }
  pipeline->pluginId = kPipelineIdDriver;
  return pipeline;
}

// The seam holds this function, not the pointer, so a pipeline set later is seen without
// installing the seam again.
Pipeline* CurrentAtomic() { return g_words.currentAtomic; }
Pipeline* CurrentSector() { return g_words.currentSector; }

}  // namespace

void D3D8WorldSeamInstall() {
  WorldDriverSeam seam;
  seam.openWorldPipelines = D3D8WorldPipelinesOpen;
  seam.closeWorldPipelines = D3D8WorldPipelinesClose;
  seam.countersOpen = CountersOpen;
  seam.countersClose = CountersClose;
  seam.secondOpen = SecondOpen;
  seam.secondClose = SecondClose;
  seam.attachLightExtension = D3D8LightExtensionAttach;
  seam.nativeDataRead = D3D8NativeDataRead;
  seam.nativeDataWrite = D3D8NativeDataWrite;
  seam.nativeDataGetSize = D3D8NativeDataGetSize;
  seam.defaultAtomicPipeline = CurrentAtomic;
  seam.defaultSectorPipeline = CurrentSector;
  WorldSetDriverSeam(&seam);
}

int32_t D3D8WorldPipelinesOpen() {
  // Opening twice closes first, so the earlier default pipelines are destroyed and not merely
  // overwritten below.
  if (g_open) D3D8WorldPipelinesClose();
  g_words = PipelineWords();
  D3D8VertexBufferPoolsOpen();
  g_open = true;
  if (D3D8LightingOpen() == 0) {
    D3D8WorldPipelinesClose();
    return 0;
  }
  g_words.defaultAtomic = MakePipeline(D3D8AtomicAllInOneNodeGet());
  // The sector pipeline is tried only after the atomic one succeeded, so the single null test
  // below covers both failures.
  g_words.defaultSector = g_words.defaultAtomic != nullptr ? MakePipeline(D3D8WorldSectorAllInOneNodeGet()) : nullptr;
  if (g_words.defaultSector == nullptr) {
    D3D8WorldPipelinesClose();
    return 0;
  }
  g_words.currentAtomic = g_words.defaultAtomic;
  g_words.currentSector = g_words.defaultSector;
  return 1;
}

// Also the clean-up of a failed open, hence the null tests: either default may not have been made
// yet.
int32_t D3D8WorldPipelinesClose() {
  if (g_words.defaultAtomic != nullptr) PipelineDestroy(g_words.defaultAtomic);
  if (g_words.defaultSector != nullptr) PipelineDestroy(g_words.defaultSector);
  // Clears the current pointers too, so the getters return null until the next open.
  g_words = PipelineWords();
  D3D8VertexBufferPoolsClose();
  D3D8LightingClose();
  g_open = false;
  return 1;
}

void D3D8SetDefaultAtomicPipeline(Pipeline* pipeline) {
  // Before an open the default is itself null, and so is the result of passing null.
  g_words.currentAtomic = pipeline != nullptr ? pipeline : g_words.defaultAtomic;
}

void D3D8SetDefaultWorldSectorPipeline(Pipeline* pipeline) {
  g_words.currentSector = pipeline != nullptr ? pipeline : g_words.defaultSector;
}

Pipeline* D3D8GetDefaultAtomicPipeline() { return g_words.currentAtomic; }
Pipeline* D3D8GetDefaultWorldSectorPipeline() { return g_words.currentSector; }

int32_t D3D8PipelineModuleOpenCount() { return g_moduleOpens; }

uint32_t D3D8PipelinePluginId(const Pipeline* pipeline) { return pipeline != nullptr ? pipeline->pluginId : 0u; }
