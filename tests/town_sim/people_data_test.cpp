// The townspeople's data: name lists cut into pieces, sources with their
// range checks, fountains, and occupations by type, age and hour.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/game_random.h"
#include "game/xml_read.h"
#include "base/data_report.h"
#include "base/random.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "town/sim/fountain_list.h"
#include "town/sim/name_lists.h"
#include "town/sim/occupation.h"
#include "town/sim/people_waypoints.h"

// SplitEntries takes raw file bytes and cuts each line into pieces of at most 78 bytes, then trims
// blanks and line ends from each piece and skips those left empty. A line of 78 bytes therefore
// fills one piece, and its line feed becomes a piece of its own that trims to nothing.
TEST(NameListsTest, LinesAreTrimmedCutAndSkipped) {
  const std::string long100(100, 'a');
  const struct {
    const char* what;
    // A std::string and not a char pointer, so that rows can hold a NUL: they pass an explicit
    // length, 10 bytes for the Gi row, because a plain literal would end at the NUL.
    std::string bytes;
    std::vector<std::string> entries;
  } rows[] = {
      {"CRLF and blanks around a name", "  \tAnna \r\nBea\r\n", {"Anna", "Bea"}},
      {"a line of spaces and empty lines", "   \n\n\t\r\nCora\n", {"Cora"}},
      {"no line feed at the end", "Dora", {"Dora"}},
      {"a line of 100 bytes: 78, then 22", long100 + "\nEve\n", {std::string(78, 'a'), std::string(22, 'a'), "Eve"}},
      {"exactly 78 bytes: the line feed alone is skipped", std::string(78, 'b') + "\nFay\n", {std::string(78, 'b'), "Fay"}},
      {"a NUL ends its piece", std::string("Gi\0na\nHal\n", 10), {"Gi", "Hal"}},
      {"a piece that is only a NUL", std::string("\0\nIda\n", 6), {"Ida"}},
      {"inner spaces stay", "Mill  Lane\n", {"Mill  Lane"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> list;
    NameLists::SplitEntries(row.bytes, &list);
    EXPECT_EQ(list, row.entries);
  }
}

// Load reads its lists independently: a missing one makes it return false, but the girls and
// streets that were found stay usable. Getters on an empty list give an empty text instead of
// taking an index modulo zero.
TEST(NameListsTest, EachFileOnItsOwnAndEmptyListsGiveEmptyTexts) {
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the town reads its files inside the game's data folder
  CTestPlatform platform;
  ASSERT_TRUE(dir.Write("data/girlynames.txt", "Ada\nBea\nCy\nDi\n"));
  ASSERT_TRUE(dir.Write("data/streetNames.txt", "High Street\r\n"));
  NameLists names;
  EXPECT_FALSE(names.Load());  // no boys' names
  EXPECT_EQ(names.BoyCount(), 0u);
  EXPECT_EQ(names.GetBoyName(3), "");
  EXPECT_EQ(names.GirlCount(), 4u);
  EXPECT_EQ(names.GetGirlName(4), "Ada");  // the fifth girl takes the first name again
  // The index wraps by the list's size: 6 % 4 = 2, the third name.
  EXPECT_EQ(names.GetGirlName(6), "Cy");
  // MakeAddress draws the street first and the house number second, so the seed fixes both.
  // Swapping the two draws would change the address.
  GameSrand(1);
  // 41 % 1 = 0: "High Street"; then 18467 % 100 = 67.
  EXPECT_EQ(names.MakeAddress(), "67 High Street");
  names.Streets().clear();
  // With no streets MakeAddress must return before it draws. The state is compared because a stray
  // draw would shift every later result of the same random sequence.
  const uint32_t state = GameRandState();
  EXPECT_EQ(names.MakeAddress(), "");
  EXPECT_EQ(GameRandState(), state);
  // Every file Load opened is closed again, even though Load as a whole failed.
  EXPECT_EQ(platform.OpenFileCount(), 0);
}

namespace {

// Parses a literal and keeps the tree alive for the test. The root points at a node that the
// document owns, so it must not be used after the Xml is gone, and a copied Xml would still point
// into the first one's document.
struct Xml {
  TiXmlDocument document;
  const TiXmlElement* root = nullptr;
  bool parsed = false;
  explicit Xml(const char* text) {
    parsed = XmlParseText(&document, text);
    root = XmlRoot(document);
  }
};

}  // namespace

// Coordinates are checked against 0..199 at full width, before they are stored as uint16_t. 65636
// shows why: cut to 16 bits it would be 100 and pass for a good cell. A missing attribute reads 0,
// so the source with only z='7' is kept at (0, 7).
TEST(PeopleWaypointsTest, SourcesOffTheGridAreDroppedNotNarrowed) {
  Xml xml(
      "<W>"
      "<Source x='3' z='4'/>"
      "<Source x='-1' z='4'/>"
      "<Source x='250' z='4'/>"
      "<Source x='65636' z='4'/>"
      "<Source x='5' z='199'/>"
      "<Source z='7'/>"
      "<Source x='10' z='10' name='school'/>"
      "<Source x='11' z='11' name='School'/>"
      "<Source x='12' z='200' name='Park'/>"
      "<Waypoints x='1' z='1'/>"
      "<source x='9' z='9'/>"
      "</W>");
  ASSERT_TRUE(xml.parsed);
  PeopleWaypoints waypoints;
  ASSERT_TRUE(waypoints.LoadXml(xml.root));
  const struct {
    uint16_t x, z;
  } unnamed[] = {{3, 4}, {5, 199}, {0, 7}};
  ASSERT_EQ(waypoints.Unnamed().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(waypoints.Unnamed()[i].x, unnamed[i].x);
    EXPECT_EQ(waypoints.Unnamed()[i].z, unnamed[i].z);
  }
  // The two schools. Both are kept although their names differ only in case; Park lies at z 200
  // and is dropped.
  EXPECT_EQ(waypoints.Named().size(), 2u);
  EXPECT_EQ(waypoints.Waypoints().size(), 1u);
  // x -1, x 250, x 65636 and the Park at z 200. The lower-case source element is not counted:
  // element names match by exact case, and an unknown one is passed over.
  EXPECT_EQ(waypoints.Dropped(), 4);
  uint16_t x = 77, z = 77;
  // The first name that matches without regard to case.
  EXPECT_TRUE(waypoints.FindSource(&x, &z, "SCHOOL"));
  EXPECT_EQ(x, 10);
  // Park was dropped on loading, so the search fails and leaves the caller's x as the school set
  // it.
  EXPECT_FALSE(waypoints.FindSource(&x, &z, "Park"));
  EXPECT_EQ(x, 10);
  GameSrand(1);
  EXPECT_TRUE(waypoints.RandomSource(&x, &z));  // 41 % 3 = 2
  EXPECT_EQ(x, 0);
  EXPECT_EQ(z, 7);

  PeopleWaypoints empty;
  // RandomSource chooses among unnamed sources only. Here the single source has a name, so there
  // is nothing to choose, and it must return false without using up a draw.
  Xml none("<W><Source x='1' z='1' name='School'/></W>");
  ASSERT_TRUE(empty.LoadXml(none.root));
  const uint32_t state = GameRandState();
  EXPECT_FALSE(empty.RandomSource(&x, &z));
  EXPECT_EQ(GameRandState(), state);
}

// A failed Load must not leave the previous list behind: the second text lacks its closing tag,
// and the one source read before it is gone afterwards.
TEST(PeopleWaypointsTest, AFileThatDoesNotParseLeavesNothing) {
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the town reads its files inside the game's data folder
  CTestPlatform platform;
  ASSERT_TRUE(dir.Write("data/waypoints.xml", "<W><Source x='1' z='2'/></W>"));
  PeopleWaypoints waypoints;
  ASSERT_TRUE(waypoints.Load());
  EXPECT_EQ(waypoints.Unnamed().size(), 1u);
  ASSERT_TRUE(dir.Write("data/waypoints.xml", "<W><Source x='1' z='2'/>"));
  EXPECT_FALSE(waypoints.Load());
  EXPECT_TRUE(waypoints.Unnamed().empty());
  EXPECT_FALSE(waypoints.Load("data\\missing.xml"));
}

// Only the first three fountains are kept, and Count includes those with unusable coordinates. The
// distance search starts from 9e32 and takes a place only if it is nearer. NaN compares false and
// infinity is larger, so neither can win, and 9e32 is also the answer when there is no fountain.
TEST(FountainListTest, ThreePlacesAtMostAndOnlyFiniteOnesCount) {
  const struct {
    const char* what;
    const char* xml;
    float x, z;      // the point asked about
    // Squared, with no root taken: from (3, 4) to a fountain at (0, 0) it is 9 + 16 = 25. In the
    // row with four fountains, 50 * 50 = 2500 shows that the last one, at distance 1, was left
    // out.
    float expected;  // the squared distance
    int32_t count;
  } rows[] = {
      {"none", "<F/>", 0.0f, 0.0f, 9e32f, 0},
      {"three", "<F><fountain x='10' z='0'/><fountain x='0' z='5'/><fountain x='100' z='100'/></F>", 0.0f, 0.0f,
       25.0f, 3},
      {"a fourth is ignored",
       "<F><fountain x='50' z='0'/><fountain x='60' z='0'/><fountain x='70' z='0'/><fountain x='1' z='0'/></F>", 0.0f,
       0.0f, 2500.0f, 3},
      {"missing attributes read 0", "<F><fountain/></F>", 3.0f, 4.0f, 25.0f, 1},
      {"not a number is never nearest", "<F><fountain x='nan' z='nan'/><fountain x='30' z='40'/></F>", 0.0f, 0.0f,
       2500.0f, 2},
      {"infinite is never nearest", "<F><fountain x='inf' z='0'/><fountain x='-inf' z='0'/></F>", 0.0f, 0.0f, 9e32f,
       2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Xml xml(row.xml);
    ASSERT_TRUE(xml.parsed);
    FountainList fountains;
    ASSERT_TRUE(fountains.LoadXml(xml.root));
    EXPECT_EQ(fountains.Count(), row.count);
    EXPECT_FLOAT_EQ(fountains.NearestDistanceSquared(row.x, row.z), row.expected);
  }
}

TEST(FountainListTest, AFileThatDoesNotParseLeavesEveryPlaceUnset) {
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the town reads its files inside the game's data folder
  CTestPlatform platform;
  ASSERT_TRUE(dir.Write("data/fountainList.xml", "<F><fountain x='1' z='1'/></F>"));
  FountainList fountains;
  ASSERT_TRUE(fountains.Load());
  // Distance 0 proves that the fountain was loaded, so the 9e32 further down can only come from
  // the failed reload clearing it.
  EXPECT_FLOAT_EQ(fountains.NearestDistanceSquared(1.0f, 1.0f), 0.0f);
  ASSERT_TRUE(dir.Write("data/fountainList.xml", "<F><fountain x='1' z='1'/>"));
  EXPECT_FALSE(fountains.Load());
  EXPECT_EQ(fountains.Count(), 0);
  EXPECT_FLOAT_EQ(fountains.NearestDistanceSquared(1.0f, 1.0f), 9e32f);
}

// What the town's lists leave out is said once, through the data report,
// naming the file in the tree: one line whatever the number of entries.
TEST(TownListsTest, EntriesLeftOutNameTheFileOnce) {
  const struct {
    const char* file;
    const char* xml;
    // Chooses which of the two loaders reads the file.
    bool fountains;
    const char* said;  // the whole line; empty for none
  } rows[] = {
      {"data/fountainList.xml",
       "<F><fountain x='1' z='0'/><fountain x='2' z='0'/><fountain x='3' z='0'/><fountain/><fountain/></F>", true,
       "pillwick: data/fountainList.xml: damaged, not the expected format (5 fountains where 3 are kept); "
       "the 2 after the first 3 are ignored\n"},
      {"data/fountainList.xml", "<F><fountain x='1' z='0'/><fountain x='2' z='0'/><fountain x='3' z='0'/></F>", true,
       ""},
      {"data/waypoints.xml", "<W><Source x='1' z='2'/><Source x='250' z='4'/><Waypoints x='-3' z='1'/></W>", false,
       "pillwick: data/waypoints.xml: damaged, not the expected format (2 entries lie off the grid, the first "
       "Source at (250, 4)); they are dropped\n"},
      {"data/waypoints.xml", "<W><Source x='1' z='2'/><Source z='200' name='Park'/></W>", false,
       "pillwick: data/waypoints.xml: damaged, not the expected format (Source at (0, 200) lies off the grid); "
       "it is dropped\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.xml);
    TempDirectory dir;
    CurrentFolder in(dir.Path());
    CTestPlatform platform;
    ASSERT_TRUE(dir.Write(row.file, row.xml));
    // A problem is reported once only, and rows share file names, so without this the second
    // waypoints row would print nothing.
    ForgetReportedDataProblems();
    testing::internal::CaptureStderr();
    FountainList fountains;
    PeopleWaypoints waypoints;
    // Entries left out are no failure: Load still returns true and the report is the only sign.
    EXPECT_TRUE(row.fountains ? fountains.Load() : waypoints.Load());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), row.said);
  }
}

TEST(OccupationTest, WeightsByTypeAgeAndHour) {
  const struct {
    // Minutes count from midnight: 720 is noon, 540 is 9:00 and 1020 is 17:00.
    int32_t type, age, minutes;
    // The last weight follows the hour: 15.1 from 540 to 1020, both included, and 0.1 at 539 and
    // 1021. Weights 2 and 7 follow the age: 0 in the rows up to 23 and 10 in those from 26.
    float weights[10];
  } rows[] = {
      {4, 20, 720, {10, 0, 0, 10, 15, 5, 0, 0, 0, 15.1f}},
      {1, 23, 420, {10, 5, 0, 15, 7, 20, 7, 0, 0.1f, 0.1f}},
      {5, 30, 540, {10, 15, 10, 10, 15, 5, 17, 10, 0, 15.1f}},
      {2, 30, 1020, {10, 5, 10, 15, 7, 20, 7, 10, 15.1f, 15.1f}},
      {2, 30, 539, {10, 5, 10, 15, 7, 20, 7, 10, 0.1f, 0.1f}},
      {3, 26, 1021, {10, 5, 10, 15, 7, 20, 7, 10, 0.1f, 0.1f}},
      {6, 22, 600, {10, 15, 0, 10, 15, 5, 17, 0, 0, 15.1f}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.type << " " << row.age << " " << row.minutes);
    float w[10];
    ASSERT_TRUE(OccupationWeights(row.type, row.age, row.minutes, w));
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(w[i], row.weights[i]) << i;
  }
  float w[10];
  // Weights exist for types 1 to 6 only; the two school types, 7 and 8, are refused like the
  // unknown ones.
  for (int32_t type : {0, 7, 8, 9, -1}) EXPECT_FALSE(OccupationWeights(type, 30, 600, w)) << type;
}

// PickOccupation walks the weights, adding them up until the running sum passes r times the total.
// The sums are 10, 20, 35, 40 and 55.1 at entries 0, 3, 4, 5 and 9, so r = 0.19 gives 10.5 and
// picks 3; entries of weight 0 are never picked. An r beyond the total gives -1.
TEST(OccupationTest, TheDrawPicksByRunningShare) {
  float man20[10];
  OccupationWeights(4, 20, 720, man20);  // 10, 0, 0, 10, 15, 5, 0, 0, 0, 15.1 of 55.1
  const struct {
    double r;
    int32_t expected;
  } rows[] = {{0.0, 0}, {0.18, 0}, {0.19, 3}, {0.5, 4}, {0.72, 5}, {0.73, 9}, {0.999, 9}, {2.0, -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.r);
    EXPECT_EQ(PickOccupation(man20, row.r), row.expected);
  }
}

TEST(OccupationTest, ChildrenAndStrangeTypesDrawNothingAndKeepTheFlag) {
  const struct {
    int32_t type;
    const char* text;
  } rows[] = {{7, "SchoolGirl"}, {8, "SchoolBoy"}, {0, ""}, {9, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.type);
    Random::Seed(5489);
    // Neither 0 nor 1, so a flag that was written to would show.
    uint8_t employed = 7;
    EXPECT_STREQ(ChooseOccupation(row.type, &employed, 12, 600), row.text);
    EXPECT_EQ(employed, 7);
    EXPECT_EQ(Random::Next(), 3499211612u);  // still the first draw
  }
  Random::Seed(5489);
  uint8_t employed = 7;
  // 3499211612 / 4294967295 = 0.8147: past 0.73 for a man of 20 at noon.
  EXPECT_STREQ(ChooseOccupation(4, &employed, 20, 720), "Unemployed");
  // An adult's draw does write the flag: 0 for the unemployed.
  EXPECT_EQ(employed, 0);
}
