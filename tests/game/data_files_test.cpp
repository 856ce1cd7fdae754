// The game's data files read through the platform under their own
// Windows-style names: the sample data loads, a missing or broken file
// fails the load cleanly, and bytes arrive as written whatever the file
// declares.
#include <cstring>
#include <string>

#include "base/data_report.h"
#include "game/demand_manager.h"
#include "game/path_list.h"
#include "game/zadodor_interior.h"
#include "game_fixture.h"
#include "base/test_support/current_folder.h"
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
  // The game reads its files by their names inside its data folder.
  CurrentFolder in{dir.Path()};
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

// Damage the parse alone lets through: a number that does not read whole,
// a value past what the file may hold, a document followed by zeros or by
// more text, a name the shop looks for and does not find. Each names its
// file once, through the one reporter, with what was wrong.
TEST_F(DataFileTest, DamagedValuesNameTheirFile) {
  struct Row {
    const char* what;
    const char* file;
    const char* from;  // replaced in the sample file
    const char* to;
    const char* detail;  // what the line says after "damaged, not the expected format (": "" for no line
    bool loads;
  };
  const Row rows[] = {
      {"a share with a letter", "CustomerDemands.xml", "Percentages=\"15,15,10", "Percentages=\"1x,15,10",
       "<Profile> Percentages: \"1x\" is not a whole number", true},
      {"an empty share", "CustomerDemands.xml", "Percentages=\"15,15,10", "Percentages=\"15,,10",
       "<Profile> Percentages: \"\" is not a whole number", true},
      {"customers past a number", "CustomerDemands.xml", "Customers=\"1,2,2", "Customers=\"-99999999999,2,2",
       "<Profile> Customers: \"-99999999999\" is past the range of a number", true},
      {"more customers than the shop takes", "CustomerDemands.xml", "Customers=\"1,2,2", "Customers=\"51,2,2",
       "profile \"standard1\" sends 51 customers in hour 8, not 0 to 50", true},
      {"negative customers", "CustomerDemands.xml", "Customers=\"1,2,2", "Customers=\"-1,2,2",
       "profile \"standard1\" sends -1 customers in hour 8, not 0 to 50", true},
      {"spaces round the numbers", "CustomerDemands.xml", "Customers=\"1,2,2", "Customers=\" 1 , 2,2", "", true},
      {"a cost with a letter", "recipies.xml", "cost=\"", "cost=\"x", "<ingredient> cost: \"x", true},
      {"a rail the shop needs", "ZadodorWayPoints.xml", "\"BackShelvesRail\" z", "\"Elsewhere\" z",
       "the rail \"BackShelvesRail\" is missing", false},
      {"a template the shop needs", "ZadodorPolygonList.xml", "\"ShelvesTemplate\"", "\"Shelves\"",
       "the polygon \"ShelvesTemplate\" is missing or has no vertices", false},
      {"zeros after the document", "CustomerDemands.xml", "", "", "zero bytes in its text", false},
      {"text after the document", "recipies.xml", "", "junk", "more after the end of its document", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ForgetReportedDataProblems();
    CopySample();
    std::string text = ReadTestFile(SamplePath(row.file));
    if (row.from[0] != '\0') {
      const size_t at = text.find(row.from);
      ASSERT_NE(at, std::string::npos);
      text.replace(at, std::strlen(row.from), row.to);
    } else {
      text += row.to[0] != '\0' ? std::string(row.to) : std::string(4096, '\0');
    }
    ASSERT_TRUE(dir.Write(std::string("data/") + row.file, text));
    testing::internal::CaptureStderr();
    bool loaded = false;
    if (std::strcmp(row.file, "recipies.xml") == 0) {
      loaded = recipes->Load();
    } else {
      interior = std::make_unique<ZadodorInterior>();
      g_zadodorInterior = interior.get();
      loaded = interior->Load();
      g_zadodorInterior = nullptr;
      interior.reset();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, row.loads);
    if (row.detail[0] == '\0') {
      EXPECT_EQ(err, "");
    } else {
      const std::string line =
          std::string("pillwick: data/") + row.file + ": damaged, not the expected format (" + row.detail;
      EXPECT_EQ(err.rfind(line, 0), 0u) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
  }
  ForgetReportedDataProblems();
}
