// Materials and material lists: reference counts, list growth and search,
// the chunk bytes, and what the list reader refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/texture.h"
#include "engine/world/material.h"
#include "world_kit.h"

namespace {

using testkit::Bytes;
using testkit::kStamp;
using testkit::TakeError;
using testkit::Words;
using worldkit::ReadBody;

// Checks how materials are counted, listed, written and read. Materials and textures are shared by
// reference: appending or setting takes one, MaterialDestroy gives one up, and MaterialListDeinit
// gives up one for each entry. MaterialChunk supplies the expected bytes for the writers and the
// input for the readers, so both are held to the same layout. Two tests restart the engine,
// because plug-ins must be registered between EngineInit and EngineOpen.
class MaterialTest : public worldkit::WorldTest {};

Bytes WriteList(const MaterialList* list) {
  Bytes out;
  EXPECT_TRUE(scene::Capture(
      &out, [](Stream* s, const void* l) { return MaterialListStreamWrite(static_cast<const MaterialList*>(l), s) != nullptr; },
      list));
  return out;
}

// The untextured material of colour (1, 2, 3, 4) and surfaces (0.5, 0.25,
// 1.0), with no extension data.
Bytes MaterialChunk(uint32_t structLength = 28) {
  // The second word packs the colour with red in the lowest byte, the fourth is 0 for no texture,
  // and the last three are the surfaces 0.5, 0.25 and 1.0.
  Bytes body = Words({0, 0x04030201, 0, 0, 0x3F000000, 0x3E800000, 0x3F800000});
  // Shorter structs are cut and longer ones padded with zeros: a length of 8 keeps the colour but
  // drops the surfaces.
  body.resize(structLength, 0);
  return Words({7, 12 + structLength + 12, kStamp, 1, structLength, kStamp}) + body + Words({3, 0, kStamp});
}

TEST_F(MaterialTest, UntexturedMaterialChunkHasTheGoldenBytes) {
  Material* material = MaterialCreate();
  material->color = MaterialColor{1, 2, 3, 4};
  material->surfaceProperties = SurfaceProperties{0.5f, 0.25f, 1.0f};
  Bytes out;
  ASSERT_TRUE(scene::Capture(
      &out, [](Stream* s, const void* m) { return MaterialStreamWrite(static_cast<const Material*>(m), s) != nullptr; },
      material));
  EXPECT_EQ(out, MaterialChunk());
  // The size leaves out the chunk's own header: 12 for the struct header, 28 of struct and 12 for
  // the empty extension make 52, while 64 bytes stand in the stream.
  EXPECT_EQ(MaterialStreamGetSize(material), 52);
  MaterialDestroy(material);
}

TEST_F(MaterialTest, OneMaterialInThreeEntriesIsWrittenOnceAndReadBackThreeTimes) {
  MaterialList list;
  MaterialListInit(&list);
  Material* material = MaterialCreate();
  material->color = MaterialColor{1, 2, 3, 4};
  material->surfaceProperties = SurfaceProperties{0.5f, 0.25f, 1.0f};
  for (int i = 0; i < 3; ++i) MaterialListAppend(&list, material);
  MaterialDestroy(material);
  // After the count of 3, -1 stands for a material with its own chunk, and another value names an
  // earlier entry. The third entry names entry 1, not 0, because the nearest earlier match is
  // taken. The struct header, 16 bytes of struct and the 64-byte material give the length 92.
  const Bytes expected = Words({8, 16 + 12 + 64, kStamp, 1, 16, kStamp, 3, 0xFFFFFFFF, 0, 1}) + MaterialChunk();
  EXPECT_EQ(WriteList(&list), expected);
  MaterialListDeinit(&list);

  MaterialList read;
  // The list goes in without MaterialListInit; the reader sets it up itself.
  ASSERT_NE(ReadBody(expected, [&](Stream* s) { return MaterialListStreamRead(s, &read); }), nullptr);
  ASSERT_EQ(read.count, 3);
  EXPECT_EQ(read.materials[0], read.materials[1]);
  EXPECT_EQ(read.materials[1], read.materials[2]);
  // One reference for each of the three entries; the reader keeps none of its own.
  EXPECT_EQ(read.materials[0]->refCount, 3);
  EXPECT_EQ(read.materials[0]->color.alpha, 4);
  EXPECT_EQ(read.materials[0]->surfaceProperties.specular, 0.25f);
  MaterialListDeinit(&read);
}

TEST_F(MaterialTest, FindAppendAndDestroyFollowTheirReferences) {
  MaterialList list;
  MaterialListInit(&list);
  Material* a = MaterialCreate();
  Material* b = MaterialCreate();
  EXPECT_EQ(MaterialListFind(&list, a), -1);
  MaterialListAppend(&list, a);
  MaterialListAppend(&list, b);
  MaterialListAppend(&list, a);
  EXPECT_EQ(MaterialListFind(&list, a), 2);
  EXPECT_EQ(MaterialListFindFirst(&list, a), 0);
  // Seventeen more entries fill the 20 places exactly; the next append lands at index 20 and
  // doubles the capacity to 40.
  for (int i = 3; i < 20; ++i) MaterialListAppend(&list, b);
  EXPECT_EQ(list.capacity, 20);
  EXPECT_EQ(MaterialListAppend(&list, b), 20);
  EXPECT_EQ(list.capacity, 40);
  // Held by us and twice by the list: a destroy only drops one.
  EXPECT_EQ(a->refCount, 3);
  EXPECT_EQ(MaterialDestroy(a), 1);
  EXPECT_EQ(a->refCount, 2);
  MaterialDestroy(b);
  MaterialListDeinit(&list);
}

TEST_F(MaterialTest, ReferenceCountDoesNotWrapPastSixteenBits) {
  Material* material = MaterialCreate();
  MaterialList list;
  MaterialListInit(&list);
  for (int i = 0; i < 40000; ++i) ASSERT_GE(MaterialListAppend(&list, material), 0);
  // The creator's reference and 40000 entries. A signed 16-bit count ends at 32767 and would read
  // -25535 here.
  EXPECT_EQ(material->refCount, 40001);
  MaterialListDeinit(&list);
  EXPECT_EQ(material->refCount, 1);
  MaterialDestroy(material);
}

TEST_F(MaterialTest, StructsOfOtherLengthsAreReadForTwentyEightBytes) {
  struct Row {
    uint32_t length;
    uint8_t alpha;
    float diffuse;
  } rows[] = {{28, 4, 1.0f}, {40, 4, 1.0f}, {8, 4, 0.0f}, {0, 0, 0.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    // A struct of 40 bytes has 12 beyond the known fields, which are skipped. In one of 8 the
    // surfaces are missing and read as 0, and with no struct bytes the colour is 0 too.
    Material* material = ReadBody(MaterialChunk(row.length), MaterialStreamRead);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->color.alpha, row.alpha);
    EXPECT_EQ(material->surfaceProperties.diffuse, row.diffuse);
    MaterialDestroy(material);
  }
}

TEST_F(MaterialTest, ListReaderRefusesCountsAndIndexesTheChunkCannotHold) {
  const Bytes material = MaterialChunk();
  auto list = [&](std::initializer_list<uint32_t> words, uint32_t structLength) {
    Bytes body = Words(words);
    return Words({8, 12 + structLength + static_cast<uint32_t>(material.size()), kStamp, 1, structLength, kStamp}) +
           body + material;
  };
  struct Row {
    const char* name;
    Bytes bytes;
    // A count of 0x40000000 at 4 bytes an entry comes to 2 to the power 32, which wraps to 0 in 32
    // bits, yet it must be refused. Entry 1 naming 1, or entry 0 naming 1, points at a material
    // not yet read. 0xFFFFFFFE is -2, which is neither an entry nor the mark for a new material.
    uint32_t code;
  } rows[] = {
      {"negative count", list({0xFFFFFFFF}, 4), kErrorBadChunk},
      {"count beyond the struct", list({0x40000000, 0xFFFFFFFF}, 8), kErrorBadChunk},
      {"index naming its own entry", list({2, 0xFFFFFFFF, 1}, 12), kErrorShortRead},
      {"index naming a later entry", list({2, 1, 0xFFFFFFFF}, 12), kErrorShortRead},
      {"index below -1", list({1, 0xFFFFFFFE}, 8), kErrorBadChunk},
      {"missing material chunk", list({2, 0xFFFFFFFF, 0xFFFFFFFF}, 12), kErrorShortRead},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TakeError();
    MaterialList read;
    EXPECT_EQ(ReadBody(row.bytes, [&](Stream* s) { return MaterialListStreamRead(s, &read); }), nullptr);
    // A failed read leaves the list empty with no array, so there is nothing to deinit.
    EXPECT_EQ(read.count, 0);
    EXPECT_EQ(read.materials, nullptr);
    EXPECT_EQ(TakeError().code, row.code);
  }
}

TEST_F(MaterialTest, PipelineOwnerValueReachesTheOwningPlugin) {
  // Registered after the engine is open would be refused: bring it up again
  // with the test plug-in in place.
  testkit::ShutDownEngine();
  ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 0), 0);
  ASSERT_EQ(WorldAttachModules(), 1);
  // The callback is a plain function that captures nothing, so it hands its values to the test
  // through statics.
  static Material* seen = nullptr;
  static int32_t value = 0;
  ASSERT_GE(MaterialRegisterPlugin(0, 0x1234, nullptr, nullptr, nullptr), 0);
  ASSERT_GE(MaterialRegisterPluginValueCallback(0x1234,
                                                [](void* object, int32_t, int32_t, int32_t v) {
                                                  seen = static_cast<Material*>(object);
                                                  value = v;
                                                  return 1;
                                                }),
            0);
  ASSERT_EQ(EngineOpen(&window_), 1);
  ASSERT_EQ(EngineStart(), 1);
  // The extension's 20 bytes are one chunk of id 31: a 12-byte header, then the plug-in id 0x1234
  // and the value 7. The reader passes the 7 to the callback registered under that id. With their
  // headers the struct takes 40 bytes and the extension 32.
  const Bytes chunk = Words({7, 40 + 32, kStamp, 1, 28, kStamp, 0, 0xFFFFFFFF, 0, 0, 0, 0, 0, 3, 20, kStamp, 31, 8,
                             kStamp, 0x1234, 7});
  Material* material = ReadBody(chunk, MaterialStreamRead);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(seen, material);
  EXPECT_EQ(value, 7);
  MaterialDestroy(material);
}

// With free lists: the materials' first block comes under the materials'
// own hint (0x40007, not the module's 0x40501), and every material is
// aligned for its pointers, whatever the extensions registered add up to.
TEST_F(MaterialTest, TheFreeListCarriesItsHintAndKeepsMaterialsAligned) {
  testkit::ShutDownEngine();
  ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), 0, 1048576), 0);
  ASSERT_EQ(WorldAttachModules(), 1);
  // Four extra bytes can leave the size of a material off the pointer alignment, so materials laid
  // side by side need rounding up to stay aligned.
  ASSERT_GE(MaterialRegisterPlugin(4, 0x1235, nullptr, nullptr, nullptr), 0);
  // Resetting here leaves out the hints of attaching and registering; only those of opening and
  // starting are looked at.
  testkit::CountingMemory::Reset();
  ASSERT_EQ(EngineOpen(&window_), 1);
  ASSERT_EQ(EngineStart(), 1);
  const std::vector<uint32_t> hints = testkit::CountingMemory::Hints();
  EXPECT_EQ(std::count(hints.begin(), hints.end(), 0x40007u), 1);
  EXPECT_EQ(std::count(hints.begin(), hints.end(), 0x40501u), 0);
  Material* materials[3] = {MaterialCreate(), MaterialCreate(), MaterialCreate()};
  for (Material* material : materials) {
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(material) % alignof(Material), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&material->texture) % alignof(Texture*), 0u);
  }
  for (Material* material : materials) MaterialDestroy(material);
}

}  // namespace

namespace {

class MaterialTextureTest : public worldkit::WorldTest {
 protected:
  // A material whose texture "brick" stands in the current dictionary.
  Bytes TexturedMaterial() {
    Texture* texture = TextureCreate(nullptr);
    TextureSetName(texture, "brick");
    TextureDictionaryAddTexture(TextureDictionaryGetCurrent(), texture);
    Material* material = MaterialCreate();
    MaterialSetTexture(material, texture);
    // The dictionary takes over the creator's reference, so the count is 2 with the material's,
    // and back to 1 once the material is destroyed.
    EXPECT_EQ(texture->refCount, 2);
    Bytes out;
    EXPECT_TRUE(scene::Capture(
        &out,
        [](Stream* s, const void* m) { return MaterialStreamWrite(static_cast<const Material*>(m), s) != nullptr; },
        material));
    EXPECT_EQ(worldkit::Word(out, 4), static_cast<uint32_t>(MaterialStreamGetSize(material)));
    MaterialDestroy(material);
    EXPECT_EQ(texture->refCount, 1);
    return out;
  }
};

TEST_F(MaterialTextureTest, TextureIsFoundInTheCurrentDictionary) {
  const Bytes bytes = TexturedMaterial();
  // The word at 36 is the struct's fourth, which says whether the material has a texture.
  EXPECT_EQ(worldkit::Word(bytes, 12 + 12 + 12), 1u);
  Material* material = ReadBody(bytes, MaterialStreamRead);
  ASSERT_NE(material, nullptr);
  ASSERT_NE(material->texture, nullptr);
  EXPECT_STREQ(material->texture->name, "brick");
  EXPECT_EQ(material->texture->refCount, 2);
  MaterialDestroy(material);
}

TEST_F(MaterialTextureTest, TextureFoundNowhereReadsUntexturedAndLeavesTheRecordAlone) {
  const Bytes bytes = TexturedMaterial();
  Texture* brick = TextureDictionaryFindTexture(TextureDictionaryGetCurrent(), "brick");
  TextureDictionaryRemoveTexture(brick);
  // Removing the texture hands the dictionary's reference to the test, and this gives it up, so
  // the reader's lookup by name finds nothing.
  TextureDestroy(brick);
  TakeError();
  Material* material = ReadBody(bytes, MaterialStreamRead);
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->texture, nullptr);
  EXPECT_EQ(TakeError().code, kErrorNone);
  MaterialDestroy(material);
}

}  // namespace
