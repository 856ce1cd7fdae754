// The billboard swapper on the engine's world layer: the first "billboard"
// material of each clump (any case) registered, at most ten; the poster
// put on and taken off as often as asked; nothing without a poster; and
// after Clear every engine object the swapper held is let go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "game_ui/billboard_swapper.h"
#include "tests/engine_world/world_kit.h"

namespace {

// The caller gets the creating reference. MakeClump gives it up once a material holds the texture;
// the poster's goes to the current dictionary.
Texture* NamedTexture(const char* name) {
  Texture* texture = TextureCreate(RasterCreate(2, 2, 32, kRasterTexture));
  TextureSetName(texture, name);
  return texture;
}

// Loads the poster as the engine-backed platform does: an engine texture
// of that name in the current dictionary, and a platform wrapper of it.
class PosterPlatform : public FrontEndTestPlatform {
 public:
  // When fail is set, it returns before any engine texture exists, so nothing enters the
  // dictionary and no release is due. Otherwise engine remembers the one poster loaded, for the
  // comparison with GetPoster and for ReleaseTexture.
  CPlatformTexture* LoadTexture(int32_t, const char* name, const char*, bool) override {
    if (fail) return nullptr;
    engine = TextureDictionaryAddTexture(TextureDictionaryGetCurrent(), NamedTexture(name));
    return AddTexture(name, 2, 2);
  }
  // The wrapper passed in is ignored because there is only one poster. The count lets a test tell
  // a single release from a repeated one.
  void ReleaseTexture(CPlatformTexture*) override {
    ++releases;
    TextureDestroy(engine);
    engine = nullptr;
  }
  bool fail = false;
  int releases = 0;
  Texture* engine = nullptr;
};

class BillboardSwapperTest : public worldkit::WorldTest {
 protected:
  void SetUp() override {
    worldkit::WorldTest::SetUp();
    dictionary_ = TextureDictionaryCreate();
    TextureDictionarySetCurrent(dictionary_);
  }
  // The swapper goes first, while the materials it may still point at and the poster's dictionary
  // exist. The clumps follow, and the dictionary stops being current before it is destroyed, so
  // the engine is never left with a dangling one.
  void TearDown() override {
    BillboardSwapper::Release();
    for (Clump* c : clumps_) ClumpDestroy(c);
    TextureDictionarySetCurrent(nullptr);
    TextureDictionaryDestroy(dictionary_);
    worldkit::WorldTest::TearDown();
  }
  // A clump of one atomic whose geometry has materials with these
  // texture names (null: no texture).
  Clump* MakeClump(const std::vector<const char*>& textures) {
    Clump* clump = ClumpCreate();
    Frame* frame = FrameCreate();
    ClumpSetFrame(clump, frame);
    Geometry* geometry = GeometryCreate(3, static_cast<int32_t>(textures.size()), 0);
    for (size_t i = 0; i < textures.size(); ++i) {
      // The triangles all share the same three vertices; they are there only to carry one material
      // each.
      geometry->triangles[i] = GeometryTriangle{{0, 1, 2}, 0};
      Material* material = MaterialCreate();
      if (textures[i] != nullptr) {
        Texture* texture = NamedTexture(textures[i]);
        MaterialSetTexture(material, texture);
        // The material keeps the texture from here on, so the local reference is dropped. Keeping
        // it would leave the texture alive after the clump is destroyed.
        TextureDestroy(texture);
      }
      // Each material is new, so the geometry's list gets them in the order of the names: entry i
      // has textures[i]. MaterialOf depends on that order.
      GeometryTriangleSetMaterial(geometry, &geometry->triangles[i], material);
      MaterialDestroy(material);
    }
    Atomic* atomic = AtomicCreate();
    AtomicSetGeometry(atomic, geometry, 0);
    AtomicSetFrame(atomic, frame);
    ClumpAddAtomic(clump, atomic);
    GeometryDestroy(geometry);
    clumps_.push_back(clump);
    return clump;
  }
  // Reads entry i of the material list through the clump's single atomic. The result stays null if
  // the clump has no atomic.
  static Material* MaterialOf(Clump* clump, int32_t i) {
    Material* found = nullptr;
    struct Find {
      static Atomic* Call(Atomic* a, void* data) {
        auto* p = static_cast<std::pair<int32_t, Material**>*>(data);
        *p->second = MaterialListGet(&a->geometry->materials, p->first);
        return nullptr;
      }
    };
    std::pair<int32_t, Material**> data{i, &found};
    ClumpForAllAtomics(clump, Find::Call, &data);
    return found;
  }
  TextureDictionary* dictionary_ = nullptr;
  std::vector<Clump*> clumps_;
  PosterPlatform platform_;
};

}  // namespace

// Eleven clumps are offered and the fourth has no matching material, which leaves exactly ten
// entries. The rows also cover a match in the middle of a name, a material without a texture, and
// a second match in one clump: the first row has matches at 1 and 2, and only 1 counts.
TEST_F(BillboardSwapperTest, ElevenClumpsOneWithoutTheMaterial) {
  const struct {
    std::vector<const char*> textures;
    int32_t billboard;  // the material registered, -1 none
  } rows[] = {
      {{"wall", "Billboard_Face", "billboard2"}, 1},
      {{"BILLBOARDS"}, 0},
      {{nullptr, "roof", "aBillBoardb"}, 2},
      {{"wall", "roof"}, -1},
      {{"billboard"}, 0},
      {{"billboard"}, 0},
      {{"billboard"}, 0},
      {{"billboard"}, 0},
      {{"billboard"}, 0},
      {{"billboard"}, 0},
      {{"billboard"}, 0},
  };
  for (const auto& row : rows) MakeClump(row.textures);
  // Made before the blocks are counted, so that the later comparison sees only what the swapper
  // itself took and gave back.
  Clump* twelfth = MakeClump({"billboard"});
  const size_t liveBefore = testkit::CountingMemory::LiveBlocks();

  BillboardSwapper* swapper = BillboardSwapper::Instance();
  swapper->AddClump(clumps_[0]);
  EXPECT_EQ(swapper->GetCount(), 0) << "nothing before Init";
  swapper->Init();
  ASSERT_NE(swapper->GetPoster(), nullptr);
  EXPECT_EQ(swapper->GetPoster(), platform_.engine);
  for (size_t i = 0; i < 11; ++i) swapper->AddClump(clumps_[i]);
  ASSERT_EQ(swapper->GetCount(), 10);
  // Entries are numbered without gaps, so this index moves on only for clumps with a match: clump
  // 4 is entry 3, because clump 3 was passed over.
  int32_t entry = 0;
  for (size_t i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    if (rows[i].billboard < 0) continue;
    EXPECT_EQ(swapper->GetMaterial(entry++), MaterialOf(clumps_[i], rows[i].billboard));
  }
  // This clump does have a matching material, so only the limit can keep it out.
  swapper->AddClump(twelfth);
  EXPECT_EQ(swapper->GetCount(), 10) << "no more than ten";

  std::vector<Texture*> former;
  for (int32_t i = 0; i < 10; ++i) former.push_back(swapper->GetMaterial(i)->texture);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    swapper->Apply();
    // The second Apply must not record the poster as the texture to go back to, or Restore would
    // leave the poster on.
    swapper->Apply();
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(swapper->GetMaterial(i)->texture, swapper->GetPoster());
    // The neighbour of a registered material in the same geometry keeps its own texture.
    EXPECT_EQ(MaterialOf(clumps_[0], 0)->texture->name, std::string("wall"));
    swapper->Restore();
    swapper->Restore();
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(swapper->GetMaterial(i)->texture, former[size_t(i)]);
  }
  // Clear is called with the poster still on, so it has to put the old textures back before it
  // lets go of the materials.
  swapper->Apply();
  swapper->Clear();
  EXPECT_FALSE(swapper->IsInitialised());
  EXPECT_EQ(swapper->GetCount(), 0);
  EXPECT_EQ(platform_.releases, 1);
  EXPECT_EQ(MaterialOf(clumps_[0], 1)->texture->name, std::string("Billboard_Face")) << "restored by Clear";
  // The count was taken after the clumps were built and before Init, so equality means the poster
  // and every reference taken since are gone.
  EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), liveBefore);
  swapper->Clear();  // again: nothing
  EXPECT_EQ(platform_.releases, 1);
}

TEST_F(BillboardSwapperTest, NoPosterNoSwap) {
  Clump* clump = MakeClump({"billboard"});
  // Set before Init, because Init is what loads the poster.
  platform_.fail = true;
  BillboardSwapper* swapper = BillboardSwapper::Instance();
  swapper->Init();
  swapper->AddClump(clump);
  // Materials are registered even without a poster; only the swap is held back.
  ASSERT_EQ(swapper->GetCount(), 1);
  Texture* former = swapper->GetMaterial(0)->texture;
  swapper->Apply();
  EXPECT_FALSE(swapper->IsApplied());
  EXPECT_EQ(swapper->GetMaterial(0)->texture, former);
  swapper->Clear();
  EXPECT_EQ(platform_.releases, 0);
}
