// The table of the core's modules. A module whose own work is not built yet
// keeps an area of the size it will use and no open or close (the registry
// passes the instance through); the code that owns the module replaces its
// row.
#include "engine/core/core_modules.h"

#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/free_list.h"
#include "engine/core/image.h"
#include "engine/core/immediate3d.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/core/resource_arena.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/vector.h"

namespace {

// Module 0x412: a free list of 33-byte entries, 16 per block.
struct SmallEntriesArea {
  FreeList* list;
};

void* SmallEntriesOpen(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<SmallEntriesArea>(offset);
  area->list = FreeListCreate(33, 16, 0, 0x40000 | kModuleSmallEntries);
  if (area->list == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  return instance;
}

void* SmallEntriesClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<SmallEntriesArea>(offset);
  FreeListDestroy(area->list);
  area->list = nullptr;
  return instance;
}

// Module 0x40D: no area; its open and close only count.
int32_t g_counterOpens = 0;

void* CounterOpen(void* instance, int32_t, int32_t) {
  ++g_counterOpens;
  return instance;
}

void* CounterClose(void* instance, int32_t, int32_t) {
  --g_counterOpens;
  return instance;
}

}  // namespace

int32_t CounterModuleGetOpenCount() { return g_counterOpens; }

const EngineCoreModule kEngineCoreModules[kEngineCoreModuleCount] = {
    {kModuleErrors, static_cast<int32_t>(sizeof(ErrorRecord)), ErrorModuleOpen, ErrorModuleClose},
    {kModuleVectors, static_cast<int32_t>(sizeof(VectorModuleArea)), VectorModuleOpen, VectorModuleClose},
    {kModuleCounter, 0, CounterOpen, CounterClose},
    {kModuleMatrices, static_cast<int32_t>(sizeof(MatrixModuleArea)), MatrixModuleOpen, MatrixModuleClose},
    {kModuleFrames, static_cast<int32_t>(sizeof(FrameModuleArea)), FrameModuleOpen, FrameModuleClose},
    {kModuleStreams, static_cast<int32_t>(sizeof(StreamModuleArea)), StreamModuleOpen, StreamModuleClose},
    {kModuleCameras, static_cast<int32_t>(sizeof(CameraModuleArea)), CameraModuleOpen, CameraModuleClose},
    {kModuleImages, static_cast<int32_t>(sizeof(ImageModuleArea)), ImageModuleOpen, ImageModuleClose},
    {kModuleRasters, static_cast<int32_t>(sizeof(RasterModuleArea)), RasterModuleOpen, RasterModuleClose},
    {kModuleTextures, static_cast<int32_t>(sizeof(TextureModuleArea)), TextureModuleOpen, TextureModuleClose},
    {kModulePipelines, static_cast<int32_t>(PipelineModuleAreaSize()), PipelineModuleOpen, PipelineModuleClose},
    {kModuleSmallEntries, static_cast<int32_t>(sizeof(SmallEntriesArea)), SmallEntriesOpen, SmallEntriesClose},
    {kModuleImmediate3D, static_cast<int32_t>(Immediate3DModuleAreaSize()), Immediate3DModuleOpen,
     Immediate3DModuleClose},
    {kModuleResourceArena, static_cast<int32_t>(ResourceArenaModuleAreaSize()), ResourceArenaModuleOpen,
     ResourceArenaModuleClose},
};
