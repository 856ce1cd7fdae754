// The town scene's two engine-heavy operations beside their anchors: the
// grid cast (40,000 vertical lines against a 200 x 200-cell ground of
// 80,000 triangles through the sector and collision trees), and picking
// (100 lines over 300 boxes) against a plain loop over the same atomics'
// bounding spheres.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/world/clump.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/world.h"
#include "tools/scenetool/scene_build.h"
#include "town/pick.h"
#include "town/town_scene.h"

namespace {

// Times the building of the walkable grid and the picking of atomics by line, on scenes made from
// generated OBJ text and a short description. BuildScene turns that text into scene bytes through
// a temporary folder, GroundScene supplies the ground that all the runs share, and a TownScene
// loads the bytes. PickFixture adds boxes and lines, so both picking runs work on the same input.
// Each benchmark calls EngineUp() before it makes a scene; the engine is started once and the
// stored result answers later calls. Scene building and loading stay outside the timed loops.
bool EngineUp() {
  static const bool up = [] {
    EngineUseHeadlessDriver();
    static int window = 1;
    return EngineInit(nullptr, 0, 0) != 0 && EngineAttachPlugins() == 1 && EngineOpen(&window) == 1 &&
           EngineStart() == 1;
  }();
  return up;
}

// A scene from a description and meshes written to a folder of its own.
std::vector<uint8_t> BuildScene(const std::string& description, const std::vector<std::pair<std::string, std::string>>& files) {
  // The process id in the name keeps two runs at the same time from sharing, and then deleting,
  // one folder.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("town_scene_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // on disk before the build reads them.
  for (const auto& file : files) std::ofstream(folder / file.first) << file.second;
  std::vector<uint8_t> bytes;
  scene::ParseError error;
  // A failed build is reported as an empty vector; the text in `error` is dropped.
  if (!scene::BuildFromText(description, (folder / "scene.txt").string(), &bytes, &error)) bytes.clear();
  std::filesystem::remove_all(folder);
  return bytes;
}

// The whole 200 x 200-cell ground, two triangles a cell, facing up, in
// four surface materials.
std::vector<uint8_t> GroundScene(const std::string& rest = "", const std::vector<std::pair<std::string, std::string>>& more = {}) {
  std::string obj;
  for (int z = 0; z <= 200; ++z)
    for (int x = 0; x <= 200; ++x) obj += "v " + std::to_string(4 * x) + " 0 " + std::to_string(4 * z) + "\n";
  const char* materials[] = {"road", "pavement", "grass", "crossing"};
  for (int z = 0; z < 200; ++z)
    for (int x = 0; x < 200; ++x) {
      // OBJ indices start at 1, hence the + 1, and a row holds 201 vertices. Cell (0, 0) gives a =
      // 1 and b = 202, so its face is 1 202 203 2; that winding makes the normal point to +y.
      const int a = z * 201 + x + 1, b = a + 201;
      // Materials change in patches of 8 x 8 cells along the diagonals: cell (16, 8) gives (2 + 1)
      // % 4 = 3, a crossing.
      obj += std::string("usemtl ") + materials[(x / 8 + z / 8) % 4] + "\n";
      obj += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(b + 1) + " " +
             std::to_string(a + 1) + "\n";
    }
  std::vector<std::pair<std::string, std::string>> files{{"ground.obj", obj}};
  files.insert(files.end(), more.begin(), more.end());
  return BuildScene(
      "scene\nmaterial road\nuserdata maxMatID int 15\nmaterial pavement\nuserdata maxMatID int 20\n"
      "material grass\nuserdata maxMatID int 13\nmaterial crossing\nuserdata maxMatID int 9\n"
      "world\nmesh ground.obj\nend\n" + rest,
      files);
}

void BM_BuildGrid(benchmark::State& state) {
  if (!EngineUp()) return state.SkipWithError("the engine does not start");
  const std::vector<uint8_t> bytes = GroundScene();
  TownScene scene;
  if (scene.LoadBytes(bytes.data(), bytes.size()) != DataProblem::kNone)
    return state.SkipWithError("the scene does not load");
  for (auto _ : state) {
    scene.BuildGrid();
    benchmark::DoNotOptimize(scene.Grid().Cell(100, 100));
  }
  // Counted once after the timed loop, so it costs the measurement nothing and shows what the last
  // build found.
  state.counters["walkable"] = [&scene] {
    int n = 0;
    for (int z = 0; z < 200; ++z)
      for (int x = 0; x < 200; ++x) n += scene.Grid().IsWalkable(x, z);
    return double(n);
  }();
}
BENCHMARK(BM_BuildGrid)->Unit(benchmark::kMillisecond);

// 300 boxes of 4 x 4 x 4 on a 20 x 15 lattice, and 100 lines from a view
// point above the town down through the lattice.
struct PickFixture {
  // Needs a running engine, so callers test EngineUp() first; they must also test `loaded` before
  // using the rest.
  PickFixture() {
    std::string rest = "material m\nclump box\natomic root box.obj material m\nend\n";
    for (int i = 0; i < 300; ++i)
      rest += "instance box translate " + std::to_string(20 + 36 * (i % 20)) + " 0 " +
              std::to_string(20 + 48 * (i / 20)) + "\n";
    const std::string box =
        "v -2 0 -2\nv 2 0 -2\nv 2 0 2\nv -2 0 2\nv -2 4 -2\nv 2 4 -2\nv 2 4 2\nv -2 4 2\n"
        "f 1 2 3 4\nf 5 8 7 6\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n";
    const std::vector<uint8_t> bytes = GroundScene(rest, {{"box.obj", box}});
    loaded = scene.LoadBytes(bytes.data(), bytes.size()) == DataProblem::kNone;
    // Must come after the load and before a line is cast or a sphere is read, since both depend on
    // the boxes' placed positions.
    FrameHierarchySyncDirty();
    for (int i = 0; i < 100; ++i) {
      const float x = 20.0f + 36.0f * float(i % 20) + float(i % 3) - 1.0f;
      const float z = 20.0f + 48.0f * float((i * 7) % 15) + float(i % 5) - 2.0f;
      // The midpoint of each line lies at (x, 0, z), close to the foot of a box. For i = 1 that is
      // (56, 0, 355), on a line from (26, 60, 325) to (86, -60, 385).
      lines.push_back(Line{{x - 30.0f, 60.0f, z - 30.0f}, {x + 30.0f, -60.0f, z + 30.0f}});
    }
    for (const TownScene::SceneRecord& record : scene.Records()) atomics.push_back(record.atomic);
  }
  TownScene scene;
  bool loaded = false;
  std::vector<Line> lines;
  std::vector<Atomic*> atomics;
};

void BM_Pick_Ours(benchmark::State& state) {
  if (!EngineUp()) return state.SkipWithError("the engine does not start");
  PickFixture f;
  if (!f.loaded) return state.SkipWithError("the scene does not load");
  int hits = 0;
  for (auto _ : state)
    for (const Line& line : f.lines) hits += PickNearestAtomicOnLine(line, f.scene.GetWorld(2), 0) != nullptr;
  // `hits` adds up over all iterations, so the division gives the hits for one pass of 100 lines.
  state.counters["hits_per_pass"] = double(hits) / double(state.iterations());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.lines.size()));
}
BENCHMARK(BM_Pick_Ours)->Unit(benchmark::kMicrosecond);

// The anchor: the nearest bounding-sphere hit of every atomic, by a plain
// loop.
void BM_Pick_Spheres(benchmark::State& state) {
  if (!EngineUp()) return state.SkipWithError("the engine does not start");
  PickFixture f;
  if (!f.loaded) return state.SkipWithError("the scene does not load");
  // The spheres are copied out before timing, so the loop below measures arithmetic over one
  // packed array.
  std::vector<Sphere> spheres;
  for (Atomic* atomic : f.atomics) spheres.push_back(*AtomicGetWorldBoundingSphere(atomic));
  int hits = 0;
  for (auto _ : state)
    for (const Line& line : f.lines) {
      const Vector3 d{line.end.x - line.start.x, line.end.y - line.start.y, line.end.z - line.start.z};
      const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
      float best = FLT_MAX;
      const Atomic* found = nullptr;
      for (size_t i = 0; i < spheres.size(); ++i) {
        const Sphere& s = spheres[i];
        const Vector3 m{line.start.x - s.center.x, line.start.y - s.center.y, line.start.z - s.center.z};
        // Puts the line start + t * d into the sphere's equation, which gives dd * t * t + 2 * b *
        // t + c = 0. A negative `disc` means that the line misses.
        const float b = m.x * d.x + m.y * d.y + m.z * d.z;
        const float c = m.x * m.x + m.y * m.y + m.z * m.z - s.radius * s.radius;
        const float disc = b * b - dd * c;
        if (disc < 0) continue;
        // The smaller root is where the line enters. With m = (-10, 0, 0), d = (20, 0, 0) and
        // radius 2, b = -200, c = 96 and disc = 1600, so t = 0.4. The fixture's lines all have dd
        // = 21600, so the divisor is not zero.
        const float t = (-b - std::sqrt(disc)) / dd;
        // Keeps entries within the segment; a line that starts inside a sphere has a negative t
        // here and does not count.
        if (t >= 0 && t <= 1 && t < best) {
          best = t;
          found = f.atomics[i];
        }
      }
      hits += found != nullptr;
    }
  state.counters["hits_per_pass"] = double(hits) / double(state.iterations());
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(f.lines.size()));
}
BENCHMARK(BM_Pick_Spheres)->Unit(benchmark::kMicrosecond);

}  // namespace
