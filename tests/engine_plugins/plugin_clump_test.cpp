// A model with every plug-in's data (a frame hierarchy, a skinned geometry
// with a collision tree) written through the engine's writers and read
// back whole. With PILLWICK_FUZZ_SEEDS set to a directory the written file
// is also left there, as a seed for the whole-clump fuzz target.
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/world/plugins/collision/collision.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/skin/skin.h"
#include "tests/engine_plugins/plugin_kit.h"
#include "tools/scenetool/collision_builder.h"
#include "tools/scenetool/scene_writer.h"

namespace {

using pluginkit::Bytes;

class PluginClumpTest : public pluginkit::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Start(EngineAttachPlugins);
  }
};

Clump* Model() {
  Clump* clump = ClumpCreate();
  Frame* root = FrameCreate();
  Frame* bone = FrameCreate();
  const Vector3 up{0, 2, 0};
  FrameTranslate(bone, &up, kCombineReplace);
  FrameAddChild(root, bone);
  ClumpSetFrame(clump, root);
  FrameSetAnimNodeId(root, 1);
  FrameSetAnimNodeId(bone, 2);
  const int32_t ids[] = {1, 2};
  const int32_t flags[] = {kHierarchyPushParentMatrix, kHierarchyPopParentMatrix};
  FrameSetAnimHierarchy(root, AnimHierarchyCreate(2, flags, ids, kHierarchyUpdateModellingMatrices, 36));

  // A strip of two quads up the y axis, weighted to the two bones.
  Geometry* geometry = GeometryCreate(6, 4, kGeometryPositions);
  const Vector3 points[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}};
  for (int i = 0; i < 6; ++i) geometry->morphTargets[0].vertices[i] = points[i];
  const uint16_t triangles[4][3] = {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {3, 5, 4}};
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 3; ++k) geometry->triangles[t].vertIndex[k] = triangles[t][k];
  geometry->morphTargets[0].boundingSphere = Sphere{{0.5f, 1, 0}, 1.2f};
  Skin* skin = SkinCreate(2, 0, 6, 0, 0);
  skin->maxWeightsPerVertex = 0;
  for (int v = 0; v < 6; ++v) {
    const float up = points[v].y / 2.0f;
    skin->vertexBoneIndices[v] = 0x0100;
    skin->vertexBoneWeights[4 * v] = 1.0f - up;
    skin->vertexBoneWeights[4 * v + 1] = up;
  }
  skin->inverseBoneMatrices[0] = MatrixIdentityValue();
  skin->inverseBoneMatrices[1] = MatrixIdentityValue();
  skin->inverseBoneMatrices[1].pos = Vector3{0, -2, 0};
  SkinGeometrySetSkin(geometry, skin);
  GeometrySetCollisionTree(geometry, scene::BuildCollisionTree(geometry->triangles,
                                                                geometry->morphTargets[0].vertices, 4));
  Atomic* atomic = AtomicCreate();
  AtomicSetGeometry(atomic, geometry, 0);
  GeometryDestroy(geometry);
  AtomicSetFrame(atomic, root);
  ClumpAddAtomic(clump, atomic);
  return clump;
}

TEST_F(PluginClumpTest, EveryPluginsDataComesBackWithTheClump) {
  Clump* clump = Model();
  Bytes bytes;
  ASSERT_TRUE(scene::WriteClump(&bytes, clump));
  ClumpDestroy(clump);
  if (const char* dir = std::getenv("PILLWICK_FUZZ_SEEDS"))
    std::ofstream(std::string(dir) + "/model.chunk", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  Clump* back = pluginkit::ReadBytes(Bytes(bytes.begin() + 12, bytes.end()), ClumpStreamRead);
  ASSERT_NE(back, nullptr);
  AnimHierarchy* h = FrameGetAnimHierarchy(back->frame);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->numNodes, 2);
  EXPECT_EQ(h->nodes[1].nodeId, 2);
  Atomic* atomic = RingOwner<Atomic>(back->atomics.next, offsetof(Atomic, inClumpLink));
  const Skin* skin = SkinGeometryGetSkin(atomic->geometry);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(skin->maxWeightsPerVertex, 2u);
  EXPECT_EQ(skin->usedBoneCount, 2u);
  const CollisionTree* tree = GeometryGetCollisionTree(atomic->geometry);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->numTriangles, 4);
  // Written again (the reader adds the geometry's meshes) and read once
  // more, the clump's bytes stay as they are.
  Bytes again, third;
  ASSERT_TRUE(scene::WriteClump(&again, back));
  Clump* once = pluginkit::ReadBytes(Bytes(again.begin() + 12, again.end()), ClumpStreamRead);
  ASSERT_NE(once, nullptr);
  ASSERT_TRUE(scene::WriteClump(&third, once));
  EXPECT_EQ(third, again);
  ClumpDestroy(once);
  ClumpDestroy(back);
}

}  // namespace
