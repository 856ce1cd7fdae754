// User data in the tools: arrays authored on materials, frames and atomics'
// geometries by a description, what `info` prints of them, the chunk dump's
// name for them, and statements that are refused.
#include <string>

#include "tests/engine_plugins/tool_run.h"

namespace {

// Drives the real programs from end to end: a text description is built into a scene file, which
// `info` and the chunk dump then print. Results are judged by exit status and by pieces of output,
// not by the whole output. The base SetUp has to run first, as it sets the scratch folder that
// Write puts the shared one-triangle mesh in.
class UserDataTools : public pluginkit::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    Write("tri.obj", std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"));
  }
};

TEST_F(UserDataTools, AuthoredArraysAreReadBackByInfo) {
  // A userdata line belongs to the material, frame or atomic most recently named above it, so the
  // order of these lines is what the test is about. Both atomics use the same mesh and material,
  // and only the first gets weights.
  const std::string description = Write("shop.txt", std::string(
      "scene\n"
      "material ground\n"
      "userdata maxMatID int 9\n"
      "material plain\n"
      "clump sign\n"
      "frame top\n"
      "userdata name string Billboard_1 lamp\n"
      "atomic top tri.obj material plain\n"
      "userdata weights float 0.5 -2 1e3\n"
      "atomic top tri.obj material plain\n"
      "end\n"
      "world\n"
      "mesh tri.obj material ground\n"
      "end\n"));
  const std::string file = dir_ + "/shop.scn";
  const pluginkit::ToolRun build = Tool("build '" + description + "' -o '" + file + "'");
  ASSERT_EQ(build.status, 0) << build.err;
  const pluginkit::ToolRun info = Tool("info '" + file + "'");
  ASSERT_EQ(info.status, 0) << info.err;
  // Each text spans neighbouring lines, so a match proves that the userdata line stands directly
  // under its owner. The last one also includes the material line that follows, leaving no room
  // for a second array.
  const char* wanted[] = {
      "material world 0 color=255,255,255,255 texture=-\n"
      "userdata owner=material name=maxMatID type=int count=1\n",
      "clump 0 atomics=2 lights=0 cameras=0 frames=1\n"
      "userdata owner=frame name=name type=string count=2\n",
      // Members stand in ring order: the later atomic first.
      "atomic 0.1 triangles=1 vertices=3 morphs=1 materials=1 meshes=1\n"
      "userdata owner=geometry name=weights type=float count=3\n"
      "material 0.1 0 color=255,255,255,255 texture=-\n",
  };
  for (const char* want : wanted) {
    SCOPED_TRACE(want);
    EXPECT_NE(info.out.find(want), std::string::npos) << info.out;
  }
  // The other atomic, without arrays, has a geometry of its own and none.
  EXPECT_NE(info.out.find("atomic 0.0 triangles=1 vertices=3 morphs=1 materials=1 meshes=1\nmaterial 0.0"),
            std::string::npos)
      << info.out;

  const pluginkit::ToolRun dump = Run(CHUNKDUMP_PROGRAM, "'" + file + "'");
  EXPECT_EQ(dump.status, 0);
  EXPECT_NE(dump.out.find("plug-in 0x11F UserData  length"), std::string::npos) << dump.out;
}

TEST_F(UserDataTools, BadStatementsNameTheirLine) {
  struct Case {
    const char* what;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"no owner above", "scene\nuserdata a int 1\n", "shop.txt:2: userdata follows a material, frame or atomic"},
      {"after a texture", "scene\ntexture t\nuserdata a int 1\n", "shop.txt:3: userdata follows"},
      {"unknown type", "scene\nmaterial m\nuserdata a word 1\n", "shop.txt:3: userdata type is int, float or string"},
      {"integer too large", "scene\nmaterial m\nuserdata a int 4294967296\n", "shop.txt:3: not a 32-bit integer"},
      {"float not a number", "scene\nmaterial m\nuserdata a float x\n", "shop.txt:3: not a number: x"},
      {"no type", "scene\nmaterial m\nuserdata a\n", "shop.txt:3: userdata NAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same file, because the expected messages contain its name.
    const std::string description = Write("shop.txt", std::string(c.text));
    const pluginkit::ToolRun run = Tool("build '" + description + "' -o '" + dir_ + "/out.scn'");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

}  // namespace
