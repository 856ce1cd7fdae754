// The game's data files read through the platform under their own
// Windows-style names: the sample data loads, a missing or broken file
// fails the load cleanly, and bytes arrive as written whatever the file
// declares.
#include "game/demand_manager.h"
#include "game/path_list.h"
#include "game_fixture.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"

namespace {

const char* const kSampleFiles[] = {"recipies.xml", "advertisingData.xml", "CustomerDemands.xml",
                                    "ZadodorWayPoints.xml", "ZadodorPolygonList.xml"};

class DataFileTest : public GameTest {
 protected:
  void CopySample() {
    for (const char* file : kSampleFiles) ASSERT_TRUE(dir.Write(std::string("data/") + file, ReadTestFile(SamplePath(file))));
  }
  CTestPlatform platform;
  TempDirectory dir;
};

}  // namespace

TEST_F(DataFileTest, TheSampleDataLoadsUnderTheGamesOwnNames) {
  CopySample();
  ASSERT_TRUE(recipes->Load());
  EXPECT_EQ(recipes->GetOutputCount(), kProductCount);
  ASSERT_TRUE(advertising.Load());
  EXPECT_GT(advertising.GetCost(3), 0u);
  interior = std::make_unique<ZadodorInterior>();
  g_zadodorInterior = interior.get();
  ASSERT_TRUE(interior->Load());
  EXPECT_TRUE(interior->IsLoaded());
  EXPECT_STREQ(interior->GetDemandManager()->GetCurrentProfile()->name.c_str(), "standard1");
  // Names resolve without regard to case, as on the system they come from.
  RecipieDatabase again;
  EXPECT_TRUE(again.Load("DATA\\RECIPIES.XML"));
}

TEST_F(DataFileTest, MissingOrBrokenFilesFailTheLoad) {
  CopySample();
  ASSERT_TRUE(dir.Write("data/broken.xml", "<recipies><ingredient name=\"x\" cost=\"1\"></recipies>"));
  ASSERT_TRUE(dir.Write("data/empty.xml", ""));
  for (const char* path : {"data\\missing.xml", "data\\broken.xml", "data\\empty.xml"}) {
    SCOPED_TRACE(path);
    RecipieDatabase r;
    EXPECT_FALSE(r.Load(path));
    EXPECT_EQ(r.GetIngredientCount(), 0);
    AdvertisingData a;
    EXPECT_FALSE(a.Load(path));
    DemandManager d;
    EXPECT_FALSE(d.Load(path));
    ZadodorInterior shop;
    EXPECT_FALSE(shop.Load(ZadodorInterior::kWayPointsFile, path));
    EXPECT_FALSE(shop.IsLoaded());
  }
}

TEST_F(DataFileTest, BytesArriveAsWrittenWhateverTheDeclaration) {
  // A Windows-1252 byte and a numeric reference both arrive as 0xE9, with
  // or without a declaration.
  const std::string body = "<r><ingredient name=\"caf\xE9\" cost=\"2.50\"/><ingredient name=\"caf&#233;\"/></r>";
  const std::string files[] = {
      body,
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + body,
      "<?xml version=\"1.0\"?>" + body,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body,
  };
  for (const std::string& file : files) {
    SCOPED_TRACE(file.substr(0, 40));
    ASSERT_TRUE(dir.Write("data/recipies.xml", file));
    RecipieDatabase r;
    ASSERT_TRUE(r.Load());
    ASSERT_EQ(r.GetIngredientCount(), 2);
    EXPECT_EQ(r.GetIngredient(0)->name, "caf\xE9");
    EXPECT_EQ(r.GetIngredient(1)->name, "caf\xE9");
    EXPECT_EQ(r.GetIngredientCost(0), 2u);  // read as atoi reads it
  }
}

TEST_F(DataFileTest, AFileWithAByteOrderMarkStillLoads) {
  ASSERT_TRUE(dir.Write("data/recipies.xml", "\xEF\xBB\xBF<r><ingredient name=\"water\" cost=\"10\"/></r>"));
  RecipieDatabase r;
  ASSERT_TRUE(r.Load());
  EXPECT_EQ(r.GetIngredient(0)->name, "water");
  EXPECT_EQ(r.GetIngredientCost(0), 10u);
}

TEST_F(DataFileTest, NamedWalkingPathsPairTheirListsAndAreFoundByName) {
  ASSERT_TRUE(dir.Write("data/ZadodorWayPoints.xml",
                        "<waypoints><Hrail name=\"H\" z=\"1\"/>"
                        "<path name=\"ToTill\" xList=\"1.5,2,3.25\" zList=\"4,5,6\"/>"
                        "<path name=\"short\" xList=\"1,2,3\" zList=\"7\"/>"
                        "<path xList=\"abc,\" zList=\"-2,9\"/></waypoints>"));
  ZadodorPathList paths;
  ASSERT_TRUE(paths.Load());
  ASSERT_EQ(paths.GetCount(), 3);
  const struct {
    const char* name;
    std::vector<float> x, z;
  } rows[] = {{"totill", {1.5f, 2.0f, 3.25f}, {4.0f, 5.0f, 6.0f}}, {"SHORT", {1.0f}, {7.0f}}, {"", {0.0f, 0.0f}, {-2.0f, 9.0f}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ZadodorPathList::Path* path = paths.Find(row.name);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->x, row.x);
    EXPECT_EQ(path->z, row.z);
  }
  EXPECT_EQ(paths.Find("nowhere"), nullptr);
  EXPECT_EQ(paths.Find(nullptr), nullptr);
  // A file that does not load leaves the list empty.
  EXPECT_FALSE(paths.Load("data\\missing.xml"));
  EXPECT_EQ(paths.GetCount(), 0);
}
