// Fuzz target: any bytes as a ".tdb" file loaded by the engine-backed
// platform (on the headless driver, the shell's file systems over a
// scratch directory). Whatever the file holds, the platform answers an
// index of a dictionary of that name, wraps each of its textures once,
// and destroying it leaves no raster, wrapper or dictionary behind.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/headless_driver.h"
#include "engine/core/memory_device.h"
#include "engine/core/texture.h"
#include "base/memory.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "shell/create_platform.h"
#include "shell/file_systems.h"
#include "shell/platform_engine.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

DeviceOpenRecord g_record;
std::string g_scratch;  // where the file systems are rooted
DeviceOpenRecord* Record() { return &g_record; }
bool Yes() { return true; }

CPlatformEngine* Platform() {
  static CPlatformEngine* platform = [] {
    // The file systems are rooted at the current folder when the engine
    // opens: the scratch folder, entered only for that; the replayer goes
    // on reading its corpus from where it was started.
    static TempDirectory scratch;
    g_scratch = scratch.Path();
    Check(!g_scratch.empty());
    CurrentFolder in(g_scratch);
    EngineUseHeadlessDriver();
    auto* p = new CPlatformEngine;
    Check(p->OpenEngine(InstallFileSystems, Yes, GetEngineMemoryFunctions, Record, nullptr, nullptr));
    return p;
  }();
  return platform;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CPlatformEngine* platform = Platform();
  const std::string path = g_scratch + "/input.tdb";
  FILE* file = std::fopen(path.c_str(), "wb");
  Check(file != nullptr);
  Check(size == 0 || std::fwrite(data, 1, size, file) == size);
  std::fclose(file);

  const size_t rasters = MemoryDeviceLiveRasters();
  const int32_t index = platform->LoadTextureDictionary("input", -1);
  Check(index >= 0);
  Check(platform->FindTextureDictionary("INPUT") == index);
  const CPlatformEngine::TextureDictionaryRecord& record = platform->Dictionaries()[static_cast<uint32_t>(index)];
  Check(record.dictionary != nullptr);
  int32_t count = 0;
  for (Texture* t = record.dictionary->textures; t != nullptr; t = t->next) {
    ++count;
    Check(t->raster != nullptr);
    CPlatformTexture* wrapper = platform->FindTexture(t->name, index);
    Check(wrapper != nullptr);
  }
  Check(record.count == count);
  Check(platform->Textures().Size() == static_cast<uint32_t>(count));
  platform->DestroyTextureDictionary(index);
  Check(platform->Textures().Size() == 0);
  Check(MemoryDeviceLiveRasters() == rasters);
  Check(platform->FindTextureDictionary("input") == -1);
  std::remove(path.c_str());
  ErrorRecord ignored;
  ErrorGetAndClear(&ignored);
  return 0;
}
