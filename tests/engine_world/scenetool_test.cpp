// scenetool: the OBJ reader, descriptions and their errors with line
// numbers, scene and model files checked through `info` and by reading
// them back, identical rebuilds, and the command line's exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "engine/core/headless_driver.h"
#include "engine/core/texture.h"
#include "tests/engine_core/program_run.h"
#include "tools/scenetool/obj_mesh.h"
#include "tools/scenetool/scene_build.h"
#include "tools/scenetool/scene_info.h"
#include "world_kit.h"

namespace {

using testkit::Bytes;

using testkit::ToolRun;

// The engine as the tool opens it: the headless driver, whose memory
// device gives textures their rasters.
class SceneTool : public testkit::EngineTest {
 protected:
  // Brings the engine up in the order driver, init, modules, open, start. The driver is chosen
  // before EngineInit, and the world modules are attached while the engine is initialised but not
  // yet open. A failed ASSERT here keeps the test body from running, so the tests can assume a
  // started engine and a directory that exists.
  void SetUp() override {
    testkit::EngineTest::SetUp();
    EngineUseHeadlessDriver();
    ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 1048576), 0);
    ASSERT_EQ(WorldAttachModules(), 1);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  void TearDown() override {
    testkit::EngineTest::TearDown();
  }

  // Runs the built program in a process of its own, so its engine is not the one this fixture
  // started. The arguments are one string, which is why callers put single quotes around each
  // path.
  ToolRun Tool(const std::string& arguments) {
    return testkit::RunProgram(SCENETOOL_PROGRAM, arguments, dir_ + "/stderr.txt");
  }

  // The stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the path is returned to a caller that starts the tool. A file of the same name is
  // overwritten, and the error table relies on this to reuse bad.txt for each row.
  std::string WriteText(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }

  // Reads byte for byte, with no skipping of white space. A file that cannot be opened gives empty
  // Bytes rather than a failure, so a caller comparing two files has to check that one of them is
  // not empty.
  Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static std::string Data(const std::string& name) { return std::string(PILLWICK_TEST_DATA) + "/scene/" + name; }

  TempDirectory temp_;
  std::string dir_;
};

// A vertex stands for one distinct combination of indexes at a corner, not for one v line, and a
// face of n corners becomes n - 2 triangles.
TEST(ObjReader, FacesInEveryFormBecomeFannedTrianglesOverDistinctCorners) {
  struct Row {
    const char* name;
    const char* text;
    // Take the row with two texture coordinates on one position: its six corners are 1/1, 2/1,
    // 3/1, 1/2, 3/1 and 2/1. Four of them differ, so three positions give 4 vertices. Negative
    // indexes count back from the latest element, so with three positions -3 is the first.
    size_t vertices, triangles;
    // The flags hold for the whole mesh. In the last row only the first v line carries a colour,
    // and the mesh still counts as coloured.
    bool uv, colour, normal;
  } rows[] = {
      {"positions only", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", 4, 2, false, false, false},
      {"with texture coordinates", "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nf 1/1 2/2 3/2\n", 3, 1, true, false, false},
      {"with normals", "v 0 0 0\nv 1 0 0\nv 1 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\n", 3, 1, false, false, true},
      {"all three and negative indexes", "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvn 0 0 1\nf -3/-1/-1 -2/-1/-1 -1/-1/-1\n", 3, 1,
       true, false, true},
      {"one position with two texture coordinates", "v 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 1\nf 1/1 2/1 3/1\nf 1/2 3/1 2/1\n", 4,
       2, true, false, false},
      {"colours, comments and ignored lines", "# c\no a\ng b\ns 1\nmtllib x.mtl\nv 0 0 0 1 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 3, 1,
       false, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    scene::ObjMesh mesh;
    scene::ParseError error;
    ASSERT_TRUE(scene::ParseObj(row.text, "m.obj", &mesh, &error)) << error.line << ": " << error.text;
    EXPECT_EQ(mesh.vertices.size(), row.vertices);
    EXPECT_EQ(mesh.triangles.size(), row.triangles);
    EXPECT_EQ(mesh.hasTexCoords, row.uv);
    EXPECT_EQ(mesh.hasColors, row.colour);
    EXPECT_EQ(mesh.hasNormals, row.normal);
  }
  scene::ObjMesh quad;
  scene::ParseError error;
  ASSERT_TRUE(scene::ParseObj("v 0 0 0 1 0.5 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", "q.obj", &quad, &error));
  // The fan turns about the face's first corner: corners 0 1 2 3 give the triangles 0 1 2 and 0 2
  // 3, and this is the second one.
  EXPECT_EQ(quad.triangles[1].v[0], 0u);
  EXPECT_EQ(quad.triangles[1].v[1], 2u);
  EXPECT_EQ(quad.triangles[1].v[2], 3u);
  // Colours are scaled to bytes and rounded: 0.5 * 255 = 127.5 becomes 128, where cutting off the
  // fraction would give 127.
  EXPECT_EQ(quad.vertices[0].color[1], 128);
  // This vertex has no colour of its own, but the mesh has colours, so it is filled in with full
  // intensity.
  EXPECT_EQ(quad.vertices[1].color[0], 255);
}

// The rows are a position of two numbers, an index past the last position, a face of two corners,
// corners of unlike form in one face, a statement the reader does not take, and index 0, which
// names nothing because indexes start at 1.
TEST(ObjReader, ErrorsNameTheirLine) {
  struct Row {
    const char* text;
    int line;
  } rows[] = {
      {"v 0 0 0\nv 1 0\n", 2},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 4\n", 4},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2\n", 4},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1/1 2 3\n", 4},
      {"v 0 0 0\n\nl 1 2\n", 3},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 0 1 2\n", 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    scene::ObjMesh mesh;
    scene::ParseError error;
    EXPECT_FALSE(scene::ParseObj(row.text, "bad.obj", &mesh, &error));
    EXPECT_EQ(error.line, row.line);
    // The path in the error is the name handed to ParseObj. The reader gets its text from memory
    // here, so no such file has to exist.
    EXPECT_EQ(error.path, "bad.obj");
  }
}

TEST_F(SceneTool, SceneReadsBackThroughInfo) {
  const std::string out = dir_ + "/town.scn";
  const ToolRun build = Tool("build '" + Data("scene.txt") + "' -o '" + out + "'");
  ASSERT_EQ(build.status, 0) << build.err;
  // A build that succeeds prints nothing on either stream.
  EXPECT_EQ(build.out, "");
  EXPECT_EQ(build.err, "");
  const ToolRun info = Tool("info '" + out + "'");
  ASSERT_EQ(info.status, 0) << info.err;
  // The 20 x 20 quads of the ground are 800 triangles over 441 positions,
  // split into sectors of at most 200 triangles; the box is 12 triangles
  // over its 8 corners, in two materials; a sector repeats the positions
  // on its edges.
  const char* expected[] = {
      "texture brick width=8 height=8\n",
      "world sectors=4 planes=3 triangles=800 vertices=484 materials=1\n",
      "sector 0 triangles=200 vertices=121 meshes=1\n",
      "material world 0 color=255,255,255,255 texture=brick\n",
      "clump 0 atomics=2 lights=2 cameras=0 frames=2\n",
      "atomic 0.0 triangles=12 vertices=8 morphs=1 materials=2 meshes=2\n",
      "material 0.1 0 color=200,30,30,255 texture=-\n",
      "material 0.1 1 color=128,128,128,255 texture=grass\n",
      "light 0.0 type=129 radius=0\n",
      "light 0.1 type=128 radius=12\n",
      "clump 1 atomics=0 lights=0 cameras=1 frames=1\n",
      "camera 1.0 projection=perspective\n",
      "instance 2 record=0\ninstance 3 record=0\n",
      "totals chunks=6 worlds=1 sectors=4 clumps=2 atomics=2 geometries=1 triangles=812 vertices=492 materials=3 "
      "textures=1 lights=2 cameras=1 instances=2 skipped=0\n",
  };
  // Each entry is searched for on its own, so the order of the report is not checked, except
  // inside the entry that holds both instance lines. The totals follow from the parts: 4 sectors
  // of 121 vertices make 484, and the box's 8 make 492; 800 + 12 triangles make 812. Two atomics
  // share one geometry, so the box is counted once.
  for (const char* line : expected) EXPECT_NE(info.out.find(line), std::string::npos) << line << info.out;
}

// The two builds are separate processes writing to different names, so a time, an address or the
// output path in the file would make them differ.
TEST_F(SceneTool, SameDescriptionGivesTheSameBytes) {
  const std::string a = dir_ + "/a.scn", b = dir_ + "/b.scn";
  ASSERT_EQ(Tool("build '" + Data("scene.txt") + "' -o '" + a + "'").status, 0);
  ASSERT_EQ(Tool("build '" + Data("scene.txt") + "' -o '" + b + "'").status, 0);
  const Bytes first = ReadFile(a);
  // Two files that could not be read would both be empty and compare equal, so one is checked
  // first.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, ReadFile(b));
}

// Fills the stack below the caller with `byte`, so that a local the code
// called next never sets holds it.
__attribute__((noinline)) void FillStack(int byte) {
  // The size bounds how deep the fill reaches: locals of later calls that lie further down the
  // stack than this block are not covered.
  volatile uint8_t block[256 * 1024];
  std::memset(const_cast<uint8_t*>(block), byte, sizeof block);
  // Tells the compiler that the block's memory is used here. Without it the memset is a store
  // nobody reads and could be dropped. The function is also kept out of line, so that its frame is
  // gone when the caller makes the next call, which then reuses the same stack.
  asm volatile("" : : "r"(block) : "memory");
}

// Every byte written is set by the writer: the same description built
// over heap and stack memory filled with different bytes gives the same
// file.
TEST_F(SceneTool, NoByteComesFromMemoryNeverSet) {
  // scene.txt without its textures (no file system is open here).
  const char* description =
      "scene\n"
      "material red color 200 30 30 255 surface 1 0.5 0.75\n"
      "material grey color 128 128 128 255\n"
      "world sector-triangles 8 strips\n"
      "mesh box.obj\n"
      "end\n"
      "clump crate\n"
      "frame base translate 5 0 5\n"
      "frame lid parent base translate 0 1 0 rotate 0 1 0 90\n"
      "atomic base box.obj\n"
      "atomic lid box.obj flags 1\n"
      "light lid point color 1 0.9 0.8 radius 12\n"
      "light base spot cone 30\n"
      "end\n"
      "clump view\n"
      "camera root window 1 0.75 near 0.5 far 400\n"
      "end\n"
      "instance crate translate 10 0 0\n"
      "instance crate rotate 0 1 0 45 rotate 1 0 0 30 translate 3 0 12 scale 2 2 2\n";
  std::vector<uint8_t> built[2];
  // A byte that is never set takes the fill's value, so it would be 0x00 in one file and 0xA5 in
  // the other.
  const int fills[2] = {0x00, 0xA5};
  for (int k = 0; k < 2; ++k) {
    // The build runs inside the test process, not through Tool, because the fills reach only this
    // process's heap and stack. Both are filled again before each build, as the previous one has
    // overwritten them.
    testkit::CountingMemory::SetFill(fills[k]);
    FillStack(fills[k]);
    scene::ParseError error;
    // The description comes from the string. The path only gives it a place, so that box.obj is
    // looked for in the test data's directory.
    ASSERT_TRUE(scene::BuildFromText(description, Data("inline.txt"), &built[k], &error)) << error.text;
  }
  testkit::CountingMemory::SetFill(-1);
  ASSERT_FALSE(built[0].empty());
  // The sizes must match before the loop below may index both files with one counter.
  ASSERT_EQ(built[0].size(), built[1].size());
  // Stops at the first byte that differs, as its offset is what helps to find the field; comparing
  // whole vectors would print both.
  for (size_t i = 0; i < built[0].size(); ++i) {
    if (built[0][i] != built[1][i]) {
      ADD_FAILURE() << "byte " << i << " differs";
      break;
    }
  }
  // The instances' matrices come from products on the stack: their unused
  // words and the matrix's three padding words are written as 0.
  int instances = 0;
  const std::vector<uint8_t>& bytes = built[0];
  // Copies the four bytes out instead of casting the pointer, as the offset need not suit a
  // uint32_t. The caller must keep at + 4 within the file.
  auto word = [&](size_t at) {
    uint32_t w;
    std::memcpy(&w, bytes.data() + at, 4);
    return w;
  };
  // Walks the top-level chunks only. A header is 12 bytes with the type at 0 and the body's size
  // at 4, so an instance of 80 bytes moves the walk on by 92. Chunks nested inside a body are
  // stepped over.
  for (size_t at = 0; at + 12 <= bytes.size(); at += 12 + word(at + 4)) {
    if (word(at) != 0x10000 || word(at + 4) != 80) continue;
    ++instances;
    const size_t body = at + 12;
    // The body is four words followed by a matrix of 64 bytes: 16 + 64 = 80. The offsets 4, 8 and
    // 12 are the words after the first; 28, 44 and 60 are the last word of the matrix's second,
    // third and fourth rows. Equal files alone would not prove these are 0, only that they are the
    // same in both.
    for (size_t unused : {4, 8, 12, 16 + 28, 16 + 44, 16 + 60}) EXPECT_EQ(word(body + unused), 0u) << unused;
  }
  // Matches the two instance statements in the description, and keeps the checks above from
  // passing because the walk found no instance.
  EXPECT_EQ(instances, 2);
}

TEST_F(SceneTool, ModelIsOneClumpWhoseFramesTurnRightHanded) {
  // The OBJ path is relative to the description: copy the box beside it.
  std::ofstream(dir_ + "/box.obj") << std::ifstream(Data("box.obj")).rdbuf();
  // Both materials are declared because the box's usemtl lines name them; with red alone the build
  // fails, as a row of the error table shows.
  WriteText("turn.txt", "model\nmaterial red\nmaterial grey\nclump c\nframe f rotate 0 1 0 90\natomic f box.obj\nend\n");
  const std::string out = dir_ + "/turn.mdl";
  const ToolRun build = Tool("build '" + dir_ + "/turn.txt' -o '" + out + "'");
  ASSERT_EQ(build.status, 0) << build.err;
  const Bytes bytes = ReadFile(out);
  ASSERT_EQ(worldkit::Word(bytes, 0), static_cast<uint32_t>(kChunkClump));
  // The clump's body and its 12-byte header make up the whole file, so nothing follows the clump.
  EXPECT_EQ(worldkit::Word(bytes, 4) + 12, bytes.size());
  // Reads the file with the engine in this process. The clump belongs to the test from here on and
  // is destroyed at the end.
  Clump* clump = worldkit::ReadBody(bytes, ClumpStreamRead);
  ASSERT_NE(clump, nullptr);
  // (1, 0, 0) goes to the frame's right vector.
  const Vector3& right = clump->frame->modelling.right;
  EXPECT_NEAR(right.x, 0.0f, 1e-6);
  // A right-handed quarter turn about y takes (1, 0, 0) to (cos 90, 0, -sin 90) = (0, 0, -1). A
  // left-handed one would give +1.
  EXPECT_NEAR(right.z, -1.0f, 1e-6);
  // The ring links the inClumpLink members, so the atomic's address is the link's address less
  // that member's offset. This holds only when the ring is not empty; the description puts one
  // atomic in it.
  Atomic* atomic = RingOwner<Atomic>(clump->atomics.next, offsetof(Atomic, inClumpLink));
  // The box's corners span -0.5..0.5 by 0..1: its sphere is centred on
  // the box's middle and reaches its corners.
  EXPECT_EQ(atomic->boundingSphere.center.y, 0.5f);
  // From the middle to a corner is 0.5 along each axis, so the radius is the root of 3 * 0.25 =
  // 0.75.
  EXPECT_NEAR(atomic->boundingSphere.radius, std::sqrt(0.75f), 1e-6);
  EXPECT_EQ(atomic->object.header.flags, 5);
  ClumpDestroy(clump);
}

TEST_F(SceneTool, ErrorsNameTheFileAndLineAndLeaveNoFile) {
  std::ofstream(dir_ + "/box.obj") << std::ifstream(Data("box.obj")).rdbuf();
  WriteText("nomat.obj", "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n");
  // 65536 copies of one triangle: no plane parts them, and a sector
  // counts no more than 65535.
  std::string stack = "v 0 0 0\nv 1 0 0\nv 0 0 1\n";
  for (int i = 0; i < 65536; ++i) stack += "f 1 2 3\n";
  WriteText("stack.obj", stack);
  struct Row {
    const char* name;
    std::string text;
    std::string where;
  } rows[] = {
      {"no first statement", "texture a\n", "bad.txt:1:"},
      {"unknown statement", "scene\nmaterial m\nshape x\n", "bad.txt:3:"},
      {"material of no texture", "scene\nmaterial m texture none\n", "bad.txt:2:"},
      {"long name", "scene\nmaterial abcdefghijklmnopqrstuvwxyz0123456\n", "bad.txt:2:"},
      {"frame of no parent", "scene\nclump c\nframe a\nframe b parent z\nend\n", "bad.txt:4:"},
      {"world without end", "scene\nmaterial m\nworld\nmesh box.obj material m\n", "bad.txt:3:"},
      {"model of two clumps", "model\nclump a\nend\nclump b\nend\n", "bad.txt:4:"},
      {"triangle without a material", "scene\nmaterial m\nclump c\natomic root nomat.obj\nend\n", "nomat.obj:4:"},
      {"usemtl naming nothing", "scene\nmaterial red\nclump c\natomic root box.obj\nend\n", "box.obj:"},
      {"missing mesh file", "scene\nmaterial m\nclump c\natomic root none.obj material m\nend\n", "bad.txt:4:"},
      {"world of no triangles", "scene\nworld\nend\n", "bad.txt:2:"},
      {"triangles no plane can part", "scene\nmaterial m\nworld sector-triangles 65535\nmesh stack.obj material m\nend\n",
       "bad.txt:3: more than 65535 triangles that no plane can split"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteText("bad.txt", row.text);
    const std::string out = dir_ + "/bad.scn";
    const ToolRun run = Tool("build '" + dir_ + "/bad.txt' -o '" + out + "'");
    EXPECT_EQ(run.status, 1);
    // A result of 0 from rfind started at position 0 means the output begins with this text.
    EXPECT_EQ(run.err.rfind("error: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(row.where), std::string::npos) << run.err;
    // Opening for reading succeeds only if the file exists. The name is the same for all rows, so
    // a file left by one row would also fail the later ones.
    EXPECT_FALSE(std::ifstream(out).good());
  }
}

// Status 2 is for a command line that makes no sense, such as a build without -o, and 1 is for a
// proper command whose work fails.
TEST_F(SceneTool, CommandLineExitCodes) {
  EXPECT_EQ(Tool("").status, 2);
  EXPECT_EQ(Tool("build x").status, 2);
  EXPECT_EQ(Tool("frobnicate x").status, 2);
  const ToolRun missing = Tool("info '" + dir_ + "/missing.scn'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "error: " + dir_ + "/missing.scn is missing\n");
  const ToolRun help = Tool("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("scenetool build"), std::string::npos);
  // A file of no bytes is a valid scene of no chunks, so info succeeds and prints only the totals,
  // all 0.
  const std::string empty = WriteText("empty.scn", "");
  const ToolRun info = Tool("info '" + empty + "'");
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.out,
            "totals chunks=0 worlds=0 sectors=0 clumps=0 atomics=0 geometries=0 triangles=0 vertices=0 materials=0 "
            "textures=0 lights=0 cameras=0 instances=0 skipped=0\n");
}

// In order, the made-up rows are 8 bytes where a header needs 12, an instance body of 4 bytes
// instead of 80, an instance of full size with no clump before it to refer to, and a clump whose
// body is too short to read.
TEST_F(SceneTool, InfoStopsAtTheChunkThatFails) {
  const std::string out = dir_ + "/s.scn";
  ASSERT_EQ(Tool("build '" + Data("scene.txt") + "' -o '" + out + "'").status, 0);
  Bytes bytes = ReadFile(out);
  struct Row {
    const char* name;
    Bytes bytes;
    // In the four made-up rows the faulty chunk is the first in the file, so the message has to
    // give 0. The first row loses the last 10 bytes of a whole scene and fails further on, so only
    // the start of the message is checked.
    const char* error;
  } rows[] = {
      {"cut inside a chunk", Bytes(bytes.begin(), bytes.end() - 10), "error: "},
      {"cut inside a header", testkit::Words({0x10, 0}), "error: 0: "},
      {"short instance", testkit::Words({0x10000, 4, testkit::kStamp, 0}), "error: 0: "},
      {"instance of no record", testkit::Words({0x10000, 80, testkit::kStamp}) + Bytes(80, 0), "error: 0: "},
      {"bad clump", testkit::Words({0x10, 4, testkit::kStamp, 0}), "error: 0: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = dir_ + "/bad.scn";
    // The bytes contain zeros, so they are written with an explicit length and not as text.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(row.bytes.data()), row.bytes.size());
    const ToolRun run = Tool("info '" + path + "'");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(row.error, 0), 0u) << run.err;
  }
}

}  // namespace

namespace {

// The results for damaged input are not checked, since some flips, such as one in a colour, still
// leave a readable file. What is tested is that each read returns.
TEST_F(SceneTool, DamagedScenesAndModelsReadOrFailCleanly) {
  const std::string scenePath = dir_ + "/s.scn", modelPath = dir_ + "/m.mdl";
  ASSERT_EQ(Tool("build '" + Data("scene.txt") + "' -o '" + scenePath + "'").status, 0);
  ASSERT_EQ(Tool("build '" + Data("model.txt") + "' -o '" + modelPath + "'").status, 0);
  for (const std::string& path : {scenePath, modelPath}) {
    SCOPED_TRACE(path);
    const Bytes good = ReadFile(path);
    std::string report, error;
    // The undamaged file has to read first, or the loops below would only exercise an early
    // failure.
    ASSERT_TRUE(scene::SceneInfo(good, &report, &error)) << error;
    // Every prefix of the first 2 KiB, then a sample; byte flips sampled.
    for (size_t n = 0; n < good.size(); n += n < 2048 ? 1 : 97) {
      const Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
      scene::SceneInfo(prefix, &report, &error);
    }
    // The step of 31 is odd, so the samples past the first 1024 bytes fall on each of the four
    // byte positions of a word in turn.
    for (size_t at = 0; at < good.size(); at += at < 1024 ? 1 : 31) {
      // The flips change the lowest bit, the highest bit and all eight, so a count or size becomes
      // slightly wrong in some runs and hugely wrong in others.
      for (uint8_t flip : {0x01, 0x80, 0xFF}) {
        Bytes bad = good;
        bad[at] ^= flip;
        scene::SceneInfo(bad, &report, &error);
      }
    }
    // Takes the error left by the damaged reads, so that it does not carry over to the next file.
    testkit::TakeError();
  }
}

TEST_F(SceneTool, EveryFailedAllocationDuringASceneReadLeavesNothingBehind) {
  const std::string path = dir_ + "/s.scn";
  ASSERT_EQ(Tool("build '" + Data("scene.txt") + "' -o '" + path + "'").status, 0);
  const Bytes bytes = ReadFile(path);
  std::string report, error;
  // The count is taken with the engine already running, so its own blocks are part of the
  // baseline.
  const size_t before = testkit::CountingMemory::LiveBlocks();
  // Run n makes the nth allocation fail. The loop needs no upper bound: if a read makes 50
  // allocations, run 51 meets no failure, has to succeed and ends the test.
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE(n);
    testkit::CountingMemory::FailAt(n);
    const bool ok = scene::SceneInfo(bytes, &report, &error);
    // Asked before FailAt(0) disarms the failure. Disarming in turn comes before the clean-up, so
    // that nothing below is made to fail.
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    testkit::TakeError();
    // Textures that were found nowhere joined the current dictionary: they
    // are the walk's only leftovers, and they go with the engine.
    TextureDictionary* current = TextureDictionaryGetCurrent();
    // The textures are collected first and destroyed afterwards, as removing one during the walk
    // would change the list being walked. The callback returns its texture to keep the walk going.
    std::vector<Texture*> left;
    TextureDictionaryForAllTextures(
        current, [](Texture* t, void* d) { static_cast<std::vector<Texture*>*>(d)->push_back(t); return t; }, &left);
    for (Texture* t : left) {
      TextureDictionaryRemoveTexture(t);
      TextureDestroy(t);
    }
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), before);
    if (!failed) {
      EXPECT_TRUE(ok) << error;
      break;
    }
    // A failed allocation has to reach the caller as a failed read, not as a report with parts
    // left out.
    EXPECT_FALSE(ok);
  }
}

}  // namespace

namespace {

TEST_F(SceneTool, DictionaryStatementBringsInATdbtoolFilesTextures) {
  const std::string tdb = dir_ + "/set.tdb";
  // The dictionary is made by running the other tool through the shell, and a status of 0 is
  // needed before the build can use the file.
  ASSERT_EQ(std::system((std::string(TDBTOOL_PROGRAM) + " write '" + tdb + "' '" + Data("brick.bmp") + "' >/dev/null 2>&1").c_str()), 0);
  std::ofstream(dir_ + "/box.obj") << std::ifstream(Data("box.obj")).rdbuf();
  // No texture statement declares brick, so the material can only get it from set.tdb. The name
  // plain is declared, though no image of that name is put in the directory.
  WriteText("d.txt", "scene\ndictionary set.tdb\ntexture plain\nmaterial red texture brick\nmaterial grey texture plain\n"
                     "clump c\natomic root box.obj\nend\n");
  const std::string out = dir_ + "/d.scn";
  const ToolRun build = Tool("build '" + dir_ + "/d.txt' -o '" + out + "'");
  ASSERT_EQ(build.status, 0) << build.err;
  const ToolRun info = Tool("info '" + out + "'");
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out.rfind("texture brick width=8 height=8\n", 0), 0u) << info.out;
  // Neither material gives a color, so both are reported as 255,255,255,255.
  EXPECT_NE(info.out.find("material 0.0 0 color=255,255,255,255 texture=brick\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("material 0.0 1 color=255,255,255,255 texture=plain\n"), std::string::npos) << info.out;
}

// The world is compiled, then read back; its materials must find a
// dictionary's texture then too, where no image file of that name lies.
TEST_F(SceneTool, WorldMaterialsKeepADictionarysTextures) {
  const std::string tdb = dir_ + "/set.tdb";
  ASSERT_EQ(std::system((std::string(TDBTOOL_PROGRAM) + " write '" + tdb + "' '" + Data("brick.bmp") + "' >/dev/null 2>&1").c_str()), 0);
  // Only the mesh is copied beside the description. The image stays in the test data, so the
  // dictionary is the one source for brick here.
  std::ofstream(dir_ + "/ground.obj") << std::ifstream(Data("ground.obj")).rdbuf();
  WriteText("w.txt", "scene\ndictionary set.tdb\nmaterial paving texture brick\nworld\nmesh ground.obj material paving\nend\n");
  const std::string out = dir_ + "/w.scn";
  const ToolRun build = Tool("build '" + dir_ + "/w.txt' -o '" + out + "'");
  ASSERT_EQ(build.status, 0) << build.err;
  const ToolRun info = Tool("info '" + out + "'");
  ASSERT_EQ(info.status, 0) << info.err;
  // The name has to survive both steps, compiling the world and reading it back; a material that
  // lost its texture would show a dash.
  EXPECT_NE(info.out.find("material world 0 color=255,255,255,255 texture=brick\n"), std::string::npos) << info.out;
}

}  // namespace
