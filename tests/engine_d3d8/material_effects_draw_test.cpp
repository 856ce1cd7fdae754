// Material effects on our Direct3D 8, under the three capability profiles:
// the passes each effect takes (one draw or two, the stage operations, the
// validate-once checks), the states every path puts back, the pixels of a
// texture transform, a sphere map, a modulated dual texture and a flat
// bump map, the bump vertices, and the combined bump texture's pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "engine/core/image.h"
#include "engine/core/pipeline.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/stream.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_raster_extension.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/d3d8/plugins/material_effects/d3d8_material_effects.h"
#include "engine/world/material.h"
#include "engine/world/plugins/material_effects/material_effects.h"
#include "engine/world/plugins/plugin_attach.h"
#include "tests/engine_d3d8/scene_fixture.h"

namespace {

namespace hooks = platform::d3d8;

// Draws small quads with material effects and checks how many passes they take, which stage
// operations reach the device and what colour comes out. Quad builds the mesh and turns the effect
// on, helpers such as DualQuad and SphereQuad fill in its material, and Draw renders one frame
// whose calls stay in the log for the counting helpers. Two derived fixtures repeat tests on
// weaker capability profiles, often through a shared body. Validation results and the cached
// device states outlive a draw, so the order of draws and log restarts matters throughout.
struct Texel {
  uint8_t r, g, b, a;
};

class MaterialEffectsDrawTest : public d3d8test::SceneTest {
 protected:
  // gtest constructs the fixture before it calls SetUp, so the base class already has the plugin
  // hook when its own SetUp runs. The profile fixtures below set their profile in the constructor
  // for the same reason.
  MaterialEffectsDrawTest() { attachModules = EngineAttachPlugins; }
  void SetUp() override {
    d3d8test::SceneTest::SetUp();
    // Made current so that the combined bump textures land in a dictionary the tests can search by
    // name.
    dictionary_ = TextureDictionaryCreate();
    TextureDictionarySetCurrent(dictionary_);
  }
  void TearDown() override {
    // The scene's objects go while the engine still runs; the base class closes it afterwards. The
    // driver seam is cleared last so that nothing set by one test carries over to the next.
    ReleaseScene();
    d3d8test::SceneTest::TearDown();
    MaterialEffectsSetDriverSeam(nullptr);
  }
  // The clumps, then the textures they drew with and their dictionary.
  void ReleaseScene() {
    // Clumps go before textures because their materials still refer to them. This runs again at
    // teardown after Reopen, so each list is emptied and the dictionary pointer is set to null
    // once released.
    if (world != nullptr) {
      for (Clump* clump : clumps) {
        WorldRemoveClump(world, clump);
        ClumpDestroy(clump);
      }
      clumps.clear();
    }
    // No dictionary is current while the textures and then the dictionary itself are destroyed, so
    // the engine is not left pointing at a freed one.
    TextureDictionarySetCurrent(nullptr);
    for (Texture* t : textures_) TextureDestroy(t);
    textures_.clear();
    if (dictionary_ != nullptr) TextureDictionaryDestroy(dictionary_);
    dictionary_ = nullptr;
  }
  void Reopen() {
    // Textures and dictionary belong to the running engine, so they must be released before it
    // stops. Every atomic, texture or material pointer a test took before this call is invalid
    // after it; only the new dictionary is set up again.
    ReleaseScene();
    CloseScene();
    StopEngine();
    StartWorldEngine();
    OpenScene();
    dictionary_ = TextureDictionaryCreate();
    TextureDictionarySetCurrent(dictionary_);
  }

  // A texture of w x h texels given top row first, in the raster format
  // the card picks for them.
  Texture* MakeTexture(int w, int h, const std::vector<Texel>& texels, const char* name = "") {
    Image* image = ImageCreate(w, h, 32);
    ImageAllocatePixels(image);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Texel& t = texels[static_cast<size_t>(y * w + x)];
        const uint8_t rgba[4] = {t.r, t.g, t.b, t.a};
        // Rows are addressed by the image's stride, which may be larger than 4 x w, while the
        // source texels are packed: texel (1, 2) of a texture 3 wide is entry 2 x 3 + 1 = 7.
        std::memcpy(image->pixels + y * image->stride + 4 * x, rgba, 4);
      }
    int32_t width = 0, height = 0, depth = 0;
    uint32_t flags = 0;
    // The card may choose another size, depth or format than the image has, so the raster is
    // created from the values returned here and the pixels are converted into it.
    EXPECT_NE(ImageFindRasterFormat(image, kRasterTexture, &width, &height, &depth, &flags), nullptr);
    Raster* raster = RasterCreate(width, height, depth, flags);
    EXPECT_NE(raster, nullptr);
    EXPECT_NE(RasterSetFromImage(raster, image), nullptr);
    ImageDestroy(image);
    Texture* texture = TextureCreate(raster);
    // The name matters for bump maps: the name of the combined texture is built from those of its
    // two sources.
    TextureSetName(texture, name);
    // The list holds the test's own reference, which ReleaseScene gives back after the clumps are
    // gone.
    textures_.push_back(texture);
    return texture;
  }
  Texture* Plain(Texel t) { return MakeTexture(1, 1, {t}); }

  // A unit quad 5 units in front of the camera (12.8 pixels wide, centred
  // at (32, 24)); its coordinates run with x and y from -0.5 to 0.5, its
  // normals face the camera. Prelit in `prelit` unless `unlit` asks for
  // no colours.
  Atomic* Quad(uint32_t effect, uint32_t format = kGeometryTextured | kGeometryPrelit | kGeometryNormals,
               Texel prelit = {255, 255, 255, 255}) {
    MaterialColor white, colour;
    white.red = white.green = white.blue = white.alpha = 255;
    colour.red = prelit.r;
    colour.green = prelit.g;
    colour.blue = prelit.b;
    colour.alpha = prelit.a;
    Geometry* g = MakeGeometry({{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}},
                               {0, 1, 2, 0, 2, 3}, format, white, colour);
    Atomic* atomic = AddAtomic(g, {0, 0, 5});
    // Setting the effect comes before any of its parameters: the helpers below write into the
    // record through MaterialEffectsGetRecord. The effect alone does not change how the atomic is
    // drawn; enabling it is what switches the pipeline.
    EXPECT_NE(MaterialEffectsSetEffect(MaterialOf(atomic), effect), nullptr);
    EXPECT_EQ(MaterialEffectsAtomicEnable(atomic), atomic);
    EXPECT_EQ(atomic->pipeline, D3D8MaterialEffectsAtomicPipeline());
    return atomic;
  }
  static Material* MaterialOf(Atomic* a) { return a->geometry->materials.materials[0]; }
  static MaterialEffectsRecord* RecordOf(Atomic* a) { return MaterialEffectsGetRecord(MaterialOf(a)); }

  std::vector<uint32_t> Draw(const std::vector<Atomic*>& atomics) {
    BeginFrame(0x000000);
    for (Atomic* a : atomics) EXPECT_NE(AtomicDefaultRender(a), nullptr);
    EndFrame();
    return Pixels();
  }
  // Each channel within 1 of the expected one.
  static void ExpectNear(uint32_t got, uint32_t want) {
    for (int shift : {16, 8, 0}) {
      const int g = int(got >> shift & 0xFF), w = int(want >> shift & 0xFF);
      // One step of tolerance covers the rounding of blends and filters, such as 12.5 becoming 12
      // or 13. Comparing per channel keeps an error in one from carrying into its neighbour.
      EXPECT_NEAR(g, w, 1) << std::hex << got << " against " << want;
    }
  }
  // Logged calls of a method with the given first argument.
  static unsigned CallsWith(const char* method, uint64_t a) {
    unsigned n = 0;
    // Counts run from the last Log(true), not from the last Draw, so two draws under one log add
    // up.
    for (const auto& c : hooks::CallLog()) n += std::strcmp(c.method, method) == 0 && c.a == a ? 1 : 0;
    return n;
  }
  static unsigned CallsWithValue(const char* method, uint64_t a, uint64_t b) {
    unsigned n = 0;
    for (const auto& c : hooks::CallLog()) n += std::strcmp(c.method, method) == 0 && c.a == a && c.b == b ? 1 : 0;
    return n;
  }
  static unsigned StageOp(uint32_t stage, uint32_t op) {
    unsigned n = 0;
    // The log packs stage and state type into one number, stage x 256 + type, so the colour
    // operation of stage 1 is 256 + D3DTSS_COLOROP. The cache sends only changes: 1 means the
    // operation was newly set, while 0 can also mean that it was already in place.
    for (const auto& c : hooks::CallLog())
      n += std::strcmp(c.method, "SetTextureStageState") == 0 && c.a == stage * 256 + D3DTSS_COLOROP && c.b == op;
    return n;
  }
  // Both draw calls are summed, so the count is the number of passes whether a path draws with
  // indexes or without.
  static unsigned Draws() { return hooks::CallCount("DrawIndexedPrimitive") + hooks::CallCount("DrawPrimitive"); }

  TextureDictionary* dictionary_ = nullptr;
  std::vector<Texture*> textures_;
  // Bodies shared by several profiles. They are members of the base fixture because each TEST_F
  // makes a class of its own, derived from the fixture it names.
  void EveryPathPutsBackBody();
  void EnvironmentAndUnlitBody();
  void FlatBumpBody(unsigned draws);
  void EnvironmentAfterBumpBody(bool shaders);
};

class MaterialEffectsDrawTestB : public MaterialEffectsDrawTest {
 protected:
  MaterialEffectsDrawTestB() { profile = hooks::Profile::kB; }
};
class MaterialEffectsDrawTestC : public MaterialEffectsDrawTest {
 protected:
  MaterialEffectsDrawTestC() { profile = hooks::Profile::kC; }
};

const Texel kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlack{0, 0, 0, 255};

// ---- Capabilities ----

void ExpectCaps(bool two, bool multiplyAdd, bool modulate2x, uint32_t stages, bool shaders) {
  for (int i = 0; i < kMaterialEffectsShaderCount; ++i) {
    SCOPED_TRACE(i);
    // A handle of 0 means the shader was not created, which is how the bump paths can tell that
    // they need passes instead.
    EXPECT_EQ(D3D8MaterialEffectsShaderHandle(i) != 0, shaders);
  }
  const D3D8MaterialEffectsCaps& caps = D3D8MaterialEffectsGetCaps();
  EXPECT_EQ(caps.twoTextures, two);
  EXPECT_EQ(caps.multiplyAdd, multiplyAdd);
  EXPECT_EQ(caps.modulate2x, modulate2x);
  EXPECT_EQ(caps.stages, stages);
  // Both questions are open right after the engine starts, on every profile, including those that
  // lack the doubling operation. For the added environment one flag says whether the device still
  // has to be asked and the other holds its answer, so a refusal is pending false with validated
  // false.
  EXPECT_TRUE(caps.modulate2xValidatePending);
  EXPECT_TRUE(caps.envAddValidatePending);
  EXPECT_FALSE(caps.envAddValidated);
  EXPECT_NE(D3D8MaterialEffectsAtomicPipeline(), nullptr);
  EXPECT_NE(D3D8MaterialEffectsSectorPipeline(), nullptr);
}

TEST_F(MaterialEffectsDrawTest, CapsOfProfileA) { ExpectCaps(true, true, true, 4, true); }
TEST_F(MaterialEffectsDrawTestB, CapsOfProfileB) { ExpectCaps(true, false, false, 2, false); }
TEST_F(MaterialEffectsDrawTestC, CapsOfProfileC) { ExpectCaps(true, false, false, 3, false); }

// ---- Dual textures ----

// A dual-texture quad: a red base, a green dual texture, the pair.
Atomic* DualQuad(MaterialEffectsDrawTest* t, Atomic* a, Texture* base, Texture* dual, uint32_t s, uint32_t d) {
  (void)t;
  // The quad comes from Quad, so its effect is already set when the dual texture and blend modes
  // are stored.
  Material* m = a->geometry->materials.materials[0];
  MaterialSetTexture(m, base);
  MaterialEffectsSetDualTexture(m, dual);
  MaterialEffectsSetDualBlendModes(m, s, d);
  return a;
}

TEST_F(MaterialEffectsDrawTest, AlphaBlendPairTakesOneDrawOverThreeStages) {
  Atomic* a = DualQuad(this, Quad(kEffectDualTexture), Plain(kRed), Plain(kGreen), 5, 6);
  Log(true);
  Draw({a});
  EXPECT_EQ(Draws(), 1u);
  // Base, blend and the closing modulate take one stage each, which is why this pair needs three
  // stages for a single pass.
  EXPECT_EQ(StageOp(0, D3DTOP_SELECTARG1), 1u);
  EXPECT_EQ(StageOp(1, D3DTOP_BLENDTEXTUREALPHA), 1u);
  EXPECT_EQ(StageOp(2, D3DTOP_MODULATE), 1u);
}

TEST_F(MaterialEffectsDrawTestC, AlphaBlendPairTakesOneDrawOnExactlyThreeStages) {
  Atomic* a = DualQuad(this, Quad(kEffectDualTexture), Plain(kRed), Plain(kGreen), 5, 6);
  Log(true);
  Draw({a});
  // Three stages are just enough; a limit written as more than three would show up here as two
  // draws.
  EXPECT_EQ(Draws(), 1u);
  EXPECT_EQ(StageOp(1, D3DTOP_BLENDTEXTUREALPHA), 1u);
}

TEST_F(MaterialEffectsDrawTestB, AlphaBlendPairTakesTwoDrawsOnTwoStages) {
  Atomic* a = DualQuad(this, Quad(kEffectDualTexture), Plain(kRed), Plain(kGreen), 5, 6);
  Log(true);
  Draw({a});
  EXPECT_EQ(Draws(), 2u);
  // With two stages the blend moves out of the stages and into a second draw over the first, so
  // the stage operation must not appear at all.
  EXPECT_EQ(StageOp(1, D3DTOP_BLENDTEXTUREALPHA), 0u);
}

TEST_F(MaterialEffectsDrawTest, ModulateTwiceIsValidatedOnceAndAgainAfterAnOpen) {
  std::vector<Atomic*> atomics;
  // Two meshes with materials of their own, so a check made once per material or per mesh would be
  // logged twice.
  for (int i = 0; i < 2; ++i)
    atomics.push_back(DualQuad(this, Quad(kEffectDualTexture), Plain(kRed), Plain(kGreen), 9, 3));
  Log(true);
  Draw(atomics);
  EXPECT_EQ(Calls("ValidateDevice"), 1u);
  EXPECT_EQ(Draws(), 2u);  // one a mesh
  // At least one, not exactly two: the cache sends the operation again for the second mesh only if
  // it changed in between.
  EXPECT_GE(StageOp(1, D3DTOP_MODULATE2X), 1u);
  EXPECT_FALSE(D3D8MaterialEffectsGetCaps().modulate2xValidatePending);
  EXPECT_TRUE(D3D8MaterialEffectsGetCaps().modulate2x);
  Draw(atomics);
  // The log was not restarted, so a total still at 1 means the second frame asked nothing.
  EXPECT_EQ(Calls("ValidateDevice"), 1u);
  // The answer belongs to the open device and has to be asked again after a restart. The atomics
  // listed above are destroyed by this call and must not be drawn any more.
  Reopen();
  EXPECT_TRUE(D3D8MaterialEffectsGetCaps().modulate2xValidatePending);
  EXPECT_TRUE(D3D8MaterialEffectsGetCaps().envAddValidatePending);
}

TEST_F(MaterialEffectsDrawTest, ModulateTwiceTurnedDownIsNeverAskedAgain) {
  std::vector<Atomic*> atomics;
  for (int i = 0; i < 2; ++i)
    atomics.push_back(DualQuad(this, Quad(kEffectDualTexture), Plain(kRed), Plain(kGreen), 9, 3));
  // The device refuses the doubling operation when asked. The mesh being drawn has to fall back
  // within the same draw, and the refusal is remembered for those that follow.
  hooks::InjectFailure(hooks::FailPoint::kValidate, 1);
  Log(true);
  Draw(atomics);
  EXPECT_EQ(Calls("ValidateDevice"), 1u);
  EXPECT_EQ(Draws(), 4u);  // both meshes in two passes, the first too
  EXPECT_FALSE(D3D8MaterialEffectsGetCaps().modulate2x);
  EXPECT_FALSE(D3D8MaterialEffectsGetCaps().modulate2xValidatePending);
  Draw(atomics);
  EXPECT_EQ(Calls("ValidateDevice"), 1u);
  // Two frames of two meshes with two passes each, 2 x 2 x 2 = 8, counted over both frames.
  EXPECT_EQ(Draws(), 8u);
}

TEST_F(MaterialEffectsDrawTestC, ModulateTwiceWithoutTheOperationTakesTwoDraws) {
  std::vector<Atomic*> atomics;
  for (int i = 0; i < 2; ++i)
    atomics.push_back(DualQuad(this, Quad(kEffectDualTexture), Plain(kRed), Plain(kGreen), 9, 3));
  Log(true);
  Draw(atomics);
  // Where the capabilities already rule the operation out there is nothing to ask the device.
  EXPECT_EQ(Calls("ValidateDevice"), 0u);
  EXPECT_EQ(Draws(), 4u);
  EXPECT_EQ(StageOp(1, D3DTOP_MODULATE2X), 0u);
}

TEST_F(MaterialEffectsDrawTest, EveryPairOfTheTableTakesOnePass) {
  // (2, 1) is no pair of the table: two passes. Ordered so that each
  // stage-1 operation differs from the one before (the cache sends only
  // changes).
  struct Case {
    uint32_t s, d;
    unsigned draws;
    uint32_t stage1Op, stage1Arg1;
  };
  const Case cases[] = {{5, 6, 1, D3DTOP_BLENDTEXTUREALPHA, D3DTA_TEXTURE},
                        {9, 1, 1, D3DTOP_MODULATE, D3DTA_TEXTURE},
                        {2, 2, 1, D3DTOP_MULTIPLYADD, D3DTA_TEXTURE},
                        {1, 3, 1, D3DTOP_MODULATE, D3DTA_TEXTURE},
                        {2, 1, 2, 0, 0},
                        {1, 5, 1, D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s << ", " << c.d);
    Atomic* a = DualQuad(this, Quad(kEffectDualTexture), Plain(kRed), Plain(kGreen), c.s, c.d);
    Log(true);
    Draw({a});
    EXPECT_EQ(Draws(), c.draws);
    // The two-pass row has no stage-1 operation to look for; only its number of draws is checked.
    if (c.stage1Op != 0) {
      EXPECT_EQ(StageOp(1, c.stage1Op), 1u);
    }
    // The plain texture argument is not checked, because the cache may already hold it and then
    // sends nothing. The replicated alpha differs from what the rows before it left, so it must be
    // sent once, under 256 + D3DTSS_COLORARG1 for stage 1.
    if (c.stage1Arg1 != 0 && c.stage1Arg1 != D3DTA_TEXTURE) {
      EXPECT_EQ(CallsWithValue("SetTextureStageState", 256 + D3DTSS_COLORARG1, c.stage1Arg1), 1u);
    }
    WorldRemoveClump(world, clumps.back());
    ClumpDestroy(clumps.back());
    clumps.pop_back();
  }
}

TEST_F(MaterialEffectsDrawTest, ModulatedDualTextureGivesBaseTimesDual) {
  // Per channel: 200 x 128 / 255, 100 x 255 / 255 and 50 x 64 / 255.
  const Texel base{200, 100, 50, 255}, dual{128, 255, 64, 255};
  Atomic* a = DualQuad(this, Quad(kEffectDualTexture), Plain(base), Plain(dual), 9, 1);
  ExpectNear(At(Draw({a}), 32, 24), 0x64640D);  // (100.4, 100, 12.5)
}

// Twice the product, in one pass with MODULATE2X, or in two where the
// card lacks it (source destination colour, destination source colour).
TEST_F(MaterialEffectsDrawTest, ModulateTwiceGivesTwiceTheProduct) {
  // The base is half that of the plain product test, so doubling leads to the same pixel: 2 x 100
  // x 128 / 255 = 100.4.
  const Texel base{100, 50, 25, 255}, dual{128, 255, 64, 255};
  Atomic* a = DualQuad(this, Quad(kEffectDualTexture), Plain(base), Plain(dual), 9, 3);
  Log(true);
  ExpectNear(At(Draw({a}), 32, 24), 0x64640D);  // (100.4, 100, 12.5)
  EXPECT_EQ(Draws(), 1u);
}

TEST_F(MaterialEffectsDrawTestC, ModulateTwiceGivesTwiceTheProductInTwoPasses) {
  const Texel base{100, 50, 25, 255}, dual{128, 255, 64, 255};
  Atomic* a = DualQuad(this, Quad(kEffectDualTexture), Plain(base), Plain(dual), 9, 3);
  Log(true);
  ExpectNear(At(Draw({a}), 32, 24), 0x64640D);
  // The second pass computes dual x base + base x dual, since each side of the blend is weighted
  // by the colour of the other; that gives the factor of two without the stage operation.
  EXPECT_EQ(Draws(), 2u);
}

// ---- Environment maps ----

// A camera-facing quad without a base texture, prelit dark red, and a 3 x 3
// sphere map black but for a blue centre.
Atomic* SphereQuad(MaterialEffectsDrawTest* t, Atomic* a, Texture* env, float coefficient) {
  (void)t;
  Material* m = a->geometry->materials.materials[0];
  MaterialEffectsSetEnvironmentTexture(m, env);
  // The setters cover the texture only, so the remaining parameters are written into the record.
  // An environment map on its own lives in pass 0; after a bump map it is in pass 1.
  MaterialEffectsGetRecord(m)->passes[0].environment.coefficient = coefficient;
  MaterialEffectsGetRecord(m)->passes[0].environment.frameBufferAlpha = 1;
  return a;
}

std::vector<Texel> BlueCentre() {
  std::vector<Texel> t(9, kBlack);
  // Entry 4 is row 1, column 1. An odd size gives the map a real middle texel, which is where a
  // normal pointing straight at the camera looks. Blue 96 is 0x60, easy to spot beside the red 64
  // (0x40) of the quad.
  t[4] = Texel{0, 0, 96, 255};
  return t;
}

TEST_F(MaterialEffectsDrawTest, ASphereMapAddsItsCentreTexelFacingTheCamera) {
  Atomic* a = SphereQuad(this, Quad(kEffectEnvironmentMap, kGeometryPrelit | kGeometryNormals, {64, 0, 0, 255}),
                         MakeTexture(3, 3, BlueCentre()), 1.0f);
  Log(true);
  const std::vector<uint32_t> pixels = Draw({a});
  EXPECT_EQ(Draws(), 1u);
  EXPECT_EQ(StageOp(0, D3DTOP_ADD), 1u);  // c = 255, no base: stage 0 adds
  // The quad has one normal throughout, so all three points look up the same texel: red 64 from
  // the vertices plus blue 96 gives 0x400060. A map stretched over the quad like an ordinary
  // texture would leave some of them without blue.
  for (int dx : {-4, 0, 4}) ExpectNear(At(pixels, 32 + dx, 24 + dx / 2), 0x400060);
}

TEST_F(MaterialEffectsDrawTestC, AHalfSphereMapWithoutMultiplyAddIsASecondPass) {
  Atomic* a = SphereQuad(this, Quad(kEffectEnvironmentMap, kGeometryPrelit | kGeometryNormals, {64, 0, 0, 255}),
                         MakeTexture(3, 3, BlueCentre()), 128.0f / 255.0f);
  Log(true);
  const std::vector<uint32_t> pixels = Draw({a});
  // Profile C has no multiply-add to scale the map within a stage, so the scaled environment is
  // added by a draw of its own. In numbers, 96 x 128 / 255 = 48.2, and once more x 128 / 255 =
  // 24.2, which is 0x18.
  EXPECT_EQ(Draws(), 2u);
  // 96 x 128 / 255, weighted again by its alpha 128 / 255, added.
  ExpectNear(At(pixels, 32, 24), 0x400018);
}

TEST_F(MaterialEffectsDrawTest, CoefficientZeroDrawsPlainly) {
  Atomic* a = SphereQuad(this, Quad(kEffectEnvironmentMap, kGeometryPrelit | kGeometryNormals, {64, 0, 0, 255}),
                         MakeTexture(3, 3, BlueCentre()), 0.0f);
  Log(true);
  ExpectNear(At(Draw({a}), 32, 24), 0x400000);
  EXPECT_EQ(Draws(), 1u);
  // At strength 0 the environment is left out altogether, not added as black: none of the
  // operations that could bring it in is sent.
  EXPECT_EQ(StageOp(0, D3DTOP_ADD) + StageOp(1, D3DTOP_ADD) + StageOp(1, D3DTOP_MULTIPLYADD), 0u);
}

TEST_F(MaterialEffectsDrawTest, AnEnvironmentOverABaseAddsOnStageOne) {
  struct Case {
    float coefficient;
    uint32_t op;
    unsigned validations;
  };
  // Full strength is a plain add, which the device is asked about once. Half strength needs the
  // multiply-add of profile A, and the device is not asked for it.
  const Case cases[] = {{1.0f, D3DTOP_ADD, 1}, {0.5f, D3DTOP_MULTIPLYADD, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coefficient);
    Atomic* a = SphereQuad(this, Quad(kEffectEnvironmentMap), MakeTexture(3, 3, BlueCentre()), c.coefficient);
    MaterialSetTexture(MaterialOf(a), Plain(kRed));
    Log(true);
    Draw({a});
    EXPECT_EQ(Draws(), 1u);
    EXPECT_EQ(StageOp(1, c.op), 1u);
    EXPECT_EQ(Calls("ValidateDevice"), c.validations);
  }
}

TEST_F(MaterialEffectsDrawTestC, AnAddedEnvironmentTurnedDownTakesTwoPassesFromThenOn) {
  Atomic* a = SphereQuad(this, Quad(kEffectEnvironmentMap), MakeTexture(3, 3, BlueCentre()), 1.0f);
  MaterialSetTexture(MaterialOf(a), Plain(kRed));
  hooks::InjectFailure(hooks::FailPoint::kValidate, 1);
  Log(true);
  Draw({a});
  EXPECT_EQ(Calls("ValidateDevice"), 1u);
  // The refusal arrives during the draw, so this very mesh is already drawn as base plus a second,
  // added pass.
  EXPECT_EQ(Draws(), 2u);
  EXPECT_FALSE(D3D8MaterialEffectsGetCaps().envAddValidated);
  // Starts the counts afresh, so the zero below speaks for the second frame alone. The device is
  // not asked again although the stored answer is no.
  Log(true);
  Draw({a});
  EXPECT_EQ(Calls("ValidateDevice"), 0u);
  EXPECT_EQ(Draws(), 2u);
}

TEST_F(MaterialEffectsDrawTestC, AnAddedEnvironmentValidatedStaysOnePass) {
  Atomic* a = SphereQuad(this, Quad(kEffectEnvironmentMap), MakeTexture(3, 3, BlueCentre()), 1.0f);
  MaterialSetTexture(MaterialOf(a), Plain(kRed));
  Log(true);
  Draw({a});
  Draw({a});
  // One question over both frames: a yes is kept just as a refusal is.
  EXPECT_EQ(Calls("ValidateDevice"), 1u);
  EXPECT_EQ(Draws(), 2u);  // one a frame
  EXPECT_TRUE(D3D8MaterialEffectsGetCaps().envAddValidated);
}

// The call-log side of the environment and unlit paths on every profile
// (profile B's 16-bit target leaves the pixels to the tests above).
void MaterialEffectsDrawTest::EnvironmentAndUnlitBody() {
  Texture* sphere = MakeTexture(3, 3, BlueCentre());
  struct Case {
    const char* what;
    float coefficient;
    bool base;
    unsigned draws;
    uint32_t stage, op;  // an operation the draw must send
  };
  // Without a base and at full strength the environment adds on stage 0
  // in one pass whatever the card; at 0 the mesh draws plainly.
  const Case cases[] = {{"full, no base", 1.0f, false, 1, 0, D3DTOP_ADD},
                        {"nothing", 0.0f, false, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Atomic* a = SphereQuad(this, Quad(kEffectEnvironmentMap, kGeometryPrelit | kGeometryNormals, {64, 0, 0, 255}),
                           sphere, c.coefficient);
    Log(true);
    Draw({a});
    EXPECT_EQ(Draws(), c.draws);
    // The row without an operation checks the opposite, that no adding operation is sent on either
    // stage.
    if (c.op != 0) {
      EXPECT_EQ(StageOp(c.stage, c.op), 1u);
    } else {
      EXPECT_EQ(StageOp(0, D3DTOP_ADD) + StageOp(1, D3DTOP_ADD) + StageOp(1, D3DTOP_MULTIPLYADD), 0u);
    }
    WorldRemoveClump(world, clumps.back());
    ClumpDestroy(clumps.back());
    clumps.pop_back();
  }
  // Unlit without colours: black through the factor, which is put back.
  Atomic* a = DualQuad(this, Quad(kEffectDualTexture, kGeometryTextured), Plain(kRed), Plain(kGreen), 5, 6);
  uint32_t before = 0;
  D3D8RenderStateGet(D3DRS_TEXTUREFACTOR, &before);
  Log(true);
  Draw({a});
  EXPECT_EQ(CallsWithValue("SetRenderState", D3DRS_TEXTUREFACTOR, 0xFF000000u), 1u);
  // One draw on every profile, even on B, where the same pair on a prelit quad takes two: with a
  // black result there is no second layer to blend.
  EXPECT_EQ(Draws(), 1u);
  uint32_t after = 0;
  D3D8RenderStateGet(D3DRS_TEXTUREFACTOR, &after);
  EXPECT_EQ(after, before);
}

TEST_F(MaterialEffectsDrawTest, EnvironmentAndUnlitPathsOnProfileA) { EnvironmentAndUnlitBody(); }
TEST_F(MaterialEffectsDrawTestB, EnvironmentAndUnlitPathsOnProfileB) { EnvironmentAndUnlitBody(); }
TEST_F(MaterialEffectsDrawTestC, EnvironmentAndUnlitPathsOnProfileC) { EnvironmentAndUnlitBody(); }

// ---- Unlit without colours ----

TEST_F(MaterialEffectsDrawTest, UnlitWithoutColoursDrawsBlackThroughTheFactor) {
  Atomic* a = DualQuad(this, Quad(kEffectDualTexture, kGeometryTextured), Plain(kRed), Plain(kGreen), 5, 6);
  uint32_t before = 0;
  // Read before drawing, because the path borrows the texture factor for its black and must return
  // whatever value stood there.
  D3D8RenderStateGet(D3DRS_TEXTUREFACTOR, &before);
  Log(true);
  const std::vector<uint32_t> pixels = Draw({a});
  bool black = false;
  for (const auto& c : hooks::CallLog())
    black = black || (std::strcmp(c.method, "SetRenderState") == 0 && c.a == D3DRS_TEXTUREFACTOR && c.b == 0xFF000000u);
  EXPECT_TRUE(black);
  EXPECT_EQ(Draws(), 1u);
  // The background is black as well, so this pixel alone would not prove a draw; the logged factor
  // and the draw count above do.
  EXPECT_EQ(At(pixels, 32, 24), 0x000000u);
  uint32_t factor = 0;
  D3D8RenderStateGet(D3DRS_TEXTUREFACTOR, &factor);
  EXPECT_EQ(factor, before);
}

// ---- Texture-coordinate transforms ----

TEST_F(MaterialEffectsDrawTest, AShiftOfHalfMovesAStripeTextureHalfItsWidth) {
  // Red then green columns; the quad's u runs from -0.5 (right on the
  // screen) to 0.5 (left).
  Atomic* a = Quad(kEffectUvTransform);
  MaterialSetTexture(MaterialOf(a), MakeTexture(2, 1, {kRed, kGreen}));
  const std::vector<uint32_t> still = Draw({a});
  // Pixel 28 is 4 to the left of the centre on a quad 12.8 wide, so u is about 4 / 12.8 = 0.31 and
  // falls on the red column. Pixel 36 has u = -0.31, which wraps to 0.69 and falls on the green
  // one.
  EXPECT_EQ(At(still, 28, 24), 0xFF0000u);
  EXPECT_EQ(At(still, 36, 24), 0x00FF00u);
  Matrix shift = MatrixIdentityValue();
  shift.pos.x = 0.5f;
  // The identity flag must be cleared by hand after the position is changed; while it stands, the
  // matrix counts as identity and the shift is ignored.
  shift.flags = 0;
  MaterialEffectsSetUvTransformMatrices(MaterialOf(a), &shift, nullptr);
  Log(true);
  const std::vector<uint32_t> moved = Draw({a});
  // With 0.5 added, 0.31 becomes 0.81, green, and -0.31 becomes 0.19, red.
  EXPECT_EQ(At(moved, 28, 24), 0x00FF00u);
  EXPECT_EQ(At(moved, 36, 24), 0xFF0000u);
  // COUNT2 for the draw, then back to 0.
  EXPECT_EQ(CallsWithValue("SetTextureStageState", D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2), 1u);
  // Starts at 1 so that the 0 below can only have come from the cache.
  uint32_t flags = 1;
  D3D8TextureStageStateGet(0, D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
  EXPECT_EQ(flags, 0u);
  D3DMATRIX sent;
  D3D8Device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0), &sent);
  // A two-component coordinate reaches the transform as (u, v, 1), so the translation has to sit
  // in the third row. In the fourth row, where a position matrix keeps it, it would do nothing.
  EXPECT_EQ(sent.m[2][0], 0.5f);
  EXPECT_EQ(sent.m[2][1], 0.0f);
  EXPECT_EQ(sent.m[2][2], 1.0f);
  EXPECT_EQ(sent.m[3][0], 0.0f);
  EXPECT_EQ(sent.m[3][3], 0.0f);
  // A matrix flagged identity sends nothing.
  shift.flags = kMatrixIdentity;
  // The setter is not called again, yet the changed flag takes effect: the material refers to the
  // caller's matrix and does not copy it, so the matrix must live as long as it is drawn with. The
  // position still holds 0.5, which shows that the flag alone decides.
  Log(true);
  EXPECT_EQ(At(Draw({a}), 28, 24), 0xFF0000u);
  EXPECT_EQ(CallsWithValue("SetTextureStageState", D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2), 0u);
}

TEST_F(MaterialEffectsDrawTest, LitMeshesTakeTheirMaterialAndStillShift) {
  // A white ambient light on a white material: the texture as it is.
  AddLight(kLightAmbient, 1.0f, 1.0f, 1.0f);
  // No prelit colours here: the quad gets its colour from light and material, both white, so the
  // texture should arrive unchanged while the shift still works.
  Atomic* a = Quad(kEffectUvTransform, kGeometryTextured | kGeometryNormals | kGeometryLight);
  MaterialSetTexture(MaterialOf(a), MakeTexture(2, 1, {kRed, kGreen}));
  Matrix shift = MatrixIdentityValue();
  shift.pos.x = 0.5f;
  shift.flags = 0;
  MaterialEffectsSetUvTransformMatrices(MaterialOf(a), &shift, nullptr);
  Log(true);
  const std::vector<uint32_t> pixels = Draw({a});
  EXPECT_GE(Calls("SetMaterial"), 1u);
  uint32_t lighting = 0;
  D3D8RenderStateGet(D3DRS_LIGHTING, &lighting);
  // The lit path leaves lighting switched on after the draw; the material must have been sent for
  // the light to act on.
  EXPECT_EQ(lighting, 1u);
  ExpectNear(At(pixels, 28, 24), 0x00FF00);
  ExpectNear(At(pixels, 36, 24), 0xFF0000);
}

// ---- Bump maps ----

// A flat bump in one pass through the bump shader (profile A) or in two
// (profile C, without pixel shaders): the base colour either way.
void MaterialEffectsDrawTest::FlatBumpBody(unsigned draws) {
  const Texel colour{200, 100, 50, 255};
  Atomic* a = Quad(kEffectBumpMap);
  Material* m = MaterialOf(a);
  // The base texture goes on before the bump, since the combined texture is built from both and is
  // expected as soon as the bump is set.
  MaterialSetTexture(m, MakeTexture(2, 2, std::vector<Texel>(4, colour), "base"));
  // One grey everywhere means a shifted sample equals the unshifted one, so the relief cancels out
  // and just the base colour is left.
  const Texel grey{128, 128, 128, 255};
  ASSERT_NE(MaterialEffectsSetBumpTexture(m, MakeTexture(2, 2, std::vector<Texel>(4, grey), "bump")), nullptr);
  MaterialEffectsGetRecord(m)->passes[0].bump.coefficient = 0.5f;
  ASSERT_NE(MaterialEffectsGetRecord(m)->passes[0].bump.combined, nullptr);
  Log(true);
  const std::vector<uint32_t> pixels = Draw({a});
  EXPECT_EQ(Draws(), draws);
  if (draws == 1) {
    EXPECT_EQ(CallsWith("SetPixelShader", D3D8MaterialEffectsShaderHandle(kBumpShader)), 1u);
  } else {
    // Without a shader handle the bump is made of two draws, one for each sample of the bump
    // value.
    EXPECT_EQ(D3D8MaterialEffectsShaderHandle(kBumpShader), 0u);
  }
  // Three points across the quad must agree: 200, 100, 50 is 0xC86432.
  for (int dx : {-4, 0, 4}) ExpectNear(At(pixels, 32 + dx, 24 - dx / 2), 0xC86432);
}

TEST_F(MaterialEffectsDrawTest, AFlatBumpGivesTheBaseColourInOneShaderPass) { FlatBumpBody(1); }
TEST_F(MaterialEffectsDrawTestC, AFlatBumpGivesTheBaseColourInTwoPasses) { FlatBumpBody(2); }

// Bump then environment at coefficient 0: the bump alone (no plain draw
// over it); at 1 the environment too, added in a third pass or inside the
// one shader pass.
void MaterialEffectsDrawTest::EnvironmentAfterBumpBody(bool shaders) {
  const Texel colour{200, 100, 50, 255};
  Atomic* a = Quad(kEffectBumpEnvironmentMap);
  Material* m = MaterialOf(a);
  MaterialSetTexture(m, MakeTexture(2, 2, std::vector<Texel>(4, colour), "base"));
  const Texel grey{128, 128, 128, 255};
  ASSERT_NE(MaterialEffectsSetBumpTexture(m, MakeTexture(2, 2, std::vector<Texel>(4, grey), "bump")), nullptr);
  MaterialEffectsGetRecord(m)->passes[0].bump.coefficient = 0.5f;
  MaterialEffectsSetEnvironmentTexture(m, MakeTexture(3, 3, BlueCentre()));
  struct Case {
    float coefficient;
    unsigned draws;
  };
  // Without shaders the bump costs two draws and a visible environment one more. With shaders both
  // fit in one draw, and only the choice of shader changes.
  const Case cases[] = {{0.0f, shaders ? 1u : 2u}, {1.0f, shaders ? 1u : 3u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coefficient);
    // Pass 1, because the bump occupies pass 0 of a combined effect.
    MaterialEffectsGetRecord(m)->passes[1].environment.coefficient = c.coefficient;
    Log(true);
    const std::vector<uint32_t> pixels = Draw({a});
    EXPECT_EQ(Draws(), c.draws);
    if (shaders) {
      const DWORD shader = D3D8MaterialEffectsShaderHandle(c.coefficient == 0.0f ? kBumpShader : kBumpEnvShader);
      EXPECT_EQ(CallsWith("SetPixelShader", shader), 1u);
    }
    // At strength 1 the environment adds its own colour, so the pixel is compared only where the
    // bump stands alone.
    if (c.coefficient == 0.0f) ExpectNear(At(pixels, 32, 24), 0xC86432);
  }
}

TEST_F(MaterialEffectsDrawTest, AnEnvironmentOfNothingAfterABumpAddsNothingWithShaders) {
  EnvironmentAfterBumpBody(true);
}
TEST_F(MaterialEffectsDrawTestC, AnEnvironmentOfNothingAfterABumpAddsNothingInPasses) {
  EnvironmentAfterBumpBody(false);
}

TEST_F(MaterialEffectsDrawTest, BumpVerticesShiftTowardTheLight) {
  // Position, normal, colour, one coordinate pair.
  struct In {
    float p[3], n[3];
    uint32_t colour;
    float uv[2];
  };
  const In in[3] = {{{0, 0, 0}, {0, 0, 1}, 0xFF102030u, {0, 0}},
                    {{1, 0, 0}, {0, 0, 1}, 0xFF102030u, {1, 0}},
                    {{0, 1, 0}, {0, 0, 1}, 0xFF102030u, {0, 1}}};
  const uint16_t list[3] = {0, 1, 2};
  // The shift for light lying flat along the surface: strength 0.5 times the size of one texel in
  // a 64-wide texture, 0.0078125.
  const float s = 0.5f / 64.0f;
  uint8_t out[3 * kBumpVertexSize];
  MaterialEffectsFillBumpVertices(reinterpret_cast<const uint8_t*>(in),
                                  D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, sizeof(In), 3, list, 3,
                                  D3DPT_TRIANGLELIST, Vector3{10, 0, 0}, s, out);
  float second[2];
  // The second coordinate pair starts at byte 36 of an output vertex, after position (0), normal
  // (12), colour (24) and the first pair (28).
  std::memcpy(second, out + 36, 8);
  // T (1, 0, 0), B = T x N (0, -1, 0), L (1, 0, 0).
  EXPECT_EQ(second[0], -0.0078125f);
  // Vertex 0 has coordinates (0, 0). The light lies fully along T, so u becomes 0 - 1 x s =
  // -0.0078125; it has no part along B, so v stays 0.
  EXPECT_EQ(second[1], 0.0f);
  uint32_t colour = 0;
  std::memcpy(&colour, out + 24, 4);
  EXPECT_EQ(colour, 0xFF102030u);
  float first[2];
  std::memcpy(first, out + kBumpVertexSize + 28, 8);
  // The first pair is the input pair unchanged; vertex 1 keeps its u of 1.
  EXPECT_EQ(first[0], 1.0f);

  struct Case {
    const char* what;
    float v1, v2;  // v of corners 1 and 2
    Vector3 light;
  };
  // Two inputs that would otherwise divide by zero: a triangle whose v never changes gives no
  // tangent, and a light at the vertex has no direction. Both must leave the second pair equal to
  // the first, (0, 0), and not turn into NaN.
  const Case cases[] = {{"equal v: no tangent", 0.0f, 0.0f, {10, 0, 0}},
                        {"the light at the vertex", 0.0f, 1.0f, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    In flat[3] = {in[0], in[1], in[2]};
    flat[1].uv[1] = c.v1;
    flat[2].uv[1] = c.v2;
    MaterialEffectsFillBumpVertices(reinterpret_cast<const uint8_t*>(flat),
                                    D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, sizeof(In), 3, list,
                                    3, D3DPT_TRIANGLELIST, c.light, s, out);
    std::memcpy(second, out + 36, 8);
    EXPECT_EQ(second[0], 0.0f);
    EXPECT_EQ(second[1], 0.0f);
    EXPECT_FALSE(std::isnan(second[0]));
  }
  // Without colours or normals: opaque white, a zero normal.
  const float bare[3][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
  // Five floats make the stride of 20. With no index list and a count of 0 the vertices are taken
  // in order as one triangle.
  MaterialEffectsFillBumpVertices(reinterpret_cast<const uint8_t*>(bare), D3DFVF_XYZ | D3DFVF_TEX1, 20, 3, nullptr, 0,
                                  D3DPT_TRIANGLELIST, Vector3{10, 0, 0}, s, out);
  std::memcpy(&colour, out + 24, 4);
  EXPECT_EQ(colour, 0xFFFFFFFFu);
  float normal[3];
  std::memcpy(normal, out + 12, 12);
  EXPECT_EQ(normal[2], 0.0f);
}

// ---- State hygiene ----

using StateMap = std::map<uint32_t, uint32_t>;

// Render states and texture-stage states (stages 0 to 3) but those that
// follow the mesh (vertex alpha, the material's colour source, clipping)
// or the texture bound (addressing, filters).
StateMap Snapshot() {
  // Each group of states has its own key range so that the numbers cannot collide: render states
  // under their own number, stage states from 0x10000, bound rasters from 0x20000, the engine's
  // mirror from 0x30000. The colour operation of stage 1, for instance, is 0x10000 + 256 +
  // D3DTSS_COLOROP.
  StateMap states;
  const uint32_t skip[] = {D3DRS_ALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_CLIPPING};
  for (uint32_t s = 1; s < D3DRS_COUNT; ++s) {
    if (std::find(std::begin(skip), std::end(skip), s) != std::end(skip)) continue;
    uint32_t v = 0;
    // States the cache does not report are left out, so they take no part in the comparison.
    if (D3D8RenderStateGet(static_cast<D3DRENDERSTATETYPE>(s), &v) != 0) states[s] = v;
  }
  const uint32_t types[] = {D3DTSS_COLOROP,  D3DTSS_COLORARG1,     D3DTSS_COLORARG2,
                            D3DTSS_ALPHAOP,  D3DTSS_ALPHAARG1,     D3DTSS_ALPHAARG2,
                            D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTSS_COLORARG0};
  for (uint32_t stage = 0; stage < 4; ++stage) {
    uint32_t op = 0;
    // Read first, because it decides whether the arguments of this stage count.
    D3D8TextureStageStateGet(stage, D3DTSS_COLOROP, &op);
    for (uint32_t t : types) {
      // A disabled stage's arguments have no effect.
      const bool argument = t != D3DTSS_COLOROP && t != D3DTSS_ALPHAOP && t != D3DTSS_TEXCOORDINDEX &&
                            t != D3DTSS_TEXTURETRANSFORMFLAGS;
      if (op == D3DTOP_DISABLE && argument) continue;
      uint32_t v = 0;
      D3D8TextureStageStateGet(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(t), &v);
      // Never sent by the cache: the device's own start value.
      if (v == 0xFFFFFFFFu) {
        v = t == D3DTSS_TEXCOORDINDEX                             ? stage
            : t == D3DTSS_TEXTURETRANSFORMFLAGS                  ? 0u
            : t == D3DTSS_COLORARG1 || t == D3DTSS_ALPHAARG1 ? uint32_t{D3DTA_TEXTURE}
                                                                 : uint32_t{D3DTA_CURRENT};
      }
      states[0x10000 + stage * 256 + t] = v;
    }
  }
  // Only whether a raster is bound is recorded, not which one. Stage 0 is left out because it
  // carries the mesh's own texture.
  for (uint32_t stage = 1; stage < 4; ++stage) states[0x20000 + stage] = D3D8GetStageRaster(stage) != nullptr;
  // The engine keeps its own copy of the blend and depth-write settings; a path that restored the
  // device but not this copy would mislead later draws.
  const D3D8EngineStateMirror& m = D3D8EngineStates();
  states[0x30000] = m.srcBlend;
  states[0x30001] = m.destBlend;
  states[0x30002] = m.zWrite;
  return states;
}

void ExpectSameStates(const StateMap& before, const StateMap& after) {
  for (const auto& [key, value] : before) {
    const auto it = after.find(key);
    // A stage an effect left enabled shows up through its colour operation, which is recorded for
    // disabled stages too. A missing key ends the comparison, since there is no value to read.
    ASSERT_NE(it, after.end());
    EXPECT_EQ(it->second, value) << "state " << std::hex << key;
  }
}

// Each effect drawn after the same quad drawn plainly: the states after
// both are the same.
void MaterialEffectsDrawTest::EveryPathPutsBackBody() {
  struct Case {
    const char* what;
    std::function<void(Atomic*)> setUp;
    uint32_t effect;
  };
  Texture* red = Plain(kRed);
  Texture* green = Plain(kGreen);
  Texture* sphere = MakeTexture(3, 3, BlueCentre());
  auto dual = [&](uint32_t s, uint32_t d) {
    // Copies s and d: the returned function is called from the table long after dual itself has
    // returned, when references to its parameters would be dead. The transform cases may hold
    // shift by reference because it lives until the end of this body.
    return [=](Atomic* a) {
      MaterialEffectsSetDualTexture(MaterialOf(a), green);
      MaterialEffectsSetDualBlendModes(MaterialOf(a), s, d);
    };
  };
  auto environment = [&](float c, uint32_t fbAlpha) {
    return [=](Atomic* a) {
      MaterialEffectsSetEnvironmentTexture(MaterialOf(a), sphere);
      MaterialEffectsGetRecord(MaterialOf(a))->passes[0].environment.coefficient = c;
      MaterialEffectsGetRecord(MaterialOf(a))->passes[0].environment.frameBufferAlpha = fbAlpha;
    };
  };
  Matrix shift = MatrixIdentityValue();
  shift.pos.x = 0.25f;
  shift.flags = 0;
  const Case cases[] = {
      {"dual 5, 6", dual(5, 6), kEffectDualTexture},
      {"dual 9, 1", dual(9, 1), kEffectDualTexture},
      {"dual 9, 3", dual(9, 3), kEffectDualTexture},
      {"dual 2, 2", dual(2, 2), kEffectDualTexture},
      {"dual 1, 5", dual(1, 5), kEffectDualTexture},
      {"dual 2, 1: two passes", dual(2, 1), kEffectDualTexture},
      {"environment 1 over a base", environment(1.0f, 1), kEffectEnvironmentMap},
      {"environment 0.5 over a base", environment(0.5f, 1), kEffectEnvironmentMap},
      {"environment in a second pass", environment(0.5f, 0), kEffectEnvironmentMap},
      {"transform", [&](Atomic* a) { MaterialEffectsSetUvTransformMatrices(MaterialOf(a), &shift, nullptr); },
       kEffectUvTransform},
      {"transform with dual", [&](Atomic* a) {
         // Both matrices point to the same shift, which moves the base and the dual texture alike.
         MaterialEffectsSetUvTransformMatrices(MaterialOf(a), &shift, &shift);
         dual(9, 1)(a);
       }, kEffectDualUvTransform},
      {"bump", [&](Atomic* a) {
         MaterialEffectsSetBumpTexture(MaterialOf(a), green);
         MaterialEffectsGetRecord(MaterialOf(a))->passes[0].bump.coefficient = 1.0f;
       }, kEffectBumpMap},
      {"bump then environment", [&](Atomic* a) {
         MaterialEffectsSetBumpTexture(MaterialOf(a), green);
         MaterialEffectsGetRecord(MaterialOf(a))->passes[1].environment.texture = sphere;
         // The texture is written straight into the record instead of through the setter, so the
         // reference the material will hold has to be counted by hand. The sphere map is shared by
         // several cases and must survive the destruction of each quad.
         ++sphere->refCount;
         MaterialEffectsGetRecord(MaterialOf(a))->passes[1].environment.coefficient = 0.5f;
       }, kEffectBumpEnvironmentMap},
  };
  // The reference quad goes through the effects pipeline as well, but without an effect. It shares
  // the red base texture, so states that depend on the texture do not differ.
  Atomic* plain = Quad(kEffectNone);
  MaterialSetTexture(MaterialOf(plain), red);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Atomic* a = Quad(c.effect);
    MaterialSetTexture(MaterialOf(a), red);
    c.setUp(a);
    BeginFrame(0x000000);
    // Drawn anew in each frame, so every case starts from the states an ordinary draw leaves and
    // not from those of the previous case.
    AtomicDefaultRender(plain);
    // States are collected and sent later; without a flush the snapshot could miss changes that
    // are still waiting. The same holds after the second draw.
    D3D8RenderStatesFlush();
    const StateMap before = Snapshot();
    AtomicDefaultRender(a);
    D3D8RenderStatesFlush();
    const StateMap after = Snapshot();
    EndFrame();
    ExpectSameStates(before, after);
    // The last clump is the effect's quad. The plain one was added before the loop and stays for
    // the next case.
    WorldRemoveClump(world, clumps.back());
    ClumpDestroy(clumps.back());
    clumps.pop_back();
  }
}

TEST_F(MaterialEffectsDrawTest, EveryPathPutsBackTheStatesItChanged) { EveryPathPutsBackBody(); }
TEST_F(MaterialEffectsDrawTestB, EveryPathPutsBackTheStatesItChanged) { EveryPathPutsBackBody(); }
TEST_F(MaterialEffectsDrawTestC, EveryPathPutsBackTheStatesItChanged) { EveryPathPutsBackBody(); }

// ---- The flag ----

TEST_F(MaterialEffectsDrawTest, AFlagReadFromAFileSendsTheAtomicDownTheEffectsPipeline) {
  // The atomic's extension chunk holding the effects sub-chunk with 1.
  const uint8_t bytes[] = {3, 0, 0, 0, 16, 0, 0, 0, 0x65, 0, 2, 0x1C,  // extension chunk
                           0x20, 1, 0, 0, 4, 0, 0, 0, 0x65, 0, 2, 0x1C,  // effects sub-chunk
                           1, 0, 0, 0};
  Atomic* atomic = AtomicCreate();
  StreamMemoryDescriptor in{const_cast<uint8_t*>(bytes), sizeof bytes};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
  // Nothing here calls MaterialEffectsAtomicEnable: reading the flag has to switch the pipeline by
  // itself, as it must for a model loaded from a file.
  EXPECT_NE(PluginRegistryStreamRead(AtomicGetRegistry(), stream, atomic), nullptr);
  StreamClose(stream, nullptr);
  EXPECT_EQ(MaterialEffectsAtomicIsEnabled(atomic), 1);
  EXPECT_EQ(atomic->pipeline, D3D8MaterialEffectsAtomicPipeline());
  EXPECT_EQ(D3D8MaterialEffectsAtomicPipeline()->pluginId, 0x120u);
  // This atomic belongs to no clump, so the fixture does not know it and the test destroys it.
  AtomicDestroy(atomic);
}

TEST_F(MaterialEffectsDrawTest, AWorldSectorDrawsItsEffectsThroughTheSectorPipeline) {
  // A square of the world at z = 5 facing the camera, prelit dark red,
  // with the sphere map of the camera-facing test.
  MaterialColor darkRed;
  darkRed.red = 64;
  darkRed.green = darkRed.blue = 0;
  ASSERT_TRUE(SquareWorld(kGeometryPrelit | kGeometryNormals, darkRed));
  WorldSector* sector = OnlySector();
  ASSERT_NE(sector, nullptr);
  Material* m = world->materials.materials[0];
  ASSERT_NE(MaterialEffectsSetEffect(m, kEffectEnvironmentMap), nullptr);
  MaterialEffectsSetEnvironmentTexture(m, MakeTexture(3, 3, BlueCentre()));
  MaterialEffectsGetRecord(m)->passes[0].environment.coefficient = 1.0f;
  MaterialEffectsGetRecord(m)->passes[0].environment.frameBufferAlpha = 1;
  const auto drawWorld = [&] {
    BeginFrame(0x000000);
    EXPECT_NE(WorldRenderVisibleSectors(), nullptr);
    EndFrame();
    return Pixels();
  };
  // The material already has its effect and map at this point, but the sector still uses its
  // ordinary pipeline, so only the prelit red 64 appears.
  ExpectNear(At(drawWorld(), 32, 24), 0x400000);  // not flagged: drawn as before
  ASSERT_EQ(MaterialEffectsWorldSectorEnable(sector), sector);
  EXPECT_EQ(sector->pipeline, D3D8MaterialEffectsSectorPipeline());
  // The same scene after enabling the sector: red 64 plus the blue 96 of the map's centre.
  ExpectNear(At(drawWorld(), 32, 24), 0x400060);
}

// ---- The combined bump texture ----

// The texture's pixels as R, G, B, A, read back through an image.
std::vector<Texel> PixelsOf(Texture* t) {
  Image* image = ImageCreate(t->raster->width, t->raster->height, 32);
  ImageAllocatePixels(image);
  // Reading back through a 32-bit image undoes whatever format the card chose, so the texels
  // compare in the form they were written in.
  ImageSetFromRaster(image, t->raster);
  std::vector<Texel> out;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const uint8_t* p = image->pixels + y * image->stride + 4 * x;
      out.push_back(Texel{p[0], p[1], p[2], p[3]});
    }
  ImageDestroy(image);
  return out;
}

TEST_F(MaterialEffectsDrawTest, TheCombinedTextureCarriesTheBumpAsAlpha) {
  struct Case {
    const char* what;
    int baseSize;  // 0: no base
    int bumpSize;
    Texel bump;
    Texel want;
    const char* name;
  };
  const Case cases[] = {
      {"red base, grey bump", 2, 2, {128, 128, 128, 255}, {255, 0, 0, 128}, "aXbYcZW"},
      {"the brightest channel", 2, 2, {10, 200, 30, 255}, {255, 0, 0, 200}, "aXbYcZW"},
      {"a larger bump is resampled", 2, 4, {64, 64, 64, 255}, {255, 0, 0, 64}, "aXbYcZW"},
      {"no base: white", 0, 2, {100, 50, 25, 255}, {255, 255, 255, 100}, "XXYYZZWW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Atomic* a = Quad(kEffectBumpMap);
    Material* m = MaterialOf(a);
    if (c.baseSize != 0) {
      MaterialSetTexture(m, MakeTexture(c.baseSize, c.baseSize, std::vector<Texel>(size_t(c.baseSize * c.baseSize), kRed), "abc"));
    }
    Texture* bump =
        MakeTexture(c.bumpSize, c.bumpSize, std::vector<Texel>(size_t(c.bumpSize * c.bumpSize), c.bump), "XYZW");
    // The base's colour is kept and the bump becomes its alpha, taken from the brightest channel:
    // (10, 200, 30) gives 200. Without a base the colour is white.
    ASSERT_NE(MaterialEffectsSetBumpTexture(m, bump), nullptr);
    Texture* combined = MaterialEffectsGetRecord(m)->passes[0].bump.combined;
    ASSERT_NE(combined, nullptr);
    // The name takes letters from base and bump in turn, and the rest of the longer one follows:
    // abc and XYZW give aXbYcZW. Without a base the bump's name is paired with itself.
    EXPECT_STREQ(combined->name, c.name);
    EXPECT_EQ(TextureDictionaryFindTexture(dictionary_, c.name), combined);
    // The base sets the size and a bump of another size is resampled to it; only without a base
    // does the bump's own size count. The texel scale follows the result, so 2 wide gives 0.5.
    const int size = c.baseSize != 0 ? c.baseSize : c.bumpSize;
    EXPECT_EQ(combined->raster->width, size);
    EXPECT_EQ(MaterialEffectsGetRecord(m)->passes[0].bump.texelScale, 1.0f / float(size));
    for (const Texel& t : PixelsOf(combined)) {
      EXPECT_EQ(t.r, c.want.r);
      EXPECT_EQ(t.g, c.want.g);
      EXPECT_EQ(t.b, c.want.b);
      EXPECT_EQ(t.a, c.want.a);
    }
    // A second material with the same pair shares it.
    Atomic* b = Quad(kEffectBumpMap);
    MaterialSetTexture(MaterialOf(b), m->texture);
    MaterialEffectsSetBumpTexture(MaterialOf(b), bump);
    EXPECT_EQ(MaterialEffectsGetRecord(MaterialOf(b))->passes[0].bump.combined, combined);
    // Sharing is by name: the second material finds the texture in the dictionary and adds a
    // reference instead of building another.
    EXPECT_EQ(combined->refCount, 3);  // the dictionary's and each pass's
    for (int i = 0; i < 2; ++i) {
      WorldRemoveClump(world, clumps.back());
      ClumpDestroy(clumps.back());
      clumps.pop_back();
    }
    // The dictionary keeps it for the next material of the pair.
    EXPECT_EQ(TextureDictionaryFindTexture(dictionary_, c.name), combined);
    // Both passes have given their references back, and the dictionary's own is what keeps the
    // texture alive.
    EXPECT_EQ(combined->refCount, 1);
    // Drops that last reference. The first three cases use the same name, so a texture left here
    // would be found by the next case in place of a newly built one.
    TextureDestroy(combined);
  }
}

TEST_F(MaterialEffectsDrawTest, TheCombinedTextureTakesTheBasesFilterAndAddressing) {
  struct Case {
    const char* what;
    uint8_t filter, addressing;
    uint8_t wantAddressing;
  };
  const Case cases[] = {{"U and V alike", 2, 0x33, 0x33},
                        {"U and V differing: wrap, not the 0 no card takes", 4, 0x31, 0x11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Atomic* a = Quad(kEffectBumpMap);
    Material* m = MaterialOf(a);
    // Named after the case, so each gets a combined texture of its own; with equal names the
    // second case would find the first one's in the dictionary.
    Texture* base = MakeTexture(2, 2, std::vector<Texel>(4, kRed), c.what);
    // Filter and addressing must be set before the bump texture, because the combined texture
    // takes them over when it is built.
    base->filter = c.filter;
    base->addressing = c.addressing;
    MaterialSetTexture(m, base);
    ASSERT_NE(MaterialEffectsSetBumpTexture(m, MakeTexture(2, 2, std::vector<Texel>(4, kGreen), "b")), nullptr);
    const Texture* combined = MaterialEffectsGetRecord(m)->passes[0].bump.combined;
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->filter, c.filter);
    // The byte holds one mode for each direction, four bits each. 0x33 has the same mode in both
    // and is kept; 0x31 has two different ones, so wrapping in both, 0x11, is used.
    EXPECT_EQ(combined->addressing, c.wantAddressing);
  }
}

TEST_F(MaterialEffectsDrawTest, ACompressedTextureGetsNoCombinedTexture) {
  Atomic* a = Quad(kEffectBumpMap);
  Material* m = MaterialOf(a);
  Texture* base = MakeTexture(4, 4, std::vector<Texel>(16, kRed), "abc");
  MaterialSetTexture(m, base);
  // Only the mark is set, the pixels stay uncompressed; it has to be in place before the bump
  // texture is given, when the combined texture would be built.
  D3D8RasterExt(base->raster)->compressed = D3DFMT_DXT1;  // as a DXT1 texture read from a file
  // Setting the bump still succeeds. The material simply has no combined texture, and nothing is
  // entered in the dictionary under the name the pair would have had.
  ASSERT_NE(MaterialEffectsSetBumpTexture(m, MakeTexture(4, 4, std::vector<Texel>(16, kGreen), "XYZW")), nullptr);
  EXPECT_EQ(MaterialEffectsGetRecord(m)->passes[0].bump.combined, nullptr);
  EXPECT_EQ(TextureDictionaryFindTexture(dictionary_, "aXbYcZW"), nullptr);
  // Taken back before teardown, so that the raster is released as the uncompressed one it really
  // is.
  D3D8RasterExt(base->raster)->compressed = 0;
}

}  // namespace
