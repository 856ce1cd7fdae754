// Material effects, the data side: the effect types and their pass layout,
// the setters, the material sub-chunk's bytes and reading (textures found
// in the current dictionary or not at all, pass kinds unlike the layout,
// clamped coefficients), the flag on atomics, the UV animation's matrices
// handed over, and hostile, truncated or allocation-starved input.
#include <cmath>
#include <limits>
#include <string>

#include "engine/core/errors.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/world/clump.h"
#include "engine/world/material.h"
#include "engine/world/plugins/material_effects/material_effects.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/uv_anim/uv_anim.h"
#include "tests/engine_plugins/plugin_kit.h"

namespace {

using pluginkit::Bytes;
using pluginkit::Chunk;
using pluginkit::Floats;
using testkit::TakeError;
using testkit::Words;

class MaterialEffectsTest : public pluginkit::PluginTest {
 protected:
  // Gives the texture lookups a current dictionary with one known texture, "dual". The count of
  // references to it is the tests' leak check.
  void SetUp() override {
    PluginTest::SetUp();
    Start(EngineAttachPlugins);
    dictionary_ = TextureDictionaryCreate();
    dual_ = TextureCreate(nullptr);
    TextureSetName(dual_, "dual");
    // The reference from creation passes to the dictionary. A refCount of 1 therefore means that
    // no pass holds the texture.
    TextureDictionaryAddTexture(dictionary_, dual_);
    TextureDictionarySetCurrent(dictionary_);
  }
  void TearDown() override {
    // Cleared before the dictionary is destroyed, so that no current pointer to a freed dictionary
    // remains.
    TextureDictionarySetCurrent(nullptr);
    TextureDictionaryDestroy(dictionary_);
    PluginTest::TearDown();
  }
  TextureDictionary* dictionary_ = nullptr;
  Texture* dual_ = nullptr;  // held by the dictionary
};

Bytes WriteExtension(const Material* m) { return pluginkit::WriteExtension(MaterialGetRegistry(), m); }

// Reads body as the material effects sub-chunk of a new material. Returns null, with nothing left
// to free, when the material cannot be created or the read is refused; otherwise the caller
// destroys the material.
Material* ReadMaterial(const Bytes& body) {
  Material* m = MaterialCreate();
  if (m == nullptr) return nullptr;
  const Bytes chunk = Chunk(3, Chunk(0x120, body));
  const bool ok = pluginkit::ReadBytes(chunk, [&](Stream* s) {
                    // A stream that could not be opened arrives as null and counts as a failed
                    // read.
                    return s != nullptr ? PluginRegistryStreamRead(MaterialGetRegistry(), s, m) : nullptr;
                  }) != nullptr;
  if (!ok) {
    MaterialDestroy(m);
    return nullptr;
  }
  return m;
}

// A texture chunk naming `name` (filter 1, addressing 1 1).
Bytes TextureChunk(const char* name) {
  Texture* t = TextureCreate(nullptr);
  TextureSetName(t, name);
  t->filter = 1;
  t->addressing = 0x11;
  const Bytes bytes = pluginkit::WriteBytes([&](Stream* out) { return TextureStreamWrite(t, out); });
  TextureDestroy(t);
  return bytes;
}

// Setting an effect fixes the kinds of both passes: type 3 is a bump pass (1) then an environment
// pass (2), type 6 a transform pass (5) then a dual texture pass (4). Types 0 and 7 have no pass.
// A setter returns null unless the material has a pass of the setter's kind.
TEST_F(MaterialEffectsTest, EachTypeLaysOutItsPasses) {
  struct Case {
    uint32_t type;
    uint32_t kind0, kind1;
  };
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 1, 2}, {4, 4, 0}, {5, 5, 0}, {6, 5, 4}, {7, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Material* m = MaterialCreate();
    ASSERT_NE(MaterialEffectsSetEffect(m, c.type), nullptr);
    const MaterialEffectsRecord* r = MaterialEffectsGetRecord(m);
    EXPECT_EQ(r->effectType, c.type);
    EXPECT_EQ(r->passes[0].kind, c.kind0);
    EXPECT_EQ(r->passes[1].kind, c.kind1);
    // Dual texture passes start with blends 5 and 6; only they take them.
    const bool dual = c.kind0 == kPassDualTexture || c.kind1 == kPassDualTexture;
    if (dual) {
      // The dual texture pass is the first one for type 4 and the second one for type 6.
      const MaterialEffectsPass& p = r->passes[c.kind0 == kPassDualTexture ? 0 : 1];
      EXPECT_EQ(p.dual.sourceBlend, 5u);
      EXPECT_EQ(p.dual.destinationBlend, 6u);
    }
    EXPECT_EQ(MaterialEffectsSetDualBlendModes(m, 2, 1) != nullptr, dual);
    const Matrix identity = MatrixIdentityValue();
    // Tested against the first pass alone, as no type in the table puts a transform pass second.
    EXPECT_EQ(MaterialEffectsSetUvTransformMatrices(m, &identity, nullptr) != nullptr,
              c.kind0 == kPassUvTransform);
    // Where it succeeds, the pass takes a reference to dual_, which destroying the material gives
    // back. The count after the loop proves it.
    EXPECT_EQ(MaterialEffectsSetEnvironmentTexture(m, dual_) != nullptr, c.kind0 == kPassEnvironmentMap || c.kind1 == kPassEnvironmentMap);
    MaterialDestroy(m);
  }
  EXPECT_EQ(dual_->refCount, 1);  // every reference taken was let go
}

TEST_F(MaterialEffectsTest, SubChunkBytes) {
  struct Case {
    const char* what;
    uint32_t type;
    float bumpCoefficient;
    Bytes body;  // empty: nothing written
  };
  // A body is the effect type, then for each of two passes its kind and that kind's data. The dual
  // texture case reads: type 4, kind 4, blends 5 and 6, texture flag 0, then kind 0 for the empty
  // second pass. A transform pass stores nothing beyond its kind.
  const Case cases[] = {
      {"no effect", 0, 0, {}},
      {"texture-coordinate transform", 5, 0, Words({5, 5, 0})},
      {"dual texture, no texture", 4, 0, Words({4, 4, 5, 6, 0, 0})},
      {"bump coefficient 0.5 stored negated", 1, 0.5f, Words({1, 1}) + Floats({-0.5f}) + Words({0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Material* m = MaterialCreate();
    MaterialEffectsSetEffect(m, c.type);
    // Written straight into the record. In memory the coefficient is positive; the sign is turned
    // on writing and again on reading.
    if (c.type == 1) MaterialEffectsGetRecord(m)->passes[0].bump.coefficient = c.bumpCoefficient;
    const Bytes written = WriteExtension(m);
    // Without an effect the sub-chunk is left out altogether, so the extension is an empty chunk.
    EXPECT_EQ(written, c.body.empty() ? Chunk(3, {}) : Chunk(3, Chunk(0x120, c.body)));
    MaterialDestroy(m);
    if (c.body.empty()) continue;
    // And it reads back to what it was.
    Material* back = ReadMaterial(c.body);
    ASSERT_NE(back, nullptr);
    // Comparing the bytes of a second write checks all the stored fields at once.
    EXPECT_EQ(WriteExtension(back), written);
    MaterialDestroy(back);
  }
}

TEST_F(MaterialEffectsTest, TexturesComeFromTheDictionaryOrStayEmpty) {
  // Type 6: a transform pass (5) with no data, then a dual texture pass (4) with blends 2 and 1,
  // texture flag 1 and the texture's chunk.
  const Bytes body = Words({6, 5, 4, 2, 1, 1}) + TextureChunk("dual");
  Material* m = ReadMaterial(body);
  ASSERT_NE(m, nullptr);
  // The dual texture pass is the second one in this type's layout.
  const MaterialEffectsPass& pass = MaterialEffectsGetRecord(m)->passes[1];
  EXPECT_EQ(pass.dual.texture, dual_);
  // One reference is the dictionary's, one the pass's.
  EXPECT_EQ(dual_->refCount, 2);
  EXPECT_EQ(pass.dual.sourceBlend, 2u);
  EXPECT_EQ(pass.dual.destinationBlend, 1u);
  EXPECT_EQ(WriteExtension(m), Chunk(3, Chunk(0x120, body)));
  MaterialDestroy(m);
  EXPECT_EQ(dual_->refCount, 1);

  // A name found nowhere: the slot stays empty and no error is left.
  m = ReadMaterial(Words({4, 4, 5, 6, 1}) + TextureChunk("nowhere") + Words({0}));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MaterialEffectsGetRecord(m)->passes[0].dual.texture, nullptr);
  EXPECT_EQ(TakeError().code, uint32_t(kErrorNone));
  MaterialDestroy(m);
}

TEST_F(MaterialEffectsTest, PassesUnlikeTheLayoutAreReadAndDropped) {
  // Type 5 lays out a transform pass, but the file brings a dual texture
  // with a texture: read to stay in step, released, the layout kept; the
  // environment pass after it is still read as one.
  Material* m = ReadMaterial(Words({5, 4, 2, 1, 1}) + TextureChunk("dual") + Words({2}) + Floats({0.5f}) +
                             Words({1, 0}));
  ASSERT_NE(m, nullptr);
  const MaterialEffectsRecord* r = MaterialEffectsGetRecord(m);
  EXPECT_EQ(r->passes[0].kind, uint32_t(kPassUvTransform));
  // Type 5 has no second pass, so the environment values are dropped as well.
  EXPECT_EQ(r->passes[1].kind, uint32_t(kPassNone));
  // The dropped pass found "dual" in the dictionary; a count above 1 would mean its reference was
  // leaked.
  EXPECT_EQ(dual_->refCount, 1);
  MaterialDestroy(m);
}

TEST_F(MaterialEffectsTest, EnvironmentCoefficientsAreHeldToZeroToOne) {
  struct Case {
    const char* what;
    float stored, kept;
  };
  // Values outside 0..1 go to the nearer end. Not-a-number compares false with everything, so a
  // plain pair of comparisons could let it through; it has to come out as 0.
  const Case cases[] = {{"inside", 0.25f, 0.25f},
                        {"above", 1.5f, 1.0f},
                        {"below", -0.5f, 0.0f},
                        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Type 2, kind 2, the coefficient, an alpha flag of 7, no texture, no second pass.
    Material* m = ReadMaterial(Words({2, 2}) + Floats({c.stored}) + Words({7, 0, 0}));
    ASSERT_NE(m, nullptr);
    const EnvironmentMapPass& e = MaterialEffectsGetRecord(m)->passes[0].environment;
    EXPECT_EQ(e.coefficient, c.kept);
    // The stored 7 is kept as 1, so any code comparing the flag with 1 can rely on it.
    EXPECT_EQ(e.frameBufferAlpha, 1u);
    MaterialDestroy(m);
  }
}

TEST_F(MaterialEffectsTest, HostileTruncatedAndStarvedReads) {
  struct Case {
    const char* what;
    Bytes body;
  };
  // A texture flag of 1 must be followed by a texture chunk; in the first case 4 bytes remain, too
  // few for a chunk header. The kind of the second pass must be present even when it is 0.
  const Case refused[] = {
      {"a texture flag without its chunk", Words({4, 4, 5, 6, 1, 0})},
      {"a texture flag and another chunk", Words({4, 4, 5, 6, 1}) + Chunk(2, Words({0})) + Words({0})},
      {"no second pass", Words({5, 5})},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadMaterial(c.body), nullptr);
    TakeError();
    // A refused read must not keep a reference it took on the way.
    EXPECT_EQ(dual_->refCount, 1);
  }
  const Bytes good = Words({6, 5, 4, 2, 1, 1}) + TextureChunk("dual");
  // A cut at any point is refused, since each field and the texture chunk are required. The whole
  // length is not tried here.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(ReadMaterial(Bytes(good.begin(), good.begin() + cut)), nullptr);
    TakeError();
    EXPECT_EQ(dual_->refCount, 1);
  }
  const size_t before = testkit::CountingMemory::LiveBlocks();
  // Moves the refused allocation one further each time and stops at the first run that never
  // reached it, so each allocation made during the read has failed once.
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    testkit::CountingMemory::FailAt(fail);
    Material* m = ReadMaterial(good);
    const bool failed = testkit::CountingMemory::Failed();
    // Disarmed before the clean-up and the checks, so that these are not refused memory.
    testkit::CountingMemory::FailAt(0);
    TakeError();
    if (m != nullptr) MaterialDestroy(m);
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), before);
    EXPECT_EQ(dual_->refCount, 1);
    if (!failed) break;
  }
}

TEST_F(MaterialEffectsTest, TheFlagOnAtomicsIsWrittenOnlyWhenSet) {
  Atomic* atomic = AtomicCreate();
  auto write = [](const Atomic* a) { return pluginkit::WriteExtension(AtomicGetRegistry(), a); };
  // A clear flag writes no sub-chunk, so the extension stays empty.
  EXPECT_EQ(write(atomic), Chunk(3, {}));
  // On an atomic the same sub-chunk number carries a single word, the flag, rather than an effect
  // body.
  const Bytes on = Chunk(3, Chunk(0x120, Words({1})));
  ASSERT_NE(pluginkit::ReadBytes(on, [&](Stream* s) { return PluginRegistryStreamRead(AtomicGetRegistry(), s, atomic); }),
            nullptr);
  EXPECT_EQ(MaterialEffectsAtomicIsEnabled(atomic), 1);
  EXPECT_EQ(write(atomic), on);
  Atomic* copy = AtomicClone(atomic);
  EXPECT_EQ(MaterialEffectsAtomicIsEnabled(copy), 1);
  AtomicDestroy(copy);
  AtomicDestroy(atomic);
}

TEST_F(MaterialEffectsTest, UVAnimationHandsItsMatricesToTheTransformPass) {
  Material* m = MaterialCreate();
  MaterialEffectsSetEffect(m, kEffectUvTransform);
  Animation* a = UVAnimCreateDefault("sign");
  UVAnimCustomData* custom = UVAnimGetCustomData(a);
  // Sends the animation's node 0 to matrix 1. That is why the pass below gets its second matrix
  // and leaves the first null.
  custom->nodeToUVMatrix[0] = 1;
  ASSERT_NE(UVAnimMaterialSetAnimation(m, 0, a), nullptr);
  // The material holds its own reference to the animation from here on.
  UVAnimRelease(a);
  // The matrices reach the pass here; the effect has to be set first, as its layout creates the
  // transform pass.
  UVAnimMaterialApplyUpdate(m);
  const UvTransformPass& uv = MaterialEffectsGetRecord(m)->passes[0].uv;
  EXPECT_EQ(uv.first, nullptr);
  // The pass points at the matrix kept by the material's UV animation data; it does not hold a
  // copy.
  EXPECT_EQ(uv.second, UVAnimMaterialGetMatrix(m, 1));
  EXPECT_NE(uv.second, nullptr);
  MaterialDestroy(m);
}

}  // namespace

namespace {

// Takes characters in turn, base first, and appends what is left of the longer name: "abc" and
// "XYZW" give aX, bY, cZ and then W. Without a base the bump's name serves as both.
TEST_F(MaterialEffectsTest, CombinedNamesInterleaveBaseAndBump) {
  struct Case {
    const char* what;
    const char* base;
    const char* bump;
    const char* name;
  };
  // Two names of 40 would give 80 characters. The result stops at 30, which is 15 from each.
  const std::string forty(40, 'b'), fortyBump(40, 'B');
  const Case cases[] = {
      {"base first, the longer name finishes", "abc", "XYZW", "aXbYcZW"},
      {"bump longer first", "abcd", "XY", "aXbYcd"},
      {"no base: the bump twice over", nullptr, "abc", "aabbcc"},
      {"at most 30", forty.c_str(), fortyBump.c_str(), "bBbBbBbBbBbBbBbBbBbBbBbBbBbBbB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Room for the 30 characters and the terminator.
    char name[31];
    MaterialEffectsCombinedName(name, c.base, c.bump);
    EXPECT_STREQ(name, c.name);
  }
}

TEST_F(MaterialEffectsTest, BumpTexturesFindTheirCombinedTexture) {
  // Each texture owns its raster.
  Raster* wide = RasterCreate(64, 32, 32, kRasterTexture);
  Raster* wideToo = RasterCreate(64, 32, 32, kRasterTexture);
  Raster* narrow = RasterCreate(16, 16, 32, kRasterTexture);
  ASSERT_NE(wide, nullptr);
  ASSERT_NE(wideToo, nullptr);
  ASSERT_NE(narrow, nullptr);
  Texture* base = TextureCreate(nullptr);
  TextureSetName(base, "abc");
  base->raster = narrow;
  Texture* bump = TextureCreate(nullptr);
  TextureSetName(bump, "XYZW");
  bump->raster = wide;
  Texture* combined = TextureCreate(nullptr);
  TextureSetName(combined, "aXbYcZW");
  combined->raster = wideToo;
  // Placed in the dictionary beforehand under the combined name, so the setter finds this texture
  // instead of building one. The creation reference passes to the dictionary, so the test does not
  // destroy it itself.
  TextureDictionaryAddTexture(dictionary_, combined);

  Material* m = MaterialCreate();
  // Refused, because a new material has no effect and so no bump pass.
  EXPECT_EQ(MaterialEffectsSetBumpTexture(m, bump), nullptr);  // no bump pass
  MaterialEffectsSetEffect(m, kEffectBumpMap);
  // Set before the bump texture, whose lookup joins the two names: "abc" and "XYZW" make
  // "aXbYcZW".
  MaterialSetTexture(m, base);
  ASSERT_NE(MaterialEffectsSetBumpTexture(m, bump), nullptr);
  const BumpMapPass& pass = MaterialEffectsGetRecord(m)->passes[0].bump;
  EXPECT_EQ(pass.bump, bump);
  EXPECT_EQ(pass.combined, combined);
  // One reference is the dictionary's, one the pass's.
  EXPECT_EQ(combined->refCount, 2);
  // One texel of the bump raster, which is 64 wide. The base is 16 wide, so a scale taken from the
  // wrong texture would show.
  EXPECT_EQ(pass.texelScale, 1.0f / 64.0f);
  // Cleared: the material's own texture's width gives the scale.
  ASSERT_NE(MaterialEffectsSetBumpTexture(m, nullptr), nullptr);
  EXPECT_EQ(pass.bump, nullptr);
  EXPECT_EQ(pass.combined, nullptr);
  EXPECT_EQ(pass.texelScale, 1.0f / 16.0f);
  EXPECT_EQ(combined->refCount, 1);
  // The pass has let go; what remains is the test's own reference.
  EXPECT_EQ(bump->refCount, 1);
  MaterialDestroy(m);

  // Read from a file with only the bump texture named: the same lookup.
  m = MaterialCreate();
  MaterialSetTexture(m, base);
  // The dictionary takes over the creation reference, so the pass's later one makes the count 2.
  TextureDictionaryAddTexture(dictionary_, bump);
  Stream* out = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  TextureStreamWrite(bump, out);
  StreamMemoryDescriptor written{};
  StreamClose(out, &written);
  const Bytes bumpChunk(written.buffer, written.buffer + written.length);
  EngineFree(written.buffer);
  // Type 1, kind 1, the coefficient 0.25 stored negated, a first texture flag of 0, then flag 1
  // with the bump texture's chunk, and no second pass. The combined texture is not in the file and
  // has to be found from the two names.
  const Bytes body = Words({1, 1}) + Floats({-0.25f}) + Words({0, 1}) + bumpChunk + Words({0});
  const Bytes chunk = Chunk(3, Chunk(0x120, body));
  ASSERT_NE(pluginkit::ReadBytes(chunk, [&](Stream* s) { return PluginRegistryStreamRead(MaterialGetRegistry(), s, m); }),
            nullptr);
  const BumpMapPass& read = MaterialEffectsGetRecord(m)->passes[0].bump;
  EXPECT_EQ(read.coefficient, 0.25f);
  EXPECT_EQ(read.bump, bump);
  EXPECT_EQ(read.combined, combined);
  EXPECT_EQ(bump->refCount, 2);  // the dictionary's and the pass's
  MaterialDestroy(m);
  TextureDestroy(base);
  TextureDestroy(bump);
}

// A combined texture built for a material joins the current dictionary,
// and both hold it: destroying either first leaves the texture whole for
// the other.
TEST_F(MaterialEffectsTest, ABuiltCombinedTextureOutlivesWhicheverHolderGoesFirst) {
  // Each turn uses a fresh dictionary, because the built texture is added to whichever one is
  // current.
  for (const bool dictionaryFirst : {true, false}) {
    SCOPED_TRACE(dictionaryFirst ? "the dictionary first" : "the material first");
    TextureDictionary* dictionary = TextureDictionaryCreate();
    ASSERT_NE(dictionary, nullptr);
    TextureDictionarySetCurrent(dictionary);
    Texture* base = TextureCreate(RasterCreate(4, 4, 32, kRasterTexture));
    Texture* bump = TextureCreate(RasterCreate(4, 4, 32, kRasterTexture));
    ASSERT_NE(base, nullptr);
    ASSERT_NE(bump, nullptr);
    TextureSetName(base, "abc");
    TextureSetName(bump, "XYZW");
    Material* m = MaterialCreate();
    MaterialEffectsSetEffect(m, kEffectBumpMap);
    MaterialSetTexture(m, base);
    // This dictionary holds no "aXbYcZW", so the texture is built from the two 4 x 4 rasters and
    // added to it.
    ASSERT_NE(MaterialEffectsSetBumpTexture(m, bump), nullptr);
    Texture* combined = MaterialEffectsGetRecord(m)->passes[0].bump.combined;
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(TextureDictionaryFindTexture(dictionary, "aXbYcZW"), combined);
    EXPECT_EQ(combined->refCount, 2);  // the dictionary's and the pass's
    // The fixture's dictionary becomes current again before the local one is destroyed, so the
    // current pointer does not outlive its dictionary.
    TextureDictionarySetCurrent(dictionary_);
    if (dictionaryFirst) {
      TextureDictionaryDestroy(dictionary);
      // The remaining reference is the pass's. The name and raster are read next to show that the
      // texture itself is still whole.
      EXPECT_EQ(combined->refCount, 1);
      EXPECT_STREQ(combined->name, "aXbYcZW");
      EXPECT_NE(combined->raster, nullptr);
      MaterialDestroy(m);
    } else {
      MaterialDestroy(m);
      // With the material gone first, the dictionary must still list the texture and hold the last
      // reference.
      EXPECT_EQ(TextureDictionaryFindTexture(dictionary, "aXbYcZW"), combined);
      EXPECT_EQ(combined->refCount, 1);
      TextureDictionaryDestroy(dictionary);
    }
    TextureDestroy(base);
    TextureDestroy(bump);
  }
}

}  // namespace
