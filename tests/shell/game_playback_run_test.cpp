// The playback lines that click in the shop and the town, run through the
// built pillwick on the sample tree with programs of one page: the shop's
// view over the whole screen with a button over shelf 7 that fills every
// shelf with 3 units; or the town's sub-page over the whole screen, whose
// interview entry chooses finance option 3 (so the ledger shows it). The shop's click areas are this test's own
// (the sample's shelves and places; the mixing machine moved over shelf
// 0), so the points below are worked out from them: shelf p's copy has its
// 50 x 70 corner at the anchors (247, 333), (306, 310), (364, 280),
// (422, 250), (381, 403), (439, 373), (495, 347), (554, 315), so its vertex
// mean is 25 and 35 further; place i's 40 x 110 copy starts at
// (579 + 44 i, 617 - 22 i).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "tests/shell/pillwick_run.h"

namespace {

const char* const kProgram = R"(.header entry=start
.objevent "ONCLICK" 0
.object "SHOP@VIEW" x=0 y=0 width=1024 height=768 class="ZADODORINTERIORVIEW" flags=9 events=7/view
.object "SHOP@FILL" x=540 y=300 width=100 height=100 red=240 green=180 blue=20 alpha=255 flags=9 events=7/fill
.page "SHOP" child=SHOP@VIEW child=SHOP@FILL
start:
  MOV_P_I SHOP@VIEW.43, 1
  MOV_P_I SHOP@FILL.43, 1
  INT_PAGE 1, 0, SHOP
  STOP
view:
  MOV_R_I r0, 1
  INT_OBJ 1, 9, SHOP@VIEW
  RET
fill:
  MOV_R_I r0, 26
  MOV_R_I r1, 3
  INT_TEXT 1, 10, "ZADODORFUNCTIONS"
  RET
)";

const char* const kPolygons = R"(<?xml version="1.0" encoding="windows-1252"?>
<polygons>
  <Polygon name="ShelvesTemplate" x="0,50,50,0" z="0,0,70,70"/>
  <Polygon name="AdultTemplate" x="0,40,40,0" z="0,0,110,110"/>
  <Polygon name="ChildTemplate" x="0,40,40,0" z="0,0,70,70"/>
  <Polygon name="MIXINGMACHINE" x="260,290,290,260" z="360,360,380,380"/>
  <Polygon name="DOOR" x="900,1000,1000,900" z="100,100,400,400"/>
</polygons>
)";

// The same shop with its mixing machine moved off shelf 0, so that a
// customer wanting any product can be served whatever the town's draws
// made the first wish.
const char* const kServePolygons = R"(<?xml version="1.0" encoding="windows-1252"?>
<polygons>
  <Polygon name="ShelvesTemplate" x="0,50,50,0" z="0,0,70,70"/>
  <Polygon name="AdultTemplate" x="0,40,40,0" z="0,0,110,110"/>
  <Polygon name="ChildTemplate" x="0,40,40,0" z="0,0,70,70"/>
  <Polygon name="MIXINGMACHINE" x="10,40,40,10" z="720,720,740,740"/>
  <Polygon name="DOOR" x="900,1000,1000,900" z="100,100,400,400"/>
</polygons>
)";

// The sub-page takes the pointer only while it has its page's focus.
const char* const kTownProgram = R"(.header entry=start
.objevent "ONCLICK" 0
.objevent "ONMOUSEENTER" 1
.objevent "ONMOUSEEXIT" 2
.object "TOWN@VIEW" x=0 y=0 width=1024 height=768 class="BUSINESSUBPAGE" flags=9
.page "TOWN" child=TOWN@VIEW events=0/open
.entry "INTERVIEWPERSON" talk
start:
  MOV_P_I TOWN@VIEW.43, 1
  INT_PAGE 1, 0, TOWN
  STOP
open:
  INT_OBJ 1, 18, TOWN@VIEW
  RET
talk:
  MOV_R_I r0, 34
  MOV_R_I r1, 3
  INT_TEXT 1, 10, "ZADODORFUNCTIONS"
  RET
)";

// The built tree with a program and the click areas above.
void MakeShopTree(const TempDirectory& dir, const char* program = kProgram, const char* polygons = kPolygons) {
  const std::string copy = "cp -r '" PILLWICK_GAMEDATA "' '" + dir.Path() + "/tree'";
  ASSERT_EQ(std::system(copy.c_str()), 0);
  ASSERT_TRUE(dir.Write("shop.meex", program));
  const std::string assemble = "'" MEEX_PROGRAM "' asm '" + dir.Path() + "/shop.meex' -o '" + dir.Path() + "/tree/code.mee'";
  ASSERT_EQ(std::system(assemble.c_str()), 0);
  ASSERT_TRUE(dir.Write("tree/data/ZadodorPolygonList.xml", polygons));
}

TEST(ShopPlayback, LinesThatCannotBeCarriedOutEndTheRunWithTheirReason) {
  TempDirectory dir;
  MakeShopTree(dir);
  const struct {
    const char* play;
    const char* err;
  } rows[] = {
      {"3 shelf 7\n", "pillwick: play.txt:1: no shop view is shown at (579, 350)\n"},
      {"3 shelf 0\n", "pillwick: play.txt:1: shop polygon 0 is not what the shop finds at (272, 368)\n"},
      {"3 shelf 8\n", "pillwick: play.txt:1: the shop has no shop polygon 8\n"},
      {"# the counter has 8 places\n3 place 8\n", "pillwick: play.txt:2: the shop has no AdultCustomerPoly8\n"},
      {"3 person\n", "pillwick: play.txt:1: no town view is shown\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.play);
    ASSERT_TRUE(dir.Write("play.txt", row.play));
    const Outcome o = RunPillwick(dir, "--headless --root tree --fixed-step 50 --frames 20 --play play.txt --stats");
    EXPECT_EQ(o.status, 3) << o.err;
    EXPECT_TRUE(Contains(o.err, row.err)) << o.err;
    // The run ends at the line's frame.
    EXPECT_TRUE(Contains(o.out, "stats: frames=2 ")) << o.out;
  }
}

// The pharmacist, sent to shelf 3 (its point (447, 285)), takes one of its
// three units.
TEST(ShopPlayback, AShelfClickSendsThePharmacistForAUnit) {
  TempDirectory dir;
  MakeShopTree(dir);
  ASSERT_TRUE(dir.Write("play.txt", "2 click SHOP@FILL\n6 shelf 3\n"));
  const Outcome o = RunPillwick(dir, "--headless --root tree --fixed-step 50 --frames 150 --play play.txt --ledger l.txt");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = FileLines(dir.Path() + "/l.txt");
  bool filled = false, taken = false;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::string stock = LedgerField(line, "stock"), carried = LedgerField(line, "carried");
    if (stock == "3,3,3,3,3,3,3,3" && carried == "-1") filled = true;
    if (carried == "3") {
      EXPECT_TRUE(filled) << "the unit comes from a filled shelf";
      EXPECT_EQ(stock, "3,3,3,2,3,3,3,3");
      taken = true;
    }
  }
  EXPECT_TRUE(taken);
}

// A serve: the first customer to wait gets the unit it wants; nobody else
// is served or refused, and nobody has waited long enough to leave.
TEST(ShopPlayback, AServeTakesTheWishToTheCustomer) {
  TempDirectory dir;
  MakeShopTree(dir, kProgram, kServePolygons);
  ASSERT_TRUE(dir.Write("play.txt", "2 click SHOP@FILL\n6 serve\n"));
  const Outcome o = RunPillwick(dir, "--headless --root tree --fixed-step 50 --frames 400 --play play.txt --ledger l.txt");
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> lines = FileLines(dir.Path() + "/l.txt");
  ASSERT_FALSE(lines.empty());
  long long wish = -1;
  for (const std::string& line : lines) {
    const long long carried = std::stoll(LedgerField(line, "carried"));
    if (carried == -1) continue;
    if (wish == -1) wish = carried;
    EXPECT_EQ(carried, wish) << line;
  }
  ASSERT_NE(wish, -1) << "the pharmacist carried the wish";
  const std::string& last = lines.back();
  const std::string sold = LedgerField(last, "sold"), lost = LedgerField(last, "lost");
  for (size_t p = 0; p < 8; ++p) {
    SCOPED_TRACE(p);
    const long long served = ListItem(sold, p) + ListItem(lost, p);
    EXPECT_EQ(served, static_cast<long long>(p) == wish ? 1 : 0) << last;
  }
}

// The town's first townsperson under the pointer is interviewed when the
// button goes down three frames after the pointer came.
TEST(TownPlayback, APersonClickStartsAnInterview) {
  TempDirectory dir;
  MakeShopTree(dir, kTownProgram);
  ASSERT_TRUE(dir.Write("play.txt", "5 person\n"));
  const Outcome o = RunPillwick(dir, "--headless --root tree --fixed-step 50 --frames 12 --play play.txt --ledger l.txt");
  ASSERT_EQ(o.status, 0) << o.err;
  std::string chosen;
  for (const std::string& line : FileLines(dir.Path() + "/l.txt")) {
    if (LedgerField(line, "option") == "3") {
      chosen = LedgerField(line, "frame");
      break;
    }
  }
  EXPECT_EQ(chosen, "8");
}

TEST(TownPlayback, ShopLinesFindNoShopViewOnTheTownsPage) {
  TempDirectory dir;
  MakeShopTree(dir, kTownProgram);
  // The shop's lines find no shop view on the town's page.
  const struct {
    const char* play;
    const char* err;
  } rows[] = {
      {"2 shelf 3\n", "pillwick: play.txt:1: no shop view is shown at (447, 285)\n"},
      {"2 place 0\n", "pillwick: play.txt:1: no shop view is shown at (599, 672)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.play);
    ASSERT_TRUE(dir.Write("play.txt", row.play));
    const Outcome o = RunPillwick(dir, "--headless --root tree --fixed-step 50 --frames 5 --play play.txt");
    EXPECT_EQ(o.status, 3) << o.err;
    EXPECT_TRUE(Contains(o.err, row.err)) << o.err;
  }
}

}  // namespace
