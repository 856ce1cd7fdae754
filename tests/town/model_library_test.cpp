// The model library: names shared or copied, the forced ".MDL" path, the
// full table, and the clump queries the scene uses.
#include "town/model_library.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/keyframe/keyframe.h"
#include "tests/town/scene_kit.h"
#include "town/camera_manager.h"

namespace {

// Every test starts with models/box.MDL on disk and a library rooted at "models". Clumps loaded
// through Load are gathered in made_ and destroyed by the teardown, so a test that destroys one
// itself must call Forget, and one that makes a clump by other means must add it to made_ by hand.
class ModelLibraryTest : public scenekit::SceneTest {
 protected:
  // The base set-up comes first because Write and Build belong to it, and box.obj is written
  // before the build script that names it. The model goes out as "box.MDL" in capitals while most
  // tests ask for "box.mdl", so on a file system that minds case they also depend on the forced
  // extension.
  void SetUp() override {
    SceneTest::SetUp();
    Write("box.obj", scenekit::BoxObj());
    const scenekit::Bytes model =
        Build("model\nmaterial m\nclump box\nframe root translate 1 2 3\natomic root box.obj material m\nend\n");
    Write("models/box.MDL", std::string(model.begin(), model.end()));
    library_.SetRoot("models");
  }
  // FreeNames empties the slots but leaves the clumps alive, so they are destroyed one by one from
  // made_. This happens before the base teardown undoes the set-up they were made under.
  void TearDown() override {
    library_.FreeNames();
    for (Clump* clump : made_) ClumpDestroy(clump);
    SceneTest::TearDown();
  }
  // Loads through the library and notes the clump for the teardown. A failed load returns null and
  // is not noted.
  Clump* Load(const char* name, bool add, bool copy) {
    Clump* clump = library_.LoadModel(name, nullptr, add, 0, copy);
    // Asking again for a held name without a copy returns the same pointer, and a second entry for
    // it would have the teardown destroy the clump twice.
    if (clump != nullptr && std::find(made_.begin(), made_.end(), clump) == made_.end()) made_.push_back(clump);
    return clump;
  }

  // A model file turned a quarter about x and moved by (1, 2, 3).
  void WriteTurnedModel() {
    const scenekit::Bytes model = Build(
        "model\nmaterial m\nclump box\nframe root rotate 1 0 0 90 translate 1 2 3\natomic root box.obj material m\nend\n");
    Write("models/turned.MDL", std::string(model.begin(), model.end()));
  }
  // Must follow each DestroyModel, or the teardown would destroy the clump again. A clump that is
  // not in the list changes nothing.
  void Forget(Clump* clump) { made_.erase(std::remove(made_.begin(), made_.end(), clump), made_.end()); }

  ModelLibrary library_{"MODELS"};
  // The clumps the teardown has to destroy, each at most once.
  std::vector<Clump*> made_;
};

// A one-node animation chunk of hierarchy keys: identity at 0 and at 1 s.
std::string AnimationFile() {
  // Two keys serve the single node, one at each end of a duration of 1 s. The tests read that
  // duration back, and the loop test wraps the time at it.
  Animation* a = AnimationCreate(kHierarchySchemeId, 2, 0, 1.0f);
  if (a == nullptr) return {};
  for (int i = 0; i < 2; ++i) {
    auto* key = reinterpret_cast<HierarchyKeyFrame*>(AnimationKeyFrame(a, i));
    key->head.time = float(i);
    // Both keys link to key 0: for the second it is the node's earlier key, for the first it is
    // the key itself.
    key->head.previous = AnimationKeyFrame(a, 0);
    key->q[0] = key->q[1] = key->q[2] = 0;
    key->q[3] = 1;
    key->t[0] = key->t[1] = key->t[2] = 0;
  }
  std::string bytes;
  if (Stream* out = StreamOpen(kStreamMemory, kStreamWrite, nullptr)) {
    // The result is kept rather than acted on at once, because the stream has to be closed either
    // way to obtain its buffer.
    const bool written = AnimationStreamWrite(a, out);
    StreamMemoryDescriptor memory;
    // Closing the memory stream fills in the descriptor, and the buffer is then this function's to
    // free. The bytes are copied into the string before that, and a failed write leaves the string
    // empty but still frees the buffer.
    StreamClose(out, &memory);
    if (written) bytes.assign(reinterpret_cast<const char*>(memory.buffer), memory.length);
    EngineFree(memory.buffer);
  }
  AnimationDestroy(a);
  return bytes;
}

TEST_F(ModelLibraryTest, TheRootLosesItsTrailingBackslashes) {
  struct Row {
    const char* given;
    const char* expected;
  } rows[] = {{"models", "models"}, {"models\\", "models"}, {"a\\b\\\\\\", "a\\b"}, {"\\", ""}, {"", ""}};
  // A library of its own, so the fixture's root is not disturbed. The rows show that backslashes
  // go from the end only: a\b followed by three of them becomes a\b with the inner one kept, and a
  // lone backslash leaves an empty root.
  ModelLibrary library("MODELS");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.given);
    library.SetRoot(row.given);
    char buffer[128];
    library.GetRoot(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, row.expected);
  }
}

TEST_F(ModelLibraryTest, AskingTwiceSharesOrCopies) {
  Clump* first = Load("box.mdl", false, false);
  ASSERT_NE(first, nullptr);
  // The name is already in slot 0, so the same clump comes back and slot 1 stays empty.
  EXPECT_EQ(Load("box.mdl", false, false), first);
  EXPECT_EQ(library_.SlotName(1), nullptr);  // one slot used

  // Asking for a copy gives a different clump with a slot of its own under the same name. Two
  // slots can therefore share a name, and only IsCopy tells the original from the copy.
  Clump* copy = Load("box.mdl", false, true);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, first);
  EXPECT_STREQ(library_.SlotName(0), "box.mdl");
  EXPECT_STREQ(library_.SlotName(1), "box.mdl");
  EXPECT_FALSE(library_.IsCopy(first));
  EXPECT_TRUE(library_.IsCopy(copy));
  // The name finds its first slot, the original.
  EXPECT_EQ(library_.FindSlotByName("box.mdl"), 0);
  // Names in the slots are compared with regard to case, although the extension is forced when the
  // file is opened.
  EXPECT_EQ(library_.FindSlotByName("BOX.mdl"), -1);
}

TEST_F(ModelLibraryTest, TheExtensionIsForcedToCapitalMdl) {
  struct Row {
    const char* name;
    bool loads;
  } rows[] = {{"box.mdl", true}, {"box.xyz", true}, {"box.MDL", true}, {"crate.mdl", false}, {"box", false}};
  // "box.xyz" loads because its extension is replaced and models/box.MDL is opened. "box" fails
  // because it has no extension to replace, and "crate.mdl" because there is no such file.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clump* clump = Load(row.name, false, false);
    EXPECT_EQ(clump != nullptr, row.loads);
    // The slot holds the name as it was asked for, not the forced one, so "box.xyz" is found under
    // "box.xyz".
    EXPECT_EQ(library_.FindSlotByName(row.name) >= 0, row.loads);  // a failure records nothing
  }
}

TEST_F(ModelLibraryTest, AFullLibraryStillReturnsTheClumpUnrecorded) {
  char name[32];
  for (int i = 0; i < ModelLibrary::kSlots; ++i) {
    // "000/../box.mdl", "001/../box.mdl" and so on are different names for one model file, so each
    // load takes a new slot until none is left.
    std::snprintf(name, sizeof name, "%03d/../box.mdl", i);
    ASSERT_NE(Load(name, false, true), nullptr) << i;
  }
  // The plain name is in none of the slots, so this is a fresh load with nowhere to be recorded.
  // The caller still gets the clump and has to keep track of it, as the library cannot find it
  // again.
  Clump* extra = Load("box.mdl", false, false);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(library_.FindSlotByClump(extra), -1);
  EXPECT_NE(Load("box.mdl", false, false), extra);  // loaded again
  library_.FreeNames();
  for (int i = 0; i < ModelLibrary::kSlots; ++i) EXPECT_EQ(library_.SlotName(i), nullptr);
}

TEST_F(ModelLibraryTest, ClumpQueries) {
  Clump* box = Load("box.mdl", false, false);
  ASSERT_NE(box, nullptr);
  // The position is that of the clump's frame, here the translation written in the model file.
  const Vector3* p = library_.GetModelPosition(box);
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->x, 1);
  EXPECT_FLOAT_EQ(p->y, 2);
  EXPECT_FLOAT_EQ(p->z, 3);
  EXPECT_EQ(library_.GetModelPosition(nullptr), nullptr);
  // The 4 x 2 x 4 box, in model space.
  EXPECT_FLOAT_EQ(library_.GetModelWidth(box), 4);
  EXPECT_FLOAT_EQ(library_.GetModelHeight(box), 2);
  EXPECT_FLOAT_EQ(library_.GetModelDepth(box), 4);
  EXPECT_FLOAT_EQ(library_.GetModelWidth(nullptr), 0);

  Atomic* atomic = library_.GetAtomic(box, 0);
  ASSERT_NE(atomic, nullptr);
  // The box has one atomic, so index 0 is the only valid one. An index past the end or below zero
  // gives null.
  EXPECT_EQ(library_.GetAtomic(box, 1), nullptr);
  EXPECT_EQ(library_.GetAtomic(box, -1), nullptr);
  // Only the low byte of the value survives in the flags: 0x104 is stored as 4.
  library_.SetAtomicFlags(box, 0x104);
  EXPECT_EQ(atomic->object.header.flags, 4);
  // From here the flags are changed rather than replaced: 4 or 1 gives 5, then clearing 4 leaves
  // 1.
  library_.OrAtomicFlags(box, 1);
  EXPECT_EQ(atomic->object.header.flags, 5);
  library_.ClearAtomicFlags(box, 4);
  EXPECT_EQ(atomic->object.header.flags, 1);

  // This model file has neither a hierarchy nor a camera, and the queries answer null for that
  // just as they do for a null clump.
  EXPECT_EQ(library_.FindAnimHierarchy(box), nullptr);
  EXPECT_EQ(library_.GetFirstCamera(box), nullptr);
  EXPECT_EQ(library_.FindAnimHierarchy(nullptr), nullptr);
}

TEST_F(ModelLibraryTest, BoxesInModelOrWorldSpace) {
  WriteTurnedModel();
  Clump* turned = Load("turned.mdl", false, false);
  ASSERT_NE(turned, nullptr);
  // The 4 x 2 x 4 box from (-2, 0, -2); turned a quarter about x, y takes
  // the place of z and -z that of y, then (1, 2, 3) is added.
  struct Row {
    bool worldSpace;
    Vector3 inf, sup;
    float width, height, depth;
  } rows[] = {
      {false, {-2, 0, -2}, {2, 2, 2}, 4, 2, 4},
      {true, {-1, 0, 3}, {3, 4, 5}, 4, 4, 2},
      {false, {-2, 0, -2}, {2, 2, 2}, 4, 2, 4},
  };
  // In world space x runs -2 + 1 to 2 + 1, y is -z + 2 and so runs 0 to 4, and z is the old y + 3
  // and so runs 3 to 5. The sizes become 4 x 4 x 2. The last row asks for model space again to
  // show that the world box does not linger.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.worldSpace);
    ModelLibrary::Box box;
    // A corner no row expects, so a box left unwritten would be noticed.
    box.inf = {9, 9, 9};
    library_.ComputeModelBox(turned, &box, row.worldSpace);
    EXPECT_NEAR(box.inf.x, row.inf.x, 1e-5f);
    EXPECT_NEAR(box.inf.y, row.inf.y, 1e-5f);
    EXPECT_NEAR(box.inf.z, row.inf.z, 1e-5f);
    EXPECT_NEAR(box.sup.x, row.sup.x, 1e-5f);
    EXPECT_NEAR(box.sup.y, row.sup.y, 1e-5f);
    EXPECT_NEAR(box.sup.z, row.sup.z, 1e-5f);
    // The extent queries follow the space last asked for.
    EXPECT_NEAR(library_.GetModelWidth(turned), row.width, 1e-5f);
    EXPECT_NEAR(library_.GetModelHeight(turned), row.height, 1e-5f);
    EXPECT_NEAR(library_.GetModelDepth(turned), row.depth, 1e-5f);
  }
  // A null clump still zeroes the box.
  ModelLibrary::Box box;
  // Sevens beforehand show that the zero comes from the call and not from the box's initial state.
  box.sup = {7, 7, 7};
  library_.ComputeModelBox(nullptr, &box, false);
  EXPECT_EQ(box.sup.x, 0.0f);

  // Placing the model drops its turn.
  library_.SetModelPosition(turned, 5, 6, 7);
  const Vector3* p = library_.GetModelPosition(turned);
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->x, 5);
  EXPECT_FLOAT_EQ(p->y, 6);
  EXPECT_FLOAT_EQ(p->z, 7);
  // Without the turn only the position is added to the model's own box: y 0 to 2 becomes 6 to 8,
  // and z -2 to 2 becomes 5 to 9.
  library_.ComputeModelBox(turned, &box, true);
  EXPECT_NEAR(box.inf.y, 6, 1e-5f);
  EXPECT_NEAR(box.sup.y, 8, 1e-5f);
  EXPECT_NEAR(box.inf.z, 5, 1e-5f);
  EXPECT_NEAR(box.sup.z, 9, 1e-5f);
}

TEST_F(ModelLibraryTest, NamesFindRenameAndDestroyModels) {
  Clump* first = Load("box.mdl", false, false);
  Clump* copy = Load("box.mdl", false, true);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(copy, nullptr);
  // A clone made behind the library's back stands for a clump in none of its slots. Load did not
  // see it, so it is added to made_ by hand.
  Clump* stranger = ClumpClone(first);
  ASSERT_NE(stranger, nullptr);
  made_.push_back(stranger);

  EXPECT_EQ(library_.GetModel("box.mdl"), first);
  EXPECT_EQ(library_.GetModel("crate.mdl"), nullptr);
  EXPECT_EQ(library_.GetModel(nullptr), nullptr);
  EXPECT_STREQ(library_.GetModelName(copy), "box.mdl");
  EXPECT_EQ(library_.GetModelName(stranger), nullptr);
  EXPECT_EQ(library_.CountAtomics(first), 1);
  EXPECT_EQ(library_.CountAtomics(nullptr), 0);

  // The call returns -1 here and for the stranger below alike, so the result does not tell whether
  // a name changed. The lookups after each call do.
  EXPECT_EQ(library_.RenameModel(first, "crate.mdl"), -1);
  EXPECT_STREQ(library_.GetModelName(first), "crate.mdl");
  EXPECT_EQ(library_.GetModel("crate.mdl"), first);
  // Slot 0 no longer answers to "box.mdl", so the search goes on to the copy in slot 1.
  EXPECT_EQ(library_.GetModel("box.mdl"), copy);  // the copy kept its name
  EXPECT_EQ(library_.RenameModel(stranger, "x"), -1);
  EXPECT_EQ(library_.GetModel("x"), nullptr);

  // A clump the library does not hold is not destroyed (the teardown
  // destroys it, which ASan would report twice otherwise).
  library_.DestroyModel(stranger);
  // Counting its atomics reads the clump, which would be freed memory if DestroyModel had
  // destroyed it.
  EXPECT_EQ(library_.CountAtomics(stranger), 1);
  library_.DestroyModel(copy);
  Forget(copy);
  // The copy was the last to hold this name, since the first model is now "crate.mdl". Freeing
  // slot 1 does not move the model in slot 0.
  EXPECT_EQ(library_.FindSlotByName("box.mdl"), -1);
  EXPECT_EQ(library_.SlotName(1), nullptr);
  EXPECT_EQ(library_.FindSlotByClump(first), 0);
  // The freed slot takes the next model.
  Clump* again = Load("box.mdl", false, false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(library_.FindSlotByClump(again), 1);
}

TEST_F(ModelLibraryTest, AnimationsLoadUpToAHundred) {
  const std::string animation = AnimationFile();
  ASSERT_FALSE(animation.empty());
  Write("models/walk.anm", animation);
  struct Row {
    const char* name;
    bool loads;
    const char* printed;
  } rows[] = {
      {"walk.anm", true, "Loading animation file models\\walk.anm\n"},
      {"run.anm", false, "Loading animation file models\\run.anm\n Failed!\n"},
      {"box.MDL", false, "Loading animation file models\\box.MDL\n Failed!\n"},
  };
  // The path is printed before the outcome is known, joined to the root by a backslash, and "
  // Failed!" follows on a line of its own. "run.anm" does not exist, while "box.MDL" exists but
  // holds a model, so both ways of failing print the same.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(library_.LoadAnimation(row.name), row.loads);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.printed);
  }
  // Only the good file was counted: the two failures took no place in the list.
  EXPECT_EQ(library_.GetAnimationCount(), 1);
  ASSERT_NE(library_.GetAnimation(0), nullptr);
  EXPECT_FLOAT_EQ(library_.GetAnimation(0)->duration, 1.0f);
  EXPECT_EQ(library_.GetAnimation(1), nullptr);

  testing::internal::CaptureStderr();
  // One animation is already loaded, so the loop starts at 1 and adds 99. Loading one name again
  // adds another entry each time, unlike models, which are shared by name.
  for (int i = 1; i < ModelLibrary::kMaxAnimations; ++i) ASSERT_TRUE(library_.LoadAnimation("walk.anm")) << i;
  testing::internal::GetCapturedStderr();
  // A full list refuses without a word.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(library_.LoadAnimation("walk.anm"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(library_.GetAnimationCount(), 100);

  // Emptying the list makes it usable again, as the load that follows shows.
  library_.DestroyAnimations();
  EXPECT_EQ(library_.GetAnimationCount(), 0);
  EXPECT_EQ(library_.GetAnimation(0), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(library_.LoadAnimation("walk.anm"));
  testing::internal::GetCapturedStderr();
  // The fixture's teardown does not destroy animations, so a test that loads them empties the list
  // itself.
  library_.DestroyAnimations();
}

}  // namespace

namespace {

TEST_F(ModelLibraryTest, FrameOperationsMoveScaleTurnAndAim) {
  Clump* box = Load("box.mdl", false, false);
  ASSERT_NE(box, nullptr);
  // A reference to the live matrix, so each check below sees the result of the library call just
  // before it.
  const Matrix& m = box->frame->modelling;
  auto expect = [](const Vector3& v, Vector3 e, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(v.x, e.x, 1e-5f);
    EXPECT_NEAR(v.y, e.y, 1e-5f);
    EXPECT_NEAR(v.z, e.z, 1e-5f);
  };
  // From the file's (1, 2, 3) without a turn.
  library_.TranslateModel(box, 5, 0, -1);
  expect(m.pos, {6, 2, 2}, "translated");
  // Puts the position back to the file's, so that the scaling starts from unit axes at (1, 2, 3).
  library_.SetModelPosition(box, 1, 2, 3);
  // Each axis is multiplied by its own factor. The position would become (2, 6, 12) if the scale
  // were applied after the translation.
  library_.ScaleModel(box, 2, 3, 4);
  expect(m.right, {2, 0, 0}, "scaled right");
  expect(m.up, {0, 3, 0}, "scaled up");
  expect(m.at, {0, 0, 4}, "scaled at");
  expect(m.pos, {1, 2, 3}, "scaling first leaves the position");

  // A quarter turn about y at (4, 5, 6); the fourth words are dropped.
  const float quarter[16] = {0, 0, -1, 9, 0, 1, 0, 9, 1, 0, 0, 9, 4, 5, 6, 9};
  // The sixteen floats are read as four rows of four: right, up, at and position. The nines in the
  // fourth places would show up in a check if they were taken for a component.
  library_.SetModelMatrix(box, quarter);
  expect(m.right, {0, 0, -1}, "set right");
  expect(m.at, {1, 0, 0}, "set at");
  expect(m.pos, {4, 5, 6}, "set position");
  library_.ClearModelRotation(box);
  expect(m.right, {1, 0, 0}, "cleared right");
  expect(m.up, {0, 1, 0}, "cleared up");
  expect(m.at, {0, 0, 1}, "cleared at");
  expect(m.pos, {4, 5, 6}, "cleared keeps the position");

  struct Aim {
    const char* name;
    Vector3 point, at, right, up;
  } aims[] = {
      {"along z", {1, 2, 7}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"along x", {4, 2, 3}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {"up a 3-4-5 slope", {1, 6, 6}, {0, 0.8f, 0.6f}, {1, 0, 0}, {0, 0.6f, -0.8f}},
      // Straight above or on the position: no level right axis, no turn.
      {"straight above", {1, 9, 3}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
      {"the position itself", {1, 2, 3}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
  };
  // The at axis is the unit vector from the position to the point. For the slope, (1, 6, 6) less
  // (1, 2, 3) is (0, 4, 3) of length 5, giving (0, 0.8, 0.6). The right axis stays level and the
  // up axis is at x right, here (0, 0.6, -0.8).
  for (const Aim& row : aims) {
    SCOPED_TRACE(row.name);
    // Placing the model also drops the turn left by the row before. The last two rows need this,
    // because there the aim does nothing and the axes checked are the ones set here.
    library_.SetModelPosition(box, 1, 2, 3);
    library_.AimModelAt(box, row.point);
    expect(m.at, row.at, "at");
    expect(m.right, row.right, "right");
    expect(m.up, row.up, "up");
    expect(m.pos, {1, 2, 3}, "position");
  }
}

TEST_F(ModelLibraryTest, MaterialsAndTheTestFlag) {
  const scenekit::Bytes model =
      Build("model\nmaterial m color 200 100 51 255\nclump box\nframe root\natomic root box.obj material m\nend\n");
  Write("models/tinted.MDL", std::string(model.begin(), model.end()));
  Clump* tinted = Load("tinted.mdl", false, false);
  ASSERT_NE(tinted, nullptr);
  Atomic* atomic = library_.GetAtomic(tinted, 0);
  ASSERT_NE(atomic, nullptr);
  Geometry* g = atomic->geometry;
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->materials.count, 1);
  const MaterialColor& c = g->materials.materials[0]->color;

  // 200 x 128 / 255 = 100.4, 100 x 255 / 255, 51 x 10 / 255 = 2: integer
  // division, alpha left alone.
  library_.ModulateMaterialColour(tinted, 128, 255, 10);
  EXPECT_EQ(c.red, 100);
  EXPECT_EQ(c.green, 100);
  EXPECT_EQ(c.blue, 2);
  EXPECT_EQ(c.alpha, 255);
  // Cleared first so that the check below shows SetMaterialAlpha itself setting the flag.
  g->flags &= ~uint32_t(kGeometryModulateMaterialColor);
  library_.SetMaterialAlpha(tinted, 77);
  EXPECT_EQ(c.alpha, 77);
  EXPECT_EQ(c.red, 100);
  EXPECT_NE(g->flags & kGeometryModulateMaterialColor, 0u);

  // Starts from another bit to show that the test flag switches bit 1 alone: 4, then 5, then 4
  // again.
  atomic->object.header.flags = 4;
  library_.SetAtomicTestFlag(tinted, true);
  EXPECT_EQ(atomic->object.header.flags, 5);
  library_.SetAtomicTestFlag(tinted, false);
  EXPECT_EQ(atomic->object.header.flags, 4);
}

TEST_F(ModelLibraryTest, MorphTargetsResetAndAdvanceRoundTheTargets) {
  Clump* box = Load("box.mdl", false, false);
  ASSERT_NE(box, nullptr);
  Atomic* atomic = library_.GetAtomic(box, 0);
  ASSERT_NE(atomic, nullptr);
  // Returns the index of the first target added, which is 1 because the geometry had one. With
  // three targets the pairs run 0 to 1, 1 to 2, 2 to 0.
  ASSERT_EQ(GeometryAddMorphTargets(atomic->geometry, 2), 1);  // three targets
  AtomicInterpolator& in = atomic->interpolator;
  // With a target time of 1 the position runs from 0 to 1 within a pair, so the whole part of a
  // step is the number of pairs passed.
  in.time = 1.0f;
  struct Row {
    float a, b;
    int16_t start, end;
    float position;
  } rows[] = {
      {0.5f, 1.0f, 0, 1, 0.5f},    // within the first pair
      {2.0f, 0.75f, 1, 2, 0.5f},   // 1.5: one pair on
      {2.25f, 1.0f, 2, 0, 0.25f},  // two pairs on, wrapping the end target
      {3.5f, 1.0f, 0, 1, 0.5f},    // a whole round of three and a half more
      {-1.0f, 1.0f, 2, 0, 0.0f},   // back one pair, wrapping below 0
      {-0.25f, 2.0f, 2, 0, 0.5f},
  };
  // The step is a x b. 2 x 0.75 = 1.5 goes one pair on and leaves 0.5. 3.5 is three pairs, which
  // is back at the first, and 0.5 more. -0.25 x 2 = -0.5 steps back to the pair 2 to 0 and lands
  // at 1 - 0.5 = 0.5.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a * row.b);
    // Values no fresh atomic would have, so that the reset has something to undo in each of the
    // three fields.
    in.startMorphTarget = 2;
    in.endMorphTarget = 2;
    in.position = 0.7f;
    library_.ResetMorphTargets(box);
    EXPECT_EQ(in.startMorphTarget, 0);
    EXPECT_EQ(in.endMorphTarget, 1);
    EXPECT_EQ(in.position, 0.0f);
    library_.AdvanceMorphTargets(box, row.a, row.b);
    EXPECT_EQ(in.startMorphTarget, row.start);
    EXPECT_EQ(in.endMorphTarget, row.end);
    EXPECT_NEAR(in.position, row.position, 1e-5f);
  }
  // A huge step ends in range rather than looping for ever.
  library_.ResetMorphTargets(box);
  // At this size a float cannot show a change of 1, so taking off one target time after another
  // would never bring the position down.
  library_.AdvanceMorphTargets(box, 1.0e30f, 1.0f);
  EXPECT_GE(in.position, 0.0f);
  EXPECT_LE(in.position, 1.0f);
  // A target time of zero or a step that is not a number would never
  // bring the position back into range: the atomic is left as it is.
  struct Stuck {
    const char* name;
    float time, a;
  } stuck[] = {{"zero time", 0.0f, 0.5f}, {"negative time", -1.0f, 0.5f}, {"infinite step", 1.0f, INFINITY},
               {"nan step", 1.0f, std::nanf("")}};
  for (const Stuck& row : stuck) {
    SCOPED_TRACE(row.name);
    in.time = row.time;
    // The reset works whatever the target time is, so the state expected below is the one it
    // leaves, untouched by the advance.
    library_.ResetMorphTargets(box);
    library_.AdvanceMorphTargets(box, row.a, 1.0f);
    EXPECT_EQ(in.startMorphTarget, 0);
    EXPECT_EQ(in.endMorphTarget, 1);
    EXPECT_EQ(in.position, 0.0f);
  }
}

}  // namespace

namespace {

TEST_F(ModelLibraryTest, YawAndOrientationReplaceTheTurnThenPlace) {
  Clump* box = Load("box.mdl", false, false);
  ASSERT_NE(box, nullptr);
  const Matrix& m = box->frame->modelling;
  auto expect = [](const Vector3& v, Vector3 e, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_NEAR(v.x, e.x, 1e-5f);
    EXPECT_NEAR(v.y, e.y, 1e-5f);
    EXPECT_NEAR(v.z, e.z, 1e-5f);
  };
  // A quarter turn about y takes x to -z and z to x.
  library_.SetModelYawPosition(box, 90, 4, 5, 6);
  expect(m.right, {0, 0, -1}, "yaw right");
  expect(m.up, {0, 1, 0}, "yaw up");
  expect(m.at, {1, 0, 0}, "yaw at");
  expect(m.pos, {4, 5, 6}, "yaw position");
  // Again: the turn replaces the last one rather than adding to it.
  library_.SetModelYawPosition(box, 90, 0, 0, 0);
  expect(m.right, {0, 0, -1}, "yaw again right");

  struct Row {
    const char* name;
    Vector3 angles, right, up, at;
  } rows[] = {
      {"none", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"x only", {90, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {"y only", {0, 90, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
      {"z only", {0, 0, 90}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
      // y first, then x about the world axis: (x, y, z) -> (x, -z, y).
      {"y then x", {90, 90, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
  };
  // The rows run one after another on the same clump with no reset between them, so each also
  // shows that the previous orientation is replaced. In "y then x" the right axis goes to (0, 0,
  // -1) by the first turn and to (0, 1, 0) by the second.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    library_.SetModelOrientation(box, Vector3{7, 8, 9}, row.angles);
    expect(m.right, row.right, "right");
    expect(m.up, row.up, "up");
    expect(m.at, row.at, "at");
    expect(m.pos, {7, 8, 9}, "position");
  }
  // The overload that takes a vector drops the turn just as the one with three floats does.
  library_.SetModelPosition(box, Vector3{1, 2, 3});
  expect(m.pos, {1, 2, 3}, "placed by vector");
  expect(m.right, {1, 0, 0}, "placed without a turn");
}

TEST_F(ModelLibraryTest, MaterialColourAndGeometryFlag) {
  Clump* box = Load("box.mdl", false, false);
  ASSERT_NE(box, nullptr);
  Geometry* g = library_.GetAtomic(box, 0)->geometry;
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->materials.count, 1);
  const MaterialColor& c = g->materials.materials[0]->color;
  // Both flags start clear, so each check below shows a flag being set by the call before it.
  g->flags &= ~uint32_t(kGeometryModulateMaterialColor | 0x20u);

  library_.SetMaterialColour(box, 10, 20, 30, 40);
  EXPECT_EQ(c.red, 10);
  EXPECT_EQ(c.green, 20);
  EXPECT_EQ(c.blue, 30);
  EXPECT_EQ(c.alpha, 40);
  EXPECT_NE(g->flags & kGeometryModulateMaterialColor, 0u);
  library_.SetGeometryFlag20(box, true);
  EXPECT_NE(g->flags & 0x20u, 0u);
  library_.SetGeometryFlag20(box, false);
  EXPECT_EQ(g->flags & 0x20u, 0u);
  EXPECT_NE(g->flags & kGeometryModulateMaterialColor, 0u) << "the other flags stay";
}

}  // namespace

namespace {

int g_loops = 0;
// Counts through the data pointer rather than the global, so the test also shows that the pointer
// given with the callback reaches it.
AnimInterpolator* CountLoop(AnimInterpolator* interpolator, void* data) {
  ++*static_cast<int*>(data);
  return interpolator;
}

TEST_F(ModelLibraryTest, AnAnimationPlaysOnTheHierarchyBelowTheRoot) {
  Write("models/walk.anm", AnimationFile());
  const scenekit::Bytes model =
      Build("model\nmaterial m\nclump body\nframe root\nframe leg parent root translate 0 5 0\n"
            "atomic root box.obj material m\nend\n");
  Write("models/body.MDL", std::string(model.begin(), model.end()));
  Clump* body = Load("body.mdl", false, false);
  Clump* box = Load("box.mdl", false, false);
  ASSERT_NE(body, nullptr);
  ASSERT_NE(box, nullptr);
  Frame* leg = body->frame->child;
  ASSERT_NE(leg, nullptr);
  ASSERT_FLOAT_EQ(leg->modelling.pos.y, 5.0f);
  // A hierarchy of a single node whose id is 7. The leg is given the same id below, which is how
  // the node finds its frame.
  const int32_t flags[1] = {0}, ids[1] = {7};
  AnimHierarchy* hierarchy = AnimHierarchyCreate(1, flags, ids, 0, kHierarchyFileKeySize);
  ASSERT_NE(hierarchy, nullptr);
  FrameSetAnimHierarchy(leg, hierarchy);  // the frame owns it from here
  FrameSetAnimNodeId(leg, 7);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(library_.LoadAnimation("walk.anm"));
  testing::internal::GetCapturedStderr();

  // Nothing to play yet: an empty index, or a clump without a hierarchy.
  library_.SetAnimation(body, 1);
  EXPECT_EQ(hierarchy->interpolator->currentAnimation, nullptr);
  library_.SetAnimation(box, 0);
  EXPECT_EQ(library_.GetAnimationDuration(box), 0.0f);
  EXPECT_EQ(library_.GetAnimationTime(body), 0.0f);

  testing::internal::CaptureStderr();
  // The atomic has no skin, which is reported on stderr but does not stop the animation: the
  // checks below find it set and the node linked to the leg.
  library_.SetAnimation(body, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Geometry contains no skin\n");
  EXPECT_EQ(hierarchy->interpolator->currentAnimation, library_.GetAnimation(0));
  EXPECT_EQ(hierarchy->flags & 0x3000, 0x3000);
  EXPECT_EQ(hierarchy->nodes[0].frame, leg);
  // The identity keys take the leg's lift away.
  EXPECT_NEAR(leg->modelling.pos.y, 0.0f, 1e-5f);
  EXPECT_FLOAT_EQ(library_.GetAnimationDuration(body), 1.0f);

  g_loops = 0;
  library_.SetAnimationLoopCallback(body, CountLoop, &g_loops);
  struct Step {
    bool set;  // SetAnimationTime rather than AddAnimationTime
    float value, time;
    int loops;
  } steps[] = {{false, 0.25f, 0.25f, 0}, {true, 0.75f, 0.75f, 0}, {false, 0.5f, 0.25f, 1}};
  // The steps build on one another: 0.25, then set to 0.75, then 0.5 more makes 1.25. That passes
  // the duration of 1, so the time wraps to 0.25 and the callback runs once.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.value);
    if (step.set)
      library_.SetAnimationTime(body, step.value);
    else
      library_.AddAnimationTime(body, step.value);
    EXPECT_NEAR(library_.GetAnimationTime(body), step.time, 1e-5f);
    EXPECT_EQ(g_loops, step.loops);
  }

  // An index of -1 unlinks the nodes from their frames. It is done before the animations are
  // destroyed, as the hierarchy has been playing one of them.
  library_.SetAnimation(body, -1);
  EXPECT_EQ(hierarchy->nodes[0].frame, nullptr);
  library_.DestroyAnimations();
}

}  // namespace

namespace {

TEST_F(ModelLibraryTest, TurnsAboutTheFramesOwnAxesKeepThePosition) {
  Clump* box = Load("box.mdl", false, false);
  ASSERT_NE(box, nullptr);
  const Matrix& m = box->frame->modelling;
  struct Row {
    const char* name;
    int axis;  // 0 right, 1 up, 2 at
    float angle;
    // An absolute turn starts from unturned axes, a relative one from those the previous row left.
    bool absolute;
    Vector3 right, up, at;  // after this and the rows before
  } rows[] = {
      {"a quarter about up", 1, 90, false, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
      {"another quarter about up", 1, 90, false, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
      {"a quarter about up, absolute", 1, 90, true, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
      // The own right axis is now world -z: up turns to world +x.
      {"a quarter about the own right", 0, 90, false, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
      {"a quarter about at, absolute", 2, 90, true, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
  };
  // The order of the rows matters. The third repeats the quarter turn as absolute and so lands
  // where the first did instead of at three quarters, and the fourth then turns about the right
  // axis that the third left at (0, 0, -1).
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.axis == 0) library_.RotateModelAboutRight(box, row.angle, row.absolute);
    if (row.axis == 1) library_.RotateModelAboutUp(box, row.angle, row.absolute);
    if (row.axis == 2) library_.RotateModelAboutAt(box, row.angle, row.absolute);
    const Vector3* got[3] = {&m.right, &m.up, &m.at};
    const Vector3 want[3] = {row.right, row.up, row.at};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(got[i]->x, want[i].x, 1e-5f) << i;
      EXPECT_NEAR(got[i]->y, want[i].y, 1e-5f) << i;
      EXPECT_NEAR(got[i]->z, want[i].z, 1e-5f) << i;
    }
    // The turns are about the model's own origin, so the file's position holds through every row.
    EXPECT_NEAR(m.pos.x, 1, 1e-5f);
    EXPECT_NEAR(m.pos.y, 2, 1e-5f);
    EXPECT_NEAR(m.pos.z, 3, 1e-5f);
  }
  // The 4 x 2 x 4 box from (-2, 0, -2): its sphere about the centre
  // (0, 1, 0) reaches the corners at sqrt(4 + 1 + 4) = 3.
  EXPECT_NEAR(library_.GetModelRadius(box), 3.0f, 1e-4f);
  EXPECT_EQ(library_.GetModelRadius(nullptr), 0.0f);
}

}  // namespace

namespace {

TEST_F(ModelLibraryTest, VertexColoursAndAlphas) {
  // Two one-triangle atomics: red, white and black corners.
  const char* triangle = "v 0 0 0 1 0 0\nv 1 0 0 1 1 1\nv 0 0 1 0 0 0\nf 1 2 3\n";
  Write("a.obj", triangle);
  Write("b.obj", triangle);
  const scenekit::Bytes model =
      Build("model\nmaterial m\nclump lit\nframe root\natomic root a.obj material m\natomic root b.obj material m\nend\n");
  Write("models/lit.MDL", std::string(model.begin(), model.end()));
  Clump* lit = Load("lit.mdl", false, false);
  ASSERT_NE(lit, nullptr);
  Geometry* first = library_.GetAtomic(lit, 0)->geometry;
  Geometry* second = library_.GetAtomic(lit, 1)->geometry;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each atomic must have its own geometry, or the calls that change both could not be told from
  // the one that changes the first alone.
  ASSERT_NE(first, second);
  ASSERT_NE(first->preLitColors, nullptr);
  ASSERT_NE(second->preLitColors, nullptr);
  // Copies the colours out as numbers, so that a whole geometry compares in one line and a failure
  // prints readable values.
  auto colours = [](const Geometry* g) {
    std::vector<std::vector<int>> out;
    for (int32_t i = 0; i < g->numVertices; ++i) {
      const MaterialColor& c = g->preLitColors[i];
      out.push_back({c.red, c.green, c.blue, c.alpha});
    }
    return out;
  };
  using Rows = std::vector<std::vector<int>>;
  ASSERT_EQ(colours(first), (Rows{{255, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}));

  // The alpha takes the former red.
  library_.SetVertexColours(lit, 10, 20, 30);
  EXPECT_EQ(colours(first), (Rows{{10, 20, 30, 255}, {10, 20, 30, 255}, {10, 20, 30, 0}}));
  EXPECT_EQ(colours(second), colours(first));
  // The lock flag marks the vertex colours as changed.
  EXPECT_NE(first->lockFlags & kGeometryLockPrelit, 0);

  library_.SetVertexAlpha(lit, 99);
  EXPECT_EQ(colours(second), (Rows{{10, 20, 30, 99}, {10, 20, 30, 99}, {10, 20, 30, 99}}));
  // Despite its name this reaches only the first atomic's geometry; the second keeps the 99 that
  // SetVertexAlpha gave to both.
  library_.SetModelVertexAlpha(lit, 7);
  EXPECT_EQ(colours(first), (Rows{{10, 20, 30, 7}, {10, 20, 30, 7}, {10, 20, 30, 7}}));
  EXPECT_EQ(colours(second), (Rows{{10, 20, 30, 99}, {10, 20, 30, 99}, {10, 20, 30, 99}}));

  // A geometry without vertex colours is left alone.
  Clump* box = Load("box.mdl", false, false);
  ASSERT_NE(box, nullptr);
  library_.SetVertexColours(box, 1, 2, 3);
  EXPECT_EQ(library_.GetAtomic(box, 0)->geometry->preLitColors, nullptr);
}

}  // namespace

namespace {

TEST_F(ModelLibraryTest, SignsSwapToTheRadioTextureOfTheCurrentDictionary) {
  Clump* box = Load("box.mdl", false, false);
  ASSERT_NE(box, nullptr);
  Material* material = library_.GetAtomic(box, 0)->geometry->materials.materials[0];
  ASSERT_NE(material, nullptr);
  auto named = [](const char* name) {
    Texture* t = TextureCreate(nullptr);
    if (t != nullptr) TextureSetName(t, name);
    return t;
  };
  TextureDictionary* signs = TextureDictionaryCreate();
  ASSERT_NE(signs, nullptr);
  Texture* radio = named("sign_radio");
  // The dictionary owns the texture from here and destroys it at the end, which is why the test
  // destroys only the other two.
  TextureDictionaryAddTexture(signs, radio);
  Texture* pizza = named("SIGN_Pizza");
  Texture* brick = named("brick");

  struct Row {
    const char* name;
    Texture* shown;
    TextureDictionary* current;
    Texture* expected;
  } rows[] = {
      {"a pizza sign, any case", pizza, signs, radio},
      {"another texture", brick, signs, brick},
      {"no current dictionary", pizza, nullptr, pizza},
      {"no texture", nullptr, signs, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    library_.SetMaterialColourAndTexture(box, 1, 2, 3, 4, row.shown);
    EXPECT_EQ(material->texture, row.shown);
    EXPECT_EQ(material->color.blue, 3);
    EXPECT_EQ(material->color.alpha, 4);
    // The replacement is looked up in the current dictionary, so this has to be set before the
    // swap. With none current the pizza sign stays.
    TextureDictionarySetCurrent(row.current);
    library_.SwapSignTextures(box);
    EXPECT_EQ(material->texture, row.expected);
  }
  // The material lets go of what it holds; the rest go with their owners.
  library_.SetMaterialColourAndTexture(box, 255, 255, 255, 255, nullptr);
  // Done before the dictionary is destroyed, so that the engine is not left with a current
  // dictionary that no longer exists.
  TextureDictionarySetCurrent(nullptr);
  TextureDestroy(pizza);
  TextureDestroy(brick);
  TextureDictionaryDestroy(signs);
}

}  // namespace

namespace {

int g_draws = 0;
// Stands in for the atomic's render callback: it draws nothing and counts how often the library
// decided to draw.
Atomic* CountDraw(Atomic* atomic) {
  ++g_draws;
  return atomic;
}

// The box spans x and z -2..2, y 0..2: its sphere has centre y + 1 and
// radius 3. The current camera sits at the origin looking down +z with a
// 90 degree view and clips at 0.1 and 100.
TEST_F(ModelLibraryTest, VisibilityAndDrawsFollowTheCurrentCamera) {
  Camera* camera = CameraCreate();
  ASSERT_NE(camera, nullptr);
  Frame* eye = FrameCreate();
  ObjectSetFrame(&camera->object, eye);
  CameraSetNearClip(camera, 0.1f);
  CameraSetFarClip(camera, 100.0f);
  // The library takes its view from the camera manager, so this makes the test's camera the one
  // that visibility is judged by.
  g_cameraManager.SetTemporaryCamera(camera);

  Clump* box = Load("box.mdl", false, false);
  ASSERT_NE(box, nullptr);
  Atomic* atomic = library_.GetAtomic(box, 0);
  ASSERT_NE(atomic, nullptr);
  atomic->renderCallback = CountDraw;

  struct Row {
    const char* what;
    float z;
    bool partly, wholly;
    int draws;
  };
  const Row rows[] = {
      {"wholly in front", 20, true, true, 1},
      {"behind the camera", -20, false, false, 0},
      {"across the far plane", 99, true, false, 1},
      {"beyond the far plane", 110, false, false, 0},
  };
  // At height -1 the sphere's centre lies on the view axis, so only z decides. It spans z - 3 to z
  // + 3: 17 to 23 is wholly inside, 96 to 102 crosses the far plane at 100, and 107 to 113 lies
  // past it. Being partly visible is enough to be drawn.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    library_.SetModelPosition(box, 0, -1, row.z);
    // Visibility is judged in world space, which follows the new position only once the changed
    // frames have been brought up to date.
    FrameHierarchySyncDirty();
    EXPECT_EQ(library_.IsAtomicVisible(atomic, true), row.partly);
    EXPECT_EQ(library_.IsAtomicVisible(atomic, false), row.wholly);
    g_draws = 0;
    library_.RenderIfVisible(box);
    EXPECT_EQ(g_draws, row.draws);
  }

  // A clump the library does not hold is never drawn, even in view.
  library_.FreeNames();
  library_.SetModelPosition(box, 0, -1, 20);
  FrameHierarchySyncDirty();
  g_draws = 0;
  library_.RenderIfVisible(box);
  EXPECT_EQ(g_draws, 0);

  // Without a current camera nothing is visible.
  g_cameraManager.SetTemporaryCamera(nullptr);
  EXPECT_FALSE(library_.IsAtomicVisible(atomic, true));
  EXPECT_FALSE(library_.IsAtomicVisible(nullptr, true));
  ObjectUnlinkFrame(&camera->object);
  FrameDestroy(eye);
  CameraDestroy(camera);
}

TEST_F(ModelLibraryTest, SingleAtomicColourAlsoSetsFlag20) {
  Clump* box = Load("box.mdl", false, false);
  ASSERT_NE(box, nullptr);
  Atomic* atomic = library_.GetAtomic(box, 0);
  ASSERT_NE(atomic, nullptr);
  Geometry* g = atomic->geometry;
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->materials.count, 1);
  // Both bits start clear, so the last check shows the call setting the two of them.
  g->flags &= ~uint32_t(0x60u);
  library_.SetMaterialColour(atomic, 1, 2, 3, 4);
  const MaterialColor& c = g->materials.materials[0]->color;
  EXPECT_EQ(c.red, 1);
  EXPECT_EQ(c.green, 2);
  EXPECT_EQ(c.blue, 3);
  EXPECT_EQ(c.alpha, 4);
  EXPECT_EQ(g->flags & 0x60u, 0x60u);
  // The cast picks the overload for an atomic, as a bare nullptr would fit the one for a clump
  // equally well.
  library_.SetMaterialColour(static_cast<Atomic*>(nullptr), 1, 2, 3, 4);  // no crash
}

// Two models each own their frame; after the replacement the first sits
// where the second is, and each can still be destroyed once (ASan sees a
// second destruction of one frame).
TEST_F(ModelLibraryTest, ReplacingAFrameMovesTheObjectWithoutSharing) {
  Clump* a = Load("box.mdl", false, false);
  // Loaded as a copy, because without that the library would return the first clump again and
  // there would be only one frame.
  Clump* b = Load("box.mdl", false, true);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  library_.SetModelPosition(b, 5, 6, 7);
  Atomic* first = library_.GetAtomic(a, 0);
  Atomic* second = library_.GetAtomic(b, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  Frame* before = first->object.frame;

  library_.ReplaceFrame(&first->object, &second->object);
  ASSERT_NE(first->object.frame, nullptr);
  EXPECT_NE(first->object.frame, second->object.frame);
  // The object keeps the frame it had, and only the placement is taken over from the other.
  EXPECT_EQ(first->object.frame, before);
  FrameHierarchySyncDirty();
  const Matrix* m = FrameGetWorldMatrix(first->object.frame);
  const Matrix* n = FrameGetWorldMatrix(second->object.frame);
  // The box's atomic hangs on the root frame, moved to (5, 6, 7).
  EXPECT_FLOAT_EQ(m->pos.x, 5);
  EXPECT_FLOAT_EQ(m->pos.y, 6);
  EXPECT_FLOAT_EQ(m->pos.z, 7);
  EXPECT_FLOAT_EQ(m->pos.x, n->pos.x);

  // Moving b later leaves a where it was put.
  library_.SetModelPosition(b, -1, 0, 0);
  FrameHierarchySyncDirty();
  EXPECT_FLOAT_EQ(FrameGetWorldMatrix(first->object.frame)->pos.x, 5);

  // A null on either side, or an object replaced by itself, must simply be survived; nothing is
  // checked afterwards but the teardown.
  library_.ReplaceFrame(&first->object, nullptr);
  library_.ReplaceFrame(nullptr, &second->object);
  library_.ReplaceFrame(&first->object, &first->object);
}

}  // namespace
