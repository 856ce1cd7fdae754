// The engine lives only for the load: the grid is copied out and the scene
// torn down in the shutdown order (scene, then the engine).
#include "tools/townsim/scene_grid.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "base/named_file.h"
#include "engine/world/plugins/plugin_attach.h"
#include "platform/files/data_limits.h"
#include "platform/files/regular_file.h"
#include "tools/tool_kit/headless_engine.h"
#include "town/model_library.h"
#include "town/town_scene.h"

namespace {

bool StartEngine() { return toolkit::StartHeadlessEngine(EngineAttachPlugins); }

void StopEngine() { toolkit::StopHeadlessEngine(); }

}  // namespace

bool LoadSceneGrid(const std::string& path, TownGrid* grid, SceneSummary* summary, std::string* error) {
  std::vector<uint8_t> bytes;
  std::string reason;
  // Read before the engine starts, so an unreadable file costs no bring-up and this return has
  // nothing to take down.
  if (!ReadNamedFile(path, platform::DataKindLimit(".scn"), &bytes, &reason)) {
    *error = "the scene " + path + " " + reason;
    return false;
  }
  if (!StartEngine()) {
    *error = "the engine does not start";
    // Needed after a failed start too: the engine may have come up part of the way, and StopEngine
    // undoes just those steps.
    StopEngine();
    return false;
  }
  {
    // The enclosing block ends the scene's life while the engine is still running. Whatever the
    // caller needs must be copied out before the closing brace; the world, for one, is reduced to
    // a bool.
    TownScene scene;
    scene.LoadBytes(bytes.data(), bytes.size());
    summary->world = scene.GetWorld(0) != nullptr;
    *grid = scene.Grid();
    summary->records = int(scene.Records().size());
    summary->objects = int(scene.Objects().size());
    summary->billboards = scene.Counts().billboards;
    summary->cameras = int(scene.CameraRecords().size());
    summary->instances = scene.Counts().instances;
    summary->uvMaterials = scene.UvMaterialCount();
    summary->skipped = scene.Counts().skipped;
  }
  // Runs once the scene is gone but before the engine stops.
  g_modelLibrary.FreeNames();
  StopEngine();
  return true;
}
