// The 2D renderer's further operations, one row each, and its script
// library on a loaded program's interpreter (a row per function number).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine_instance.h"
#include "engine/core/vector.h"
#include "frontend/menu_font.h"
#include "frontend/menu_object.h"
#include "frontend/renderer_2d.h"
#include "frontend/renderer_2d_functions.h"
#include "frontend/test_support/frontend_test_kit.h"

namespace {

using Call = RecordingPlatform::Call;

// The renderer is a global, so its state would leak from one test into the next. The fixture puts
// it back before and after each test and records in its own platform what the renderer sends out.
class Renderer2DExtra : public ::testing::Test {
 protected:
  void SetUp() override {
    g_renderer2D.ResetForTest();
    // The target size goes in before Reset, since the clip rectangle a fresh pass starts with
    // spans the target: 1024 wide gives a right edge of 1025.5.
    g_renderer2D.SetTargetSize(1024.0f, 768.0f);
    g_renderer2D.Reset(1);
    texture = platform.AddTexture("tex", 64, 32);
  }
  void TearDown() override {
    g_renderer2D.ResetForTest();
    // A static member, not part of the fixture: left on by one test it would still be on in the
    // next.
    Renderer2D::s_wave = false;
  }
  Call LastQuad() {
    const auto quads = platform.Quads();
    EXPECT_FALSE(quads.empty());
    return quads.empty() ? Call() : quads.back();
  }
  RecordingPlatform platform;
  FakeTexture* texture = nullptr;
};

// Runs a table of small checks. A row returns one bool, so a failure names the row through
// SCOPED_TRACE but not which comparison broke.
TEST_F(Renderer2DExtra, EachOperation) {
  Renderer2D& r = g_renderer2D;
  FakeTexture* tex = texture;
  RecordingPlatform* p = &platform;
  // The lambdas capture by reference and run inside this function, so the locals they use are
  // still alive. Rows must not depend on each other's renderer state, which is reset before each
  // one; the texture object is shared and is not reset.
  const struct {
    const char* what;
    std::function<bool()> check;
  } rows[] = {
      {"orientation turns the scale",
       [&] {
         // A quarter turn swaps the sides, so the scales become 1024 / 768 across and 768 / 1024 =
         // 0.75 down. 0.75 is exact in binary and compared with ==; 1.333... is not and needs the
         // tolerance.
         r.SetOrientation(1);
         return r.GetOrientation() == 1 && r.GetViewportHeight() == 0.75f &&
                std::fabs(r.GetViewportWidth() - 1024.0f / 768.0f) < 1e-6f;
       }},
      {"screen scale and offset, read back",
       [&] {
         r.SetScreenScaleX(2);
         r.SetScreenScaleY(3);
         r.SetScreenOffsetX(4);
         r.SetScreenOffsetY(5);
         return r.GetViewportWidth() == 2 && r.GetViewportHeight() == 3 && r.GetViewportLeft() == 4 &&
                r.GetViewportTop() == 5;
       }},
      {"without the clip switch a quad outside is drawn whole",
       [&] {
         // The quad spans 50 to 60 and the clip ends at 10, so with clipping on nothing would be
         // left of it. With the switch off it goes out unchanged, its right edge at 50 + 10 - 0.5
         // = 59.5.
         r.SetByteFlag(0);
         r.SetClipRect(0, 0, 10, 10);
         r.SetTexture(tex);
         r.SetRect(50, 50, 10, 10);
         r.DrawQuadClipped();
         return !r.GetClipSwitch() && p->Quads().size() == 1 && p->Quads()[0].v[2].x == 59.5f;
       }},
      {"text scale doubles a glyph",
       [&] {
         CMenuFont font;
         const std::vector<uint8_t> record = SyntheticFontRecord();
         font.InitFromRecord(record.data(), record.size());
         // The platform has to know the texture before the font asks for it by name.
         p->AddTexture("font", 256, 256);
         font.LoadTextureNamed("font");
         r.SetTextScale(2);
         r.DrawText(&font, 0, 0, "A", 255, 255, 255, 255, 0);
         // The difference of the two top corners is the glyph's width on screen: 16 at scale 2, so
         // 8 at scale 1.
         return r.GetTextScale() == 2 && p->Quads().size() == 1 && p->Quads()[0].v[1].x - p->Quads()[0].v[0].x == 16;
       }},
      {"the blink clock advances",
       [&] {
         r.AdvanceClock(0.5f);
         r.AdvanceClock(0.25f);
         // Both steps and their sum are exact in binary, so == holds; steps such as 0.1 would need
         // a tolerance.
         return r.GetBlinkClock() == 0.75f;
       }},
      {"inline images inside 0-15 only",
       [&] {
         // Slot 15 is the last valid one. The two bad indexes must be ignored, not clamped: 16
         // clamped would overwrite slot 15 and -1 clamped would fill slot 0, which is why both
         // slots are looked at below.
         r.SetInlineImage(15, tex, 0.1f, 0.2f, 0.3f, 0.4f, 5, 6, 7);
         r.SetInlineImage(16, tex, 1, 1, 1, 1, 9, 9, 9);
         r.SetInlineImage(-1, tex, 1, 1, 1, 1, 9, 9, 9);
         r.SetInlineImageSize(15, 11, 12, 13);
         r.SetInlineImageSize(16, 1, 1, 1);
         const Renderer2D::InlineImage& i = r.GetInlineImage(15);
         return i.texture == tex && i.topV == 0.2f && i.width == 11 && i.height == 12 && i.yOffset == 13 &&
                r.GetInlineImage(0).texture == nullptr;
       }},
      {"rotation axis",
       [&] {
         r.SetRotationAxis(2);
         return r.GetRotationAxis() == 2;
       }},
      {"single clip edges: whole part - 0.5",
       [&] {
         // The fraction is cut towards zero, so -3.5 reads back as -3, where rounding down would
         // give -4.
         r.SetClipLeft(10.7f);
         r.SetClipTop(-3.5f);
         r.SetClipRight(300.2f);
         r.SetClipBottom(200);
         float a, b, c, d;
         r.GetClipRect(&a, &b, &c, &d);
         return a == 10 && b == -3 && c == 300 && d == 200;
       }},
      {"whole and oriented target sizes, the screen size",
       [&] {
         // The whole size drops the fractions (800.9 to 800), and orientation 3 swaps the two
         // sides. The screen size does not follow the target: it stays 1024 x 768 here.
         r.SetTargetSize(800.9f, 600.2f);
         int32_t w, h, ow, oh;
         r.GetTargetSizeWhole(&w, &h);
         r.SetOrientation(3);
         r.GetOrientedTargetSize(&ow, &oh);
         float sw, sh;
         r.GetScreenSize(&sw, &sh);
         return w == 800 && h == 600 && ow == 600 && oh == 800 && sw == 1024 && sh == 768;
       }},
      {"quad edges",
       [&] {
         // The bounds come back as left, right, top, bottom, so b[1] is the right edge and b[2]
         // the top.
         float b[4];
         r.SetRect(10, 20, 100, 50);
         // Right and bottom edges lose their fraction and then half a pixel: 50.8 becomes 50 - 0.5
         // = 49.5, and 30.2 becomes 29.5. An edge moves two corners: the right one is corners 1
         // and 2, the bottom one corners 2 and 3.
         r.SetEdge(Renderer2D::Edge::kRight, 50.8f);
         r.SetEdge(Renderer2D::Edge::kBottom, 30.2f);
         const bool first = r.Vertex(1).x == 49.5f && r.Vertex(2).x == 49.5f && r.Vertex(2).y == 29.5f &&
                            r.Vertex(3).y == 29.5f;
         r.GetQuadBounds(&b[0], &b[1], &b[2], &b[3]);
         const bool bounds = b[1] == 49.5f && b[3] == 29.5f;
         // These two take a size instead of a position and count from the opposite edge: 10 + 40 -
         // 0.5 = 49.5 across, 20 + 10 - 0.5 = 29.5 down.
         r.SetEdge(Renderer2D::Edge::kRightByWidth, 40.9f);
         r.SetEdge(Renderer2D::Edge::kBottomByHeight, 10);
         const bool second = r.Vertex(1).x == 49.5f && r.Vertex(3).y == 29.5f;
         // Left and top edges are cut to 16 bits and get no half pixel: 70000 - 65536 = 4464. The
         // sign survives, so -5.9 gives -5.
         r.SetEdge(Renderer2D::Edge::kLeft, 70000);
         r.SetEdge(Renderer2D::Edge::kTop, -5.9f);
         r.GetQuadBounds(&b[0], &b[1], &b[2], &b[3]);
         return first && bounds && second && r.Vertex(0).x == 4464 && r.Vertex(3).x == 4464 && r.Vertex(1).y == -5 &&
                b[0] == 4464 && b[2] == -5;
       }},
      {"coordinate edges over the recorded size",
       [&] {
         r.SetTexture(tex);  // records 64 x 32
         // Texels are divided by the size recorded by SetTexture: 16 / 64 and 8 / 32 are both
         // 0.25, 64 / 64 is 1 and 16 / 32 is 0.5. As with positions, an edge sets the two corners
         // lying on it.
         r.SetUVEdge(Renderer2D::UVEdge::kLeftU, 16);
         r.SetUVEdge(Renderer2D::UVEdge::kTopV, 8);
         r.SetUVEdge(Renderer2D::UVEdge::kRightU, 64);
         r.SetUVEdge(Renderer2D::UVEdge::kBottomV, 16);
         return r.Vertex(0).u == 0.25f && r.Vertex(3).u == 0.25f && r.Vertex(1).v == 0.25f && r.Vertex(2).u == 1.0f &&
                r.Vertex(3).v == 0.5f;
       }},
      {"texel rectangle with the texture's scale",
       [&] {
         tex->SetUVScale(32, 16);  // scale 2 both ways
         r.SetTexture(tex);
         // The arguments are left, top, width and height. With scale 2 the left is 8 * 2 / 64 =
         // 0.25 and the right (8 + 8) * 2 / 64 = 0.5; down, 4 * 2 / 32 = 0.25 and 8 * 2 / 32 =
         // 0.5.
         r.SetUVTexels(8, 4, 8, 4);
         const bool scaled = r.Vertex(0).u == 0.25f && r.Vertex(0).v == 0.25f && r.Vertex(2).u == 0.5f &&
                             r.Vertex(2).v == 0.5f;
         // The texture belongs to the fixture and outlives the row, so its scale goes back to 1
         // for the rows after this one. The result is taken first, so the row can still return it.
         tex->SetUVScale(64, 32);
         return scaled;
       }},
      {"edge colours",
       [&] {
         r.SetColour(0, 0, 0, 0);
         // An edge colours two corners and a later edge overwrites the corner it shares. Top,
         // right, bottom in this order leave corners 0 to 3 with 1, 2, 3, 3; the left edge then
         // takes corners 0 and 3.
         r.SetEdgeColour(Renderer2D::QuadSide::kTop, 1, 1, 1, 1);
         r.SetEdgeColour(Renderer2D::QuadSide::kRight, 2, 2, 2, 2);
         r.SetEdgeColour(Renderer2D::QuadSide::kBottom, 3, 3, 3, 3);
         const bool a = r.Vertex(0).r == 1 && r.Vertex(1).r == 2 && r.Vertex(2).r == 3 && r.Vertex(3).r == 3;
         r.SetEdgeColour(Renderer2D::QuadSide::kLeft, 4, 4, 4, 4);
         return a && r.Vertex(0).g == 4 && r.Vertex(3).b == 4 && r.Vertex(1).a == 2;
       }},
      {"channels, clamped",
       [&] {
         r.SetColour(9, 9, 9, 9);
         // Without a corner number the channel is set on the whole quad, with one only on that
         // corner. Values are clamped to 0 to 255, so 300 gives 255 and -5 gives 0.
         r.SetChannel(Renderer2D::Channel::kRed, 300);
         r.SetChannel(2u, Renderer2D::Channel::kAlpha, -5);
         r.SetChannel(1u, Renderer2D::Channel::kGreen, 128);
         // Corners run from 0 to 3. Number 4 must be ignored rather than wrap round to corner 0,
         // whose blue is still 9 afterwards.
         r.SetChannel(4u, Renderer2D::Channel::kBlue, 1);
         return r.Vertex(0).r == 255 && r.Vertex(3).r == 255 && r.Vertex(2).a == 0 && r.Vertex(0).a == 9 &&
                r.Vertex(1).g == 128 && r.Vertex(0).b == 9;
       }},
      {"free corners: the first two moved",
       [&] {
         // Only corners 0 and 1 move by half a pixel; 2 and 3 stay as given. The bounds follow the
         // moved corners, so the left is 9.5 while the right is 110, from corner 2, and not 109.5.
         r.SetQuadCorners(10, 20, 110, 20, 110, 70, 10, 70);
         float b[4];
         r.GetQuadBounds(&b[0], &b[1], &b[2], &b[3]);
         return r.Vertex(0).x == 9.5f && r.Vertex(1).y == 19.5f && r.Vertex(2).x == 110 && r.Vertex(3).y == 70 &&
                b[0] == 9.5f && b[1] == 110 && b[2] == 19.5f && b[3] == 70;
       }},
      {"a free quad is not clamped, only rejected",
       [&] {
         r.SetClipRect(0, 0, 100, 100);
         // This quad overlaps the clip, so it is drawn whole and keeps its 150 although the clip
         // ends at 100. The second one lies wholly outside and adds nothing, so the count stays at
         // one.
         r.SetQuadCorners(50, 50, 150, 50, 150, 150, 50, 150);
         r.DrawFreeQuad();
         const bool drawn = p->Quads().size() == 1 && p->Quads()[0].v[2].x == 150;
         r.SetQuadCorners(150, 150, 250, 150, 250, 250, 150, 250);
         r.DrawFreeQuad();
         return drawn && p->Quads().size() == 1;
       }},
      {"a free quad with the orientation",
       [&] {
         r.SetOrientation(2);
         // Scales are set after the orientation, because SetOrientation writes them itself.
         // Orientation 2 is a half turn, so a corner at (9.5, 19.5) lands at (1024 - 9.5, 768 -
         // 19.5).
         r.SetScreenScaleX(1);
         r.SetScreenScaleY(1);
         r.SetQuadCorners(10, 20, 110, 20, 110, 70, 10, 70);
         r.DrawFreeQuad(true);
         return p->Quads().size() == 1 && p->Quads()[0].v[0].x == 1024 - 9.5f && p->Quads()[0].v[0].y == 768 - 19.5f;
       }},
      {"a filled rectangle ends the batch and is clamped",
       [&] {
         r.SetTexture(tex);
         r.SetClipRect(0, 0, 100, 100);
         // Cleared after SetTexture so that only the rectangle's own calls count: the flush of the
         // old batch, the switch to no texture, and the quad.
         p->calls.clear();
         // The right edge would be 90 + 20 = 110. The clip at 100 cuts it to 99.5, with the same
         // half pixel as an ordinary edge.
         r.DrawFilledRect(90, 10, 20, 20, 1, 2, 3, 4);
         return p->calls.size() == 3 && p->calls[0].kind == Call::kFlushQuads && p->Quads()[0].texture == nullptr &&
                p->Quads()[0].v[1].x == 99.5f && p->Quads()[0].v[0].b == 3;
       }},
      {"a gradient takes the current texture",
       [&] {
         r.SetTexture(tex);
         r.SetUV(0, 0, 1, 1);
         // Colours are packed as alpha, red, green, blue from the top byte down. The first goes to
         // the top corners 0 and 1, the second to the bottom corners 2 and 3, so corner 2 has
         // alpha 0x80.
         r.DrawVerticalGradient(10, 10, 20, 20, 0xFF102030u, 0x80405060u);
         const Call q = p->Quads()[0];
         return q.texture == tex && q.v[0].r == 0x10 && q.v[1].b == 0x30 && q.v[2].a == 0x80 && q.v[3].g == 0x50;
       }},
      {"a plain horizontal gradient",
       [&] {
         // Here the first colour is the left side, corners 0 and 3, and the second the right side,
         // corners 1 and 2. Blue to red makes a mix-up of the sides show.
         r.DrawHorizontalGradient(10, 10, 20, 20, 0xFF0000FFu, 0xFFFF0000u);
         const Call q = p->Quads()[0];
         return q.texture == nullptr && q.v[0].b == 255 && q.v[3].b == 255 && q.v[1].r == 255 && q.v[2].r == 255;
       }},
      {"text rotation from a record, cleared",
       [&] {
         // The record holds the angle, then the pivot's x and y.
         const float record[3] = {1.5f, 2, 3};
         r.SetTextRotationFromRecord(record);
         float a, x, y;
         r.GetTextRotation(&a, &x, &y);
         const bool set = a == 1.5f && x == 2 && y == 3;
         // Clearing sets only the angle to 0; the pivot keeps its last value, so x still reads 2.
         r.ClearTextRotation();
         r.GetTextRotation(&a, &x, &y);
         return set && a == 0 && x == 2;
       }},
      {"points to the screen",
       [&] {
         r.SetScreenScaleX(2);
         r.SetScreenScaleY(3);
         r.SetScreenOffsetX(5);
         r.SetScreenOffsetY(7);
         float x = 3, y = 4, ox = 3, oy = 4;
         // The flag chooses whether the offset is added after scaling: 3 * 2 = 6 without it and 6
         // + 5 = 11 with it, 4 * 3 = 12 and 12 + 7 = 19 down.
         r.ToScreen(&x, &y, false);
         r.ToScreen(&ox, &oy, true);
         return x == 6 && y == 12 && ox == 11 && oy == 19;
       }},
      {"the virtual screen",
       [&] {
         float a, b, c, d;
         // The virtual screen is 640 x 512 even though the target is 1024 x 768.
         r.GetVirtualScreen(&a, &b, &c, &d);
         return a == 0 && b == 0 && c == 640 && d == 512;
       }},
      {"the staged clip never clips",
       [&] {
         r.SetClipRect(0, 0, 100, 100);
         r.SetRect(50, 50, 100, 10);
         // The right edge is 50 + 100 - 0.5 = 149.5, well past the clip's 100, and the call leaves
         // it there.
         r.ClipTexturedQuadStaged();
         return r.Vertex(1).x == 149.5f;
       }},
      {"the byte operation rebuilds the scale",
       [&] {
         r.SetScreenScaleX(7);
         // Whatever the scale was, the call works it out afresh, so the 7 set just before is lost
         // and the width is 1 again.
         r.SetScreenMode(3);
         return r.GetViewportWidth() == 1.0f;
       }},
      {"the one-argument query", [&] { return r.QueryUnused(12) == -1; }},
  };
  // The recorded calls are cleared last, after the renderer is set up, so the counts in a row
  // cover only what the row itself did.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_renderer2D.ResetForTest();
    g_renderer2D.SetTargetSize(1024.0f, 768.0f);
    g_renderer2D.Reset(1);
    platform.calls.clear();
    EXPECT_TRUE(row.check());
  }
}

// The left edge serves as a serial number for each pushed rectangle, which shows both the order of
// the pops and which push was lost.
TEST_F(Renderer2DExtra, ClipStackHoldsTwelve) {
  Renderer2D& r = g_renderer2D;
  for (int i = 0; i < 13; ++i) {
    r.SetClipRect(static_cast<float>(i), 0, 500, 500);
    r.PushClipRect();  // the 13th is dropped
  }
  EXPECT_EQ(r.GetClipStackCount(), 12);
  // A value that was never pushed, so the first pop has to restore 11 visibly and cannot pass by
  // leaving the current rectangle alone.
  r.SetClipRect(99, 0, 500, 500);
  float left, t, rr, b;
  for (int i = 11; i >= 0; --i) {
    r.PopClipRect();
    r.GetClipRect(&left, &t, &rr, &b);
    EXPECT_EQ(left, static_cast<float>(i));
  }
  r.PopClipRect();  // empty: nothing
  r.GetClipRect(&left, &t, &rr, &b);
  EXPECT_EQ(left, 0.0f);
  EXPECT_EQ(r.GetClipStackCount(), 0);
}

// The lines of a frame stay one screen pixel thick when the screen is larger than the target. At
// 2048 pixels for a target of 1024 the scale is 2, so a line is half a unit thick before mapping.
TEST_F(Renderer2DExtra, FramesAreOneScreenPixelThick) {
  const struct {
    int32_t screenW, screenH;
    float thickness;  // in screen pixels after mapping
  } rows[] = {{1024, 768, 1.0f}, {2048, 1536, 1.0f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.screenW);
    // The screen size is changed before Reset and DrawFrame, so that the mapping and the thickness
    // are worked out from the new size.
    platform.SetScreenSize(row.screenW, row.screenH, 0, 0, 0, 0);
    g_renderer2D.SetTargetSize(1024, 768);
    g_renderer2D.Reset(1);
    g_renderer2D.SetTexture(texture);
    platform.calls.clear();
    g_renderer2D.DrawFrame(10, 20, 100, 50, 5, 6, 7, 8);
    // The frame is plain, so the textured batch has to be ended before its first line is queued.
    EXPECT_EQ(platform.calls[0].kind, Call::kFlushQuads);
    const auto quads = platform.Quads();
    ASSERT_EQ(quads.size(), 4u);
    EXPECT_FLOAT_EQ(quads[0].v[3].y - quads[0].v[0].y, row.thickness);  // top
    EXPECT_FLOAT_EQ(quads[1].v[3].y - quads[1].v[0].y, row.thickness);  // bottom
    EXPECT_FLOAT_EQ(quads[2].v[1].x - quads[2].v[0].x, row.thickness);  // left
    EXPECT_FLOAT_EQ(quads[3].v[1].x - quads[3].v[0].x, row.thickness);  // right
    // The bottom edge is 20 + 50 - 0.5 = 69.5 in target units: 69.5 on the first screen and 139 on
    // the second.
    const float scale = static_cast<float>(row.screenW) / 1024.0f;
    EXPECT_FLOAT_EQ(quads[1].v[3].y, 69.5f * scale);  // the bottom edge ends the rectangle
    EXPECT_EQ(quads[3].v[2].a, 8);
    EXPECT_EQ(quads[3].texture, nullptr);
  }
}

// Shortening drops letters from inside words so that a name stays readable. The limit is a goal,
// not a promise: when no word can give up a letter, the result stays longer than asked, as "ab
// 12345" does with a limit of 3.
TEST_F(Renderer2DExtra, ShortenTextToWidth) {
  std::vector<char> out;
  const struct {
    const char* text;
    int32_t bytes;
    const char* expected;
  } rows[] = {
      // The longest word loses the letter before its last, again and again.
      {"Paracetamol 500", 12, "Paracetl 500"},
      {"short", 10, "short"},
      {"ab 12345", 3, "ab 12345"},  // digits are never taken, nor two-letter words
      {"Cough Syrup", 7, "Coh Syp"},
      {"", 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // "Paracetamol 500" has 15 bytes and must lose 3: o, m and a go in turn, leaving "Paracetl
    // 500". In "Cough Syrup" the longest word changes as letters go, so both words shrink from 5
    // letters to 3, giving 3 + 1 + 3 = 7.
    g_renderer2D.ShortenTextToWidth(row.text, row.bytes, &out);
    EXPECT_STREQ(out.data(), row.expected);
  }
  // Any length.
  g_renderer2D.ShortenTextToWidth(std::string(5000, 'x').c_str(), 10, &out);
  EXPECT_STREQ(out.data(), "xxxxxxxxxx");
  // Measured in a font: "AAAA" is 47 wide, "AA" 23.5.
  CMenuFont font;
  const std::vector<uint8_t> record = SyntheticFontRecord();
  font.InitFromRecord(record.data(), record.size());
  // An A is 11.75 wide, so three of them take 35.25 and still exceed 30; two are the first length
  // that fits.
  g_renderer2D.ShortenTextToWidth(&font, "AAAA", 30.0f, &out);
  EXPECT_STREQ(out.data(), "AA");
  // Only the first two characters are measured: 11.75 for A and 9.75 for B make 21.5, and C does
  // not count.
  EXPECT_FLOAT_EQ(g_renderer2D.GetScaledTextWidthN(&font, "ABC", 2), 21.5f);
  // No program: no font of an index, width 0, and the text stays.
  EXPECT_EQ(g_renderer2D.GetTextWidthByIndex(0, "ABC"), 0.0f);
  EXPECT_EQ(g_renderer2D.GetTextWidthByIndexN(0, "ABC", 2), 0.0f);
  // The first argument is a font number here, not a font. With no font to measure by, the text is
  // copied whole even though the limit is 1.
  g_renderer2D.ShortenTextToWidth(0, "Paracetamol", 1.0f, &out);
  EXPECT_STREQ(out.data(), "Paracetamol");
}

// ---- the ribbon ----

Camera g_ribbonCamera;
// At file scope because RecordState is a plain function and has no object to write into.
std::vector<std::pair<int32_t, uintptr_t>> g_states;
// Takes the place of the device's render state setter. The value arrives as a pointer but carries
// a plain number, so it is stored as an integer for comparing.
int32_t RecordState(int32_t state, void* value) {
  g_states.emplace_back(state, reinterpret_cast<uintptr_t>(value));
  return 1;
}
// A reallocation that fails: it returns null and leaves the old block as it was.
void* FailToGrow(void*, size_t, uint32_t) { return nullptr; }

// A ribbon is a strip with two vertices for each point, one on either side of the line. The test
// checks the projection, the cases that draw nothing, where the camera comes from and how the
// vertex buffer grows.
TEST_F(Renderer2DExtra, DrawRibbon) {
  // The engine instance is global, so the tables changed below are copied here and put back at the
  // end for the tests that follow.
  const DeviceBlock savedDevice = g_engineInstance->deviceBlock;
  const MemoryFunctionTable savedMemory = g_engineInstance->memoryFunctions;
  g_engineInstance->deviceBlock.renderStateSet = RecordState;
  // An identity camera at the origin looking along z, so a point's own z is its depth and the
  // expected numbers can be worked out by hand.
  g_ribbonCamera.viewMatrix.right = {1, 0, 0};
  g_ribbonCamera.viewMatrix.up = {0, 1, 0};
  g_ribbonCamera.viewMatrix.at = {0, 0, 1};
  g_ribbonCamera.viewMatrix.pos = {0, 0, 0};
  Renderer2D::SetRibbonCameraQuery([] { return &g_ribbonCamera; });
  Renderer2D& r = g_renderer2D;
  r.SetTexture(texture);

  const Vector3 flat[3] = {{0.1f, 0.5f, 1}, {0.2f, 0.5f, 1}, {0.3f, 0.5f, 1}};
  const Vector3 deep[2] = {{0.25f, 0.5f, 2}, {0.5f, 0.5f, 2}};
  const struct {
    const char* what;
    int32_t projection;
    const Vector3* points;
    int32_t count;
    // For the perspective row x is 0.25 / 2 * 1024 = 128 and y is 0.5 / 2 * 768 = 192, then 5 to
    // each side, half the width of 10, gives 197 and 187.
    float x0, y0, x1, y1;  // the first pair of the strip
  } rows[] = {
      // Parallel: 0.1 of 1024 across, half of 768 down, 5 to each side.
      {"parallel", kCameraParallel, flat, 3, 102.4f, 389.0f, 102.4f, 379.0f},
      // Perspective: x / z and y / z.
      {"perspective", kCameraPerspective, deep, 2, 128.0f, 197.0f, 128.0f, 187.0f},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    platform.calls.clear();
    g_states.clear();
    g_ribbonCamera.projection = row.projection;
    // The flat points share depth 1, so they would project alike either way; the deep ones at
    // depth 2 show that the perspective division takes place.
    ASSERT_TRUE(r.DrawRibbon(row.points, row.count, 10.0f, 0x80102030u));
    ASSERT_EQ(g_states.size(), 1u);
    EXPECT_EQ(g_states[0], std::make_pair(20, uintptr_t{1}));
    ASSERT_FALSE(platform.calls.empty());
    // The strip is the last call recorded; an earlier batch may have been flushed before it.
    const Call& c = platform.calls.back();
    ASSERT_EQ(c.kind, Call::kPrimitive);
    EXPECT_EQ(c.primitiveKind, 4);
    EXPECT_EQ(c.texture, texture);
    ASSERT_EQ(c.primitive.size(), static_cast<size_t>(2 * row.count));
    EXPECT_NEAR(c.primitive[0].x, row.x0, 1e-3);
    EXPECT_NEAR(c.primitive[0].y, row.y0, 1e-3);
    EXPECT_NEAR(c.primitive[1].x, row.x1, 1e-3);
    EXPECT_NEAR(c.primitive[1].y, row.y1, 1e-3);
    // The colour is packed alpha first: 0x80102030 has alpha 0x80 and red 0x10.
    EXPECT_EQ(c.primitive[0].a, 0x80);
    EXPECT_EQ(c.primitive[0].r, 0x10);
    // Across the ribbon v reaches 1 on the second vertex of a pair, and along it u reaches 1 at
    // the last point.
    EXPECT_EQ(c.primitive[1].v, 1.0f);
    EXPECT_EQ(c.primitive.back().u, 1.0f);
    // The last pair lies across the last segment too.
    EXPECT_NEAR(c.primitive.back().y - c.primitive[2 * row.count - 2].y, -10.0f, 1e-3);
  }

  // Nothing drawn: one point, a point behind the camera, no camera.
  platform.calls.clear();
  g_ribbonCamera.projection = kCameraPerspective;
  const Vector3 behind[2] = {{0, 0, 1}, {0, 0, -1}};
  // One point has no segment and so no direction. In the next call a single point with negative
  // depth is enough to reject the whole ribbon.
  EXPECT_FALSE(r.DrawRibbon(flat, 1, 10.0f, 0));
  EXPECT_FALSE(r.DrawRibbon(behind, 2, 10.0f, 0));
  Renderer2D::SetRibbonCameraQuery([]() -> Camera* { return nullptr; });
  void* const current = g_engineInstance->currentCamera;
  // The query gives null as well, so with this cleared there is no camera left to use.
  g_engineInstance->currentCamera = nullptr;
  EXPECT_FALSE(r.DrawRibbon(deep, 2, 10.0f, 0));
  // The query's fallback is the engine's current camera.
  g_engineInstance->currentCamera = &g_ribbonCamera;
  EXPECT_TRUE(r.DrawRibbon(deep, 2, 10.0f, 0));
  g_engineInstance->currentCamera = current;
  // Four attempts since the calls were cleared, and only the last one reached the platform.
  EXPECT_EQ(platform.Count(Call::kPrimitive), 1);

  // A buffer that cannot grow draws nothing and keeps the old one.
  Renderer2D::SetRibbonCameraQuery([] { return &g_ribbonCamera; });
  const int32_t capacity = r.GetRibbonCapacity();
  // Two vertices for each of the three flat points. The shorter ribbons drawn since have not
  // shrunk the buffer.
  EXPECT_EQ(capacity, 6);
  g_engineInstance->memoryFunctions.reallocate = FailToGrow;
  platform.calls.clear();
  // Four points need 8 vertices against a capacity of 6, which forces the failing reallocation.
  const Vector3 longer[4] = {{0.1f, 0.5f, 1}, {0.2f, 0.5f, 1}, {0.3f, 0.5f, 1}, {0.4f, 0.5f, 1}};
  EXPECT_FALSE(r.DrawRibbon(longer, 4, 10.0f, 0));
  // The capacity may change only once the new block exists. Raised too early, it would let the
  // next ribbon write past the old one.
  EXPECT_EQ(r.GetRibbonCapacity(), capacity);
  EXPECT_EQ(platform.Count(Call::kPrimitive), 0);
  EXPECT_TRUE(r.DrawRibbon(flat, 3, 10.0f, 0));  // still fits the old one
  // Put back what the test replaced, and remove the query so that later ribbons do not use this
  // test's camera.
  g_engineInstance->memoryFunctions = savedMemory;
  g_engineInstance->deviceBlock = savedDevice;
  Renderer2D::SetRibbonCameraQuery(nullptr);
}

// ---- the script library ----

class Renderer2DFunctionsTest : public ::testing::Test {
 protected:
  // Loads a small program that gives the functions something to refer to: string 9 names the
  // texture, PTS has room for 16 floats (four corners and four coordinate pairs), and object A
  // supplies colour and texture.
  void SetUp() override {
    // Registered before the program is loaded, since the program names this texture.
    h.platform.AddTexture("T", 64, 32);
    ASSERT_EQ(h.Load(".texture 1 \"T\"\n.string 9 \"T\"\n.var \"PTS\" float 16\n"
                     ".page \"P\" child=A\n.object \"A\" width=5 height=5\nSTOP\n"),
              0)
        << h.lastError;
    g_renderer2D.ResetForTest();
    g_renderer2D.SetTargetSize(1024.0f, 768.0f);
    g_renderer2D.Reset(1);
    for (uint32_t i = 0; i < 8; ++i) h.vm().SetRegister(i, 0.0f);
  }
  void TearDown() override {
    g_renderer2D.ResetForTest();
    Renderer2D::s_wave = false;
  }
  // Writes the values into PTS and binds it to variable register 1, where the shape functions look
  // for their points. At most 16 values fit, and elements past the given ones keep what an earlier
  // row wrote.
  void Points(const std::vector<float>& values) {
    CMenuVariable* v = h.vm().FindVariable("PTS");
    for (uint32_t i = 0; i < values.size(); ++i) v->SetFloat(values[i], i);
    h.vm().SetVariableRegister(1, v, 0);
  }
  // Gives object A a different value in each colour channel, so swapped channels would show, and
  // binds it to object register 0.
  void Coloured() {
    CMenuObject* a = h.Object("A");
    a->SetProperty(11, 10);
    a->SetProperty(12, 20);
    a->SetProperty(13, 30);
    a->SetProperty(14, 40);
    a->SetProperty(44, 1);  // texture 1, "T"
    h.vm().SetObjectRegister(0, a);
  }
  // The quads queued or flushed since the last Begin2D.
  std::vector<std::pair<CPlatformTexture*, std::vector<Vertex2D>>> Drawn() {
    // Quads still queued are not yet in a batch, so without this flush the last ones drawn would
    // be missing from the result.
    g_renderer2D.Flush();
    std::vector<std::pair<CPlatformTexture*, std::vector<Vertex2D>>> out;
    for (const auto& b : h.platform.FlushedBatches()) out.emplace_back(b.texture, b.vertices);
    return out;
  }
  FrontEndHarness h;
};

// Calls the library by function number as a script would: arguments go in through registers from 1
// up, strings through register 0, and a result is read back from register 1.
TEST_F(Renderer2DFunctionsTest, EachFunctionNumber) {
  Renderer2D& r = g_renderer2D;
  CMenuInterpreter* vm = &h.vm();
  auto* self = this;
  const struct {
    const char* what;
    int32_t function;
    std::vector<float> registers;  // from register 1
    std::function<void()> before;
    std::function<bool()> check;
  } rows[] = {
      {"clip left", 1, {10.7f}, nullptr, [&] { float a, b, c, d; r.GetClipRect(&a, &b, &c, &d); return a == 10; }},
      {"clip right", 2, {300.2f}, nullptr, [&] { float a, b, c, d; r.GetClipRect(&a, &b, &c, &d); return c == 300; }},
      {"clip top", 3, {-4.5f}, nullptr, [&] { float a, b, c, d; r.GetClipRect(&a, &b, &c, &d); return b == -4; }},
      {"clip bottom", 4, {99}, nullptr, [&] { float a, b, c, d; r.GetClipRect(&a, &b, &c, &d); return d == 99; }},
      {"load a texture and scale it", 5, {-1, 32, 16},
       [&] { vm->SetRegisterStringIndex(0, 9); },
       [&] {
         // The scale is the texture's size over the given size, 64 / 32 and 32 / 16, so 2 both
         // ways. The texture outlives the row, so its scale is put back to 1 before returning.
         CPlatformTexture* t = g_platform->FindTexture("T", -1);
         const bool ok = t->GetUScale() == 2 && t->GetVScale() == 2 && self->h.platform.loads.back() == "T";
         t->SetUVScale(64, 32);
         return ok;
       }},
      {"a colour nothing reads", 6, {1, 2, 3, 260}, nullptr,
       [&] {
         // Channels keep only their low 8 bits here, so 260 becomes 4; SetChannel would have
         // clamped it to 255.
         uint8_t c[4];
         Renderer2DFunctionsStoredColour(c);
         return c[0] == 1 && c[1] == 2 && c[2] == 3 && c[3] == 4;
       }},
      {"a plain three-cornered shape", 7, {},
       [&] { self->Points({10, 20, 110, 20, 60, 80}); self->Coloured(); },
       [&] {
         // Three points still make a quad: the fourth corner repeats the third, so its y is 80
         // too. The first corner has moved by half a pixel, as for any free quad.
         const auto d = self->Drawn();
         return d.size() == 1 && d[0].first == nullptr && d[0].second[0].x == 9.5f && d[0].second[2].x == 60 &&
                d[0].second[3].y == 80 && d[0].second[0].r == 10 && d[0].second[0].a == 40;
       }},
      {"no variable: nothing", 7, {}, [&] { self->Coloured(); }, [&] { return self->Drawn().empty(); }},
      {"no object: nothing", 9, {}, [&] { self->Points({0, 0, 1, 0, 1, 1, 0, 1}); },
       [&] { return self->Drawn().empty(); }},
      {"a textured free quad", 8, {},
       [&] { self->Points({10, 20, 110, 20, 110, 70, 10, 70}); self->Coloured(); },
       [&] {
         // The texture comes from object A's property 44, and without given coordinates the quad
         // takes the whole of it, so u is 1 at corner 2.
         const auto d = self->Drawn();
         return d.size() == 1 && d[0].first == g_platform->FindTexture("T", -1) && d[0].second[2].u == 1 &&
                d[0].second[1].x == 109.5f && d[0].second[3].g == 20;
       }},
      {"a plain free quad", 9, {},
       [&] { self->Points({10, 20, 110, 20, 110, 70, 10, 70}); self->Coloured(); },
       [&] {
         // Object A still names a texture, but this function ignores it and uses only the colour.
         const auto d = self->Drawn();
         return d.size() == 1 && d[0].first == nullptr && d[0].second[2].x == 110;
       }},
      {"a free quad with its coordinates", 10, {},
       [&] {
         // Eight floats of positions come first, then a u, v pair for each corner. Corner 1 has
         // its u at index 10, which is 0.3, and corner 3 its v at index 15, which is 0.8.
         self->Points({10, 20, 110, 20, 110, 70, 10, 70, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
         self->Coloured();
       },
       [&] {
         const auto d = self->Drawn();
         return d.size() == 1 && d[0].first != nullptr && d[0].second[1].u == 0.3f && d[0].second[3].v == 0.8f;
       }},
      {"an inline image", 11, {3, 16, 8, 48, 24},
       [&] { vm->SetRegisterStringIndex(0, 9); },
       [&] {
         // The registers are edges in texels, not a size: 16 / 64 and 8 / 32 give 0.25, 48 / 64
         // and 24 / 32 give 0.75. The drawn size is their difference, 48 - 16 = 32 by 24 - 8 = 16.
         const auto& i = r.GetInlineImage(3);
         return i.texture != nullptr && i.leftU == 0.25f && i.topV == 0.25f && i.rightU == 0.75f && i.bottomV == 0.75f &&
                i.width == 32 && i.height == 16;
       }},
      {"an inline image outside 0-15", 11, {16, 16, 8, 48, 24},
       [&] { vm->SetRegisterStringIndex(0, 9); },
       [&] { return r.GetInlineImage(15).texture == nullptr; }},
      {"an inline image's size", 12, {3, 10, 11, 2}, nullptr,
       [&] { return r.GetInlineImage(3).width == 10 && r.GetInlineImage(3).height == 11 && r.GetInlineImage(3).yOffset == 2; }},
      {"scale x", 20, {2}, nullptr, [&] { return r.GetViewportWidth() == 2; }},
      {"scale y", 21, {3}, nullptr, [&] { return r.GetViewportHeight() == 3; }},
      {"offset x", 22, {4}, nullptr, [&] { return r.GetViewportLeft() == 4; }},
      {"offset y", 23, {5}, nullptr, [&] { return r.GetViewportTop() == 5; }},
      {"read scale x", 24, {}, [&] { r.SetScreenScaleX(6); }, [&] { return vm->GetRegister(1) == 6; }},
      {"read scale y", 25, {}, [&] { r.SetScreenScaleY(7); }, [&] { return vm->GetRegister(1) == 7; }},
      {"read offset x", 26, {}, [&] { r.SetScreenOffsetX(8); }, [&] { return vm->GetRegister(1) == 8; }},
      {"read offset y", 27, {}, [&] { r.SetScreenOffsetY(9); }, [&] { return vm->GetRegister(1) == 9; }},
      {"orientation 2", 28, {2.7f}, nullptr, [&] { return r.GetOrientation() == 2; }},
      {"orientation 4 refused", 28, {4}, nullptr, [&] { return r.GetOrientation() == 0; }},
      {"read the orientation", 29, {}, [&] { r.SetOrientation(3); }, [&] { return vm->GetRegister(1) == 3; }},
      {"clip switch off", 30, {0}, nullptr, [&] { return !r.GetClipSwitch(); }},
      {"text scale", 31, {1.5f}, nullptr, [&] { return r.GetTextScale() == 1.5f; }},
      {"the wave", 32, {1}, nullptr, [&] { return Renderer2D::s_wave; }},
      {"always one", 33, {}, nullptr, [&] { return vm->GetRegister(1) == 1; }},
      {"rotation axis", 400, {2}, nullptr, [&] { return r.GetRotationAxis() == 2; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_renderer2D.ResetForTest();
    g_renderer2D.SetTargetSize(1024.0f, 768.0f);
    g_renderer2D.Reset(1);
    // Starts a new recording, so Drawn returns only the batches of this row.
    h.platform.Begin2D();
    // Both bindings are removed before each row. Otherwise the rows without a variable or an
    // object would find those of an earlier row and draw.
    h.vm().SetVariableRegister(1, nullptr, 0);
    h.vm().SetObjectRegister(0, nullptr);
    for (uint32_t i = 0; i < 8; ++i) h.vm().SetRegister(i, 0.0f);
    for (size_t i = 0; i < row.registers.size(); ++i) h.vm().SetRegister(static_cast<uint32_t>(i + 1), row.registers[i]);
    // Runs after the registers are cleared and filled, so what it sets, such as the string in
    // register 0, is not wiped again.
    if (row.before) row.before();
    EXPECT_EQ(Renderer2DFunctions(h.vm(), row.function), 0);
    EXPECT_TRUE(row.check());
  }
}

TEST_F(Renderer2DFunctionsTest, UnusedNumbersChangeNothing) {
  // The gaps in the numbering and the neighbours of the used ranges: 13 to 19 lie between 12 and
  // 20, 34 follows 33, and 399 and 401 stand on either side of 400.
  for (int32_t function : {0, 13, 14, 15, 16, 17, 18, 19, 34, 399, 401, -1}) {
    SCOPED_TRACE(function);
    g_renderer2D.ResetForTest();
    g_renderer2D.SetTargetSize(1024.0f, 768.0f);
    g_renderer2D.Reset(1);
    // A value unlike the defaults, so that a number wrongly wired to a scale, the orientation or
    // the text scale would leave a visible 3.
    for (uint32_t i = 0; i < 8; ++i) h.vm().SetRegister(i, 3.0f);
    EXPECT_EQ(Renderer2DFunctions(h.vm(), function), 0);
    float l, t, rr, b;
    g_renderer2D.GetClipRect(&l, &t, &rr, &b);
    // The untouched clip of a 1024 wide target: it runs from -0.5 to 1025.5.
    EXPECT_EQ(l, -0.5f);
    EXPECT_EQ(rr, 1025.5f);
    EXPECT_EQ(g_renderer2D.GetViewportWidth(), 1.0f);
    EXPECT_EQ(g_renderer2D.GetOrientation(), 0u);
    EXPECT_EQ(g_renderer2D.GetTextScale(), 1.0f);
    EXPECT_TRUE(g_renderer2D.GetClipSwitch());
    // Still the 3 put in above, so no result was written over the argument.
    EXPECT_EQ(h.vm().GetRegister(1), 3.0f);
    EXPECT_TRUE(h.platform.QueuedVertices().empty());
  }
}

}  // namespace
