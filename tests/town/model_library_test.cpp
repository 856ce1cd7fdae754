// The model library: names shared or copied, the forced ".MDL" path, the
// full table, and the clump queries the scene uses.
#include "town/model_library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/world/clump.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "tests/town/scene_kit.h"

namespace {

class ModelLibraryTest : public scenekit::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    Write("box.obj", scenekit::BoxObj());
    const scenekit::Bytes model =
        Build("model\nmaterial m\nclump box\nframe root translate 1 2 3\natomic root box.obj material m\nend\n");
    Write("models/box.MDL", std::string(model.begin(), model.end()));
    library_.SetRoot("models");
  }
  void TearDown() override {
    library_.FreeNames();
    for (Clump* clump : made_) ClumpDestroy(clump);
    SceneTest::TearDown();
  }
  Clump* Load(const char* name, bool add, bool copy) {
    Clump* clump = library_.LoadModel(name, nullptr, add, 0, copy);
    if (clump != nullptr && std::find(made_.begin(), made_.end(), clump) == made_.end()) made_.push_back(clump);
    return clump;
  }

  ModelLibrary library_{"MODELS"};
  std::vector<Clump*> made_;
};

TEST_F(ModelLibraryTest, TheRootLosesItsTrailingBackslashes) {
  struct Row {
    const char* given;
    const char* expected;
  } rows[] = {{"models", "models"}, {"models\\", "models"}, {"a\\b\\\\\\", "a\\b"}, {"\\", ""}, {"", ""}};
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
  EXPECT_EQ(Load("box.mdl", false, false), first);
  EXPECT_EQ(library_.SlotName(1), nullptr);  // one slot used

  Clump* copy = Load("box.mdl", false, true);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, first);
  EXPECT_STREQ(library_.SlotName(0), "box.mdl");
  EXPECT_STREQ(library_.SlotName(1), "box.mdl");
  EXPECT_FALSE(library_.IsCopy(first));
  EXPECT_TRUE(library_.IsCopy(copy));
  // The name finds its first slot, the original.
  EXPECT_EQ(library_.FindSlotByName("box.mdl"), 0);
  EXPECT_EQ(library_.FindSlotByName("BOX.mdl"), -1);
}

TEST_F(ModelLibraryTest, TheExtensionIsForcedToCapitalMdl) {
  struct Row {
    const char* name;
    bool loads;
  } rows[] = {{"box.mdl", true}, {"box.xyz", true}, {"box.MDL", true}, {"crate.mdl", false}, {"box", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Clump* clump = Load(row.name, false, false);
    EXPECT_EQ(clump != nullptr, row.loads);
    EXPECT_EQ(library_.FindSlotByName(row.name) >= 0, row.loads);  // a failure records nothing
  }
}

TEST_F(ModelLibraryTest, AFullLibraryStillReturnsTheClumpUnrecorded) {
  char name[32];
  for (int i = 0; i < ModelLibrary::kSlots; ++i) {
    std::snprintf(name, sizeof name, "%03d/../box.mdl", i);
    ASSERT_NE(Load(name, false, true), nullptr) << i;
  }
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
  EXPECT_EQ(library_.GetAtomic(box, 1), nullptr);
  EXPECT_EQ(library_.GetAtomic(box, -1), nullptr);
  library_.SetAtomicFlags(box, 0x104);
  EXPECT_EQ(atomic->object.header.flags, 4);
  library_.OrAtomicFlags(box, 1);
  EXPECT_EQ(atomic->object.header.flags, 5);
  library_.ClearAtomicFlags(box, 4);
  EXPECT_EQ(atomic->object.header.flags, 1);

  EXPECT_EQ(library_.FindAnimHierarchy(box), nullptr);
  EXPECT_EQ(library_.GetFirstCamera(box), nullptr);
  EXPECT_EQ(library_.FindAnimHierarchy(nullptr), nullptr);
}

}  // namespace
