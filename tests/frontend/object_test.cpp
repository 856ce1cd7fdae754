// Menu objects: the property table, hit testing, events and their order,
// text and texture operations, custom values, fades, bounce, and the
// drawing requests that reach the seam.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frontend/menu_effect.h"
#include "frontend/menu_object.h"
#include "frontend/menu_property_names.h"
#include "frontend/test_support/frontend_test_kit.h"

namespace {

// The written id and the read id are separate, so a row can check a side effect on another
// property. Writing 150 to id 3 and reading id 6, for example, shows the width as 150 - 10 = 140.
struct PropertyRow {
  const char* what;
  uint32_t id;
  float set;
  uint32_t readId;
  float expected;
};

// Each row sets one property on a fresh object placed at x 10, y 20,
// 100 x 50, and reads one back.
TEST(MenuObjectProperties, SetAndGetFollowTheTable) {
  // Worked values: Y2 gives height 100 - 20 = 80, and the centre is 10 + 100 / 2 = 60. Colours
  // wrap rather than clamp, so 300 becomes 300 - 256 = 44 and -1 becomes 255. Font ids go through
  // a signed byte, where 200 becomes 200 - 256 = -56 and 257 becomes 1.
  const PropertyRow rows[] = {
      {"X1 moves x", 1, 30, 1, 30},
      {"X1 moves the render position by the change", 1, 30, 16, 30},
      {"RENDERX1 leaves x", 16, 70, 1, 10},
      {"RENDERX1 reads back", 16, 70, 16, 70},
      {"X2 sets the width from x", 3, 150, 6, 140},
      {"X2 reads x + width", 6, 20, 3, 30},
      {"RENDERX2 sets the width from the render x", 18, 150, 6, 140},
      {"Y2 sets the height from y", 4, 100, 7, 80},
      {"centre x is render x + width / 2", 6, 100, 20, 60},
      {"U2 is id 23", 23, 0.75f, 23, 0.75f},
      {"V1 is id 24", 24, 0.25f, 24, 0.25f},
      {"U1 is not V1", 24, 0.25f, 22, 0},
      {"colour keeps the low 8 bits", 11, 300, 11, 44},
      {"colour of a negative value", 12, -1, 12, 255},
      {"font id 200 is the signed byte -56", 26, 200, 26, -56},
      {"font id -1 reads -1", 26, -1, 26, -1},
      {"font id keeps 8 bits", 26, 257, 26, 1},
      {"MOUSEENBALED 1 enables: reads 0", 43, 1, 43, 0},
      {"MOUSEENBALED 0 disables: reads 1", 43, 0, 43, 1},
      {"VISIBLE 0", 41, 0, 41, 0},
      {"HILIGHTED 2 sets the bit", 39, 2, 39, 1},
      {"TEXTURE sets the id", 44, 7.9f, 44, 7},
      {"custom value 0", 45, 3.5f, 45, 3.5f},
      {"custom value 15", 60, -2, 60, -2},
      {"property 10 is not readable", 10, 1, 10, 0},
      {"enter effect type is not readable", 32, 3, 32, 0},
      {"unknown ids read 0", 61, 5, 61, 0},
  };
  for (const PropertyRow& row : rows) {
    SCOPED_TRACE(row.what);
    CMenuObject o;
    o.SetProperty(1, 10);
    o.SetProperty(2, 20);
    o.SetProperty(6, 100);
    o.SetProperty(7, 50);
    // From here the render position equals x and y, so the rows on ids 16, 18 and 20 start from a
    // render x of 10.
    o.UpdateRenderPosition();
    o.SetProperty(row.id, row.set);
    // An improbable start value: the rows that expect 0 from an unreadable or unknown id prove
    // that GetProperty wrote the 0, not that it left the output alone.
    float out = -999.0f;
    o.GetProperty(row.readId, &out);
    EXPECT_FLOAT_EQ(out, row.expected);
  }
}

TEST(MenuObjectProperties, ANewObjectIsVisibleEnabledAndDeafToTheMouse) {
  CMenuObject o;
  float visible = -1, enabled = -1, mouseOff = -1;
  o.GetProperty(41, &visible);
  o.GetProperty(42, &enabled);
  o.GetProperty(43, &mouseOff);
  EXPECT_EQ(visible, 1.0f);
  EXPECT_EQ(enabled, 1.0f);
  EXPECT_EQ(mouseOff, 1.0f);
  // Pins the whole flag word, 32 + 8 + 1, so a changed default shows up even in a flag that has no
  // read of its own above.
  EXPECT_EQ(o.GetFlags(), 41);
  o.SetProperty(6, 10);
  o.SetProperty(7, 10);
  // The point lies inside the 10 x 10 box, so the mouse flag alone turns it away. Writing 1 to
  // property 43 lets the same point hit, although that property reads back inverted.
  EXPECT_EQ(o.HitTest(5, 5, nullptr), nullptr);
  o.SetProperty(43, 1);
  EXPECT_EQ(o.HitTest(5, 5, nullptr), &o);
}

TEST(MenuObjectProperties, TextPropertyFormatsWholeNumbersAsIntegers) {
  // The number of decimals is a global, and 2.5 prints as "2.5000" because of it. A whole number
  // drops its decimals if it fits a 32-bit integer: 3e9 is whole but above 2147483647, so it keeps
  // the decimal form, and negative zero loses its sign.
  g_floatPrecision = 4;
  const struct {
    float value;
    const char* text;
  } rows[] = {{3, "3"}, {2.5f, "2.5000"}, {-7, "-7"}, {3e9f, "3000000000.0000"}, {-0.0f, "0"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    CMenuObject o;
    o.SetProperty(31, row.value);
    ASSERT_NE(o.GetText(), nullptr);
    EXPECT_STREQ(o.GetText(), row.text);
    EXPECT_FALSE(o.IsNumericProperty(31));
    float out = 42.0f;
    o.GetProperty(31, &out);
    EXPECT_EQ(out, 42.0f) << "the text property leaves the output as it is";
  }
}

TEST(MenuObjectHitTest, EdgesAreNotHitsAndVisibilityIsNotLookedAt) {
  CMenuObject o;
  o.SetMouseEnabled(true);
  o.SetRenderPosition(10, 20);
  o.SetWidth(100);
  o.SetHeight(50);
  // The box spans 10 to 110 across and 20 to 70 down, and its borders lie outside: 110 misses
  // while 109.9 hits. A NaN coordinate makes every ordered comparison false, so a hit has to be
  // what the comparisons prove; a test written as "not outside" would let NaN through.
  const struct {
    float x, y;
    bool hit;
  } rows[] = {{10, 30, false}, {11, 30, true}, {110, 30, false}, {109.9f, 30, true}, {50, 20, false},
              {50, 70, false}, {50, 69.5f, true}, {NAN, 30, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
    EXPECT_EQ(o.HitTest(row.x, row.y, nullptr) != nullptr, row.hit);
  }
  // A hidden object can still be hit, so a caller that wants hidden objects skipped has to check
  // visibility itself.
  o.SetFlags(kFlagVisible, false);
  EXPECT_NE(o.HitTest(50, 30, nullptr), nullptr);
}

TEST(MenuObjectText, AppendingItsOwnTextIsSafe) {
  CMenuObject o;
  o.SetText("abc");
  // The source points into the object's own buffer. The append has to take its characters before
  // it frees or overwrites that buffer, or the second half would be read from memory already
  // changed.
  o.AppendText(o.GetText());
  EXPECT_STREQ(o.GetText(), "abcabc");
  // The same with a pointer into the middle: "abcabc" gains its own tail "bcabc".
  o.AppendText(o.GetText() + 1);
  EXPECT_STREQ(o.GetText(), "abcabcbcabc");
  o.SetText(nullptr);
  EXPECT_STREQ(o.GetText(), "");
}

TEST(MenuObjectCustom, EveryObjectOwnsSixteenValues) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(".header custom=1\n.object \"A\"\n.object \"B\" custom=1\nSTOP\n"), 0);
  CMenuObject* a = h.Object("A");
  CMenuObject* b = h.Object("B");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // All sixteen values are written before any is read, so two ids that shared a slot would show
  // the later number. B is read with -1 in the output, which makes its 0 a value really read and
  // shows that A's writes did not reach it.
  for (uint32_t id = 45; id <= 60; ++id) a->SetProperty(id, static_cast<float>(id));
  for (uint32_t id = 45; id <= 60; ++id) {
    float va = 0, vb = -1;
    a->GetProperty(id, &va);
    b->GetProperty(id, &vb);
    EXPECT_EQ(va, static_cast<float>(id));
    EXPECT_EQ(vb, 0.0f);
  }
}

// Handlers append letters to LOG, so the order of events shows.
const char* const kEventProgram = R"(
.string 1 "2"
.string 2 "3"
.string 3 "4"
.string 4 "n"
.var "LOG" text 1
.var "FRAMES" int 1
.object "A" events=2/before:3/draw:4/after:5/frame:7/named
STOP
before:
  APP_V_S LOG, "2"
  RET
draw:
  APP_V_S LOG, "3"
  RET
after:
  APP_V_S LOG, "4"
  RET
frame:
  INC_V FRAMES
  RET
named:
  APP_V_S LOG, "n"
  RET
)";

TEST(MenuObjectEvents, DrawRunsThreeHandlersOnlyWhenVisible) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(kEventProgram), 0) << h.lastError;
  CMenuObject* a = h.Object("A");
  ASSERT_NE(a, nullptr);
  // One draw event runs the handlers bound to 2, 3 and 4 in that order, hence "234".
  EXPECT_TRUE(a->FireEvent(kEventDraw));
  EXPECT_EQ(h.Text("LOG"), "234");
  // Hiding the object stops the handlers around the draw as well as the draw handler itself, and
  // the event reports false. Event 7 below does not depend on visibility and still runs.
  a->SetFlags(kFlagVisible, false);
  EXPECT_FALSE(a->FireEvent(kEventDraw));
  EXPECT_EQ(h.Text("LOG"), "234");
  EXPECT_TRUE(a->FireEvent(7));
  EXPECT_EQ(h.Text("LOG"), "234n");
  EXPECT_FALSE(a->FireEvent(8)) << "an unbound handler";
  EXPECT_FALSE(a->FireEvent(23));
  EXPECT_FALSE(a->FireEvent(40)) << "numbers beyond the table name no event";
}

TEST(MenuObjectEvents, FrameHandlerRunsTwiceWhenVisibleOnceWhenHidden) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(kEventProgram), 0) << h.lastError;
  CMenuObject* a = h.Object("A");
  a->FireEvent(kEventFrame);
  EXPECT_EQ(h.Value("FRAMES"), 2.0f);
  a->SetFlags(kFlagVisible, false);
  // The counter carries on from 2, so 3 means a single further run while hidden.
  a->FireEvent(kEventFrame);
  EXPECT_EQ(h.Value("FRAMES"), 3.0f);
}

TEST(MenuObjectTexture, MissingAndNamedTextures) {
  FrontEndHarness h;
  h.platform.AddTexture("LOGO", 64, 32);
  ASSERT_EQ(h.Load(".texture 4 \"logo\"\n.object \"A\" texture=4\n.object \"B\" texture=9\nSTOP\n"), 0) << h.lastError;
  CMenuObject* a = h.Object("A");
  CMenuObject* b = h.Object("B");
  EXPECT_EQ(a->GetTextureId(), 4);
  // The script spells the name "logo" and it reads back as "LOGO", the platform's spelling: the
  // lookup ignores case.
  EXPECT_STREQ(a->GetStringProperty(44), "LOGO");
  // An id the table does not hold keeps the id and an empty name.
  EXPECT_EQ(b->GetTextureId(), 9);
  EXPECT_STREQ(b->GetTextureNameBuffer(), "");
  // SetTexture(-1) empties the name and keeps the id, which still draws.
  a->SetTexture(-1);
  EXPECT_EQ(a->GetTextureId(), 4);
  EXPECT_STREQ(a->GetTextureNameBuffer(), "");
  // Drawing goes by the id, not by the name buffer. A's name is empty by now, yet its id 4 still
  // finds the texture, while B's id 9 finds none and the quad is still requested.
  a->DrawTextured();
  b->DrawTextured();
  ASSERT_EQ(h.seam.quads.size(), 2u);
  ASSERT_NE(h.seam.quads[0].texture, nullptr);
  EXPECT_STREQ(h.seam.quads[0].texture->GetName(), "LOGO");
  EXPECT_EQ(h.seam.quads[1].texture, nullptr) << "a missing texture draws plain";
  // The string form: quotes stripped, a known name takes its id.
  b->SetStringProperty(44, "\"Logo\" trailing");
  EXPECT_EQ(b->GetTextureId(), 4);
  // An unknown name is stored but has no id to bring along, so the id stays at 4. After this call
  // the name and the id describe different textures, and code that needs the drawn texture must
  // look at the id.
  b->SetStringProperty(44, "\"OTHER\"");
  EXPECT_STREQ(b->GetTextureNameBuffer(), "OTHER");
  EXPECT_EQ(b->GetTextureId(), 4);
}

TEST(MenuObjectDrawing, RegisterSevenSuppliesRotationPivotAndDepth) {
  FrontEndHarness h;
  ASSERT_EQ(h.Load(".object \"A\" x=10 y=20 width=30 height=40 z=3 red=10 green=20 blue=30 alpha=200\n"
                   ".object \"CTX\" x=100 y=200 z=9\nSTOP\n"),
            0);
  CMenuObject* a = h.Object("A");
  CMenuObject* ctx = h.Object("CTX");
  // Loading sets x and y but leaves the render position at 0, and the quads take the render
  // position. Without this update the first quad would not start at 10, 20.
  a->UpdateRenderPosition();
  ctx->UpdateRenderPosition();
  a->SetProperty(15, 0.5f);
  a->SetProperty(28, 0.25f);
  ctx->SetProperty(28, 1.5f);
  ctx->SetProperty(29, 5);
  ctx->SetProperty(30, 6);
  // Drawn while object register 7 is still empty, so rotation, pivot and depth come from the
  // object itself. This call has to come before the register is set to give the comparison its
  // first half.
  a->DrawPlain();
  // From here CTX supplies these values to A's quad: the pivot is its render position plus its
  // pivot offsets, 100 + 5 = 105 and 200 + 6 = 206, and the depth is 9. Text takes the angle from
  // CTX but not the depth.
  h.vm().SetObjectRegister(7, ctx);
  a->DrawPlain();
  a->SetText("hi");
  a->DrawText();
  ASSERT_EQ(h.seam.quads.size(), 2u);
  const MenuQuadRequest& own = h.seam.quads[0];
  EXPECT_EQ(own.x, 10.0f);
  EXPECT_EQ(own.y, 20.0f);
  EXPECT_EQ(own.width, 30.0f);
  EXPECT_EQ(own.alpha, 100) << "200 x 0.5";
  EXPECT_EQ(own.angle, 0.25f);
  EXPECT_EQ(own.pivotX, 10.0f);
  EXPECT_EQ(own.depth, 3.0f);
  const MenuQuadRequest& other = h.seam.quads[1];
  EXPECT_EQ(other.angle, 1.5f);
  EXPECT_EQ(other.pivotX, 105.0f);
  EXPECT_EQ(other.pivotY, 206.0f);
  EXPECT_EQ(other.depth, 9.0f);
  ASSERT_EQ(h.seam.texts.size(), 1u);
  EXPECT_EQ(h.seam.texts[0].text, "hi");
  EXPECT_EQ(h.seam.texts[0].request.angle, 1.5f);
  EXPECT_EQ(h.seam.texts[0].request.depth, 3.0f) << "text keeps its own depth";
}

TEST(MenuObjectDrawing, DerivedAlphaIsClampedToAByte) {
  // Alpha is 200 x the render alpha, limited to 0 to 255 and then cut to a whole number: 400 gives
  // 255, -200 gives 0, and 199.8 gives 199 without rounding. NaN has to be caught too, since
  // converting it to an integer is undefined.
  const struct {
    float renderAlpha;
    int alpha;
  } rows[] = {{1.0f, 200}, {2.0f, 255}, {-1.0f, 0}, {NAN, 0}, {0.999f, 199}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.renderAlpha);
    // DrawPlain is handed no seam, so constructing this one is what puts it in place. A new one
    // per row also keeps the count of quads at one.
    RecordingSeam seam;
    CMenuObject o;
    o.SetProperty(14, 200);
    o.SetProperty(15, row.renderAlpha);
    o.DrawPlain();
    ASSERT_EQ(seam.quads.size(), 1u);
    EXPECT_EQ(seam.quads[0].alpha, row.alpha);
  }
}

TEST(MenuObjectFades, ColourMoveAndTableLimits) {
  CMenuObject o;
  o.SetProperty(11, 0);
  const int32_t colour[4] = {300, 255, 255, 255};  // above 255: clamped
  MenuFades::Start(&o, 1, colour, 100);
  float red = 0;
  // Fades advance by a fixed step per update and not by elapsed time, so a time of 0 still moves
  // them. Red goes 100, 200, 255; had the target stayed at 300, the third step would have brought
  // it there.
  for (int i = 0; i < 3; ++i) o.Update(0);
  o.GetProperty(11, &red);
  EXPECT_EQ(red, 255.0f);
  EXPECT_EQ(MenuFades::CountFor(&o), 0) << "the record is freed at the target";

  // A move already at its target is done at once (no division by zero).
  const int32_t here[4] = {0, 0, 0, 0};
  MenuFades::Start(&o, 2, here, 5);
  o.Update(0);
  float x = -1;
  o.GetProperty(1, &x);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(MenuFades::CountFor(&o), 0);

  // Unequal axes move in proportion: 30 and 10 by a step of 8 -> 6 and 2.
  const int32_t target[4] = {30, 10, 0, 0};
  // The step is shared out by each axis's part of the summed distance: 8 x 30 / 40 = 6 and 8 x 10
  // / 40 = 2. It is not the length of the diagonal.
  MenuFades::Start(&o, 2, target, 8);
  o.Update(0);
  float y = -1;
  o.GetProperty(1, &x);
  o.GetProperty(2, &y);
  EXPECT_FLOAT_EQ(x, 6.0f);
  EXPECT_FLOAT_EQ(y, 2.0f);
  // Drops the unfinished move where it stands, so the objects below find the whole table free.
  MenuFades::Stop(&o);

  CMenuObject many[40];
  // The table has 38 places for all objects together. The starts at index 38 and 39 find it full
  // and are dropped without an error; a null object asks for the count over the whole table.
  for (CMenuObject& m : many) MenuFades::Start(&m, 3, target, 1);
  EXPECT_EQ(MenuFades::CountFor(nullptr), 38);
  EXPECT_EQ(MenuFades::CountFor(&many[38]), 0);
  // The table is static and shared, so records left here would take places from later tests.
  MenuFades::Reset();
}

TEST(MenuObjectBounce, FirstFramesInThousandths) {
  CMenuObject o;
  // The bounce starts at speed 1.5. An update first takes 19.6 x seconds off the speed and then
  // adds the speed to the offset. If the offset ends at or below 0, it is set to 0 and the speed
  // is turned round at three quarters: -0.46 becomes 0.345. The getters give whole thousandths.
  o.StartBounce(2);
  // s = 0.1: speed 1.5 - 1.96 = -0.46, offset -0.46 <= 0: offset 0,
  // speed 0.345: goes on.
  o.Update(0.1f);
  EXPECT_EQ(o.GetBounceOffset(), 0);
  EXPECT_EQ(o.GetBounceSpeed(), 345);
  EXPECT_EQ(o.GetBounceDirection(), 2);
  // Next: speed 0.345 - 1.96 = -1.615, offset <= 0: speed 1.211 (1211).
  o.Update(0.1f);
  EXPECT_EQ(o.GetBounceSpeed(), 1211);
  // A small step climbs: speed 1.211 - 0.196 = 1.015, offset 1.015.
  o.Update(0.01f);
  EXPECT_EQ(o.GetBounceOffset(), 1015);
  EXPECT_FLOAT_EQ(o.GetRenderY(), 1.015f);
  // Each rebound keeps three quarters of the speed; once a rebound is
  // below 0.1 the bounce ends. (Speeds are per frame and gravity per
  // second, so with frames of 1/60 s the rebounds settle at 0.14 and the
  // object keeps a faint bounce; with 1/100 s they settle below 0.1.)
  CMenuObject slow;
  slow.StartBounce(1);
  int frames = 0;
  // The frame limit turns a bounce that does not settle into a failed check instead of a test that
  // hangs.
  while (slow.GetBounceDirection() != 0 && frames < 1000) {
    slow.Update(0.01f);
    ++frames;
  }
  EXPECT_GT(frames, 20);
  EXPECT_LT(frames, 1000);
  EXPECT_EQ(slow.GetRenderY(), 0.0f);
}

}  // namespace

namespace {

TEST(MenuObjectHandlers, SettingOneHandlerByNumber) {
  CMenuObject o;
  o.SetHandler(5, 7);
  // 22 is the highest number that takes a handler. Larger ones are ignored, and reading 23 gives
  // the same -1 as an event that was not set; writing -1 unbinds.
  o.SetHandler(22, 3);
  o.SetHandler(23, 9);  // no such event
  o.SetHandler(1000, 9);
  EXPECT_EQ(o.GetHandler(5), 7);
  EXPECT_EQ(o.GetHandler(22), 3);
  EXPECT_EQ(o.GetHandler(4), -1);
  EXPECT_EQ(o.GetHandler(23), -1);
  o.SetHandler(5, -1);
  EXPECT_EQ(o.GetHandler(5), -1);
}

TEST(MenuObjectPropertyNames, NamesByNumberAndTheMarkedSet) {
  const char* unknown = "EPLatformRROR - UNKNOWN PROPERTY";
  // Being marked is not the same as being unknown: the unknown numbers here are marked, but so are
  // named ones such as ALPHA, TEXT, ENABLED, TEXTURE and the custom values.
  const struct {
    uint32_t id;
    const char* name;
    bool marked;
  } rows[] = {
      {0, unknown, true},      {1, "X1", false},          {4, "Y2", false},
      {7, "HEIGHT", false},    {8, unknown, false},       {10, unknown, true},
      {13, "BLUE", false},     {14, "ALPHA", true},       {15, "RENDERALPHA", false},
      {19, "RENDERY2", false}, {20, unknown, true},       {21, unknown, true},
      {22, "U1", false},       {25, "V2", false},         {30, "PIVOTY", false},
      {31, "TEXT", true},      {32, unknown, true},       {38, unknown, true},
      {39, "HILIGHTED", false}, {41, "VISIBLE", false},   {42, "ENABLED", true},
      {43, "MOUSEENBALED", false}, {44, "TEXTURE", true}, {45, "ObjectPropertyCustom0", true},
      {52, "ObjectPropertyCustom7", true}, {60, "ObjectPropertyCustom15", true},
      {61, unknown, true},     {0xFFFFFFFFu, unknown, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_STREQ(MenuPropertyName(r.id), r.name);
    EXPECT_EQ(IsMarkedProperty(r.id), r.marked);
  }
}

TEST(MenuObjectFades, FinishingAppliesEveryTargetAtOnce) {
  CMenuObject o, other;
  o.SetProperty(1, 10);
  o.SetProperty(2, 20);
  const int32_t colour[4] = {300, 0x10020, 5, 255};  // 300 clamps, 0x10020 keeps 16 bits: 32
  const int32_t move[4] = {50, -7, 0, 0};
  const int32_t size[4] = {30, 40, 0, 0};
  // The four targets run U1, V1, U2, V2, while the property ids run U1, U2, V1, V2 from 22. The
  // second target therefore lands in id 24 and the third in id 23.
  const int32_t uv[4] = {1, 2, 3, 4};
  // Different kinds of fade on one object run side by side, each with its own target, and one
  // Finish has to apply all of them.
  MenuFades::Start(&o, 1, colour, 1);
  MenuFades::Start(&o, 2, move, 1);
  MenuFades::Start(&o, 3, size, 1);
  MenuFades::Start(&o, 4, uv, 1);
  MenuFades::Start(&other, 2, move, 1);
  MenuFades::Finish(&o);
  EXPECT_EQ(MenuFades::CountFor(&o), 0);
  EXPECT_EQ(MenuFades::CountFor(&other), 1) << "other objects keep their fades";
  const struct {
    uint32_t id;
    float expected;
  } rows[] = {{11, 255}, {12, 32}, {13, 5}, {14, 255}, {1, 50}, {2, -7}, {6, 30}, {7, 40},
              {22, 1}, {24, 2}, {23, 3}, {25, 4}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    float v = -100;
    o.GetProperty(r.id, &v);
    EXPECT_EQ(v, r.expected);
  }
  MenuFades::Finish(&o);  // nothing left: no change
  float x = 0;
  o.GetProperty(1, &x);
  EXPECT_EQ(x, 50.0f);
  MenuFades::Reset();
}

// A wobble of amplitude 10 at frequency pi over 2 s, in steps of 0.5 s:
// offsets sin(t pi) x 10 x (1 - t / 2) for t = 0, 0.5, 1, 1.5 are 0, 7.5,
// 0, -2.5; the wobble ends when t reaches 2.
TEST(MenuObjectWobble, DecaysOverItsDurationAndEndsOrLoops) {
  const float pi = 3.14159265f;
  const struct {
    const char* what;
    uint32_t kind;
    bool loop;
    bool vertical;
    float sign;
  } rows[] = {{"down", 2, false, true, 1}, {"up", 1, false, true, -1}, {"left", 3, false, false, -1},
              {"right, looping", 4, true, false, 1}};
  const float offsets[] = {0, 7.5f, 0, -2.5f, 0, 7.5f};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    CMenuObject o;
    o.SetProperty(1, 10);
    o.SetProperty(2, 20);
    o.StartWobble(r.kind, 10, pi, 2, r.loop);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      // An update places the object for the current t and then advances t. The fourth one still
      // shows -2.5 for t = 1.5, but t then reaches 2 and the kind is already 0. The fifth puts the
      // object back at rest or, when looping, starts again at t = 0.
      o.Update(0.5f);
      const float expected = i < 4 || r.loop ? r.sign * offsets[i] : 0.0f;
      EXPECT_NEAR(r.vertical ? o.GetRenderY() - 20 : o.GetRenderX() - 10, expected, 1e-4);
      EXPECT_NEAR(r.vertical ? o.GetRenderX() : o.GetRenderY(), r.vertical ? 10 : 20, 1e-6);
      EXPECT_EQ(o.GetWobbleKind(), i < 3 || r.loop ? r.kind : 0u);
    }
  }
  // No wobble without a positive duration or with a kind past the four
  // directions: the position stays a number.
  const struct {
    uint32_t kind;
    float duration;
  } refused[] = {{2, 0}, {2, -1}, {2, NAN}, {5, 2}, {0, 2}};
  for (const auto& r : refused) {
    CMenuObject o;
    // Asks for a loop, so a wrongly accepted wobble could not end by itself. A duration of 0 would
    // divide by zero, and NaN has to fail the check for a positive duration as well.
    o.StartWobble(r.kind, 10, pi, r.duration, true);
    EXPECT_EQ(o.GetWobbleKind(), 0u);
    o.Update(0.5f);
    EXPECT_EQ(o.GetRenderY(), 0.0f);
  }
}

}  // namespace
