// The skin node on our Direct3D 8: a quad whose right edge hangs on a bone
// draws as a quad modelled with that edge moved; without a hierarchy it
// draws in its bind pose; the bone palette is computed once per frame
// unless the hierarchy moves between two draws.
#include <algorithm>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/pipeline.h"
#include "engine/core/stream.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/d3d8/plugins/skin/d3d8_skin.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/skin/skin.h"
#include "tests/engine_d3d8/scene_fixture.h"
#include "tools/scenetool/scene_writer.h"

namespace {

using d3d8test::Vertex;

class SkinDrawTest : public d3d8test::SceneTest {
 protected:
  SkinDrawTest() { attachModules = EngineAttachPlugins; }
  void SetUp() override {
    d3d8test::SceneTest::SetUp();
    ASSERT_NE(D3D8SkinPipeline(), nullptr);
  }
  void TearDown() override {
    for (AnimHierarchy* h : hierarchies_) AnimHierarchyDestroy(h);
    d3d8test::SceneTest::TearDown();
    SkinSetDriverSeam(nullptr);
  }

  std::vector<uint32_t> Draw(Atomic* atomic) {
    BeginFrame(0x000000);
    EXPECT_NE(AtomicDefaultRender(atomic), nullptr);
    EndFrame();
    return Pixels();
  }

  // A white quad in front of the camera, its right edge `shift` to the right.
  Geometry* Quad(float shift) {
    MaterialColor white;
    white.red = white.green = white.blue = white.alpha = 255;
    return MakeGeometry({{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f + shift, 0.5f, 0}, {0.5f + shift, -0.5f, 0}},
                        {0, 1, 2, 0, 2, 3}, kGeometryPrelit, white, white);
  }

  // The quad skinned: its left edge on bone 0, its right edge on bone 1,
  // drawn through the skin pipeline.
  Atomic* SkinnedQuad() {
    Geometry* geometry = Quad(0.0f);
    Skin* skin = SkinCreate(2, 0, 4, 0, 0);
    skin->maxWeightsPerVertex = 0;
    const uint32_t bones[4] = {0, 0, 1, 1};
    for (int v = 0; v < 4; ++v) {
      skin->vertexBoneIndices[v] = bones[v];
      skin->vertexBoneWeights[4 * v] = 1.0f;
    }
    skin->inverseBoneMatrices[0] = MatrixIdentityValue();
    skin->inverseBoneMatrices[1] = MatrixIdentityValue();
    SkinGeometrySetSkin(geometry, skin);
    Atomic* atomic = AddAtomic(geometry, {0, 0, 5});
    atomic->pipeline = D3D8SkinPipeline();
    return atomic;
  }

  // A hierarchy local to the skin whose bone 1 stands `shift` to the right.
  AnimHierarchy* Bones(float shift) {
    AnimHierarchy* h = AnimHierarchyCreate(2, nullptr, nullptr, kHierarchyLocalSpaceMatrices, kHierarchyFileKeySize);
    h->matrices[0] = MatrixIdentityValue();
    h->matrices[1] = MatrixIdentityValue();
    const Vector3 by{shift, 0, 0};
    MatrixTranslate(&h->matrices[1], &by, kCombineReplace);
    hierarchies_.push_back(h);
    return h;
  }

  void BoneMovesVerticesBody();
  void NormalizeNormalsBody();

  std::vector<AnimHierarchy*> hierarchies_;
  bool withoutHardwareTransform_ = false;
};

// The same without hardware transform and lighting: blended vertices go
// over the atomic's own ranges instead of into the dynamic ring.
class SkinDrawWithoutTnLTest : public SkinDrawTest {
 protected:
  SkinDrawWithoutTnLTest() {
    withoutHardwareTransform_ = true;
    profile = platform::d3d8::Profile::kB;
  }
};

int Lit(const std::vector<uint32_t>& pixels) {
  int lit = 0;
  for (uint32_t p : pixels) lit += p != 0 ? 1 : 0;
  return lit;
}

TEST_F(SkinDrawTest, ABoneMovesItsVertices) { BoneMovesVerticesBody(); }
TEST_F(SkinDrawWithoutTnLTest, ABoneMovesItsVertices) { BoneMovesVerticesBody(); }

void SkinDrawTest::BoneMovesVerticesBody() {
  Atomic* reference = AddAtomic(Quad(0.5f), {0, 0, 5});
  const std::vector<uint32_t> moved = Draw(reference);
  WorldRemoveClump(world, clumps.back());
  ClumpDestroy(clumps.back());
  clumps.pop_back();
  Atomic* bind = AddAtomic(Quad(0.0f), {0, 0, 5});
  const std::vector<uint32_t> still = Draw(bind);
  WorldRemoveClump(world, clumps.back());
  ClumpDestroy(clumps.back());
  clumps.pop_back();
  ASSERT_GT(Lit(moved), Lit(still));

  Atomic* skinned = SkinnedQuad();
  EXPECT_EQ(D3D8HasHardwareTnL(), !withoutHardwareTransform_);
  // No hierarchy: the bind pose.
  EXPECT_EQ(Draw(skinned), still);
  SkinAtomicSetHierarchy(skinned, Bones(0.5f));
  EXPECT_EQ(Draw(skinned), moved);
  // Back where it was bound.
  SkinAtomicSetHierarchy(skinned, Bones(0.0f));
  EXPECT_EQ(Draw(skinned), still);
  // Moved again, then its hierarchy taken away: the bind pose again.
  SkinAtomicSetHierarchy(skinned, Bones(0.5f));
  EXPECT_EQ(Draw(skinned), moved);
  SkinAtomicSetHierarchy(skinned, nullptr);
  EXPECT_EQ(Draw(skinned), still);
}

// While lit, the skin node renormalises normals always with hardware
// transform and lighting, and without it only when the atomic's matrix
// scales an axis's squared length out of [0.9, 1.1]; never while unlit.
TEST_F(SkinDrawTest, NormalizeNormalsFollowsTheScaleAndTheDevice) { NormalizeNormalsBody(); }
TEST_F(SkinDrawWithoutTnLTest, NormalizeNormalsFollowsTheScaleAndTheDevice) { NormalizeNormalsBody(); }

void SkinDrawTest::NormalizeNormalsBody() {
  AddLight(kLightAmbient, 0.5f, 0.5f, 0.5f);
  struct Row {
    float scale;
    bool lit;
    uint32_t withTnL;
    uint32_t withoutTnL;
  };
  const Row rows[] = {
      {1.0f, true, 1, 0},   {1.04f, true, 1, 0}, {1.05f, true, 1, 1}, {2.0f, true, 1, 1},
      {0.96f, true, 1, 0},  {0.94f, true, 1, 1}, {2.0f, false, 0, 0}, {1.0f, false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "scale " << row.scale << (row.lit ? " lit" : " unlit"));
    const uint32_t format = row.lit ? kGeometryLight | kGeometryNormals : kGeometryPrelit;
    Geometry* geometry = MakeGeometry({{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}}, {0, 1, 2}, format);
    Skin* skin = SkinCreate(1, 0, 3, 0, 0);
    for (int v = 0; v < 3; ++v) skin->vertexBoneWeights[4 * v] = 1.0f;
    skin->inverseBoneMatrices[0] = MatrixIdentityValue();
    SkinGeometrySetSkin(geometry, skin);
    Atomic* atomic = AddAtomic(geometry, {0, 0, 5});
    atomic->pipeline = D3D8SkinPipeline();
    const Vector3 scale{row.scale, row.scale, row.scale};
    FrameScale(atomic->object.frame, &scale, kCombinePreConcat);
    D3D8RenderStateSet(D3DRS_NORMALIZENORMALS, 7);
    Draw(atomic);
    uint32_t value = 0;
    D3D8RenderStateGet(D3DRS_NORMALIZENORMALS, &value);
    EXPECT_EQ(value, withoutHardwareTransform_ ? row.withoutTnL : row.withTnL);
    WorldRemoveClump(world, clumps.back());
    ClumpDestroy(clumps.back());
    clumps.pop_back();
  }
}

// The skin node takes the device's hardware transform and lighting as it
// stood when the skin module opened: caps changing later do not move it.
TEST_F(SkinDrawTest, HardwareTransformReadWhenTheModuleOpens) {
  AddLight(kLightAmbient, 0.5f, 0.5f, 0.5f);
  Geometry* geometry = MakeGeometry({{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}}, {0, 1, 2},
                                    kGeometryLight | kGeometryNormals);
  Skin* skin = SkinCreate(1, 0, 3, 0, 0);
  for (int v = 0; v < 3; ++v) skin->vertexBoneWeights[4 * v] = 1.0f;
  skin->inverseBoneMatrices[0] = MatrixIdentityValue();
  SkinGeometrySetSkin(geometry, skin);
  Atomic* atomic = AddAtomic(geometry, {0, 0, 5});
  atomic->pipeline = D3D8SkinPipeline();
  ASSERT_TRUE(D3D8HasHardwareTnL());
  const DWORD caps = D3D8DeviceCaps.DevCaps;
  D3D8DeviceCaps.DevCaps &= ~static_cast<DWORD>(D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  D3D8RenderStateSet(D3DRS_NORMALIZENORMALS, 7);
  Draw(atomic);
  D3D8DeviceCaps.DevCaps = caps;
  uint32_t value = 0;
  D3D8RenderStateGet(D3DRS_NORMALIZENORMALS, &value);
  // Unscaled and lit: on only because the device had it at open.
  EXPECT_EQ(value, 1u);
}

TEST_F(SkinDrawTest, PaletteOncePerFrameUnlessTheHierarchyMoves) {
  Atomic* skinned = SkinnedQuad();
  AnimHierarchy* h = Bones(0.25f);
  SkinAtomicSetHierarchy(skinned, h);
  Draw(skinned);
  const uint32_t before = D3D8SkinPaletteComputations();
  BeginFrame(0x000000);
  EXPECT_NE(AtomicDefaultRender(skinned), nullptr);
  EXPECT_NE(AtomicDefaultRender(skinned), nullptr);
  EndFrame();
  EXPECT_EQ(D3D8SkinPaletteComputations() - before, 1u);
  BeginFrame(0x000000);
  EXPECT_NE(AtomicDefaultRender(skinned), nullptr);
  ASSERT_TRUE(AnimHierarchyUpdateMatrices(h));
  EXPECT_NE(AtomicDefaultRender(skinned), nullptr);
  EndFrame();
  EXPECT_EQ(D3D8SkinPaletteComputations() - before, 3u);
}

// A skinned atomic is written with its pipeline's owner chunk {278, 0}
// and reads back onto the skin pipeline, writing the same bytes again.
TEST_F(SkinDrawTest, SkinnedAtomicRoundTripsWithItsPipelineOwner) {
  Atomic* skinned = SkinnedQuad();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(scene::WriteClump(&bytes, skinned->clump));
  // The chunk 31 inside the atomic's extension: length 8, {278, 0}.
  const uint8_t owner[] = {31, 0, 0, 0, 8, 0, 0, 0};
  const auto at = std::search(bytes.begin(), bytes.end(), owner, owner + sizeof owner);
  ASSERT_NE(at, bytes.end());
  const size_t body = static_cast<size_t>(at - bytes.begin()) + 12;
  ASSERT_LE(body + 8, bytes.size());
  const uint8_t expected[8] = {0x16, 0x01, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(expected, expected + 8, bytes.begin() + static_cast<std::ptrdiff_t>(body)));

  StreamMemoryDescriptor in{bytes.data(), bytes.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
  ASSERT_NE(stream, nullptr);
  uint32_t type = 0, length = 0, version = 0, build = 0;
  ASSERT_NE(StreamReadChunkHeader(stream, &type, &length, &version, &build), 0);
  Clump* read = ClumpStreamRead(stream);
  StreamClose(stream, nullptr);
  ASSERT_NE(read, nullptr);
  Atomic* copy = RingOwner<Atomic>(read->atomics.next, offsetof(Atomic, inClumpLink));
  EXPECT_EQ(copy->pipeline, D3D8SkinPipeline());
  std::vector<uint8_t> again;
  EXPECT_TRUE(scene::WriteClump(&again, read));
  EXPECT_EQ(again, bytes);
  ClumpDestroy(read);
}

}  // namespace
