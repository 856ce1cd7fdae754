// The engine lives only for the load: the grid is copied out and the scene
// torn down in the shutdown order (scene, then the engine).
#include "tools/townsim/scene_grid.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "engine/core/bmp_image.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "engine/world/plugins/plugin_attach.h"
#include "town/model_library.h"
#include "town/town_scene.h"

namespace {

bool StartEngine() {
  EngineUseHeadlessDriver();
  static int window = 1;
  if (EngineInit(nullptr, 0, 0) == 0 || EngineAttachPlugins() == 0 || EngineOpen(&window) == 0 ||
      EngineStart() == 0)
    return false;
  FileSystemsOpen(0);
  FileSystem* fs = Win32FileSystemCreate(4, "", "unc");
  if (fs == nullptr || FileSystemsRegister(fs) == 0) return false;
  FileSystemsSetDefault(fs);
  return ImageRegisterFileFormat("bmp", BMPImageRead, BMPImageWrite) != 0 &&
         ImageRegisterFileFormat("png", PNGImageRead, PNGImageWrite) != 0;
}

void StopEngine() {
  if (FileSystem* fs = FileSystemsGetDefault()) FileSystemsUnregister(fs);
  EngineStop();
  EngineClose();
  EngineTerm();
}

}  // namespace

bool LoadSceneGrid(const std::string& path, TownGrid* grid, SceneSummary* summary, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the scene " + path;
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!StartEngine()) {
    *error = "the engine does not start";
    StopEngine();
    return false;
  }
  {
    TownScene scene;
    summary->world = scene.LoadBytes(bytes.data(), bytes.size());
    *grid = scene.Grid();
    summary->records = int(scene.Records().size());
    summary->objects = int(scene.Objects().size());
    summary->billboards = scene.Counts().billboards;
    summary->cameras = int(scene.CameraRecords().size());
    summary->instances = scene.Counts().instances;
    summary->uvMaterials = scene.UvMaterialCount();
    summary->skipped = scene.Counts().skipped;
  }
  g_modelLibrary.FreeNames();
  StopEngine();
  return true;
}
