// The business screens' widgets and "ZADODORRENDERFUNCTIONS" on the real
// host with the recording seam and the synthetic font (line height 18):
// the read-out's rows, the accounts, the adverts panel (weekday key,
// language switch, hostile format), the product names, and the business
// sub-page's hit rectangle, event numbers and town flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/menu_font.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "game_ui/advert_format.h"
#include "game_ui/game_start_up.h"
#include "game_ui/game_widgets.h"
#include "game_ui/zadodor_render_functions.h"
#include "game_fixture.h"
#include "script_vm/string_table.h"
#include "app_state/this_app_data.h"

namespace {

// INFO, SUB and DIR get their behaviour from the registered classes. PANEL has none: it is a plain
// object that lends its place, width, font and colour to the render functions. Its 300 width and
// 10, 20, 30 colour return in the expected values below.
const std::string kProgram = SyntheticFontSource("COMICSANS14", "FONTTEX") + SyntheticFontSource("COMICSANS16B", "FONTTEX") + R"(
.string 1 "GAMEINFORMATION"
.string 2 "BUSINESSUBPAGE"
.string 3 "DIRECTIONCONTROL"
.objevent "ONCLICK" 0
.objevent "ONMOUSEENTER" 1
.objevent "ONMOUSEEXIT" 2
.object "INFO" font=0 class="GAMEINFORMATION"
.object "SUB" class="BUSINESSUBPAGE"
.object "DIR" class="DIRECTIONCONTROL"
.object "PANEL" x=10 y=20 width=300 height=200 font=1 red=10 green=20 blue=30
.page "MAIN" child=INFO child=SUB child=DIR child=PANEL
STOP
)";

// Serves as both the clock and the town. Only the two view flags and the input state matter to the
// tests; the other calls do nothing or answer zero.
struct ViewTown : FixedClock, ITownServices {
  float GetDemandProfile(float*) const override { return 0; }
  float GetPersonDemand(float*) const override { return 0; }
  bool GetInterviewedPerson(InterviewedPerson*) override { return false; }
  void ClearInterviewedPerson() override {}
  void SetPersonInterviewed() override {}
  int32_t GetInterviewCount() override { return 0; }
  void StartDay() override {}
  void SetPaused(bool) override {}
  float GetClockRate() const override { return 0; }
  void SetClockRate(float) override {}
  void SetCloseUpView(bool) override {}
  void SetTimeOfDay(int32_t) override {}
  void SetPointerOverView(bool over) override { pointerOver = over; }
  void SetViewShown(bool shown) override { viewShown = shown; }
  uint32_t GetInputState() const override { return input; }
  bool pointerOver = false, viewShown = false;
  uint32_t input = 0;
};

class GameWidgetsTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    // The font texture and the classes that the program names are in place before it is loaded.
    h.platform.AddTexture("FONTTEX", 256, 256);
    RegisterGameLibraries(&h.host());
    ASSERT_EQ(h.Load(kProgram), 0) << h.lastError;
    g_gameServices.clock = &town;
    g_gameServices.town = &town;
    g_gameServices.scripts = nullptr;  // texts from the host's string table
    XmlFixture ads(
        "<a><Advertising name=\"Poster\" cost=\"1000\" time=\"1440\"/><Advertising name=\"TV\" cost=\"5000\" "
        "time=\"2000\"/></a>");
    ASSERT_TRUE(advertising.LoadXml(ads.root));
    player->Reset();
    g_languageFlag = 0;
    // Whatever was drawn during the set-up is dropped, so a test sees only its own drawing.
    h.seam.texts.clear();
    h.seam.quads.clear();
  }
  void TearDown() override {
    g_languageFlag = 0;
    GameTest::TearDown();
  }
  // Makes the given entries the current language. Keys of the table before it are no longer found,
  // which the advert test uses to leave titles without a text.
  void Strings(const char* file, const std::vector<std::pair<std::string, std::string>>& entries) {
    const std::vector<uint8_t> bytes = WriteStringsFile(entries);
    ASSERT_TRUE(h.vm().SetLanguageFromMemory(file, bytes.data(), bytes.size()));
  }
  // The texts drawn, as "text@x,y".
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const RecordedText& t : h.seam.texts) {
      char where[64];
      // The %g format drops trailing zeros, so whole coordinates read as 140 and not 140.000000.
      std::snprintf(where, sizeof where, "@%g,%g", t.request.x, t.request.y);
      out.push_back(t.text + where);
    }
    return out;
  }
  // Calls a render function as a program would: the object in register 0 and a number in register
  // 1, which the product lists take as the distance between rows. Earlier recordings are cleared
  // first, so the texts and quads afterwards belong to this call alone.
  void Render(int32_t function, float r1 = 0) {
    h.seam.texts.clear();
    h.seam.quads.clear();
    h.vm().SetObjectRegister(0, h.Object("PANEL"));
    h.vm().SetRegister(1, r1);
    EXPECT_EQ(ZadodorRenderFunctions::Dispatch(h.vm(), function), 1);
  }
  FrontEndHarness h;
  ViewTown town;
};

}  // namespace

TEST_F(GameWidgetsTest, GameInformationRows) {
  CMenuObject* info = h.Object("INFO");
  ASSERT_NE(info, nullptr);
  // The expected places include this origin: the texts start at x 140, which is 100 plus 40, and
  // the first at y 477, which is 7 plus 470.
  info->SetOrigin(100, 7);
  player->SetPercentage(40);
  // The week has five days, counted from Monday as day 0: day 7 gives 7 % 5 = 2, Wednesday, and
  // day 9 gives 4, Friday. Language 4 writes the currency sign after the amount instead of before
  // it. The sign is a separate literal because a hex escape would otherwise swallow the digits
  // after it.
  const struct {
    int32_t hour, minute, day, language;
    std::vector<std::string> texts;
  } rows[] = {
      {8, 5, 7, 0, {"40%@140,477", "\xa3" "100.00@140,553", "8:05@140,630", "Wednesday@140,703"}},
      {17, 30, 0, 4, {"40%@140,477", "100.00\x80@140,553", "17:30@140,630", "Monday@140,703"}},
      {12, 0, 9, 0, {"40%@140,477", "\xa3" "100.00@140,553", "12:00@140,630", "Friday@140,703"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.texts[2]);
    town.hour = row.hour;
    town.minute = row.minute;
    town.day = row.day;
    g_languageFlag = row.language;
    h.seam.texts.clear();
    // Event 3 is the draw.
    EXPECT_TRUE(info->FireEvent(3));
    EXPECT_EQ(Texts(), row.texts);
  }
  // Without a town, no clock and no weekday.
  g_gameServices.clock = nullptr;
  g_languageFlag = 0;
  h.seam.texts.clear();
  info->FireEvent(3);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"40%@140,477", "\xa3" "100.00@140,553"}));
  // The direction control draws nothing and reports the draw handled.
  h.seam.texts.clear();
  // DIR has a class of its own, so this is that class answering and not a plain object.
  EXPECT_TRUE(h.Object("DIR")->FireEvent(3));
  EXPECT_TRUE(h.seam.texts.empty());
}

TEST_F(GameWidgetsTest, DailyAccounts) {
  Strings("estrings.mee", {{"TODAYSRENT", "Rent"}, {"TODAYSLOAN", "Loan"}, {"TODAYSMARKETING", "Marketing"},
                           {"TODAYSINCOME", "Income"}, {"TODAYSOUTGOINGS", "Outgoings"},
                           {"TODAYSPROFIT", "Profit"}, {"TOTALPROFIT", "Total"}});
  CMenuObject* panel = h.Object("PANEL");
  panel->SetRenderPosition(50, 60);
  // Option 1: rent 15.00, repayment 4.00, starting money 200.00.
  const uint8_t blue[3] = {66, 112, 161}, red[3] = {255, 0, 0};
  // Money is counted in hundredths, so a change of 1 shows as 0.01. A loss has its minus before
  // the currency sign and turns red, while zero still counts as blue. On day 0 no rent or
  // repayment is shown. On day 1 both are, yet the profit is just the change, because the test
  // itself books no charges.
  const struct {
    int32_t day;
    int32_t change;  // money added today
    const char* rent;
    const char* loan;
    const char* profit;
    const uint8_t* colour;  // of both profit rows
  } rows[] = {
      {0, 0, "\xa3" "0.00", "\xa3" "0.00", "\xa3" "0.00", blue},
      {1, 1, "\xa3" "15.00", "\xa3" "4.00", "\xa3" "0.01", blue},
      {1, -1, "\xa3" "15.00", "\xa3" "4.00", "-\xa3" "0.01", red},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.day) + " " + std::to_string(row.change));
    // Each row needs a player with no earlier bookings. The assignment destroys the one before, so
    // both globals must be pointed at the new player before anything reads them.
    player = std::make_unique<HumanPlayer>();
    g_humanPlayer = player.get();
    g_stockList = player.get();
    player->SetFinanceOption(1);
    if (row.change != 0) player->AddMoney(row.change);
    town.day = row.day;
    Render(3);
    // Seven rows with a label and an amount each make fourteen texts, and each amount has one quad
    // behind it. Row i has its label at text 2i and its amount at 2i + 1.
    ASSERT_EQ(h.seam.texts.size(), 14u);
    ASSERT_EQ(h.seam.quads.size(), 7u);
    // Rows 18 + 5 apart, with a further step before the fourth and sixth.
    const float ys[7] = {60, 83, 106, 152, 175, 221, 244};
    for (int i = 0; i < 7; ++i) {
      SCOPED_TRACE(i);
      // A row step is 23, so the third row at 106 is followed by 106 + 46 = 152, and the fifth at
      // 175 by 175 + 46 = 221.
      EXPECT_EQ(h.seam.quads[size_t(i)].y, ys[i]);
      // The quad starts 5 to the left of its amount: it runs from 255 to 345, and the amount
      // starts at 260.
      EXPECT_EQ(h.seam.quads[size_t(i)].x, 50 + 300 - 95);
      EXPECT_EQ(h.seam.quads[size_t(i)].width, 90);
      EXPECT_EQ(h.seam.quads[size_t(i)].height, 18);
      EXPECT_EQ(h.seam.texts[size_t(2 * i)].request.y, ys[i]);
      EXPECT_EQ(h.seam.texts[size_t(2 * i)].request.x, 50);
      EXPECT_EQ(h.seam.texts[size_t(2 * i + 1)].request.x, 50 + 300 - 90);
    }
    EXPECT_EQ(h.seam.texts[0].text, "Rent");
    EXPECT_EQ(h.seam.texts[1].text, row.rent);
    // Text 3 is the amount of the second row; 11 and 13 are those of the sixth and seventh, the
    // day's profit and the total. With a new player the two are equal.
    EXPECT_EQ(h.seam.texts[3].text, row.loan);
    EXPECT_EQ(h.seam.texts[11].text, row.profit);
    EXPECT_EQ(h.seam.texts[13].text, row.profit);
    for (size_t t : {size_t(11), size_t(13)}) {
      EXPECT_EQ(h.seam.texts[t].request.red, row.colour[0]);
      EXPECT_EQ(h.seam.texts[t].request.green, row.colour[1]);
      EXPECT_EQ(h.seam.texts[t].request.blue, row.colour[2]);
    }
  }
}

TEST_F(GameWidgetsTest, AdvertPanel) {
  CMenuObject* panel = h.Object("PANEL");
  panel->SetRenderPosition(100, 200);
  Strings("estrings.mee", {{"NOCAMPAIGNSRUNNING", "No campaigns"}, {"POSTERCAMPAIGN", "Posters"},
                           {"TVCAMPAIGN", "Television"}, {"advertFinishesFormat", "Ends %s at %d:%02d"},
                           {"wednesday", "Wednesday"}, {"thursday", "Thursday"}});
  Render(2);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"No campaigns@325,300"}));
  EXPECT_TRUE(h.seam.texts[0].request.centred);
  // Started on day 6 at 9:00: the poster (1440 minutes) ends on day 7, a
  // Wednesday, at 9:00; TV (2000 minutes) on day 7 at 18:20.
  town.day = 6;
  town.hour = 9;
  town.minute = 0;
  // Campaign 0 is the poster and 3 is TV. The 2000 minutes of TV are one day of 1440 plus 560, or
  // 9 hours 20, which added to 9:00 gives 18:20 on the next day. Day 7 is 7 % 5 = 2, so the key
  // looked up is "wednesday"; the Thursday entry would show up if the day were one too far.
  player->GetCampaigns()->Start(0);
  player->GetCampaigns()->Start(3);
  Render(2);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Posters@105,215", "Ends Wednesday at 9:00@110,233",
                                               "Television@105,260", "Ends Wednesday at 18:20@110,278"}));
  // Another language: the texts follow at once.
  Strings("gstrings.mee", {{"POSTERCAMPAIGN", "Plakate"}, {"TVCAMPAIGN", "Fernsehen"},
                           {"advertFinishesFormat", "%s, %02d.%02d Uhr"}, {"wednesday", "Mittwoch"}});
  // The campaigns are not started again. The same two are drawn with new texts, so nothing worded
  // may be kept from the earlier draw.
  Render(2);
  EXPECT_EQ(h.seam.texts[0].text, "Plakate");
  EXPECT_EQ(h.seam.texts[1].text, "Mittwoch, 09.00 Uhr");
  // A format that asks for anything else is not trusted.
  Strings("fstrings.mee", {{"advertFinishesFormat", "%s%n%x%s"}, {"wednesday", "mercredi"}});
  // The format is refused before it reaches any formatting call, and the plain "day hour:minute"
  // form takes its place. The end lines keep their y of 233 and 278 even though the titles above
  // them are missing.
  Render(2);
  // The titles have no text in this table: they are left out.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"mercredi 9:00@110,233", "mercredi 18:20@110,278"}));
}

// A format from a language file decides how the arguments are read, so it has to match them
// exactly: one %s, then two numbers written %d or %02d. A number first, as in "%d %s %d", would
// make the text pointer be read as an integer. A doubled percent sign takes no argument and is
// allowed. Too few, too many, another width or a lone percent at the end all give the plain form.
TEST(AdvertFormat, OnlyOneTextAndTwoNumbers) {
  const struct {
    const char* format;
    // The result for "Fri", 7 and 5. In the plain form the minutes are padded and the hours are
    // not: 7:05.
    const char* text;
  } rows[] = {
      {"Ends %s at %d:%02d", "Ends Fri at 7:05"},
      {"%s %02d:%d", "Fri 07:5"},
      {"100%% done %s %d %d", "100% done Fri 7 5"},
      {"%d %s %d", "Fri 7:05"},
      {"%s %d", "Fri 7:05"},
      {"%s %d %d %d", "Fri 7:05"},
      {"%s %s %d", "Fri 7:05"},
      {"%s %5d %d", "Fri 7:05"},
      {"%s %d %n", "Fri 7:05"},
      {"%s %d %d %", "Fri 7:05"},
      {"", "Fri 7:05"},
      {nullptr, "Fri 7:05"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format != nullptr ? row.format : "null");
    EXPECT_EQ(FormatAdvertEnd(row.format, "Fri", 7, 5), row.text);
  }
}

TEST_F(GameWidgetsTest, ProductNamesEndAtTheRightEdge) {
  XmlFixture recipeFile(ReadTestFile(SamplePath("recipies.xml")));
  ASSERT_TRUE(recipes->LoadXml(recipeFile.root));
  CMenuObject* panel = h.Object("PANEL");
  // Added to the panel's own 10 and 20, this gives the 15 and 26 that the expected places start
  // from.
  panel->SetOrigin(5, 6);
  panel->SetProperty(26, 1);
  CMenuFont* font = h.host().FindFont("comicsans16b");
  ASSERT_NE(font, nullptr);
  // Function 5 draws the names with a colon, aligned to the right, and the 30 is the row distance:
  // product 2 is at 26 + 60 = 86.
  Render(5, 30);
  ASSERT_EQ(h.seam.texts.size(), 8u);
  for (size_t p = 0; p < 8; ++p) {
    SCOPED_TRACE(p);
    const RecordedText& t = h.seam.texts[p];
    EXPECT_EQ(t.text.back(), ':');
    // Each name starts at 315 less its own width, so names of different lengths end on the same
    // edge. The sum is compared as floats because the start was itself found by a subtraction.
    EXPECT_FLOAT_EQ(t.request.x + font->GetTextWidth(t.text.c_str()), 15 + 300);
    EXPECT_EQ(t.request.y, 26 + 30.0f * float(p));
    EXPECT_EQ(t.request.font, font);
    EXPECT_EQ(t.request.red, 10);
    EXPECT_EQ(t.request.blue, 30);
  }
  // Function 1 draws the same eight names from the left edge and without the colon.
  Render(1, 30);
  ASSERT_EQ(h.seam.texts.size(), 8u);
  EXPECT_EQ(h.seam.texts[0].request.x, 15);
  EXPECT_NE(h.seam.texts[0].text.back(), ':');
  // No object in register 0: nothing, and still the answer 1.
  h.seam.texts.clear();
  h.vm().SetObjectRegister(0, nullptr);
  EXPECT_EQ(ZadodorRenderFunctions::Dispatch(h.vm(), 1), 1);
  EXPECT_EQ(ZadodorRenderFunctions::Dispatch(h.vm(), 9), 1);
  EXPECT_TRUE(h.seam.texts.empty());
}

TEST_F(GameWidgetsTest, BusinessSubPageHitsStrictlyInsideThePlayArea) {
  auto* sub = static_cast<CMenuBusinessSubPage*>(h.Object("SUB"));
  ASSERT_NE(sub, nullptr);
  sub->SetOrigin(10, 20);
  sub->SetMouseEnabled(true);
  // The edges themselves miss: x must lie above 214 and below 1034, y above 79 and below 684. The
  // 1033.5 row shows that fractions count, since a test on whole pixels up to 1033 would refuse
  // it. Each row moves one coordinate and keeps the other well inside.
  const struct {
    float x, y;
    bool hit;
  } rows[] = {
      {214, 300, false}, {215, 300, true}, {1033.5f, 300, true}, {1034, 300, false},
      {500, 79, false},  {500, 80, true},  {500, 683, true},     {500, 684, false},
  };
  CMenuItem* owner = nullptr;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
    EXPECT_EQ(sub->HitTest(row.x, row.y, &owner), row.hit ? sub : nullptr);
  }
  // The point tried next is well inside the area, so only the disabled mouse can make it miss.
  sub->SetMouseEnabled(false);
  EXPECT_EQ(sub->HitTest(500, 300, &owner), nullptr);
}

TEST_F(GameWidgetsTest, BusinessSubPageEventsAndTownFlags) {
  auto* sub = static_cast<CMenuBusinessSubPage*>(h.Object("SUB"));
  ASSERT_NE(sub, nullptr);
  // Before the first update both numbers are 23, so neither 8 nor 9 is taken for the pointer
  // entering or leaving.
  EXPECT_EQ(sub->GetEnterEvent(), 23u);
  EXPECT_EQ(sub->GetExitEvent(), 23u);
  sub->FireEvent(8);
  EXPECT_FALSE(sub->IsPointerInside()) << "no event numbers before the first update";
  // Event 5 is the update. It gives the sub-page its event numbers, 8 for entering and 9 for
  // leaving, which is why the same event 8 works only after it.
  sub->FireEvent(5);
  EXPECT_EQ(sub->GetEnterEvent(), 8u);
  EXPECT_EQ(sub->GetExitEvent(), 9u);
  sub->FireEvent(8);
  EXPECT_TRUE(sub->IsPointerInside());
  // Shown: visible, focused, hosting no page, no dialog focused.
  const struct {
    bool visible, focus;
    bool inside;
    // What the town is told. The view is shown only if the page is both visible and focused, and
    // the pointer counts as over it only if it is also shown: in the third row the pointer is
    // inside, yet both flags are false.
    bool over, shown;
  } rows[] = {
      {true, true, true, true, true},
      {true, true, false, false, true},
      {false, true, true, false, false},
      {true, false, true, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.visible) + std::to_string(row.focus) + std::to_string(row.inside));
    sub->SetFlags(kFlagVisible, row.visible);
    sub->SetFlags(kFlagFocus, row.focus);
    sub->FireEvent(row.inside ? 8 : 9);
    // The enter or leave event only changes the page's own state; the update passes it on to the
    // town, so it has to come second.
    sub->FireEvent(5);
    EXPECT_EQ(town.pointerOver, row.over);
    EXPECT_EQ(town.viewShown, row.shown);
  }
  EXPECT_EQ(sub->GetProperty(46), 1.0f);
  // The property keeps only whether it is on: 0.25 reads back as 1, and only 0 turns it off.
  sub->SetProperty(46, 0.25f);
  EXPECT_EQ(sub->GetProperty(46), 1.0f);
  sub->SetProperty(46, 0);
  EXPECT_EQ(sub->GetProperty(46), 0.0f);
  EXPECT_FALSE(sub->IsMouseTarget());
  // Whether the page is a mouse target follows the town's input state, 0 for no and 1 for yes.
  // With the town gone the answer is no again.
  town.input = 1;
  EXPECT_TRUE(sub->IsMouseTarget());
  g_gameServices.town = nullptr;
  EXPECT_FALSE(sub->IsMouseTarget());
  sub->FireEvent(5);  // no town: nothing to set
}

TEST_F(GameWidgetsTest, InteriorViewFollowsTheShop) {
  // Made directly and not through the program, so it has no page or parent. Everything it reports
  // comes from the shop.
  CMenuZadodorInteriorView view;
  EXPECT_FALSE(view.IsMouseTarget()) << "no shop";
  view.CallMethod(1);  // no shop: nothing
  ASSERT_TRUE(LoadInterior(SamplePath("CustomerDemands.xml")));
  interior->OpenStore();
  EXPECT_FALSE(view.IsMouseTarget()) << "nothing under the pointer";
  // With the store open but nothing under the pointer, both methods must simply return.
  view.CallMethod(1);
  view.CallMethod(2);
  // The draw is handled and hands the seam one view, no quads.
  h.seam.quads.clear();
  // Cleared so that the single view counted below comes from this draw alone.
  h.seam.views.clear();
  EXPECT_TRUE(view.FireEvent(3));
  EXPECT_TRUE(h.seam.quads.empty());
  EXPECT_EQ(h.seam.views.size(), 1u);
}
