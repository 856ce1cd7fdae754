// The mixing machine's screen on the real host with the recording seam:
// registration with the shop, the controls' refresh, the shortcut keys
// (only while the screen is shown), the ingredient pictures drawn through
// the carrier in register 7, and the stock drawn with the carried unit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/menu_container.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "game_ui/game_start_up.h"
#include "game_ui/mixing_machine_widget.h"
#include "game_fixture.h"
#include "app_state/this_app_data.h"

namespace {

const char* const kProgram = R"(
.string 1 "MIXINGMACHINE"
.string 2 "1"
.string 3 "2"
.string 4 "b"
.string 5 "f"
.objevent "ONCLICK" 0
.var "CLICKED" text 1
.var "DRAWN" float 1
.object "LAB@MACHINE" width=10 height=10 class="MIXINGMACHINE"
.object "LAB@INPUTING1" events=7/click1
.object "LAB@INPUTING2" events=7/click2
.object "LAB@INPUTING3"
.object "LAB@INPUT1"
.object "LAB@INPUT2"
.object "LAB@BUTTON" events=7/clickbutton
.object "LAB@MACHINEGRAPHIC"
.object "LAB@FINISHEDPRODUCTCLICKAREA" events=7/clickfinished
.object "OTHER@X"
.page "LAB" child=LAB@MACHINE child=LAB@INPUTING1 child=LAB@INPUTING2 child=LAB@INPUTING3 child=LAB@INPUT1 child=LAB@INPUT2 child=LAB@BUTTON child=LAB@MACHINEGRAPHIC child=LAB@FINISHEDPRODUCTCLICKAREA
.page "OTHER" child=OTHER@X
.function "INGREDIENT3" picture3
STOP
click1:
  APP_V_S CLICKED, "1"
  RET
click2:
  APP_V_S CLICKED, "2"
  RET
clickbutton:
  APP_V_S CLICKED, "b"
  RET
clickfinished:
  APP_V_S CLICKED, "f"
  RET
picture3:
  MOV_R_P r20, or7.16
  MOV_V_R DRAWN, r20
  STOP
)";

class MixingMachineWidgetTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    XmlFixture recipeFile(ReadTestFile(SamplePath("recipies.xml")));
    ASSERT_TRUE(recipes->LoadXml(recipeFile.root));
    player->Reset();
    ASSERT_TRUE(LoadInterior(SamplePath("CustomerDemands.xml")));
    RegisterGameLibraries(&h.host());
    ASSERT_EQ(h.Load(kProgram), 0) << h.lastError;
    machine = static_cast<CMenuMixingMachine*>(h.Object("LAB@MACHINE"));
    ASSERT_NE(machine, nullptr);
    h.host().GotoPage(h.Page("LAB"));
    g_app = &app;
    h.seam.quads.clear();
  }
  void TearDown() override {
    g_app = nullptr;
    h.Unload();
    GameTest::TearDown();
  }
  void Method(int32_t n, float r1 = 0) {
    h.vm().SetRegister(1, r1);
    machine->CallMethod(n);
  }
  bool Enabled(const char* name) { return h.Object(name)->IsMouseEnabled(); }
  void Type(const char* keys) {
    app.ClearKeyQueue();
    for (const char* k = keys; *k != '\0'; ++k) app.QueueKey(uint8_t(*k));
  }
  FrontEndHarness h;
  CThisAppData app;
  CMenuMixingMachine* machine = nullptr;
};

}  // namespace

TEST_F(MixingMachineWidgetTest, TheUpdateRegistersTheMachineWithTheShop) {
  interior->SetMixingMachine(nullptr);
  machine->FireEvent(5);
  EXPECT_EQ(interior->GetMixingMachine(), &machine->Machine());
  // A screen that goes takes its machine out of the shop.
  {
    CMenuMixingMachine other;
    other.FireEvent(5);
    EXPECT_EQ(interior->GetMixingMachine(), &other.Machine());
  }
  EXPECT_EQ(interior->GetMixingMachine(), nullptr);
}

TEST_F(MixingMachineWidgetTest, RefreshFollowsTheChosenIngredients) {
  Method(1);
  EXPECT_STREQ(h.Object("LAB@inputing1")->GetText(), "ING_WATER");  // no string table: the name
  const struct {
    int32_t method;
    float argument;
    bool ing1, ing2, ing3, in1, in2, button;
    const char* cost;
  } rows[] = {
      {2, 0, false, true, true, true, false, true, "\xa3" "0.10"},
      {2, 1.9f, false, false, true, true, true, true, "\xa3" "0.30"},
      {2, 0, true, false, true, true, false, true, "\xa3" "0.20"},
      {3, 0, true, true, true, false, false, false, "\xa3" "0.00"},
      {2, 2, true, true, false, true, false, true, "\xa3" "0.45"},
      {4, 0, true, true, true, false, false, false, "\xa3" "0.00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.method) + " " + std::to_string(row.argument));
    Method(row.method, row.argument);
    EXPECT_EQ(Enabled("LAB@inputing1"), row.ing1);
    EXPECT_EQ(Enabled("LAB@inputing2"), row.ing2);
    EXPECT_EQ(Enabled("LAB@inputing3"), row.ing3);
    EXPECT_EQ(Enabled("LAB@input1"), row.in1);
    EXPECT_EQ(Enabled("LAB@input2"), row.in2);
    EXPECT_EQ(Enabled("LAB@button"), row.button);
    EXPECT_STREQ(h.Object("LAB@machineGraphic")->GetText(), row.cost);
  }
  // Started, the machine is busy: every ingredient button is off.
  Method(2, 0);
  Method(5);
  Method(2, 1);
  EXPECT_FALSE(Enabled("LAB@inputing1"));
  EXPECT_FALSE(Enabled("LAB@inputing2"));
  EXPECT_FALSE(Enabled("LAB@inputing3"));
}

TEST_F(MixingMachineWidgetTest, KeysOnlyWhileTheScreenIsShown) {
  Method(4);  // everything enabled but the start button
  const struct {
    const char* what;
    bool otherPage, hidden;
    const char* keys;
    const char* clicked;
  } rows[] = {
      {"digits", false, false, "2x1", "21"},
      {"return without a batch: the button is off", false, false, "\r", ""},
      {"another page", true, false, "12", ""},
      {"hidden", false, true, "12", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    h.host().GotoPage(h.Page(row.otherPage ? "OTHER" : "LAB"));
    machine->SetFlags(kFlagVisible, !row.hidden);
    h.vm().FindVariable("CLICKED")->SetText("", 0);
    Type(row.keys);
    machine->FireEvent(5);
    EXPECT_EQ(h.Text("CLICKED"), row.clicked);
  }
  // With an ingredient chosen, return presses the start button; once the
  // product waits, it collects it instead.
  h.host().GotoPage(h.Page("LAB"));
  machine->SetFlags(kFlagVisible, true);
  Method(2, 0);
  h.vm().FindVariable("CLICKED")->SetText("", 0);
  Type("\r");
  machine->FireEvent(5);
  EXPECT_EQ(h.Text("CLICKED"), "b");
  Method(5);
  for (int i = 0; i < 90; ++i) machine->Machine().UpdateTimer(0.05f);  // 3 s mixing, 1 s out, waiting
  ASSERT_TRUE(machine->Machine().IsFinishedVisible());
  h.Object("LAB@FINISHEDPRODUCTCLICKAREA")->SetMouseEnabled(true);
  h.vm().FindVariable("CLICKED")->SetText("", 0);
  machine->FireEvent(5);  // shows the finished product and reads the key
  EXPECT_TRUE(h.Object("LAB@FINISHEDPRODUCTCLICKAREA")->IsVisible());
  EXPECT_EQ(h.Text("CLICKED"), "f");
}

TEST_F(MixingMachineWidgetTest, DrawsPicturesLightsAndTheStockWithTheCarriedUnit) {
  h.platform.AddTexture("producticons", 128, 128);
  Method(1);
  machine->SetOrigin(3, 4);
  machine->UpdateRenderPosition();
  Method(2, 2);  // ingredient 2: the function "ingredient3"
  player->Clear();
  player->AddUnit(4);
  player->AddUnit(4);
  interior->GetZadodor()->TakeUnit(4);  // one of them into the pharmacist's hands
  ASSERT_EQ(player->StockList::GetCount(4), 1u);
  h.seam.quads.clear();
  EXPECT_TRUE(machine->FireEvent(3));
  // The carrier stood at the first slot + (15, 30) from the parent origin.
  EXPECT_EQ(machine->GetSlotX(0), 325.0f);
  EXPECT_EQ(h.Value("DRAWN"), 343.0f);  // 3 + 325 + 15
  CMenuItem* held = nullptr;
  h.vm().GetObjectRegister(7, &held);
  EXPECT_EQ(held, nullptr);
  // Idle: no lights; product 4 shows two units (shelf and hand).
  ASSERT_EQ(h.seam.quads.size(), 2u);
  const MenuQuadRequest& first = h.seam.quads[0];
  EXPECT_EQ(first.x, 283.0f);  // 3 + 260 + 10 + 10
  EXPECT_EQ(first.y, 539.0f);  // 4 + 400 + 125 + 10
  EXPECT_EQ(first.width, 19);
  EXPECT_EQ(first.height, 27);
  EXPECT_FLOAT_EQ(first.u1, 84.0f / 128);
  EXPECT_FLOAT_EQ(first.v1, 40.0f / 128);
  EXPECT_EQ(h.seam.quads[1].x, first.x + 22);
}
