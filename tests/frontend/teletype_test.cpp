// The teletype widget: the typing and blinking counters update by update,
// its custom values, the finished test, drawing at X1/Y1 with the cursor
// box, and a font that does not exist.
#include <gtest/gtest.h>

#include <string>

#include "frontend/menu_teletype.h"
#include "frontend/test_support/frontend_test_kit.h"

namespace {

// The synthetic font: advance of code c = (6 + c % 3) + 1 + 2 + 0.5 + 0.25,
// so A 11.75, B 9.75, C 10.75; space width 5, line height 18.
const char* const kObjects = R"(
.string 1 "TELETYPE"
.var "FRAMES" int 1
.object "T" class="TELETYPE" x=20 y=30 width=200 height=50 red=10 green=20 blue=30 alpha=200 events=5/frame
.object "NOFONT" class="TELETYPE" font=5 events=5/frame
.page "P" child=T child=NOFONT
STOP
frame:
  INC_V FRAMES
  RET
)";

class TeletypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.host().RegisterLibrary("TELETYPE", CreateTeletype, nullptr);
    ASSERT_EQ(h.Load(SyntheticFontSource("F", "FONTTEX") + kObjects), 0) << h.lastError;
    t = static_cast<CMenuTeletype*>(h.Object("T"));
    ASSERT_NE(t, nullptr);
  }
  FrontEndHarness h;
  CMenuTeletype* t = nullptr;
};

TEST_F(TeletypeTest, TypesAndBlinksByFrameUpdates) {
  t->SetText("AB\nC");
  struct Row {
    int update;
    uint32_t typed;
    bool waiting, cursor;
    float penX, penY;
  } rows[] = {
      {1, 0, true, true, 0, 0},       {5, 0, true, true, 0, 0},        {6, 0, true, false, 0, 0},
      {8, 0, true, false, 0, 0},      {9, 0, true, true, 0, 0},        {30, 0, true, true, 0, 0},
      {31, 1, false, true, 11.75f, 0}, {35, 1, false, true, 11.75f, 0}, {36, 2, false, true, 21.5f, 0},
      {41, 3, true, true, 0, 18},     {42, 3, true, true, 0, 18},      {43, 3, true, false, 0, 18},
      {46, 3, true, true, 0, 18},     {53, 3, true, false, 0, 18},     {54, 4, true, false, 10.75f, 18},
  };
  int done = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.update);
    while (done < r.update) {
      t->Update(0.02f);
      ++done;
    }
    EXPECT_EQ(t->GetTypedCount(), r.typed);
    EXPECT_EQ(t->IsWaiting(), r.waiting);
    EXPECT_EQ(t->IsCursorOn(), r.cursor);
    EXPECT_EQ(t->GetProperty(46), r.cursor ? 1.0f : 0.0f);
    EXPECT_EQ(t->GetPenX(), r.penX);
    EXPECT_EQ(t->GetPenY(), r.penY);
  }
  h.vm().SetRegister(0, 7);
  t->CallMethod(2);
  EXPECT_EQ(h.vm().GetRegister(0), 1.0f);
  t->CallMethod(1);  // restart
  t->CallMethod(2);
  EXPECT_EQ(h.vm().GetRegister(0), 0.0f);
  EXPECT_EQ(t->GetTypedCount(), 0u);
  EXPECT_EQ(t->GetPenY(), 0.0f);
}

TEST_F(TeletypeTest, CustomValuesAreTruncatedToSixteenBits) {
  struct Row {
    uint32_t id;
    float value, read;
  } rows[] = {{45, 7.8f, 7}, {46, 0.0f, 0}, {47, -3.9f, -3}, {48, 2.5f, 2}, {49, 4.9f, 4}, {50, 1.0f, 1}, {47, 65537.0f, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    t->SetProperty(r.id, r.value);
    EXPECT_EQ(t->GetProperty(r.id), r.read);
  }
  // The hidden cursor is off at the next update; the delays take effect.
  t->SetProperty(47, 0);
  t->SetProperty(49, 0);
  t->SetText("AB");
  t->Update(0.02f);
  EXPECT_FALSE(t->IsCursorOn());
  EXPECT_EQ(t->GetTypedCount(), 1u);
  t->Update(0.02f);
  EXPECT_EQ(t->GetTypedCount(), 2u);
}

TEST_F(TeletypeTest, LongTextsTypeToTheirEnd) {
  t->SetProperty(47, 0);
  t->SetProperty(49, 0);
  t->SetText(std::string(40000, 'x').c_str());
  for (int i = 0; i < 40000; ++i) t->Update(0.02f);
  EXPECT_EQ(t->GetTypedCount(), 40000u);
  t->CallMethod(2);
  EXPECT_EQ(h.vm().GetRegister(0), 1.0f);
}

TEST_F(TeletypeTest, DrawsTheTypedTextAtXOneYOneWithTheCursor) {
  t->SetOrigin(300, 300);  // a render position elsewhere does not move it
  t->UpdateRenderPosition();
  t->SetText("AB\nC");
  for (int i = 0; i < 36; ++i) t->Update(0.02f);
  EXPECT_TRUE(t->FireEvent(kEventDraw));
  ASSERT_EQ(h.seam.texts.size(), 1u);
  const RecordedText& text = h.seam.texts[0];
  EXPECT_EQ(text.text, "AB");
  EXPECT_EQ(text.request.x, 20.0f);
  EXPECT_EQ(text.request.y, 30.0f);
  EXPECT_EQ(text.request.width, 200.0f);
  EXPECT_EQ(text.request.height, 50.0f);
  EXPECT_EQ(text.request.alpha, 200);
  ASSERT_EQ(h.seam.quads.size(), 1u);
  const MenuQuadRequest& box = h.seam.quads[0];
  EXPECT_EQ(box.texture, nullptr);
  EXPECT_EQ(box.x, 41.5f);
  EXPECT_EQ(box.y, 30.0f);
  EXPECT_EQ(box.width, 6.0f);
  EXPECT_EQ(box.height, 18.0f);
  EXPECT_EQ(box.red, 10);
  EXPECT_EQ(box.alpha, 200);

  // An empty text is finished at once and draws only the cursor.
  h.seam.texts.clear();
  h.seam.quads.clear();
  t->SetText("");
  t->CallMethod(2);
  EXPECT_EQ(h.vm().GetRegister(0), 1.0f);
  t->FireEvent(kEventDraw);
  EXPECT_TRUE(h.seam.texts.empty());
  EXPECT_EQ(h.seam.quads.size(), 1u);

  // Invisible: nothing.
  h.seam.quads.clear();
  t->SetFlags(kFlagVisible, false);
  t->FireEvent(kEventDraw);
  EXPECT_TRUE(h.seam.quads.empty());
}

TEST_F(TeletypeTest, WithoutAFontNothingTypesAndTheBaseUpdateDoesNotRun) {
  CMenuTeletype* none = static_cast<CMenuTeletype*>(h.Object("NOFONT"));
  none->SetText("AB");
  for (int i = 0; i < 40; ++i) EXPECT_FALSE(none->Update(0.02f));
  EXPECT_EQ(none->GetTypedCount(), 0u);
  EXPECT_EQ(h.Value("FRAMES"), 0.0f);
  none->FireEvent(kEventDraw);
  EXPECT_TRUE(h.seam.quads.empty());
  t->Update(0.02f);
  EXPECT_EQ(h.Value("FRAMES"), 1.0f);
  // A control byte other than a line feed moves the pen by nothing.
  t->SetProperty(47, 0);
  t->SetText("\tA");
  t->Update(0.02f);
  EXPECT_EQ(t->GetTypedCount(), 1u);
  EXPECT_EQ(t->GetPenX(), 0.0f);
}

}  // namespace
