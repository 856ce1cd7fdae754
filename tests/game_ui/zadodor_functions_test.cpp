// "ZADODORFUNCTIONS" on the real interpreter, with the player, a fake town
// and the lessons: the result registers, the integer arguments, stock
// fills, money texts, the language, the town's absence, missing operands,
// the kept current object, the quit paths, and a lesson handler that
// restarts the day in the middle of a sale.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/test_support/frontend_test_kit.h"
#include "game_ui/lesson_manager.h"
#include "game_ui/zadodor_functions.h"
#include "game_fixture.h"
#include "platform/win32/user32.h"
#include "script_vm/string_table.h"
#include "app_state/this_app_data.h"
#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "media/pointer.h"
#include "town/sim/town.h"

namespace {

// The tests pick names by string number through SetRegisterStringIndex, so 2 must stay a function,
// 3 a name that nothing has, 4 a page and 5 a dialog. The handler copies R1, the event's number,
// into SEEN before it loads r0 with 20 and calls back into the library, because that call may
// change the registers. V needs its eight elements for the shares that functions 11 and 36 write.
const char* const kProgram = R"(
.string 1 "ZADODORFUNCTIONS"
.string 2 "PTRNORMAL"
.string 3 "NOSUCH"
.string 4 "PAGEB"
.string 5 "D"
.var "T" text 3
.var "U" text 1
.var "W" text 1
.var "V" float 8
.var "SEEN" float 1
.object "BOX" x=5 y=6 width=100 height=50
.object "D@C" width=10 height=10
.page "PAGEA" child=BOX
.page "PAGEB"
.dialog "D" child=D@C
.function "PTRNORMAL" ptr
.function "RESTART" restart
.entry "LESSONHANDLER" handler
STOP
ptr:
  STOP
restart:
  MOV_R_I r0, 20
  INT_TEXT 1, 10, "ZADODORFUNCTIONS"
  STOP
handler:
  MOV_V_R SEEN, r1
  MOV_R_I r0, 20
  INT_TEXT 1, 10, "ZADODORFUNCTIONS"
  STOP
)";

// A campaign's number is its place in this list, from 0. The TV entry's cost is uneven on purpose
// for the results below: function 10 reports 12345 as 123, and starting it leaves 10000 - 12345 =
// -2345.
const char* const kAdvertising =
    "<advertising><Advertising name=\"Poster\" cost=\"1000\" customerIncrease=\"10\" time=\"1440\"/>"
    "<Advertising name=\"Newspaper\" cost=\"2500\" customerIncrease=\"20\" time=\"1000\"/>"
    "<Advertising name=\"Radio\" cost=\"5000\" customerIncrease=\"35\" time=\"2000\"/>"
    "<Advertising name=\"TV\" cost=\"12345\" customerIncrease=\"60\" time=\"2880\"/></advertising>";

// One object stands in for both the clock and the town. Getters give fixed values, setters keep
// the last argument as it came, and the counters show how often a call got through.
struct FakeTown : IGameClock, ITownServices {
  int32_t hour = 9, minute = 41, day = 3;
  float rate = 17.5f;
  bool paused = false, closeUp = false, hasPerson = true;
  int starts = 0, clears = 0, interviewed = 0;
  // No test expects -1, so a call to SetTimeOfDay that never came cannot pass for one.
  int32_t minutes = -1;
  void GetClock(int32_t* h, int32_t* m) const override {
    *h = hour;
    *m = minute;
  }
  int32_t GetDayNumber() const override { return day; }
  // Multiples of 0.125 are exact in a float, so the tests can compare with EXPECT_EQ; element 7 is
  // 0.875.
  float GetDemandProfile(float* out) const override {
    for (int i = 0; i < 8; ++i) out[i] = 0.125f * float(i);
    return 0.75f;
  }
  // A single 1 at index 3 shows up shares written to the wrong element.
  float GetPersonDemand(float* out) const override {
    for (int i = 0; i < 8; ++i) out[i] = i == 3 ? 1.0f : 0.0f;
    return 0.1f;
  }
  // With no person, out is left untouched and false is returned; the scripts' variables must then
  // keep their contents.
  bool GetInterviewedPerson(InterviewedPerson* out) override {
    if (!hasPerson) return false;
    *out = {"Ada Pill", 34, "3 Mill Lane", "Teacher"};
    return true;
  }
  void ClearInterviewedPerson() override { ++clears; }
  void SetPersonInterviewed() override { ++interviewed; }
  int32_t GetInterviewCount() override { return 6; }
  void StartDay() override { ++starts; }
  void SetPaused(bool p) override { paused = p; }
  float GetClockRate() const override { return rate; }
  void SetClockRate(float r) override { rate = r; }
  void SetCloseUpView(bool on) override { closeUp = on; }
  void SetTimeOfDay(int32_t m) override { minutes = m; }
  void SetPointerOverView(bool) override {}
  void SetViewShown(bool) override {}
  uint32_t GetInputState() const override { return 0; }
};

// The base fixture supplies the player, the shop and the recipes; this one adds the loaded script
// and puts its own fakes behind the global services that the library functions reach.
class ZadodorFunctionsTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    ASSERT_EQ(h.Load(kProgram), 0) << h.lastError;
    h.host().RegisterLibrary("ZADODORFUNCTIONS", nullptr, ZadodorFunctions::Dispatch);
    XmlFixture ads(kAdvertising);
    // The campaigns must be loaded before a test starts one, since their costs come from this
    // list.
    ASSERT_TRUE(advertising.LoadXml(ads.root));
    g_gameServices.clock = &town;
    g_gameServices.town = &town;
    g_gameServices.lessons = &lessonManager;
    g_lessonManager = &lessonManager;
    player->Reset();
    g_languageFlag = 0;
    g_app = &app;
  }
  // These globals outlive the fixture, so each is put back before its members go; the kept object
  // comes first because it is a menu object belonging to the harness.
  void TearDown() override {
    ZadodorFunctions::ForgetKeptObject();
    g_lessonManager = nullptr;
    g_languageFlag = 0;
    g_app = nullptr;
    // A fresh pointer has kNoFunction in its image slots, which the pointer and missing-operand
    // tests take as their starting point.
    g_pointer = Pointer2D();
    GameTest::TearDown();
  }
  // Returns R2 after the call. If the function does not write R2, that is simply the r2 passed in;
  // results in R1 have to be read from the machine afterwards.
  float Call(int32_t function, float r1 = 0, float r2 = 0) {
    h.vm().SetRegister(1, r1);
    h.vm().SetRegister(2, r2);
    EXPECT_EQ(ZadodorFunctions::Dispatch(h.vm(), function), 0);
    return h.vm().GetRegister(2);
  }
  // A null variable name empties the slot, which is how a missing operand looks to a library
  // function.
  void Bind(uint32_t slot, const char* variable, int32_t element = 0) {
    h.vm().SetVariableRegister(slot, variable != nullptr ? h.vm().FindVariable(variable) : nullptr, element);
  }
  void Unbind() {
    for (uint32_t s = 0; s < 8; ++s) h.vm().SetVariableRegister(s, nullptr, 0);
  }
  // The player's GetCount includes the unit in the pharmacist's hands, so a unit that was not
  // dropped would show here as one too many.
  std::vector<uint32_t> Stock() const {
    std::vector<uint32_t> out;
    for (int32_t p = 0; p < kProductCount; ++p) out.push_back(player->GetCount(p));
    return out;
  }

  FrontEndHarness h;
  FakeTown town;
  LessonManager lessonManager;
  CThisAppData app;
};

}  // namespace

TEST_F(ZadodorFunctionsTest, ResultsGoToTheirOwnRegisters) {
  player->CountSold(2);
  player->CountSold(2);
  player->CountSold(5);
  player->CountLost(2);
  player->CountMade(2);
  player->CountMade(2);
  player->CountMade(2);
  player->SetPrice(2, 250);
  player->SetPercentage(40);
  // Starting campaign 3 charges its 12345 at once, which gives function 44 its -2345 and function
  // 29 its loss of 12345.
  player->GetCampaigns()->Start(3);
  struct Row {
    int32_t function;
    float r1in;
    float r1, r2;  // -9: left as it was
  } rows[] = {
      {8, 3, -9, 1},        {8, 1, -9, 0},        {10, 3, -9, 123},     {12, 2, -9, 2},      {13, 2, -9, 1},
      {14, 2, -9, 250},     {21, 0, 9, 41},       {25, 0, 6, -9},       {28, 0, 3, -9},      {31, 0, 3, -9},
      {32, 0, -9, 1},       {33, 2, -9, 3},       {42, 0, 0, -9},       {43, 0, 17.5f, -9},  {44, 0, -2345, -9},
      {29, 0, -12345, -9},  {54, 0, 0, -9},       {58, 0, 0, -9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.function);
    h.vm().SetRegister(1, row.r1in);
    // R2 starts as -9, so a function that answers in R1 alone must leave that value behind.
    h.vm().SetRegister(2, -9);
    ZadodorFunctions::Dispatch(h.vm(), row.function);
    // No function here returns -9, so in the table it can stand for "unchanged": R1 is then
    // compared with what went in.
    EXPECT_EQ(h.vm().GetRegister(1), row.r1 == -9 ? row.r1in : row.r1);
    EXPECT_EQ(h.vm().GetRegister(2), row.r2);
  }
}

TEST_F(ZadodorFunctionsTest, IntegerArgumentsTruncateAndRangesAreChecked) {
  player->CountSold(2);
  player->CountSold(0);
  player->CountSold(0);
  const float nan = std::nanf("");
  const struct {
    float r1;
    float sold;
  } rows[] = {{2.9f, 1}, {-0.5f, 2}, {nan, 0}, {-1, 0}, {8, 0}, {7.99f, 0}, {3e9f, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.r1);
    EXPECT_EQ(Call(12, row.r1), row.sold);
  }
  // 15 sets a price; a negative one wraps, an index outside 0-7 is ignored.
  Call(15, 1.7f, 99.9f);
  EXPECT_EQ(player->GetPrice(1), 99u);
  Call(15, 1, -1);
  // The price is unsigned, so -1 is stored as 2^32 - 1.
  EXPECT_EQ(player->GetPrice(1), 0xFFFFFFFFu);
  // Price 0 is the one to watch: a NaN index mistaken for 0 would change it to 5.
  const uint32_t before = player->GetPrice(0);
  Call(15, nan, 5);
  Call(15, 8, 5);
  EXPECT_EQ(player->GetPrice(0), before);
  // 34 then 29: the money is the option's, so the profit is 0; options
  // outside 0-3 change nothing.
  Call(34, 2.5f);
  EXPECT_EQ(player->GetFinanceOption(), 2u);
  Call(29);
  EXPECT_EQ(h.vm().GetRegister(1), 0.0f);
  Call(34, 7);
  Call(34, nan);
  // Had NaN been read as 0, the option would have gone back to 0.
  EXPECT_EQ(player->GetFinanceOption(), 2u);
  // Numbers outside the library do nothing.
  for (int32_t f : {0, 59, -1, INT32_MIN}) {
    // Neither value is 0, so a register cleared for an unknown number would be noticed as well as
    // one overwritten.
    h.vm().SetRegister(1, 4);
    h.vm().SetRegister(2, 5);
    EXPECT_EQ(ZadodorFunctions::Dispatch(h.vm(), f), 0);
    EXPECT_EQ(h.vm().GetRegister(1), 4.0f);
    EXPECT_EQ(h.vm().GetRegister(2), 5.0f);
  }
}

// Function 26 fills all eight shelves to the level in R1; 37 takes one level per product from R1
// to R8. Levels end up between 0 and 12: -3 and NaN give 0, 13 and 1e30 give 12.
TEST_F(ZadodorFunctionsTest, StockFillsStopAtTwelveAndDropTheCarriedUnit) {
  const float nan = std::nanf("");
  const struct {
    const char* what;
    int32_t function;
    // Values left out are 0, so the rows for 26 also show that it does not look beyond R1.
    float registers[8];
    std::vector<uint32_t> stock;
  } rows[] = {
      {"26 with 13", 26, {13}, {12, 12, 12, 12, 12, 12, 12, 12}},
      {"26 with 2.9", 26, {2.9f}, {2, 2, 2, 2, 2, 2, 2, 2}},
      {"26 with NaN", 26, {nan}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"26 with 1e30", 26, {1e30f}, {12, 12, 12, 12, 12, 12, 12, 12}},
      {"37 mixed", 37, {0, 1, 2.9f, 12, 13, -3, nan, 5}, {0, 1, 2, 12, 12, 0, 0, 5}},
  };
  ASSERT_TRUE(LoadInterior(SamplePath("CustomerDemands.xml")));
  interior->OpenStore();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row needs an empty stock again, because the row before it may have filled the shelves.
    player->Clear();
    player->AddUnit(4);
    interior->GetZadodor()->TakeUnit(4);  // the pharmacist carries it
    ASSERT_EQ(interior->GetZadodor()->GetCarried(), 4);
    ASSERT_EQ(player->GetCount(4), 1u);
    for (int32_t r = 0; r < 8; ++r) h.vm().SetRegister(uint32_t(r + 1), row.registers[r]);
    ZadodorFunctions::Dispatch(h.vm(), row.function);
    EXPECT_EQ(Stock(), row.stock);
    // -1 means empty hands. If the unit were still carried, a fill to 2 would count 3 for product
    // 4.
    EXPECT_EQ(interior->GetZadodor()->GetCarried(), -1);
  }
}

// Amounts are in hundredths. -5 and -1 are the delicate ones: dividing by 100 gives 0, which has
// no sign, so the minus must be written separately. Function 52's currency sign depends on the
// language, but 16's digits do not.
TEST_F(ZadodorFunctionsTest, TextsIntoVariables) {
  const struct {
    int32_t function;
    int32_t language;
    float r1;
    const char* text;
  } rows[] = {
      {16, 0, -5, "-0.05"}, {16, 0, 1234, "12.34"}, {16, 3, 1234, "12.34"}, {16, 0, -1, "-0.01"},
      {52, 0, 0, "\xa3"},   {52, 4, 0, "\x80"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.function) + " " + std::to_string(row.r1));
    g_languageFlag = row.language;
    // Binding element 1 instead of 0 shows that the text goes to the bound element.
    Bind(0, "T", 1);
    Call(row.function, row.r1);
    EXPECT_EQ(h.Text("T", 1), row.text);
  }
  g_languageFlag = 0;
  // 6 names the player from slot 0's text; 7 copies it into element 0.
  h.vm().SetRegisterStringIndex(0, 2);
  Call(6);
  EXPECT_STREQ(player->GetName(), "PTRNORMAL");
  // Element 2 is bound on purpose: function 7 writes element 0 all the same.
  Bind(0, "T", 2);
  Call(7);
  EXPECT_EQ(h.Text("T", 0), "PTRNORMAL");
  // 17 and 35: the interviewed person.
  Bind(0, "T", 0);
  Bind(1, "U");
  Bind(2, "W");
  Call(17);
  EXPECT_EQ(h.Text("T"), "Ada Pill");
  EXPECT_EQ(h.Text("U"), "34");
  EXPECT_EQ(h.Text("W"), "3 Mill Lane");
  // The occupation also goes to slot 0, over the name that 17 left there.
  Call(35);
  EXPECT_EQ(h.Text("T"), "Teacher");
  // 11 and 36: eight shares and, for 11, the influence in R1.
  Bind(0, "V");
  Call(11);
  EXPECT_EQ(h.vm().GetRegister(1), 0.75f);
  EXPECT_EQ(h.Value("V", 7), 0.875f);
  Call(36);
  EXPECT_EQ(h.Value("V", 3), 1.0f);
  // Element 7 held 0.875 from function 11, so the 0 proves that 36 writes the zero shares too.
  EXPECT_EQ(h.Value("V", 7), 0.0f);
}

TEST_F(ZadodorFunctionsTest, TheTownsOperations) {
  const float nan = std::nanf("");
  Call(23);
  EXPECT_TRUE(town.paused);
  Call(24);
  EXPECT_FALSE(town.paused);
  Call(40, 35);
  EXPECT_EQ(town.rate, 35.0f);
  Call(45, 1);
  EXPECT_TRUE(town.closeUp);
  // The argument counts as a whole number here, so 0.5 is off, unlike function 3, which takes 0.5
  // as on.
  Call(45, 0.5f);
  EXPECT_FALSE(town.closeUp);
  Call(55, 600.7f);
  EXPECT_EQ(town.minutes, 600);
  Call(18);
  Call(19);
  Call(20);
  EXPECT_EQ(town.clears, 1);
  EXPECT_EQ(town.interviewed, 1);
  EXPECT_EQ(town.starts, 1);
  Call(55, nan);
  EXPECT_EQ(town.minutes, INT32_MIN) << "the town clamps the time itself";
}

TEST_F(ZadodorFunctionsTest, WithoutATownNothingHappensAndResultsReadZero) {
  g_gameServices.clock = nullptr;
  g_gameServices.town = nullptr;
  const struct {
    int32_t function;
    float r1, r2;
  } rows[] = {{21, 0, 0}, {25, 0, 5}, {28, 0, 5}, {43, 0, 5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.function);
    // Both registers go in as 5 to tell a written 0 from an untouched register: 21 clears both,
    // the others clear R1 and leave R2.
    Call(row.function, 5, 5);
    EXPECT_EQ(h.vm().GetRegister(1), row.r1);
    EXPECT_EQ(h.vm().GetRegister(2), row.r2);
  }
  Bind(0, "T");
  Bind(1, "U");
  Bind(2, "W");
  h.vm().FindVariable("T")->SetText("kept", 0);
  for (int32_t f : {9, 11, 17, 18, 19, 20, 22, 23, 24, 27, 35, 36, 40, 45, 53, 54, 55}) {
    SCOPED_TRACE(f);
    Call(f, 1, 1);
  }
  EXPECT_EQ(h.Text("T"), "") << "53 without the shop's demand: an empty text";
  // The fake is detached but still alive, so its counters would reveal a call through an old
  // pointer.
  EXPECT_EQ(town.starts + town.clears + town.interviewed, 0);
  EXPECT_FALSE(player->GetCampaigns()->IsRunning(1)) << "a campaign needs the town's clock";
}

// Variable slots, object slots and the string index are all emptied, so each function meets its
// operand missing whichever kind it needs.
TEST_F(ZadodorFunctionsTest, MissingOperandsDoNothing) {
  Unbind();
  h.vm().SetObjectRegister(0, nullptr);
  h.vm().SetObjectRegister(1, nullptr);
  h.vm().SetRegisterStringIndex(0, -1);
  for (int32_t f : {1, 2, 6, 7, 11, 16, 17, 27, 35, 36, 38, 39, 46, 47, 52, 53}) {
    SCOPED_TRACE(f);
    Call(f, 1, 1);
  }
  EXPECT_EQ(player->GetName(), nullptr);
  EXPECT_EQ(g_pointer.imageFunctions[0], Pointer2D::kNoFunction);
  // No one interviewed: 17, 35 and 36 leave their variables.
  town.hasPerson = false;
  h.vm().FindVariable("T")->SetText("kept", 0);
  // The fake's share for element 0 is 0, so a 3 that survives shows that 36 wrote nothing.
  h.vm().FindVariable("V")->SetFloat(3, 0);
  Bind(0, "T");
  Call(17);
  Call(35);
  Bind(0, "V");
  Call(36);
  EXPECT_EQ(h.Text("T"), "kept");
  EXPECT_EQ(h.Value("V", 0), 3.0f);
  // 19 without a person is the town's to ignore.
}

// Function 1 sets image slot 0 and function 2 sets slot 2. A name with no script function behind
// it leaves the slot as it was.
TEST_F(ZadodorFunctionsTest, PointerSlotsAndFlag) {
  h.vm().SetRegisterStringIndex(0, 3);  // "NOSUCH"
  Call(1);
  Call(2);
  EXPECT_EQ(g_pointer.imageFunctions[0], Pointer2D::kNoFunction);
  EXPECT_EQ(g_pointer.imageFunctions[2], Pointer2D::kNoFunction);
  h.vm().SetRegisterStringIndex(0, 2);  // "PTRNORMAL"
  Call(2);
  EXPECT_EQ(g_pointer.imageFunctions[2], uint32_t(h.vm().FindFunction("PTRNORMAL")));
  EXPECT_EQ(g_pointer.imageFunctions[0], Pointer2D::kNoFunction);
  Call(1);
  EXPECT_EQ(g_pointer.imageFunctions[0], uint32_t(h.vm().FindFunction("PTRNORMAL")));
  Call(3, 0.5f);
  EXPECT_EQ(g_pointer.visible, 1);
  Call(3, 0);
  EXPECT_EQ(g_pointer.visible, 0);
}

TEST_F(ZadodorFunctionsTest, KeptCurrentObject) {
  CMenuItem* start = h.vm().FindPage("PAGEA");
  h.host().SetCurrentObject(start);
  h.vm().SetRegisterStringIndex(0, 4);  // "PAGEB"
  Call(46);
  EXPECT_EQ(h.host().GetCurrentObject(), h.vm().FindPage("PAGEB"));
  h.vm().SetRegisterStringIndex(0, 5);  // the dialog "D"
  Call(46);
  EXPECT_EQ(h.host().GetCurrentObject(), h.vm().FindDialog("D"));
  Call(47);
  // There is room for one kept object: the second 46 replaced PAGEA with PAGEB, so 47 goes back a
  // single step.
  EXPECT_EQ(h.host().GetCurrentObject(), h.vm().FindPage("PAGEB"));
  Call(47);  // nothing kept any more
  EXPECT_EQ(h.host().GetCurrentObject(), h.vm().FindPage("PAGEB"));
  // An unknown name leaves the current object and keeps nothing.
  h.host().SetCurrentObject(start);
  h.vm().SetRegisterStringIndex(0, 3);
  Call(46);
  EXPECT_EQ(h.host().GetCurrentObject(), start);
  // The current object is moved away first; otherwise a 47 that wrongly returned to PAGEA could
  // not be told from one that did nothing.
  h.host().SetCurrentObject(h.vm().FindPage("PAGEB"));
  Call(47);
  EXPECT_EQ(h.host().GetCurrentObject(), h.vm().FindPage("PAGEB"));
}

TEST_F(ZadodorFunctionsTest, ObjectPlacement) {
  CMenuObject* box = h.Object("BOX");
  ASSERT_NE(box, nullptr);
  box->SetOrigin(30, 40);
  h.vm().SetObjectRegister(0, box);
  Call(38);
  // Properties 1 and 2 become the negated origin, which cancels the (30, 40) set above.
  EXPECT_EQ(box->GetProperty(1), -30.0f);
  EXPECT_EQ(box->GetProperty(2), -40.0f);
  // 39: the dialog "D" centred at BOX's size (100 x 50) in the play area.
  h.vm().SetRegisterStringIndex(0, 5);
  h.vm().SetObjectRegister(1, box);
  // The dialog is named by string slot 0 and the size comes from the object in slot 1; the
  // dialog's child is what moves.
  Call(39);
  CMenuObject* child = h.Object("D@C");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetOriginX(), 564.0f);  // (820 - 100) / 2 + 204
  EXPECT_EQ(child->GetOriginY(), 336.5f);  // (605 - 50) / 2 + 59
}

TEST_F(ZadodorFunctionsTest, LanguageFlagFollowsAnyNumber) {
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // a language's table is read beside the program
  const std::vector<uint8_t> spanish = WriteStringsFile({{"HELLO", "Hola"}});
  ASSERT_TRUE(dir.Write("sstrings.mee", std::string(spanish.begin(), spanish.end())));
  Call(48, 3);
  EXPECT_EQ(g_languageFlag, 3);
  EXPECT_STREQ(h.host().LookUpText("HELLO"), "Hola");
  Call(48, 7);
  // The flag changes even when no table can be read for it, so flag and texts can differ.
  EXPECT_EQ(g_languageFlag, 7);
  EXPECT_STREQ(h.host().LookUpText("HELLO"), "Hola") << "no file for 7: the table stays";
  Call(48, std::nanf(""));
  EXPECT_EQ(g_languageFlag, INT32_MIN);
}

TEST_F(ZadodorFunctionsTest, BothQuitPaths) {
  MSG msg{};
  // Messages left in the queue by earlier work are removed first, so that a WM_QUIT found later
  // must come from function 5.
  while (PeekMessageA(&msg, nullptr, 0, 0, 1)) {
  }
  Call(5);
  bool quit = false;
  while (PeekMessageA(&msg, nullptr, 0, 0, 1)) quit = quit || msg.message == WM_QUIT;
  EXPECT_TRUE(quit);
  // The two paths are separate: 5 posts WM_QUIT and leaves the application's flag alone, while 51
  // sets the flag.
  EXPECT_FALSE(app.IsQuitRequested());
  Call(51);
  EXPECT_TRUE(app.IsQuitRequested());
}

TEST_F(ZadodorFunctionsTest, LessonEventsFromTheScripts) {
  Call(30, 4.7f);
  // The event number is truncated before the handler gets it in R1, so 4.7 arrives as 4.
  EXPECT_EQ(h.Value("SEEN"), 4.0f);
  EXPECT_EQ(town.starts, 1) << "the handler ran and called 20";
}

// A lesson handler that restarts the day (function 20) while the
// pharmacist is serving: the sale's event runs the handler inside the
// shop's update, the shop is reset underneath it, and what the update
// does afterwards must still find everything in place.
TEST_F(ZadodorFunctionsTest, RestartingTheDayDuringASaleLeavesTheShopConsistent) {
  XmlFixture recipeFile(ReadTestFile(SamplePath("recipies.xml")));
  ASSERT_TRUE(recipes->LoadXml(recipeFile.root));
  ASSERT_TRUE(LoadInterior(SamplePath("CustomerDemands.xml")));
  Town realTown{TownContext{}};
  // Constructing a Town puts it in the services in place of the fake, so the handler's function 20
  // resets the real shop.
  ASSERT_EQ(g_gameServices.town, &realTown);
  realTown.StartDay();
  // Free products make sure that the customer is willing to buy, which is asserted before the
  // sale.
  for (int32_t q = 0; q < kProductCount; ++q) player->SetPrice(q, 0);
  player->AddUnit(3);
  player->AddUnit(3);
  ZadodorZadodor* z = interior->GetZadodor();
  // Steps the pharmacist until he stands at his target; the limit of 2000 steps of 0.05, or 100
  // seconds, keeps a walk that never ends from hanging the test.
  auto walk = [&] {
    for (int i = 0; i < 2000; ++i) {
      z->Update(0.05f);
      if (z->GetWalkState() == ZadodorZadodor::kArrived && z->AtTarget()) break;
    }
  };
  z->GoTo(3);
  walk();
  ASSERT_EQ(z->GetCarried(), 3);
  ZadodorCustomer* c = interior->GetCustomer(4);
  c->Arrive(1, 3, 0.0f);
  while (c->GetState() == ZadodorCustomer::kWalkingIn) c->Update(0.05f);
  ASSERT_TRUE(c->IsWaiting());
  ASSERT_TRUE(c->WillBuy());
  z->GoTo(kStationFirstCustomer + 4);
  // The sale happens on arrival, inside Update: event 8 runs the handler, which starts the day
  // again before that same Update has returned.
  walk();
  EXPECT_EQ(h.Value("SEEN"), 8.0f) << "the sale's event reached the handler";
  // The day started again under the sale: no customer, nothing carried,
  // the new day's money and counts, the shelves as the reset left them.
  EXPECT_EQ(z->GetCarried(), -1);
  for (int32_t place = 0; place < 8; ++place) EXPECT_FALSE(interior->GetCustomer(place)->IsActive()) << place;
  EXPECT_EQ(player->GetMoney(), 10000);
  EXPECT_EQ(player->GetTotalSold(), 0u);
  for (int32_t q = 0; q < kProductCount; ++q) EXPECT_LE(player->GetCount(q), 12u);
  // Another 10 seconds of updates would bring out any state that the reset left half finished.
  for (int i = 0; i < 200; ++i) interior->Update(0.05f);
}
