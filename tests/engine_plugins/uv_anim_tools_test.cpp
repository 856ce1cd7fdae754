// UV animations in the tools: dictionaries and material slots authored by
// a description, what `info` prints of them, `anim` on a dictionary file,
// the chunk dump's name for the material sub-chunk, and statements that
// are refused.
#include <string>

#include "tests/engine_plugins/tool_run.h"

namespace {

// Each test writes a scene description, has the tool build it, then runs `info`, `anim` or the
// chunk dump on the result and compares the printed text. Build is the way in: it puts the
// description in scene.txt and the output beside it in dir_. The tests that expect success assert
// a build status of 0 first, since the later runs need the built file. The refusal test looks at
// the build's own status and error text instead.
class UVAnimTools : public pluginkit::ToolTest {
 protected:
  // The descriptions name this model as plain tri.obj, so it has to exist before a build that uses
  // it. It is one triangle whose corners each pair a position with a texture coordinate.
  void SetUp() override {
    ToolTest::SetUp();
    Write("tri.obj", std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n"));
  }
  // The description goes to scene.txt whatever the output is called, which is why the expected
  // errors begin with scene.txt and a line number.
  pluginkit::ToolRun Build(const std::string& text, const std::string& output) {
    return Tool("build '" + Write("scene.txt", text) + "' -o '" + dir_ + "/" + output + "'");
  }
};

// Two entries that differ in kind, node and duration. scroll states no duration and `info` reports
// 1, the time of its last key; spin states 2. Neither "scene" nor its closing "end" is in the
// text, so a test puts "scene" in front and can add textures, materials and clumps behind.
const char kAnimations[] =
    "uvanim scroll affine\n"
    "node 0\n"
    "key 0 1 0 0 1 0 0\n"
    "key 1 1 0 0 1 1 0\n"
    "end\n"
    "uvanim spin param duration 2\n"
    "node 1\n"
    "key 0 3 1 1 0 0 0\n"
    "key 1 -3 1 1 0 0 0\n"
    "key 2 -3 1 1 0 0.5 0\n"
    "end\n";

TEST_F(UVAnimTools, ScenesCarryADictionaryAndMaterialsNameItsEntries) {
  const pluginkit::ToolRun build = Build(std::string("scene\n") + kAnimations +
                                             "material sign uvanim scroll uvanim spin\n"
                                             "clump board\n"
                                             "atomic root tri.obj material sign\n"
                                             "end\n",
                                         "town.scn");
  ASSERT_EQ(build.status, 0) << build.err;
  const pluginkit::ToolRun info = Tool("info '" + dir_ + "/town.scn'");
  ASSERT_EQ(info.status, 0) << info.err;
  // rfind with position 0 can match only at the very start, so this pins the dictionary as the
  // first thing printed, its entries in the order described, and the clump after them.
  EXPECT_EQ(info.out.rfind("uvdict entries=2\n"
                           "uvanim name=scroll scheme=0x1C0 keys=2 nodes=1 duration=1\n"
                           "uvanim name=spin scheme=0x1C1 keys=3 nodes=1 duration=2\n"
                           "clump 0 ",
                           0),
            0u)
      << info.out;
  // Both lines are in one search string, so the uvmaterial line must directly follow its material.
  // Two animations set two mask bits, 0x1 + 0x2 = 0x3; the sign in the next test has one animation
  // and mask 0x1.
  EXPECT_NE(info.out.find("material 0.0 0 color=255,255,255,255 texture=-\nuvmaterial mask=0x3 names=scroll,spin\n"),
            std::string::npos)
      << info.out;
  const pluginkit::ToolRun dump = Run(CHUNKDUMP_PROGRAM, "'" + dir_ + "/town.scn'");
  EXPECT_EQ(dump.status, 0);
  EXPECT_NE(dump.out.find("plug-in 0x135 UVAnim  length"), std::string::npos) << dump.out;
}

TEST_F(UVAnimTools, ASignScrollsThroughItsMaterialEffect) {
  // The town's sign: a transform effect fed by the scroll, on an atomic
  // drawn through the effects; and a dual texture material beside it.
  const pluginkit::ToolRun build = Build(std::string("scene\n") + kAnimations +
                                             "texture stripes\n"
                                             "material sign effect 5 uvanim scroll\n"
                                             "material glass effect 4 blend 2 1 dual stripes\n"
                                             "clump board\n"
                                             "atomic root tri.obj material sign effects\n"
                                             "atomic root tri.obj material glass\n"
                                             "end\n",
                                         "sign.scn");
  ASSERT_EQ(build.status, 0) << build.err;
  const pluginkit::ToolRun info = Tool("info '" + dir_ + "/sign.scn'");
  ASSERT_EQ(info.status, 0) << info.err;
  // Each string is searched for by itself, so their order in the output is free, but lines within
  // one string must be adjacent. The sign is described first yet printed as 0.1, and the glass,
  // described second, as 0.0.
  const char* wanted[] = {
      "material 0.1 0 color=255,255,255,255 texture=-\nmatfx type=5 pass0=5 pass1=0\n"
      "uvmaterial mask=0x1 names=scroll\n",
      "matfx atomic=0.1\n",
      "material 0.0 0 color=255,255,255,255 texture=-\nmatfx type=4 pass0=4 pass1=0\n",
  };
  for (const char* want : wanted) {
    SCOPED_TRACE(want);
    EXPECT_NE(info.out.find(want), std::string::npos) << info.out;
  }
  // Only the atomic statement that ends in "effects" yields a matfx atomic line. The glass atomic
  // lacks that word, so it gets none even though its material has an effect.
  EXPECT_EQ(info.out.find("matfx atomic=0.0"), std::string::npos) << info.out;
  const pluginkit::ToolRun dump = Run(CHUNKDUMP_PROGRAM, "'" + dir_ + "/sign.scn'");
  EXPECT_NE(dump.out.find("plug-in 0x120 MaterialEffects  length"), std::string::npos) << dump.out;
}

TEST_F(UVAnimTools, AnimPlaysAnEntryOfADictionaryFile) {
  const pluginkit::ToolRun build = Build(std::string("scene\n") + kAnimations, "signs.uva");
  ASSERT_EQ(build.status, 0) << build.err;
  const std::string file = dir_ + "/signs.uva";
  // Without --entry the first entry, scroll, is played. The state is printed once at time 0 and
  // again after each --add.
  const pluginkit::ToolRun first = Tool("anim '" + file + "' --add 0.25");
  EXPECT_EQ(first.status, 0) << first.err;
  // A quarter of the way between the keys at 0 and 1, the fifth value has gone a quarter of the
  // way from 0 to 1, hence 0.25.
  EXPECT_EQ(first.out,
            "time=0 loops=0\nnode 0 v=1,0,0,1,0,0\n"
            "time=0.25 loops=0\nnode 0 v=1,0,0,1,0.25,0\n");
  // Half way from 3 to -3 radians the angle passes through pi.
  const pluginkit::ToolRun spin = Tool("anim '" + file + "' --entry spin --add 0.5 --add 1");
  EXPECT_EQ(spin.status, 0) << spin.err;
  // The steps add up: 0.5, then 0.5 + 1 = 1.5, still inside the duration of 2, so loops stays 0.
  // The angle takes the short way round: -3 is the same angle as 3.283185, and the middle between
  // 3 and that is 3.141593, where plain blending would give 0. At 1.5, half way between the last
  // two keys, the fifth value is half of 0.5.
  EXPECT_EQ(spin.out,
            "time=0 loops=0\nnode 0 v=3,1,1,0,0,0\n"
            "time=0.5 loops=0\nnode 0 v=3.141593,1,1,0,0,0\n"
            "time=1.5 loops=0\nnode 0 v=-3,1,1,0,0.25,0\n");
  const pluginkit::ToolRun missing = Tool("anim '" + file + "' --entry wave");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("error: 12: the dictionary holds no entry named wave"), std::string::npos) << missing.err;
}

// The reported line is not always the last one read. A node with one key is reported at the node's
// line, and a block without an end at the line that opened it, while a key out of order is
// reported at the key itself.
TEST_F(UVAnimTools, BadStatementsNameTheirLine) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  };
  // Several texts stop right after the bad statement with blocks still open. They must report that
  // statement and not the missing end, so the check has to happen as the statement is read.
  const Case cases[] = {
      {"unknown animation", "scene\nmaterial m uvanim wave\n", "scene.txt:2: no UV animation named wave"},
      {"effect 7", "scene\nmaterial m effect 7\n", "scene.txt:2: not a number from 1 to 6: 7"},
      {"a dual texture without its effect", "scene\ntexture t\nmaterial m effect 5 dual t\n",
       "scene.txt:3: dual and blend belong to effect 4 or 6"},
      {"keys out of order", "scene\nuvanim a affine\nnode 0\nkey 0 1 0 0 1 0 0\nkey -1 1 0 0 1 0 0\nend\n",
       "scene.txt:5: a node's keys are in time order"},
      {"first key late", "scene\nuvanim a affine\nnode 0\nkey 0.5 1 0 0 1 0 0\n", "scene.txt:4: a node's first key"},
      {"one key", "scene\nuvanim a affine\nnode 0\nkey 0 1 0 0 1 0 0\nend\n", "scene.txt:3: a node has two keys"},
      {"past the duration", "scene\nuvanim a affine duration 1\nnode 0\nkey 0 1 0 0 1 0 0\nkey 2 1 0 0 1 0 0\n",
       "scene.txt:5: a key after the duration"},
      {"no node", "scene\nuvanim a affine\nend\n", "scene.txt:3: a UV animation has a node"},
      {"a bad matrix", "scene\nuvanim a affine\nnode 2\n", "scene.txt:3: a node drives matrix 0, 1 or none"},
      {"in a model", "model\nuvanim a affine\n", "scene.txt:2: a model has no UV animations"},
      {"no end", "scene\nuvanim a param\nnode 0\n", "scene.txt:2: this block has no end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pluginkit::ToolRun run = Build(c.text, "out.scn");
    EXPECT_EQ(run.status, 1);
    // The expected text may be just a part of the message, as with "a node's first key", so
    // wording after it can change without breaking the case.
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

}  // namespace
