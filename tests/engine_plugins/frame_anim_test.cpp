// Frame-hierarchy animation: scheme 1's maths (apply, slerp, add), the
// hierarchy update with its push/pop stack and flags, attaching frames,
// the frame extension's bytes, copy and destruction, scheme-1 keys in the
// animation chunk, and hostile extension bodies.
#include <cmath>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/world/clump.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/plugin_attach.h"
#include "tests/engine_plugins/plugin_kit.h"
#include "tools/scenetool/scene_writer.h"

namespace {

using pluginkit::Bytes;
using pluginkit::ExpectNear;
using testkit::TakeError;
using testkit::Words;

// Fixture that starts the engine with its plugins, which give each frame its animation node id and
// hierarchy. It keeps no list of objects, so the tests destroy what they create.
class FrameAnimTest : public pluginkit::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Start(EngineAttachPlugins);
  }
};

// Gives the current pose of node i, which the interpolator normally fills from an animation. The
// cast holds only for hierarchies whose nodes use the scheme-1 record.
HierarchyInterpFrame* Record(AnimHierarchy* h, int32_t i) {
  return static_cast<HierarchyInterpFrame*>(AnimInterpolatorNode(h->interpolator, i));
}

// Poses a node without any animation: AnimHierarchyUpdateMatrices reads these records, so writing
// them is enough. Pass four numbers x, y, z, w for q and three for t, because the copy does not
// check the lengths.
void SetRecord(AnimHierarchy* h, int32_t i, std::initializer_list<float> q, std::initializer_list<float> t) {
  HierarchyInterpFrame* r = Record(h, i);
  std::copy(q.begin(), q.end(), r->q);
  std::copy(t.begin(), t.end(), r->t);
}

TEST_F(FrameAnimTest, ApplyTurnsAQuaternionIntoARotation) {
  struct Case {
    const char* what;
    float q[4];
    Vector3 right, up, at;
  };
  // Sine and cosine of 45 degrees. A quaternion holds half the angle, so a turn of 90 degrees
  // about z is (0, 0, h, h), and 180 degrees about y is (0, 1, 0, 0).
  const float h = 0.70710677f;
  const Case cases[] = {
      {"identity", {0, 0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"90 degrees about z", {0, 0, h, h}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
      {"180 degrees about y", {0, 1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HierarchyInterpFrame r{};
    std::copy(c.q, c.q + 4, r.q);
    // Only x is moved, so the check on pos also shows that the translation is taken over exactly
    // and not turned by the rotation.
    r.t[0] = 5.0f;
    Matrix m;
    HierarchyKeyApply(&m, &r);
    ExpectNear(m.right, c.right, 1e-6f);
    ExpectNear(m.up, c.up, 1e-6f);
    ExpectNear(m.at, c.at, 1e-6f);
    ExpectNear(m.pos, Vector3{5, 0, 0}, 0.0f);
    // HierarchyKeyApply has to set the flags along with the axes, as the test gives the matrix no
    // flags of its own.
    EXPECT_EQ(m.flags, 3u);
  }
}

TEST_F(FrameAnimTest, SlerpTakesTheShorterArcAndNegatesTheStoredKey) {
  const float h = 0.70710677f;
  struct Case {
    const char* what;
    float a[4], b[4];
    float f;
    float want[4];
    // What the second key must hold after the call. It differs from b only where the key was
    // negated.
    float storedB[4];
  };
  // Half way to 90 degrees is 45, whose half angle of 22.5 gives sine 0.38268 and cosine 0.92388.
  // In the second case the dot product is -0.707, so the key is negated to reach the same turn by
  // the shorter way. In the third, 0.04 / 2 = 0.02 and (1 + 0.9992) / 2 = 0.9996.
  const Case cases[] = {
      {"half way to 90 degrees", {0, 0, 0, 1}, {0, 0, h, h}, 0.5f, {0, 0, 0.38268343f, 0.9238795f}, {0, 0, h, h}},
      {"the same from the negated key", {0, 0, 0, 1}, {0, 0, -h, -h}, 0.5f, {0, 0, 0.38268343f, 0.9238795f},
       {0, 0, h, h}},
      // d = 0.9992 >= 0.999: plain linear weights, not renormalised.
      {"close keys mix linearly", {0, 0, 0, 1}, {0, 0, 0.04f, 0.9992f}, 0.5f, {0, 0, 0.02f, 0.9996f},
       {0, 0, 0.04f, 0.9992f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HierarchyKeyFrame a{}, b{};
    std::copy(c.a, c.a + 4, a.q);
    std::copy(c.b, c.b + 4, b.q);
    // The first key stays at time 0 and the second is at 2, so the time passed below is c.f * 2,
    // and the fraction comes out as c.f again.
    b.head.time = 2.0f;
    b.t[1] = 4.0f;
    HierarchyInterpFrame out{};
    // The second key is passed as writable, because a negation is stored in the key itself. Code
    // that shares keys between players has to expect this change.
    HierarchyKeyInterpolate(&out, &a, &b, c.f * 2.0f, nullptr);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(out.q[k], c.want[k], 1e-6f) << k;
      // Compared exactly: the stored key is either untouched or has its signs flipped, with no
      // rounding in between.
      EXPECT_EQ(b.q[k], c.storedB[k]) << k;
    }
    // Translations mix linearly in all cases, 4 * 0.5 = 2, and the sign flip of the rotation must
    // not reach them.
    EXPECT_FLOAT_EQ(out.t[1], 4.0f * c.f);
  }
}

TEST_F(FrameAnimTest, AddComposesRotationsAndTranslations) {
  const float h = 0.70710677f;
  HierarchyInterpFrame a{}, b{}, out{};
  const float qa[4] = {0, 0, h, h}, qb[4] = {0, 0, h, h};
  std::copy(qa, qa + 4, a.q);
  std::copy(qb, qb + 4, b.q);
  a.t[0] = 1.0f;
  b.t[0] = 2.0f;
  // Rotations multiply and translations simply add. For the product z = 2 * h * h = 1 and w = h *
  // h - h * h = 0. If b's move were turned by a's 90 degrees first, x would not come out as 1 + 2
  // = 3.
  HierarchyKeyAdd(&out, &a, &b);  // 90 + 90 degrees about z = 180
  EXPECT_NEAR(out.q[2], 1.0f, 1e-6f);
  EXPECT_NEAR(out.q[3], 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(out.t[0], 3.0f);
  // Works in place on out and takes b off again: 180 - 90 degrees leaves 90, and 3 - 2 leaves 1.
  HierarchyKeyMulInverse(&out, &b);  // back to 90
  EXPECT_NEAR(out.q[2], h, 1e-6f);
  EXPECT_NEAR(out.q[3], h, 1e-6f);
  EXPECT_FLOAT_EQ(out.t[0], 1.0f);
}

TEST_F(FrameAnimTest, PushAndPopMakeChildrenAndSiblings) {
  // Node 0 pushes, node 1 pops, node 2 has neither: node 1 is node 0's
  // child, node 2 node 0's sibling.
  const int32_t flags[] = {kHierarchyPushParentMatrix, kHierarchyPopParentMatrix, 0};
  // No node ids are given, as the hierarchy is used without frames. In local space the starting
  // matrix does not depend on a parent frame, so the expected positions come from the records
  // alone.
  AnimHierarchy* h = AnimHierarchyCreate(3, flags, nullptr, kHierarchyLocalSpaceMatrices, kHierarchyFileKeySize);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h->matrices) % 16, 0u);
  SetRecord(h, 0, {0, 0, 0, 1}, {1, 0, 0});
  SetRecord(h, 1, {0, 0, 0, 1}, {0, 1, 0});
  SetRecord(h, 2, {0, 0, 0, 1}, {0, 0, 1});
  // Node 0 saves the starting matrix and becomes the parent, so node 1 lands at (1, 0, 0) + (0, 1,
  // 0). Its pop brings the starting matrix back, and node 2 keeps just its own (0, 0, 1).
  ASSERT_TRUE(AnimHierarchyUpdateMatrices(h));
  ExpectNear(h->matrices[0].pos, Vector3{1, 0, 0}, 0.0f);
  ExpectNear(h->matrices[1].pos, Vector3{1, 1, 0}, 0.0f);
  ExpectNear(h->matrices[2].pos, Vector3{0, 0, 1}, 0.0f);
  AnimHierarchyDestroy(h);
}

TEST_F(FrameAnimTest, PopsOnAnEmptyStackGiveTheStartingMatrix) {
  const int32_t flags[] = {kHierarchyPopParentMatrix, kHierarchyPopParentMatrix, kHierarchyPopParentMatrix};
  AnimHierarchy* h = AnimHierarchyCreate(3, flags, nullptr, kHierarchyLocalSpaceMatrices, kHierarchyFileKeySize);
  ASSERT_NE(h, nullptr);
  for (int32_t i = 0; i < 3; ++i) SetRecord(h, i, {0, 0, 0, 1}, {1, 0, 0});
  ASSERT_TRUE(AnimHierarchyUpdateMatrices(h));
  // Every pop falls back to the starting matrix, so each node stands at (1, 0, 0). If a pop on the
  // empty stack left the last matrix in place, the nodes would drift to 2 and 3, and reading below
  // the stack would give anything.
  for (int32_t i = 0; i < 3; ++i) ExpectNear(h->matrices[i].pos, Vector3{1, 0, 0}, 0.0f);
  AnimHierarchyDestroy(h);
}

// A model: a parent frame moved to (10, 0, 0), the hierarchy's root below
// it (node 1) and a child of the root (node 2).
struct Model {
  // Lies outside the animation hierarchy and shows whether a parent's transform is applied.
  // Destroying the frames from here down also disposes of the hierarchy on root, so the tests do
  // not destroy that separately.
  Frame* top;
  Frame* root;
  Frame* child;
};

// The ids are set on the frames and the hierarchy is put on root before the attach, because
// attaching matches nodes to the frames by id. Node ids are 1 and 2, while the nodes' places in
// the arrays are 0 and 1.
Model MakeModel(int32_t flags) {
  Model m{FrameCreate(), FrameCreate(), FrameCreate()};
  const Vector3 along{10, 0, 0};
  FrameTranslate(m.top, &along, kCombineReplace);
  FrameAddChild(m.top, m.root);
  FrameAddChild(m.root, m.child);
  FrameSetAnimNodeId(m.root, 1);
  FrameSetAnimNodeId(m.child, 2);
  const int32_t ids[] = {1, 2};
  // Without node flags there is neither push nor pop, and then each node is the child of the one
  // before it. So array entry 1 is posed under entry 0.
  AnimHierarchy* h = AnimHierarchyCreate(2, nullptr, ids, flags, kHierarchyFileKeySize);
  FrameSetAnimHierarchy(m.root, h);
  AnimHierarchyAttachFrames(h);
  // With top at (10, 0, 0) the child ends at (10, 0, 0) + (0, 1, 0) + (0, 0, 2) = (10, 1, 2) in
  // the world.
  SetRecord(h, 0, {0, 0, 0, 1}, {0, 1, 0});
  SetRecord(h, 1, {0, 0, 0, 1}, {0, 0, 2});
  return m;
}

TEST_F(FrameAnimTest, FlagsChooseWhichMatricesTheUpdateWrites) {
  struct Case {
    const char* what;
    int32_t flags;
    Vector3 childMatrix;     // node 1's matrix in the array
    Vector3 childModelling;  // the child frame's modelling matrix afterwards
    bool worldSet;
    Vector3 childWorld;
  };
  // The modelling matrix gets only the node's own (0, 0, 2), relative to its parent. In local
  // space the array leaves out the 10 of top, (0, 1, 2), but the world matrix written to the frame
  // must contain it again.
  const Case cases[] = {
      {"matrices only, under the parent's world", 0, {10, 1, 2}, {0, 0, 0}, false, {}},
      {"modelling matrices", kHierarchyUpdateModellingMatrices, {10, 1, 2}, {0, 0, 2}, false, {}},
      {"world matrices", kHierarchyUpdateWorldMatrices, {10, 1, 2}, {0, 0, 0}, true, {10, 1, 2}},
      {"relative to the root, world matrices put back under it",
       kHierarchyUpdateWorldMatrices | kHierarchyLocalSpaceMatrices, {0, 1, 2}, {0, 0, 0}, true, {10, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model m = MakeModel(c.flags);
    AnimHierarchy* h = FrameGetAnimHierarchy(m.root);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->nodes[1].frame, m.child);
    // Settles the changes left from building the model, so that the flags checked after the update
    // come from the update itself.
    FrameHierarchySyncDirty();
    ASSERT_TRUE(AnimHierarchyUpdateMatrices(h));
    ExpectNear(h->matrices[1].pos, c.childMatrix, 1e-6f);
    ExpectNear(m.child->modelling.pos, c.childModelling, 1e-6f);
    // The frame must be marked as changed, or the next sync would not carry the new modelling
    // matrix into the world matrix.
    if (c.flags & kHierarchyUpdateModellingMatrices) {
      EXPECT_TRUE(m.child->header.privateFlags & kFrameModellingChanged);
    }
    // The objects on the frame have to learn of the new world matrix, but the modelling matrix
    // must not count as changed. Otherwise the next sync would overwrite the animated world matrix
    // with one worked out from the untouched modelling matrix.
    if (c.worldSet) {
      ExpectNear(m.child->world.pos, c.childWorld, 1e-6f);
      EXPECT_TRUE(m.child->header.privateFlags & kFrameObjectsChanged);
      EXPECT_FALSE(m.child->header.privateFlags & kFrameModellingChanged);
    }
    FrameDestroyHierarchy(m.top);
  }
}

TEST_F(FrameAnimTest, WithoutMatricesTheParentTransformStillApplies) {
  // With no array to keep results in, the update still has to carry each parent's matrix along to
  // reach (10, 1, 2) for the child.
  Model m = MakeModel(kHierarchyNoMatrices | kHierarchyUpdateWorldMatrices);
  AnimHierarchy* h = FrameGetAnimHierarchy(m.root);
  EXPECT_EQ(h->matrices, nullptr);
  ASSERT_TRUE(AnimHierarchyUpdateMatrices(h));
  ExpectNear(m.child->world.pos, Vector3{10, 1, 2}, 1e-6f);
  FrameDestroyHierarchy(m.top);
}

TEST_F(FrameAnimTest, AttachTakesTheLaterFrameOfADuplicateId) {
  Model m = MakeModel(0);
  Frame* second = FrameCreate();
  FrameSetAnimNodeId(second, 2);
  // The second frame with id 2 hangs below the first, so the search meets it later and its match
  // replaces the earlier one.
  FrameAddChild(m.child, second);
  AnimHierarchy* h = FrameGetAnimHierarchy(m.root);
  AnimHierarchyAttachFrames(h);
  EXPECT_EQ(h->nodes[1].frame, second);
  // Detaching clears the nodes' links and leaves the frames alive, so the tree is still destroyed
  // below.
  AnimHierarchyDetachFrames(h);
  EXPECT_EQ(h->nodes[0].frame, nullptr);
  FrameDestroyHierarchy(m.top);
}

TEST_F(FrameAnimTest, ANodeFrameDestroyedAloneLeavesTheHierarchy) {
  // Both kinds of writing are switched on, so the update would touch a frame in two ways if the
  // node still pointed to it.
  Model m = MakeModel(kHierarchyUpdateModellingMatrices | kHierarchyUpdateWorldMatrices);
  AnimHierarchy* h = FrameGetAnimHierarchy(m.root);
  // Destroying the frame has to clear the pointer in the node, since the hierarchy on root lives
  // on.
  FrameDestroy(m.child);
  EXPECT_EQ(h->nodes[1].frame, nullptr);
  EXPECT_TRUE(AnimHierarchyUpdateMatrices(h));  // writes into no freed frame (the sanitizer checks)
  FrameDestroyHierarchy(m.top);
}

TEST_F(FrameAnimTest, CopiesDuplicateWholeHierarchiesOnly) {
  Model m = MakeModel(kHierarchyUpdateModellingMatrices);
  Frame* copy = FrameCloneHierarchy(m.root);
  ASSERT_NE(copy, nullptr);
  FrameUpdateRoot(m.top);
  EXPECT_EQ(FrameGetAnimNodeId(copy), 1);
  AnimHierarchy* original = FrameGetAnimHierarchy(m.root);
  AnimHierarchy* duplicate = FrameGetAnimHierarchy(copy);
  ASSERT_NE(duplicate, nullptr);
  // The copy needs a hierarchy of its own, because each frame tree destroys the one it carries.
  EXPECT_NE(duplicate, original);
  EXPECT_EQ(duplicate->rootFrame, copy);
  EXPECT_EQ(duplicate->numNodes, 2);
  EXPECT_EQ(duplicate->flags, original->flags);
  EXPECT_EQ(duplicate->nodes[1].nodeId, 2);
  // The nodes of a copy start without frames. Pointing to the original's frames would make the
  // copy animate the wrong tree, so a user must attach the copy before playing it.
  EXPECT_EQ(duplicate->nodes[0].frame, nullptr);
  FrameDestroyHierarchy(copy);

  // A part hierarchy (of another hierarchy) is not copied.
  original->flags |= kHierarchySubHierarchy;
  // Serves as the hierarchy that original claims to be a part of. The link is set by hand,
  // together with the flag.
  AnimHierarchy* whole = AnimHierarchyCreate(1, nullptr, nullptr, 0, kHierarchyFileKeySize);
  original->parent = whole;
  original->offsetInParent = 0;
  Frame* partCopy = FrameCloneHierarchy(m.root);
  FrameUpdateRoot(m.top);
  // The node id belongs to the frame and is copied in any case. Only the hierarchy is left out.
  EXPECT_EQ(FrameGetAnimNodeId(partCopy), 1);
  EXPECT_EQ(FrameGetAnimHierarchy(partCopy), nullptr);
  FrameDestroyHierarchy(partCopy);
  // The part is made whole again, its own parent, before the borrowed parent is destroyed.
  // Otherwise it would keep a pointer to a freed hierarchy when the model is destroyed.
  original->flags &= ~kHierarchySubHierarchy;
  original->parent = original;
  AnimHierarchyDestroy(whole);
  FrameDestroyHierarchy(m.top);
}

TEST_F(FrameAnimTest, ExtensionBytesAndFrameListRoundTrip) {
  // A frame with node id 5 and no hierarchy: only the head.
  Frame* lone = FrameCreate();
  FrameSetAnimNodeId(lone, 5);
  std::vector<Frame*> frames = {lone};
  Bytes list;
  ASSERT_TRUE(scene::WriteFrameList(&list, frames));
  // Three words: the version 0x100, the node id and a node count of 0. With no nodes, neither
  // flags nor a key size follow.
  const Bytes loneExtension = pluginkit::Chunk(0x11E, Words({0x100, 5, 0}));
  EXPECT_NE(std::search(list.begin(), list.end(), loneExtension.begin(), loneExtension.end()), list.end());
  FrameDestroy(lone);

  Model m = MakeModel(kHierarchyUpdateModellingMatrices);
  // Changes one node's flags from the default, so the round trip also shows that flags are kept
  // per node.
  FrameGetAnimHierarchy(m.root)->nodes[0].flags = kHierarchyPushParentMatrix;
  Bytes scene;
  ASSERT_TRUE(scene::WriteFrameList(&scene, scene::FramesInOrder(m.top)));
  // After version, id and count come the hierarchy's flags and key size, then id, index and flags
  // for each node: 1, 0, push and 2, 1, 0.
  const Bytes rootExtension =
      pluginkit::Chunk(0x11E, Words({0x100, 1, 2, 0x1000, 36, 1, 0, kHierarchyPushParentMatrix, 2, 1, 0}));
  EXPECT_NE(std::search(scene.begin(), scene.end(), rootExtension.begin(), rootExtension.end()), scene.end());
  FrameDestroyHierarchy(m.top);

  FrameHierarchyArray array;
  // The reader expects a stream just past the list's own header, hence the 12 bytes skipped.
  ASSERT_NE(pluginkit::ReadBytes(Bytes(scene.begin() + 12, scene.end()),
                                 [&](Stream* s) { return FrameHierarchyArrayStreamRead(s, &array); }),
            nullptr);
  ASSERT_EQ(array.count, 3);
  // Frames are listed parent first: top, root, child. The hierarchy is therefore found on entry 1.
  AnimHierarchy* h = FrameGetAnimHierarchy(array.frames[1]);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->rootFrame, array.frames[1]);
  EXPECT_EQ(h->flags, 0x1000);
  EXPECT_EQ(h->fileKeySize, 36);
  EXPECT_EQ(h->nodes[0].flags, kHierarchyPushParentMatrix);
  EXPECT_EQ(FrameGetAnimNodeId(array.frames[2]), 2);
  Bytes again;
  ASSERT_TRUE(scene::WriteFrameList(&again, std::vector<Frame*>(array.frames, array.frames + array.count)));
  // Writing the frames that were read gives the same bytes, so the reader has lost nothing the
  // writer stores.
  EXPECT_EQ(again, scene);
  // Entry 0 is the top, so the whole tree goes with it. The array is then released separately.
  FrameDestroyHierarchy(array.frames[0]);
  FrameHierarchyArrayDeinit(&array);
}

TEST_F(FrameAnimTest, HostileExtensionsFailTheFrameList) {
  // One frame whose extension chunk carries the body under test.
  auto frameList = [](const Bytes& extensionBody) {
    // One record: the three axes and position as twelve floats, no parent (0xFFFFFFFF is -1), and
    // flags of 0. The outer header is left out, as the reader wants the body.
    Bytes record = Words({1}) + pluginkit::Floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}) + Words({0xFFFFFFFFu, 0});
    return pluginkit::Chunk(1, record) + pluginkit::Chunk(3, pluginkit::Chunk(0x11E, extensionBody));
  };
  auto read = [](const Bytes& body) {
    FrameHierarchyArray array;
    FrameHierarchyArray* got =
        pluginkit::ReadBytes(body, [&](Stream* s) { return FrameHierarchyArrayStreamRead(s, &array); });
    // Only a successful read leaves frames to free. After a failure the array is not touched,
    // since it may never have been filled.
    if (got != nullptr) {
      for (int32_t i = 0; i < array.count; ++i)
        if (array.frames[i]->parent == nullptr) FrameDestroyHierarchy(array.frames[i]);
      FrameHierarchyArrayDeinit(&array);
    }
    return got != nullptr;
  };
  struct Case {
    const char* what;
    Bytes body;
  };
  // A node takes 12 bytes, so the count can be checked against what is left of the chunk. A
  // million nodes would need 12,000,000 bytes where 24 follow, and a count of 1 does not match
  // those 24 either. This has to be settled before memory is set aside for the nodes.
  const Case cases[] = {
      {"another version", Words({0x101, 1, 0})},
      {"negative count", Words({0x100, 1, 0xFFFFFFFFu, 0, 36})},
      {"a million nodes in 40 bytes", Words({0x100, 1, 1000000, 0, 36, 1, 0, 0, 2, 1, 0})},
      {"count unlike the body", Words({0x100, 1, 1, 0, 36, 1, 0, 0, 2, 1, 0})},
      {"key size 4", Words({0x100, 1, 1, 0, 4, 1, 0, 0})},
      {"key size a million", Words({0x100, 1, 1, 0, 1000000, 1, 0, 0})},
      {"short head", Words({0x100, 1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(read(frameList(c.body)));
    // Taking the error keeps it from being mistaken for one raised by the next case.
    TakeError();
  }
  const Bytes good = frameList(Words({0x100, 1, 2, 0x1000, 36, 1, 0, 2, 2, 1, 0}));
  EXPECT_TRUE(read(good));
  // The full list has 140 bytes, and every shorter one must fail, the empty one included. A cut
  // after 72 bytes leaves a complete frame record but no extension chunk, and that is refused too.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(read(Bytes(good.begin(), good.begin() + cut)));
    TakeError();
  }
  // Lets one allocation after another fail until a read gets through without meeting the failing
  // one. Each failure must make the whole read fail and leave the next attempt unharmed.
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    testkit::CountingMemory::FailAt(fail);
    const bool ok = read(good);
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    TakeError();
    if (!failed) {
      EXPECT_TRUE(ok);
      break;
    }
    EXPECT_FALSE(ok);
  }
}

// Scheme-1 animation chunk: one node, identity at 0 and 1, one second.
// A scene camera posed by an animation on its clump's hierarchy, as the
// town's scene load sets it up: the clump's frame stands at (10, 0, 0);
// below it the hierarchy's root (node 0) and the camera's frame (node 1).
// Over two seconds node 0 moves from the origin to (0, 0, 4) and node 1,
// one unit up, turns 90 degrees about y. The camera's world pose follows
// the played time, and wraps with it.
TEST_F(FrameAnimTest, SceneCameraTakesItsPoseFromTheAnimation) {
  const float h = 0.70710677f;
  Clump* clump = ClumpCreate();
  Frame* top = FrameCreate();
  Frame* root = FrameCreate();
  Frame* eye = FrameCreate();
  const Vector3 along{10, 0, 0};
  FrameTranslate(top, &along, kCombineReplace);
  FrameAddChild(top, root);
  FrameAddChild(root, eye);
  ClumpSetFrame(clump, top);
  Camera* camera = CameraCreate();
  // The camera is put on node 1's frame, so it follows the animation only through that frame. The
  // clump takes the camera, and destroying the clump at the end cleans up the model.
  ObjectSetFrame(&camera->object, eye);
  ClumpAddCamera(clump, camera);
  FrameSetAnimNodeId(root, 1);
  FrameSetAnimNodeId(eye, 2);
  const int32_t ids[] = {1, 2};
  AnimHierarchy* hierarchy = AnimHierarchyCreate(2, nullptr, ids, 0, kHierarchyFileKeySize);
  ASSERT_NE(hierarchy, nullptr);
  FrameSetAnimHierarchy(root, hierarchy);

  // Keys 0 and 1 start nodes 0 and 1 at time 0; keys 2 and 3 end them at 2.
  Animation* animation = AnimationCreate(kHierarchySchemeId, 4, 0, 2.0f);
  ASSERT_NE(animation, nullptr);
  // One row for each key. Keys 0 and 2 belong to node 0 and never turn it. Key 3 is 90 degrees
  // about y, while key 1 starts node 1 unturned.
  const float rotations[4][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, h, 0, h}};
  const float translations[4][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 4}, {0, 1, 0}};
  for (int32_t k = 0; k < 4; ++k) {
    auto* key = reinterpret_cast<HierarchyKeyFrame*>(AnimationKeyFrame(animation, k));
    // Each key links to the earlier key of the same node. With two nodes that is two keys back, so
    // key 3 links to key 1. The first key of a node has none before it and links to itself.
    key->head.previous = AnimationKeyFrame(animation, k < 2 ? k : k - 2);
    key->head.time = k < 2 ? 0.0f : 2.0f;
    std::copy(rotations[k], rotations[k] + 4, key->q);
    std::copy(translations[k], translations[k] + 3, key->t);
  }
  ASSERT_TRUE(AnimationKeysValid(animation));
  // The scene load: modelling matrices updated, animation set, frames
  // attached and updated.
  hierarchy->flags |= kHierarchyUpdateModellingMatrices;
  // Setting the animation also poses the nodes for time 0, which the first row checks without any
  // time having been added.
  ASSERT_TRUE(AnimInterpolatorSetAnimation(hierarchy->interpolator, animation));
  AnimHierarchyAttachFrames(hierarchy);

  struct Row {
    // Added to the time already played, so the rows stand at 0, 1, 1.5 and, after the wrap at 2,
    // 0.5 seconds.
    float dt;
    Vector3 pos, right, at;
  };
  const float c = 0.9238795f, s = 0.38268343f;  // cos and sin of 22.5 degrees
  // Node 0 moves 2 units a second along z and node 1 turns 45 degrees a second. At 1 s that gives
  // z = 2 and 45 degrees. At 67.5 degrees the cosine is s and the sine is c, so the two change
  // places in that row.
  const Row rows[] = {
      {0.0f, {10, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      {1.0f, {10, 1, 2}, {h, 0, -h}, {h, 0, h}},
      {0.5f, {10, 1, 3}, {s, 0, -c}, {c, 0, s}},     // 67.5 degrees at 1.5 s
      {1.0f, {10, 1, 1}, {c, 0, -s}, {s, 0, c}},     // 2.5 s wraps to 0.5 s
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "after " << row.dt);
    if (row.dt > 0.0f) {
      ASSERT_TRUE(AnimInterpolatorAddTime(hierarchy->interpolator, row.dt));
    }
    ASSERT_TRUE(AnimHierarchyUpdateMatrices(hierarchy));
    // The update wrote modelling matrices only. Asking the frame for its world matrix combines
    // them with the parents, including the 10 units of the clump's frame.
    const Matrix* pose = FrameGetWorldMatrix(camera->object.frame);
    ASSERT_NE(pose, nullptr);
    ExpectNear(pose->pos, row.pos, 1e-5f);
    ExpectNear(pose->right, row.right, 1e-5f);
    ExpectNear(pose->up, Vector3{0, 1, 0}, 1e-5f);
    ExpectNear(pose->at, row.at, 1e-5f);
  }
  // The clump goes first, because the hierarchy on its frames still refers to the animation.
  ClumpDestroy(clump);
  AnimationDestroy(animation);
}

TEST_F(FrameAnimTest, SchemeOneAnimationChunkIsExact) {
  // A key in the file is its time, the rotation x, y, z, w, the translation and a link to the
  // previous key as a byte offset: nine values of 4 bytes, 36 in all.
  const Bytes key0 = pluginkit::Floats({0, 0, 0, 0, 1, 0, 0, 0}) + Words({0});
  const Bytes key1 = pluginkit::Floats({1, 0, 0, 0, 1, 0, 0, 0}) + Words({0});
  // The length 0x5C is 92: a head of 20 bytes and two keys of 36.
  const Bytes expected = testkit::Bytes{0x1B, 0, 0, 0, 0x5C, 0, 0, 0, 0x65, 0, 0x02, 0x1C} +
                         Words({0x100, 1, 2, 0}) + pluginkit::Floats({1.0f}) + key0 + key1;
  // Spells the key out byte by byte, so that a mistake in the helpers that build expected can't
  // hide by appearing on both sides of the comparison.
  ASSERT_EQ(key1, (testkit::Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  Animation* a = pluginkit::ReadBytes(Bytes(expected.begin() + 12, expected.end()), AnimationStreamRead);
  ASSERT_NE(a, nullptr);
  // The file stores no node count. It follows from the keys: of the two, one starts a node and the
  // other continues it.
  EXPECT_EQ(AnimationGetNumNodes(a), 1);
  Stream* out = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
  ASSERT_TRUE(AnimationStreamWrite(a, out));
  StreamMemoryDescriptor written;
  StreamClose(out, &written);
  EXPECT_EQ(Bytes(written.buffer, written.buffer + written.length), expected);
  EngineFree(written.buffer);

  // Played on a hierarchy of one node: a key turning 90 degrees about z.
  const float h = 0.70710677f;
  // Changes the loaded key in memory, after the byte comparison has been made. The turn then runs
  // from 0 to 90 degrees in one second, so half a second gives 45.
  auto* k1 = reinterpret_cast<HierarchyKeyFrame*>(AnimationKeyFrame(a, 1));
  k1->q[2] = h;
  k1->q[3] = h;
  AnimHierarchy* hierarchy = AnimHierarchyCreate(1, nullptr, nullptr, kHierarchyLocalSpaceMatrices, 36);
  ASSERT_TRUE(AnimInterpolatorSetAnimation(hierarchy->interpolator, a));
  ASSERT_TRUE(AnimInterpolatorAddTime(hierarchy->interpolator, 0.5f));
  ASSERT_TRUE(AnimHierarchyUpdateMatrices(hierarchy));
  // 45 degrees: right = (cos 45, sin 45, 0).
  ExpectNear(hierarchy->matrices[0].right, Vector3{h, h, 0}, 1e-6f);
  // The hierarchy's interpolator still refers to the animation, so it is destroyed before it.
  AnimHierarchyDestroy(hierarchy);
  AnimationDestroy(a);

  // Key links that are no multiple of 36, or past the keys, are refused.
  for (uint32_t link : {4u, 72u}) {
    SCOPED_TRACE(link);
    Bytes bad = Bytes(expected.begin() + 12, expected.end());
    // 20 bytes of head, 36 for the first key and 32 into the second reach offset 88, the last word
    // of the body, which is the second key's link.
    PutU32(bad.data() + 20 + 36 + 32, link);
    EXPECT_EQ(pluginkit::ReadBytes(bad, AnimationStreamRead), nullptr);
    TakeError();
  }
}

}  // namespace
