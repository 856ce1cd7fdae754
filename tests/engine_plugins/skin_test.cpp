// Skins, data side: the geometry extension read and written back byte for
// byte, the weights and used bones put in order on every read, the native
// and older atomic forms, the skin pipeline given after a read, and hostile
// bodies.
#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/pipeline.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/skin/skin.h"
#include "tests/engine_plugins/plugin_kit.h"

namespace {

using pluginkit::Bytes;
using pluginkit::Floats;
using testkit::TakeError;
using testkit::Words;

// Reads skins from hand-built extension chunks and checks the skin that results and the bytes
// written back. Bodies are put together from bytes, words and floats, wrapped by Extension, and
// given to the geometry's or the atomic's plugin registry, the same way in and out as for any
// plugin data. The skin then belongs to the geometry and goes with it, so the tests free
// geometries and not skins. Refused bodies must leave the geometry without a skin and without
// leaks, also when an allocation fails halfway.
class SkinTest : public pluginkit::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Start(EngineAttachPlugins);
  }
  void TearDown() override {
    // The seam set by a test is a local of that test, so it must be taken out before the base
    // teardown runs, also when an assertion ended the test early.
    SkinSetDriverSeam(nullptr);
    PluginTest::TearDown();
  }
};

// One inverse bone matrix as it lies in the file: sixteen floats, 64 bytes.
const Bytes kIdentity = Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

// Two vertices, two bones, max and used left for the reader to work out:
// vertex 0 weighs (0.25, 0.75) on bones (0, 1), vertex 1 is all bone 1.
Bytes Golden() {
  // A body is four header bytes (bones, used bones, most weights, zero), the used bones, one index
  // word and four weights per vertex, a matrix per bone, and three split words. Here that is 4 + 0
  // + 8 + 32 + 128 + 12 = 184 bytes.
  return Bytes{2, 0, 0, 0} + Words({0x00000100, 0x00000001}) + Floats({0.25f, 0.75f, 0, 0, 1.0f, 0, 0, 0}) +
         kIdentity + kIdentity + Words({0, 0, 0});
}

// The body under test as the geometry's (or atomic's) extension chunk.
Bytes Extension(const Bytes& body) { return pluginkit::Chunk(3, pluginkit::Chunk(0x116, body)); }

// The lambda's result is null when the registry refuses the chunk, and that becomes the bool. The
// object is untyped, so the registry has to be the one for its type.
bool ReadExtension(PluginRegistry* registry, void* object, const Bytes& body) {
  return pluginkit::ReadBytes(Extension(body), [&](Stream* s) {
           return PluginRegistryStreamRead(registry, s, object);
         }) != nullptr;
}

using pluginkit::WriteExtension;

// Slot 0 is the lowest byte: of 0x00000503, slot 0 is bone 3 and slot 1 is bone 5. The cast drops
// the higher slots.
uint8_t Bone(const Skin* skin, int32_t vertex, int slot) {
  return static_cast<uint8_t>(skin->vertexBoneIndices[vertex] >> (8 * slot));
}

TEST_F(SkinTest, GoldenReadsInOrderAndWritesBackByteForByte) {
  Geometry* geometry = GeometryCreate(2, 0, kGeometryPositions);
  ASSERT_TRUE(ReadExtension(GeometryGetRegistry(), geometry, Golden()));
  const Skin* skin = SkinGeometryGetSkin(geometry);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->boneCount, 2u);
  EXPECT_EQ(skin->maxWeightsPerVertex, 2u);
  // The header stored no used bones, so the list was gathered from the weighted slots and comes
  // out in rising order.
  ASSERT_EQ(skin->usedBoneCount, 2u);
  EXPECT_EQ(skin->usedBones[0], 0);
  EXPECT_EQ(skin->usedBones[1], 1);
  // Vertex 0 was stored with 0.25 on bone 0 first. The reader moved weight and bone index
  // together, so bone 1 with 0.75 now leads.
  EXPECT_EQ(Bone(skin, 0, 0), 1);
  EXPECT_EQ(Bone(skin, 0, 1), 0);
  EXPECT_EQ(skin->vertexBoneWeights[0], 0.75f);
  EXPECT_EQ(skin->vertexBoneWeights[1], 0.25f);
  // Aligned SSE loads need addresses that are multiples of 16.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(skin->inverseBoneMatrices) % 16, 0u);
  EXPECT_EQ(skin->inverseBoneMatrices[1].flags, 0u);

  // Differs from Golden where the reader worked something out: the header now says two used bones
  // and two weights, the list 0, 1 follows it, and vertex 0's index word went from 0x00000100 to
  // 0x00000001 with its weights swapped.
  const Bytes expected = Extension(Bytes{2, 2, 2, 0, 0, 1} + Words({0x00000001, 0x00000001}) +
                                   Floats({0.75f, 0.25f, 0, 0, 1.0f, 0, 0, 0}) + kIdentity + kIdentity +
                                   Words({0, 0, 0}));
  // Two chunk headers of 12 bytes, then 4 + 2 + 8 + 32 + 128 + 12 = 186 bytes of body.
  ASSERT_EQ(expected.size(), 12u + 12u + 186u);
  const Bytes written = WriteExtension(GeometryGetRegistry(), geometry);
  EXPECT_EQ(written, expected);

  // A second round trip changes nothing.
  Geometry* again = GeometryCreate(2, 0, kGeometryPositions);
  // Skips the two chunk headers, 24 bytes, because ReadExtension wraps the body in new ones.
  ASSERT_TRUE(ReadExtension(GeometryGetRegistry(), again, Bytes(expected.begin() + 24, expected.end())));
  EXPECT_EQ(WriteExtension(GeometryGetRegistry(), again), expected);
  GeometryDestroy(again);
  GeometryDestroy(geometry);
}

TEST_F(SkinTest, ReadsPutWeightsInOrder) {
  struct Case {
    const char* what;
    float weights[4];
    uint32_t indices;
    uint8_t storedMax;
    float wantWeights[4];
    uint8_t wantBones[4];
    uint32_t wantMax;
  };
  // Weights go from heaviest to lightest and take their bones along: in the second row 0x00000503
  // has bone 3 at 0.2 and bone 5 at 0.8, which becomes bones 5, 3. The third row needs a stable
  // sort, or equal weights could swap and written files would change from the ones read. A stored
  // maximum of 0 asks the reader to count the weights.
  const Case cases[] = {
      {"max worked out from the weights", {0.7f, 0.3f, 0, 0}, 0x00000100, 0, {0.7f, 0.3f, 0, 0}, {0, 1, 0, 0}, 2},
      {"a heavier second slot comes first", {0.2f, 0.8f, 0, 0}, 0x00000503, 2, {0.8f, 0.2f, 0, 0}, {5, 3, 0, 0}, 2},
      {"equal weights keep their order", {0.5f, 0.5f, 0, 0}, 0x00000402, 0, {0.5f, 0.5f, 0, 0}, {2, 4, 0, 0}, 2},
      {"four descending from the back", {0.1f, 0.2f, 0.3f, 0.4f}, 0x03020100, 0, {0.4f, 0.3f, 0.2f, 0.1f},
       {3, 2, 1, 0}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Geometry* geometry = GeometryCreate(1, 0, kGeometryPositions);
    // Six bones so that bone 5 is in range. The count in the header and the number of matrices
    // added below must agree.
    Bytes body = Bytes{6, 0, c.storedMax, 0} + Words({c.indices}) +
                 Floats({c.weights[0], c.weights[1], c.weights[2], c.weights[3]});
    for (int b = 0; b < 6; ++b) body = body + kIdentity;
    body = body + Words({0, 0, 0});
    ASSERT_TRUE(ReadExtension(GeometryGetRegistry(), geometry, body));
    const Skin* skin = SkinGeometryGetSkin(geometry);
    ASSERT_NE(skin, nullptr);
    for (int k = 0; k < 4; ++k) {
      // Compared exactly, since sorting moves the weights and must not round them.
      EXPECT_EQ(skin->vertexBoneWeights[k], c.wantWeights[k]) << k;
      // The bone in a slot without weight has no effect on the result, so it is not compared.
      if (c.wantWeights[k] != 0.0f) {
        EXPECT_EQ(Bone(skin, 0, k), c.wantBones[k]) << k;
      }
    }
    EXPECT_EQ(skin->maxWeightsPerVertex, c.wantMax);
    GeometryDestroy(geometry);
  }
}

TEST_F(SkinTest, SplitDataTravelsWithTheSkin) {
  Geometry* geometry = GeometryCreate(1, 0, kGeometryPositions);
  // No meshes: twelve bytes of split words and no block.
  const Bytes none = Bytes{1, 1, 1, 0, 0} + Words({0}) + Floats({1, 0, 0, 0}) + kIdentity + Words({4, 0, 2});
  // The third split word is 2, but with no meshes no block follows. The words still have to be
  // kept, or the write could not give them back. The header already holds the maximum and the used
  // bone, so the body comes back unchanged.
  ASSERT_TRUE(ReadExtension(GeometryGetRegistry(), geometry, none));
  EXPECT_EQ(SkinGeometryGetSkin(geometry)->splitData, nullptr);
  EXPECT_EQ(WriteExtension(GeometryGetRegistry(), geometry), Extension(none));
  // Two meshes and one run: bone count + 2 x 3 bytes of block.
  const Bytes some = Bytes{1, 1, 1, 0, 0} + Words({0}) + Floats({1, 0, 0, 0}) + kIdentity + Words({4, 2, 1}) +
                     Bytes{9, 1, 2, 3, 4, 5, 6};
  // Read into the same geometry, so this skin takes the place of the one without a block. The
  // block is 1 + 2 x (2 + 1) = 7 bytes, carried along as they are.
  ASSERT_TRUE(ReadExtension(GeometryGetRegistry(), geometry, some));
  EXPECT_EQ(WriteExtension(GeometryGetRegistry(), geometry), Extension(some));
  GeometryDestroy(geometry);
}

TEST_F(SkinTest, HostileBodiesAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Builds a one-vertex body with a stated maximum but no used bones. The number of matrices
  // follows the bone count, so a case is wrong only in the value it sets out to break.
  auto body = [](uint8_t bones, uint8_t most, uint32_t indices, std::initializer_list<float> weights,
                 std::initializer_list<uint32_t> split = {0, 0, 0}) {
    Bytes b = Bytes{bones, 0, most, 0} + Words({indices}) + Floats(weights);
    for (int i = 0; i < bones; ++i) b = b + kIdentity;
    return b + Words(split);
  };
  struct Case {
    const char* what;
    Bytes body;
  };
  const Bytes good = body(4, 0, 0x00000100, {0.5f, 0.5f, 0, 0});
  // The body must be used up exactly: a byte left over is as much a reason to refuse as a byte too
  // few.
  Bytes longer = good + Bytes{0};
  Bytes shorter(good.begin(), good.end() - 1);
  // In the first row slot 1 has weight 0.5 on bone 5 of four, which would index past the matrices.
  // In the last, 1000 meshes ask for 4 + 2 x 1000 bytes of block where the body has none, so the
  // size must be checked before the block is read.
  const Case cases[] = {
      {"a weighted bone past the bones", body(4, 0, 0x00000500, {0.5f, 0.5f, 0, 0})},
      {"seven weights a vertex", body(4, 7, 0x00000100, {0.5f, 0.5f, 0, 0})},
      {"a weight that is not a number", body(4, 0, 0x00000100, {nan, 0.5f, 0, 0})},
      {"an infinite weight", body(4, 0, 0x00000100, {std::numeric_limits<float>::infinity(), 0, 0, 0})},
      {"a used bone past the bones", Bytes{2, 1, 1, 0, 3} + Words({0}) + Floats({1, 0, 0, 0}) + kIdentity +
                                         kIdentity + Words({0, 0, 0})},
      {"one byte long", longer},
      {"one byte short", shorter},
      {"a split block the body lacks", body(4, 0, 0x00000100, {0.5f, 0.5f, 0, 0}, {0, 1000, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Geometry* geometry = GeometryCreate(1, 0, kGeometryPositions);
    EXPECT_FALSE(ReadExtension(GeometryGetRegistry(), geometry, c.body));
    // A refused body must not leave a half-filled skin on the geometry.
    EXPECT_EQ(SkinGeometryGetSkin(geometry), nullptr);
    TakeError();
    GeometryDestroy(geometry);
  }
  // A weightless slot may name any bone.
  Geometry* geometry = GeometryCreate(1, 0, kGeometryPositions);
  EXPECT_TRUE(ReadExtension(GeometryGetRegistry(), geometry, body(4, 0, 0xFF000100, {0.5f, 0.5f, 0, 0})));
  // The wrapping chunk gets the shortened size, so the chunk itself is well formed and only the
  // skin's body ends early. The first round has an empty body.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    Geometry* g = GeometryCreate(1, 0, kGeometryPositions);
    EXPECT_FALSE(ReadExtension(GeometryGetRegistry(), g, Bytes(good.begin(), good.begin() + cut)));
    TakeError();
    GeometryDestroy(g);
  }
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    Geometry* g = GeometryCreate(1, 0, kGeometryPositions);
    // Set after the geometry exists, so that its own allocations are not the ones that fail. The
    // loop fails the first allocation of the read, then the second, and so on, and ends when a
    // read finishes without reaching the failing one, so the number of allocations need not be
    // known.
    testkit::CountingMemory::FailAt(fail);
    const bool read = ReadExtension(GeometryGetRegistry(), g, good);
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    TakeError();
    GeometryDestroy(g);
    if (!failed) {
      EXPECT_TRUE(read);
      break;
    }
    EXPECT_FALSE(read);
  }
  GeometryDestroy(geometry);
}

TEST_F(SkinTest, NativeSkinsCarryOnlyTheirBoneCount) {
  struct Case {
    const char* what;
    Bytes body;
    bool ok;
  };
  // The inner chunk holds two words, the second of which is the bone count. 256 is accepted, one
  // more than the byte in the ordinary header can say, and 300 is refused.
  const Case cases[] = {
      {"sixty bones", pluginkit::Chunk(1, Words({8, 60})), true},
      {"the most bones", pluginkit::Chunk(1, Words({8, 256})), true},
      {"300 bones", pluginkit::Chunk(1, Words({8, 300})), false},
      {"a version before the window", pluginkit::Chunk(1, Words({8, 60}), 0x340), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // kGeometryNative makes the reader expect this short form in place of the full body.
    Geometry* geometry = GeometryCreate(4, 0, kGeometryPositions | kGeometryNative);
    EXPECT_EQ(ReadExtension(GeometryGetRegistry(), geometry, c.body), c.ok);
    if (c.ok) {
      ASSERT_NE(SkinGeometryGetSkin(geometry), nullptr);
      // Native skins are not written.
      EXPECT_EQ(WriteExtension(GeometryGetRegistry(), geometry), Words({3, 0, testkit::kStamp}));
    } else {
      EXPECT_EQ(TakeError().code, 0x80000004u);
    }
    GeometryDestroy(geometry);
  }
}

// Kept outside the test because the seam's callback is a lambda that captures nothing.
Pipeline* g_skinPipeline = nullptr;

TEST_F(SkinTest, OlderAtomicFormGivesTheGeometryASkinAndThePipeline) {
  g_skinPipeline = PipelineCreate();
  SkinDriverSeam seam;
  seam.pipeline = [] { return g_skinPipeline; };
  SkinSetDriverSeam(&seam);
  Geometry* geometry = GeometryCreate(1, 0, kGeometryPositions);
  Atomic* atomic = AtomicCreate();
  // Comes before the read, since the older form sits on the atomic but its skin goes to the
  // atomic's geometry.
  AtomicSetGeometry(atomic, geometry, 0);
  // One vertex on bones 1 and 0; two bones of 12 skipped bytes and a matrix.
  const Bytes legacy = Words({2, 0, 0x00000001}) + Floats({0.4f, 0.6f, 0, 0}) + Bytes(12, 0xEE) + kIdentity +
                       Bytes(12, 0xEE) + kIdentity;
  ASSERT_TRUE(ReadExtension(AtomicGetRegistry(), atomic, legacy));
  const Skin* skin = SkinGeometryGetSkin(geometry);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->maxWeightsPerVertex, 2u);
  // The index word puts bone 1 first with 0.4 and bone 0 second with 0.6, so the older form goes
  // through the same sorting and bone 0 leads.
  EXPECT_EQ(Bone(skin, 0, 0), 0);
  EXPECT_EQ(skin->vertexBoneWeights[0], 0.6f);
  EXPECT_EQ(atomic->pipeline, g_skinPipeline);
  // The atomic writes nothing of it.
  EXPECT_EQ(WriteExtension(AtomicGetRegistry(), atomic), Words({3, 0, testkit::kStamp}));

  // With a skin already there the older form is skipped.
  const Skin* first = skin;
  // The read reports success although nothing is taken from the body. The unchanged pointer shows
  // that the skin was not replaced by an equal one.
  ASSERT_TRUE(ReadExtension(AtomicGetRegistry(), atomic, legacy));
  EXPECT_EQ(SkinGeometryGetSkin(geometry), first);

  // A clone keeps the hierarchy pointer.
  SkinAtomicSetHierarchy(atomic, reinterpret_cast<AnimHierarchy*>(uintptr_t(0x40)));
  Atomic* clone = AtomicClone(atomic);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(SkinAtomicGetHierarchy(clone), reinterpret_cast<AnimHierarchy*>(uintptr_t(0x40)));
  // The clone shares the pipeline, which belongs to the test and is destroyed once below. Both
  // atomics let go of it before they are destroyed.
  clone->pipeline = nullptr;
  AtomicDestroy(clone);

  atomic->pipeline = nullptr;
  AtomicDestroy(atomic);
  GeometryDestroy(geometry);
  PipelineDestroy(g_skinPipeline);

  Geometry* plain = GeometryCreate(1, 0, kGeometryPositions);
  Atomic* other = AtomicCreate();
  AtomicSetGeometry(other, plain, 0);
  // A count of 1000 bones has to be refused from the header, before anything is sized by it.
  EXPECT_FALSE(ReadExtension(AtomicGetRegistry(), other, Words({1000, 0, 0}) + Floats({1, 0, 0, 0})));
  TakeError();
  AtomicDestroy(other);
  GeometryDestroy(plain);
}

TEST_F(SkinTest, SettingASkinReleasesTheOldOne) {
  Geometry* geometry = GeometryCreate(1, 0, kGeometryPositions);
  // The geometry takes ownership of each skin. The bone counts differ so that the check below can
  // tell which of them it holds.
  SkinGeometrySetSkin(geometry, SkinCreate(2, 0, 1, 0, 0));
  SkinGeometrySetSkin(geometry, SkinCreate(3, 0, 1, 0, 0));
  EXPECT_EQ(SkinGeometryGetSkin(geometry)->boneCount, 3u);
  GeometryDestroy(geometry);  // the counting memory checks nothing is left
}

}  // namespace
