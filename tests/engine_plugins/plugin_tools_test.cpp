// scenetool on the plug-ins' data: animations played step by step,
// splines evaluated, lines picked against a world with collision trees,
// and what `info` prints of them; files that do not load.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/world/plugins/plugin_attach.h"
#include "tests/engine_plugins/plugin_kit.h"
#include "tests/engine_plugins/tool_run.h"
#include "tools/scenetool/world_compiler.h"

namespace {

using pluginkit::Bytes;
using pluginkit::Floats;
using testkit::Words;

using pluginkit::ToolRun;
using PluginTools = pluginkit::ToolTest;

// One node moving 2 along x in one second (its rotation stays the
// identity, so every printed value is exact).
Bytes Animation(uint32_t stamp = testkit::kStamp) {
  const Bytes key0 = Floats({0, 0, 0, 0, 1, 0, 0, 0}) + Words({0});
  const Bytes key1 = Floats({1, 0, 0, 0, 1, 2, 0, 0}) + Words({0});
  return pluginkit::Chunk(0x1B, Words({0x100, 1, 2, 0}) + Floats({1.0f}) + key0 + key1, stamp);
}

TEST_F(PluginTools, AnimPrintsEachStep) {
  const std::string file = Write("turn.anm", Animation());
  const ToolRun run = Tool("anim '" + file + "' --add 0.5 --add 0.75 --sub 0.5 --set nan");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "time=0 loops=0\n"
            "node 0 q=0,0,0,1 t=0,0,0\n"
            "time=0.5 loops=0\n"
            "node 0 q=0,0,0,1 t=1,0,0\n"
            "time=0.25 loops=1\n"
            "node 0 q=0,0,0,1 t=0.5,0,0\n"
            "time=0.75 loops=2\n"
            "node 0 q=0,0,0,1 t=1.5,0,0\n"
            "time=0.75 loops=2\n"
            "node 0 q=0,0,0,1 t=1.5,0,0\n");
}

TEST_F(PluginTools, SplinePrintsPositionsAndTangents) {
  Bytes name(32, 0);
  name[0] = 'p';
  const Bytes body =
      name + Words({4, 1}) + Floats({0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0});
  const std::string file = Write("line.spl", pluginkit::Chunk(0x0C, body));
  const ToolRun run = Tool("spline '" + file + "' --at 0.5 --at 1");
  EXPECT_EQ(run.status, 0) << run.err;
  // Points on a line are passed through at t = i / 3; the middle lies at
  // x = 1.5 with the tangent along x (unit length to the precision of the
  // table normalisation); the open end's tangent is zero, so it prints the
  // default direction.
  float t[2], p[2][3], d[2][3];
  ASSERT_EQ(std::sscanf(run.out.c_str(), "t=%g pos=%g,%g,%g tangent=%g,%g,%g\nt=%g pos=%g,%g,%g tangent=%g,%g,%g\n",
                        &t[0], &p[0][0], &p[0][1], &p[0][2], &d[0][0], &d[0][1], &d[0][2], &t[1], &p[1][0], &p[1][1],
                        &p[1][2], &d[1][0], &d[1][1], &d[1][2]),
            14)
      << run.out;
  const float want[2][7] = {{0.5f, 1.5f, 0, 0, 1, 0, 0}, {1, 3, 0, 0, 0, 1, 0}};
  for (int i = 0; i < 2; ++i) {
    const float got[7] = {t[i], p[i][0], p[i][1], p[i][2], d[i][0], d[i][1], d[i][2]};
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(got[k], want[i][k], 1e-4f) << i << " " << k;
  }
  const ToolRun info = Tool("info '" + file + "'");
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("spline name=p kind=open points=4\n"), std::string::npos) << info.out;

  // Stamped outside the engine's version window, the spline is listed as
  // the game would take it: not at all.
  struct Row {
    uint32_t version;
    int status;
  };
  const Row rows[] = {{0x33000, 1}, {0x34FFF, 1}, {0x35000, 0}, {0x37002, 0}, {0x37003, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    const std::string old = Write("old.spl", pluginkit::Chunk(0x0C, body, LibraryStampMake(row.version, 0x65)));
    const ToolRun stamped = Tool("info '" + old + "'");
    EXPECT_EQ(stamped.status, row.status) << stamped.err;
    EXPECT_EQ(stamped.out.find("spline name="), row.status == 0 ? 0u : std::string::npos) << stamped.out;
    if (row.status != 0) {
      EXPECT_NE(stamped.err.find("is outside 0x35000-0x37002"), std::string::npos) << stamped.err;
    }
  }
}

TEST_F(PluginTools, PickReportsTheGroundAndInfoItsTree) {
  MaterialList list;
  MaterialListInit(&list);
  Material* material = MaterialCreate();
  MaterialListAppend(&list, material);
  MaterialDestroy(material);
  scene::CompilerInput input;
  for (const Vector3& p : {Vector3{0, 0, 0}, Vector3{4, 0, 0}, Vector3{4, 0, 4}, Vector3{0, 0, 4}}) {
    scene::ObjVertex v;
    v.position = p;
    input.vertices.push_back(v);
  }
  input.triangles = {{{0, 3, 2}, 0}, {{0, 2, 1}, 0}};
  input.materials = &list;
  Bytes world;
  std::string error;
  ASSERT_TRUE(scene::CompileWorld(input, &world, &error)) << error;
  MaterialListDeinit(&list);
  const std::string file = Write("ground.scn", world + Animation());
  const ToolRun pick = Tool("pick '" + file + "' 1 50 2 1 -50 2");
  EXPECT_EQ(pick.status, 0) << pick.err;
  EXPECT_EQ(pick.out, "hit sector=0 triangle=0 t=0.5\nhits=1\n");
  const ToolRun info = Tool("info '" + file + "'");
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("sector 0 triangles=2 vertices=4 meshes=1\ncollision nodes=1 triangles=2\n"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("animation scheme=1 keys=2 nodes=1 duration=1\n"), std::string::npos) << info.out;

  // The dump names the sector's collision chunk.
  std::string dump;
  EXPECT_EQ(testkit::RunCommand(std::string(CHUNKDUMP_PROGRAM) + " '" + file + "'", &dump), 0);
  EXPECT_NE(dump.find("plug-in 0x11D Collision  length"), std::string::npos) << dump;
}

TEST_F(PluginTools, FilesThatDoNotLoadExitWithOneError) {
  const std::string old = Write("old.anm", Animation(0x340));
  const std::string broken = Write("broken.anm", pluginkit::Chunk(0x1B, Words({0x100, 1, 2, 0}) + Floats({0.0f})));
  for (const std::string& arguments :
       {"anim '" + old + "'", "anim '" + broken + "'", "spline '" + old + "' --at 0", "info '" + broken + "'"}) {
    SCOPED_TRACE(arguments);
    const ToolRun run = Tool(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
