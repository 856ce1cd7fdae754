// Bump and environment maps authored by scenetool: the materials' textures,
// coefficients and frame-buffer alpha flag as the game's loader reads them
// back (the combined bump texture made on the way, as the file only names
// it), world sectors flagged for the effects, and statements refused.
#include <string>

#include "engine/core/headless_driver.h"
#include "engine/core/texture.h"
#include "engine/world/clump.h"
#include "engine/world/world.h"
#include "engine/world/plugins/material_effects/material_effects.h"
#include "tests/engine_plugins/tool_run.h"

namespace {

using pluginkit::Bytes;

// A 2 x 2 24-bit BMP of one colour (blue, green, red bytes).
Bytes Bmp(uint8_t r, uint8_t g, uint8_t b) {
  Bytes out = {'B', 'M'};
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  // The file's size: 54 bytes of headers (14 and 40) and 16 of pixels. A row of 2 pixels takes 6
  // bytes, padded to 8, and there are 2 rows.
  u32(54 + 16);
  u32(0);
  // Where the pixels start, right behind both headers.
  u32(54);
  u32(40);
  u32(2);
  u32(2);
  u16(1);
  u16(24);
  u32(0);
  u32(16);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 2; ++x) out.insert(out.end(), {b, g, r});
    // BMP rows are padded to a multiple of 4 bytes: 6 become 8.
    out.insert(out.end(), {0, 0});
  }
  return out;
}

class MaterialEffectsTools : public pluginkit::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // One triangle with normals and texture coordinates, used for the world's mesh and for both
    // atomics.
    Write("tri.obj", std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1/1 2/2/1 3/3/1\n"));
    Write("base.bmp", Bmp(200, 100, 50));
    Write("heights.bmp", Bmp(128, 128, 128));
    Write("sky.bmp", Bmp(90, 150, 230));
  }
  // The text is stored as scene.txt, the name that the expected error messages begin with. The
  // output goes into the test's own directory under the name given.
  pluginkit::ToolRun Build(const std::string& text, const std::string& output) {
    return Tool("build '" + Write("scene.txt", text) + "' -o '" + dir_ + "/" + output + "'");
  }
  // A file that is missing reads as empty bytes, so check the build's status first.
  Bytes ReadFile(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

// One material for each effect type that takes a bump or environment map. Type 1 is used by the
// world and types 2 and 3 by the clump's atomics, so both ways of carrying the effects flag are
// covered.
const char kScene[] =
    "scene\n"
    "texture base base.bmp\n"
    "texture heights heights.bmp\n"
    "texture sky sky.bmp\n"
    "material tiles texture base effect 1 bump heights 2.5\n"
    "material pool texture base effect 2 env sky 0.75 1\n"
    "material both texture base effect 3 bump heights 1 env sky 0.5 0\n"
    "world effects\n"
    "mesh tri.obj material tiles\n"
    "end\n"
    "clump pond\n"
    "atomic root tri.obj material pool effects\n"
    "atomic root tri.obj material both effects\n"
    "end\n";

TEST_F(MaterialEffectsTools, BumpAndEnvironmentMapsReadBackAsTheGameReadsThem) {
  const pluginkit::ToolRun build = Build(kScene, "fx.scn");
  ASSERT_EQ(build.status, 0) << build.err;
  const Bytes file = ReadFile("fx.scn");
  // Textures need a device that keeps rasters: the headless driver's.
  EngineStop();
  EngineClose();
  EngineTerm();
  EngineUseHeadlessDriver();
  Start(EngineAttachPlugins);
  // The stream reads from file's own storage, which must therefore stay alive until the stream is
  // closed. The cast is there because the descriptor wants a mutable pointer.
  StreamMemoryDescriptor in{const_cast<uint8_t*>(file.data()), file.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
  ASSERT_NE(stream, nullptr);
  uint32_t length = 0;
  ASSERT_TRUE(StreamFindChunk(stream, kChunkImageDictionary, &length, nullptr));
  TextureDictionary* dictionary = TextureDictionaryStreamReadImages(stream);
  ASSERT_NE(dictionary, nullptr);
  // Must come before the world and the clump are read: their materials name textures, which are
  // looked up in the current dictionary.
  TextureDictionarySetCurrent(dictionary);
  ASSERT_TRUE(StreamFindChunk(stream, kChunkWorld, &length, nullptr));
  World* world = WorldStreamRead(stream);
  ASSERT_NE(world, nullptr);
  ASSERT_TRUE(StreamFindChunk(stream, kChunkClump, &length, nullptr));
  Clump* clump = ClumpStreamRead(stream);
  StreamClose(stream, nullptr);
  ASSERT_NE(clump, nullptr);

  int sectors = 0, flagged = 0;
  // The callback is a plain function without captures, so both counters travel through its single
  // data pointer.
  struct Count {
    int *sectors, *flagged;
  } count{&sectors, &flagged};
  WorldForAllWorldSectors(
      world,
      [](WorldSector* s, void* d) {
        auto* c = static_cast<Count*>(d);
        ++*c->sectors;
        *c->flagged += MaterialEffectsWorldSectorIsEnabled(s);
        return s;
      },
      &count);
  // Without this, a world with no sectors would pass the comparison below as 0 = 0.
  EXPECT_GT(sectors, 0);
  EXPECT_EQ(flagged, sectors);

  std::vector<Material*> materials = {world->materials.materials[0]};
  ClumpForAllAtomics(
      clump,
      [](Atomic* a, void* d) {
        // Each atomic uses a single material, so the first entry of its list is the one to check.
        static_cast<std::vector<Material*>*>(d)->push_back(a->geometry->materials.materials[0]);
        EXPECT_EQ(MaterialEffectsAtomicIsEnabled(a), 1);
        return a;
      },
      &materials);
  ASSERT_EQ(materials.size(), 3u);
  // What a material should read back as; a negative coefficient stands for a pass that the effect
  // does not have.
  struct Want {
    const char* what;
    uint32_t effect;
    float bump;  // < 0: no bump pass
    float env;   // < 0: no environment pass
    uint32_t frameBufferAlpha;
  };
  const Want wants[] = {{"tiles", kEffectBumpMap, 2.5f, -1, 0},
                        {"pool", kEffectEnvironmentMap, -1, 0.75f, 1},
                        {"both", kEffectBumpEnvironmentMap, 1.0f, 0.5f, 0}};
  // The world's material, then the clump's in whatever order it keeps
  // its atomics: each found by its effect.
  for (const Want& w : wants) {
    SCOPED_TRACE(w.what);
    const Material* material = nullptr;
    for (const Material* m : materials) {
      const MaterialEffectsRecord* r = MaterialEffectsGetRecord(m);
      if (r != nullptr && r->effectType == w.effect) material = m;
    }
    ASSERT_NE(material, nullptr);
    const MaterialEffectsRecord* record = MaterialEffectsGetRecord(material);
    ASSERT_NE(material->texture, nullptr);
    EXPECT_STREQ(material->texture->name, "base");
    if (w.bump >= 0) {
      const BumpMapPass& bump = record->passes[0].bump;
      EXPECT_EQ(bump.coefficient, w.bump);
      ASSERT_NE(bump.bump, nullptr);
      EXPECT_STREQ(bump.bump->name, "heights");
      // Made on the way in from the base and the heights' brightest channel.
      ASSERT_NE(bump.combined, nullptr);
      // "base" and "heights" taken in turn: bh, ae, si, eg, then the remaining "hts".
      EXPECT_STREQ(bump.combined->name, "bhaesieghts");
      // The heights texture is 2 texels wide, hence 1/2.
      EXPECT_EQ(bump.texelScale, 0.5f);
    }
    if (w.env >= 0) {
      // The environment pass comes first when it is alone (effect 2) and second behind the bump
      // pass (effect 3).
      const EnvironmentMapPass& env = record->passes[w.effect == kEffectEnvironmentMap ? 0 : 1].environment;
      EXPECT_EQ(env.coefficient, w.env);
      EXPECT_EQ(env.frameBufferAlpha, w.frameBufferAlpha);
      ASSERT_NE(env.texture, nullptr);
      EXPECT_STREQ(env.texture->name, "sky");
    }
  }
  ClumpDestroy(clump);
  WorldDestroy(world);
  // The clump and the world are gone by now. The dictionary stops being current before it is
  // destroyed.
  TextureDictionarySetCurrent(nullptr);
  TextureDictionaryDestroy(dictionary);
}

TEST_F(MaterialEffectsTools, BadBumpAndEnvironmentStatementsNameTheirLine) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  };
  const std::string head = "scene\ntexture t\n";
  const Case cases[] = {
      {"a bump without its effect", head + "material m effect 2 bump t 1\n", "scene.txt:3: bump belongs to effect 1 or 3"},
      {"an environment without its effect", head + "material m effect 1 env t 1 0\n",
       "scene.txt:3: env belongs to effect 2 or 3"},
      {"an unknown bump texture", head + "material m effect 1 bump u 1\n", "scene.txt:3: no texture named u"},
      {"a bump without a coefficient", head + "material m effect 1 bump t\n",
       "scene.txt:3: bump names a texture and its coefficient"},
      {"an environment coefficient past 1", head + "material m effect 2 env t 1.5 0\n",
       "scene.txt:3: an environment coefficient lies in 0..1"},
      {"a frame-buffer alpha flag of 2", head + "material m effect 2 env t 1 2\n",
       "scene.txt:3: not a number from 0 to 1: 2"},
      {"an environment without its flag", head + "material m effect 2 env t 1\n",
       "scene.txt:3: env names a texture, its coefficient and its frame-buffer alpha flag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const pluginkit::ToolRun run = Build(c.text, "out.scn");
    EXPECT_EQ(run.status, 1);
    // Searched for rather than compared whole, so other text around the message does not matter.
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

}  // namespace
