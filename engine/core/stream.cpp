// Streams over files, memory and callbacks.
#include "engine/core/stream.h"

#include "engine/core/core_modules.h"
#include "engine/core/errors.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"

namespace {

int32_t g_streamModuleOffset = -1;

}  // namespace

void* StreamModuleOpen(void* instance, int32_t offset, int32_t) {
  g_streamModuleOffset = offset;
  auto* area = EngineModuleArea<StreamModuleArea>(offset);
  area->streams = FreeListCreate(sizeof(Stream), 16, alignof(Stream), kHintEngine | kModuleStreams);
  if (area->streams == nullptr) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
  return instance;
}

void* StreamModuleClose(void* instance, int32_t offset, int32_t) {
  auto* area = EngineModuleArea<StreamModuleArea>(offset);
  FreeListDestroy(area->streams);
  area->streams = nullptr;
  g_streamModuleOffset = -1;
  return instance;
}
