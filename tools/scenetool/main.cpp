// scenetool: builds scene and model files from descriptions, and prints
// what a scene file holds as the game's loader reads it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/bmp_image.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/world.h"
#include "tools/scenetool/scene_build.h"
#include "tools/scenetool/scene_info.h"
#include "tools/scenetool/scene_render.h"

namespace {

const char kUsage[] =
    "usage: scenetool build DESCRIPTION -o FILE   build a scene or model file\n"
    "       scenetool info FILE                   print what a scene or model file holds\n"
    "       scenetool render FILE -o OUT.png [--size WxH] (--camera N | --eye X,Y,Z --look X,Y,Z [--fov DEG])\n"
    "                        [--near N] [--far F] [--clear R,G,B] [--town-lights]\n"
    "                                             draw the file in one frame on the headless device\n"
    "       scenetool --help\n"
    "The description's statements are documented in tools/scenetool/README.md.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool StartEngine() {
  EngineUseHeadlessDriver();
  static int window = 1;
  if (EngineInit(nullptr, 0, 0) == 0 || EngineAttachPlugins() == 0 || EngineOpen(&window) == 0 || EngineStart() == 0)
    return false;
  FileSystemsOpen(0);
  FileSystem* fs = Win32FileSystemCreate(4, "", "unc");
  if (fs == nullptr || FileSystemsRegister(fs) == 0) return false;
  FileSystemsSetDefault(fs);
  return ImageRegisterFileFormat("bmp", BMPImageRead, BMPImageWrite) != 0 &&
         ImageRegisterFileFormat("png", PNGImageRead, PNGImageWrite) != 0;
}

void StopEngine() {
  FileSystem* fs = FileSystemsGetDefault();
  if (fs != nullptr) FileSystemsUnregister(fs);
  EngineStop();
  EngineClose();
  EngineTerm();
}

int Build(const std::string& description, const std::string& out) {
  std::vector<uint8_t> bytes;
  scene::ParseError error;
  if (!scene::BuildFromFile(description, &bytes, &error)) {
    std::fprintf(stderr, "error: %s:%d: %s\n", error.path.c_str(), error.line, error.text.c_str());
    return 1;
  }
  // Written beside the target first, so that a failed write leaves the
  // target as it was.
  const std::string temporary = out + ".partial";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      std::fprintf(stderr, "error: %s:0: cannot write the file\n", out.c_str());
      return 1;
    }
  }
  std::error_code failed;
  std::filesystem::rename(temporary, out, failed);
  if (failed) {
    std::filesystem::remove(temporary, failed);
    std::fprintf(stderr, "error: %s:0: cannot write the file\n", out.c_str());
    return 1;
  }
  return 0;
}

int Info(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "error: 0: cannot read %s\n", path.c_str());
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string report, error;
  const bool ok = scene::SceneInfo(bytes, &report, &error);
  std::fputs(report.c_str(), stdout);
  if (!ok) {
    std::fprintf(stderr, "error: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!args.empty() && args[0] == "render") {
    scene::RenderOptions options;
    std::string message;
    if (!scene::ParseRenderArguments(argc - 2, argv + 2, &options, &message)) {
      std::fprintf(stderr, "scenetool render: %s\n", message.c_str());
      return Usage();
    }
    return scene::Render(options);
  }
  int result;
  if (args.size() == 4 && args[0] == "build" && args[2] == "-o") {
    if (!StartEngine()) {
      std::fputs("error: the engine did not start\n", stderr);
      return 1;
    }
    result = Build(args[1], args[3]);
  } else if (args.size() == 2 && args[0] == "info") {
    if (!StartEngine()) {
      std::fputs("error: the engine did not start\n", stderr);
      return 1;
    }
    result = Info(args[1]);
  } else {
    return Usage();
  }
  StopEngine();
  return result;
}
