// The skin's processor work: the blend loops in both forms against values
// worked out by hand, the two forms against each other, the bone palette
// from each kind of hierarchy, and the palette computed once per key.
#include <cmath>
#include <random>
#include <vector>

#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/skin/skin_blend.h"
#include "tests/engine_plugins/plugin_kit.h"

namespace {

using pluginkit::ExpectNear;

// Checks the skin's blend loops and bone palettes on the processor alone. The fixture fills the
// palette with identity matrices, so a bone that a test does not set leaves its vertices in place.
// The blend tests build a skin, send positions and normals through SkinBlend once per variant, and
// read the result back through Out. The palette tests go one step earlier, from a hierarchy and
// the skin's inverse matrices to the palette itself.
class SkinBlendTest : public pluginkit::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Start(EngineAttachPlugins);
    palette_.assign(kSkinMaxBones, MatrixIdentityValue());
  }
  std::vector<Matrix> palette_;
};

// A matrix that only moves. kCombineReplace overwrites the identity, so the result depends on the
// three numbers alone.
Matrix Moved(float x, float y, float z) {
  Matrix m = MatrixIdentityValue();
  const Vector3 by{x, y, z};
  MatrixTranslate(&m, &by, kCombineReplace);
  return m;
}

// A one-vertex skin.
Skin* OneVertex(uint32_t maxWeights, uint32_t indices, std::initializer_list<float> weights, uint32_t usedBone = 255) {
  // Eight bones and one vertex. 255 as usedBone means that the skin gets no list of used bones,
  // which leaves the loops to read the vertex's own indices.
  Skin* skin = SkinCreate(8, usedBone == 255 ? 0 : 1, 1, 0, 0);
  skin->maxWeightsPerVertex = maxWeights;
  // One byte a slot, lowest byte first: 0x03020100 puts bones 0, 1, 2, 3 in slots 0 to 3.
  skin->vertexBoneIndices[0] = indices;
  int k = 0;
  // Written as given, without SkinCanonicalise, so callers must pass at most four weights and put
  // the heaviest first themselves.
  for (float w : weights) skin->vertexBoneWeights[k++] = w;
  if (usedBone != 255) skin->usedBones[0] = static_cast<uint8_t>(usedBone);
  return skin;
}

// SkinBlend writes this through a byte pointer with sizeof(Out) as the stride. The position must
// come first and the normal right behind it, and ScalarAndSseAgree walks both as six floats in a
// row.
struct Out {
  Vector3 position, normal;
};

TEST_F(SkinBlendTest, LoopsMoveVerticesByTheirWeightedBones) {
  palette_[1] = Moved(0, 1, 0);
  palette_[2] = Moved(0, 0, 4);
  palette_[3] = Moved(2, 0, 0);
  const Vector3 zAxis{0, 0, 1};
  // A quarter turn about z takes (1, 0, 0) to (0, 1, 0), which makes it easy to tell a turned
  // normal from a moved one.
  MatrixRotate(&palette_[4], &zAxis, 90.0f, kCombineReplace);
  struct Case {
    const char* what;
    Skin* skin;
    Vector3 position, normal;
  };
  // The vertex is (1, 0, 0). For three weights, 0x020001 names bones 1, 0, 2, so y = 0.5 x 1 and z
  // = 0.25 x 4, giving (1, 0.5, 1). In the used-bone row the vertex's index says 0, yet bone 1's
  // move is expected: with one used bone that bone serves every vertex. In the last row the
  // position averages (0, 1, 0) and (1, 1, 0), while the normal averages (0, 1, 0) and (1, 0, 0),
  // without bone 1's move.
  const Case cases[] = {
      {"two halves", OneVertex(2, 0x0100, {0.5f, 0.5f, 0, 0}), {1, 0.5f, 0}, {1, 0, 0}},
      {"a whole weight", OneVertex(2, 0x0001, {1.0f, 0, 0, 0}), {1, 1, 0}, {1, 0, 0}},
      {"one used bone for every vertex", OneVertex(1, 0x0000, {1.0f, 0, 0, 0}, 1), {1, 1, 0}, {1, 0, 0}},
      {"one weight a vertex", OneVertex(1, 0x0003, {1.0f, 0, 0, 0}), {3, 0, 0}, {1, 0, 0}},
      {"three weights", OneVertex(3, 0x020001, {0.5f, 0.25f, 0.25f, 0}), {1, 0.5f, 1}, {1, 0, 0}},
      {"four weights", OneVertex(4, 0x03020100, {0.25f, 0.25f, 0.25f, 0.25f}), {1.5f, 0.25f, 1}, {1, 0, 0}},
      {"normals turn but do not move", OneVertex(2, 0x0104, {0.5f, 0.5f, 0, 0}), {0.5f, 1, 0}, {0.5f, 0.5f, 0}},
  };
  const Vector3 position{1, 0, 0}, normal{1, 0, 0};
  for (const Case& c : cases) {
    for (SkinBlendVariant variant : {kSkinBlendScalar, kSkinBlendSSE}) {
      SCOPED_TRACE(testing::Message() << c.what << (variant == kSkinBlendSSE ? " (SSE)" : " (scalar)"));
      // Zeroed for each variant, so a field that one variant fails to write cannot pass on the
      // other's result.
      Out out{};
      SkinBlend(c.skin, palette_.data(), &position, &normal, reinterpret_cast<uint8_t*>(&out), sizeof out, variant);
      ExpectNear(out.position, c.position, 1e-6f);
      ExpectNear(out.normal, c.normal, 1e-6f);
    }
    // The skins are made inside the table, so each is freed here, after both variants have used
    // it.
    SkinDestroy(c.skin);
  }
  // A whole weight is the bone's own transform, bit for bit.
  Matrix turned = Moved(0.3f, -2.0f, 7.0f);
  const Vector3 axis{1, 2, 3};
  MatrixRotate(&turned, &axis, 33.0f, kCombinePreConcat);
  palette_[5] = turned;
  Skin* whole = OneVertex(3, 0x0005, {1.0f, 0, 0, 0});
  const Vector3 p{1.25f, -3.5f, 0.75f};
  Vector3 want;
  // The reference is the portable transform, and the SSE form must round exactly as it does.
  // Reordering the additions in a loop could break this while the tolerance checks still pass.
  VectorTransformPointPortable(&want, &p, &turned);
  for (SkinBlendVariant variant : {kSkinBlendScalar, kSkinBlendSSE}) {
    Out out{};
    // A null normal pointer is allowed and leaves the normals out. Only the position is compared
    // below.
    SkinBlend(whole, palette_.data(), &p, nullptr, reinterpret_cast<uint8_t*>(&out), sizeof out, variant);
    pluginkit::ExpectEqual(out.position, want);
  }
  SkinDestroy(whole);
}

TEST_F(SkinBlendTest, ScalarAndSseAgree) {
  // The fixed seed gives the same skins on each run with a given standard library, so a failing
  // vertex number can be looked up again.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> any(-10.0f, 10.0f), share(0.0f, 1.0f);
  for (int32_t b = 0; b < 64; ++b) {
    const Vector3 axis{any(random), any(random), any(random)};
    palette_[b] = Moved(any(random), any(random), any(random));
    // Stretches -10..10 to -180..180 degrees, so the bones turn through the whole circle.
    MatrixRotate(&palette_[b], &axis, any(random) * 18.0f, kCombinePreConcat);
  }
  for (uint32_t most : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(most);
    const int32_t n = 10000;
    Skin* skin = SkinCreate(64, 0, n, 0, 0);
    std::vector<Vector3> positions(n), normals(n);
    for (int32_t v = 0; v < n; ++v) {
      positions[v] = Vector3{any(random), any(random), any(random)};
      normals[v] = Vector3{any(random), any(random), any(random)};
      float w[4] = {share(random), share(random), share(random), share(random)};
      const float sum = w[0] + w[1] + w[2] + w[3];
      uint32_t indices = 0;
      for (int k = 0; k < 4; ++k) {
        // Dividing by the sum makes the four weights add up to about 1, as a real skin's do.
        skin->vertexBoneWeights[4 * v + k] = w[k] / sum;
        indices |= uint32_t(random() % 64) << (8 * k);
      }
      skin->vertexBoneIndices[v] = indices;
    }
    // All four slots are filled whatever the limit is. The limit is set here, before
    // SkinCanonicalise, so that the call sees it together with the weights.
    skin->maxWeightsPerVertex = most;
    SkinCanonicalise(skin);
    std::vector<Out> scalar(n), sse(n);
    SkinBlend(skin, palette_.data(), positions.data(), normals.data(), reinterpret_cast<uint8_t*>(scalar.data()),
              sizeof(Out), kSkinBlendScalar);
    SkinBlend(skin, palette_.data(), positions.data(), normals.data(), reinterpret_cast<uint8_t*>(sse.data()),
              sizeof(Out), kSkinBlendSSE);
    for (int32_t v = 0; v < n; ++v) {
      const float* a = &scalar[v].position.x;
      const float* b = &sse[v].position.x;
      // The allowance is 1e-6 for values up to 1 and grows with larger ones: a coordinate of 50
      // may differ by 5e-5. An assertion is used so that one bad loop does not report thousands of
      // vertices.
      for (int c = 0; c < 6; ++c) ASSERT_LE(std::fabs(a[c] - b[c]), 1e-6f * std::fmax(1.0f, std::fabs(a[c]))) << v;
    }
    SkinDestroy(skin);
  }
}

TEST_F(SkinBlendTest, PaletteComesFromEachKindOfHierarchy) {
  // Bone 0's binding is at y = 2 (its inverse moves by -2); the atomic
  // stands at x = 1.
  Skin* skin = SkinCreate(2, 0, 0, 0, 0);
  skin->inverseBoneMatrices[0] = Moved(0, -2, 0);
  // The same move as bone 0's, so a palette entry computed for bone 1 by mistake would not come
  // out at the origin.
  skin->inverseBoneMatrices[1] = Moved(0, -2, 0);
  const Matrix atomic = Moved(1, 0, 0);
  Frame* node = FrameCreate();
  const Vector3 up7{0, 7, 0};
  FrameTranslate(node, &up7, kCombineReplace);
  struct Case {
    const char* what;
    int32_t flags;
    Vector3 bone0;
  };
  // Each result is the inverse binding, then the node, then the inverse of the atomic unless the
  // matrices are local. The first row is y = -2 + 5 = 3 and x = -1. The local flag leaves out the
  // atomic, so x stays 0. Without matrices the frame's y = 7 is used, giving -2 + 7 = 5.
  const Case cases[] = {
      {"node matrices under the atomic", 0, {-1, 3, 0}},
      {"node matrices local to the skin", kHierarchyLocalSpaceMatrices, {0, 3, 0}},
      {"the node frames' world matrices", kHierarchyNoMatrices, {-1, 5, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimHierarchy* h = AnimHierarchyCreate(1, nullptr, nullptr, c.flags, kHierarchyFileKeySize);
    // With kHierarchyNoMatrices there is no matrix array to fill, hence the check.
    if (h->matrices != nullptr) h->matrices[0] = Moved(0, 5, 0);
    // Set in every case, so the first two also show that the matrices win over a frame: the frame
    // would give y = 5 where 3 is expected.
    h->nodes[0].frame = node;
    std::vector<Matrix> out(kSkinMaxBones);
    SkinComputeBoneMatrices(skin, h, &atomic, out.data());
    ExpectNear(out[0].pos, c.bone0, 1e-6f);
    // Bone 1 lies past the hierarchy's one node.
    ExpectNear(out[1].pos, Vector3{0, 0, 0}, 0.0f);
    EXPECT_EQ(out[1].flags, MatrixIdentityValue().flags);
    // The hierarchy does not own its nodes' frames. The same frame serves all three cases and is
    // destroyed once after the loop.
    AnimHierarchyDestroy(h);
  }
  FrameDestroy(node);
  SkinDestroy(skin);
}

TEST_F(SkinBlendTest, PaletteIsComputedOncePerFrameUnlessTheHierarchyMoves) {
  Skin* skin = SkinCreate(1, 0, 0, 0, 0);
  skin->inverseBoneMatrices[0] = MatrixIdentityValue();
  AnimHierarchy* h = AnimHierarchyCreate(1, nullptr, nullptr, kHierarchyLocalSpaceMatrices, kHierarchyFileKeySize);
  Frame* frame = FrameCreate();
  std::vector<Matrix> out(kSkinMaxBones);
  // Carries what the palette was last computed for from call to call. A fresh key must match no
  // draw, or the first step would leave the palette unfilled.
  SkinPaletteKey key;
  struct Step {
    const char* what;
    uint32_t renderFrame;
    bool updateFirst;
    bool recomputed;
  };
  // The steps build on each other through the one key, so their order matters. The third keeps
  // render frame 1 and must still recompute, so the frame number alone is not enough to decide.
  // The fourth has no update and recomputes because the number went from 1 to 2.
  const Step steps[] = {
      {"first draw", 1, false, true},
      {"second draw of the frame", 1, false, false},
      {"a hierarchy update between two draws", 1, true, true},
      {"the next frame", 2, false, true},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.updateFirst) {
      ASSERT_TRUE(AnimHierarchyUpdateMatrices(h));
    }
    EXPECT_EQ(SkinUpdateBoneMatrices(&key, skin, h, s.renderFrame, frame, out.data()), s.recomputed);
  }
  FrameDestroy(frame);
  AnimHierarchyDestroy(h);
  SkinDestroy(skin);
}

}  // namespace
