// The driver with the world layer on top: the engine opened with the world
// modules (so that the driver's world part opens with them) or with every
// plug-in, under a capability profile a derived fixture may choose, one
// world of a single sector, and a 64 x 48 camera in it at the origin
// looking along +z; helpers that build small geometries, atomics and
// lights and read the frame back.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/world.h"
#include "tests/engine_d3d8/driver_fixture.h"
#include "tools/scenetool/world_compiler.h"

namespace d3d8test {

struct Vertex {
  float x, y, z;
};

class SceneTest : public DriverTest {
 protected:
  // The stand-in under `profile`, the engine started with `attachModules`,
  // and the scene opened.
  void SetUp() override;
  void TearDown() override;

  // The engine with what `attachModules` attaches, opened and started.
  void StartWorldEngine();
  // The world and its camera. CloseScene lets go of them and of every clump
  // and light added, so that a test may stop the engine and open anew.
  void OpenScene();
  void CloseScene();

  // A geometry of the given vertices and triangles (one material of
  // `colour`), with normals (0, 0, -1) when the format asks for them and
  // prelit colours `prelit` when it asks for those; meshes built.
  Geometry* MakeGeometry(const std::vector<Vertex>& vertices, const std::vector<uint16_t>& indices,
                         uint32_t format, MaterialColor colour = MaterialColor(),
                         MaterialColor prelit = MaterialColor());
  // An atomic of the geometry on a new frame at `position`, in a new
  // clump added to the world. The geometry's reference is taken over.
  Atomic* AddAtomic(Geometry* geometry, Vertex position = {0, 0, 0});
  // A light of `type` on a new frame at `position`, added to the world.
  Light* AddLight(uint8_t type, float red, float green, float blue, Vertex position = {0, 0, 0});

  // Replaces the world by one compiled from `input` (the materials given
  // by `materials`) and read back; the camera moves to it. False when it
  // does not compile or read.
  bool ReplaceWorld(scene::CompilerInput input, const std::vector<MaterialColor>& materials);
  // Replaces the world by a square of two triangles at z = 5, its front
  // to the camera, every vertex of `colour` with normal (0, 0, -1), in
  // one white material.
  bool SquareWorld(uint32_t format, MaterialColor colour = MaterialColor());
  // The world's first sector (a square world's only one), or null.
  WorldSector* OnlySector();

  // Opens the camera update and clears colour and z to `background`.
  void BeginFrame(uint32_t background = 0x000000);
  void EndFrame();
  // The back buffer as 0xRRGGBB, top row first.
  std::vector<uint32_t> Pixels();
  uint32_t Pixel(int x, int y) { return At(Pixels(), x, y); }
  // The pixel (x, y) of a frame read back by Pixels.
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) {
    return pixels[static_cast<size_t>(y) * kWidth + x];
  }
  // A pixel a frame must show, and what lies there.
  struct Probe {
    const char* what;
    int x, y;
    uint32_t colour;
  };
  // Each probe's pixel of a frame read back by Pixels against its colour.
  static void ExpectProbes(const std::vector<uint32_t>& pixels, const std::vector<Probe>& probes);

  // Chosen by a derived fixture's constructor: the stand-in's capability
  // profile, and what the engine attaches before it opens (the world
  // modules, or every plug-in through EngineAttachPlugins).
  hooks::Profile profile = hooks::Profile::kA;
  int32_t (*attachModules)() = WorldAttachModules;

  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;

  World* world = nullptr;
  Camera* camera = nullptr;
  ::Frame* cameraFrame = nullptr;
  Raster* cameraRaster = nullptr;
  Raster* zRaster = nullptr;
  std::vector<Clump*> clumps;
  std::vector<Light*> lights;
};

}  // namespace d3d8test
