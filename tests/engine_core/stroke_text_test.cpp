// Stroke-font text: the glyph table, the layout of a string, the shadow
// draw, growth of the vertex array, the screen mapping and bad input. The
// device's 2D line list and render-state setter are replaced by recorders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/errors.h"
#include "engine/core/stroke_text.h"
#include "test_kit.h"

using testkit::CountingMemory;
using testkit::TakeError;

namespace {

// Text is drawn through two recorders placed in the engine's device block, and the recorded
// vertices and states are compared with values worked out by hand. The recorders append to the
// globals g_draws and g_states, which the fixture empties before a test. Its SetUp also sets the
// near z and the camera's near plane and fills the glyph table; Make then creates the text object,
// which TearDown destroys before the camera. The glyph tests read the table directly and draw
// nothing.
struct Draw {
  int32_t type;
  std::vector<Immediate2DVertex> vertices;
};
std::vector<Draw> g_draws;
std::vector<std::pair<int32_t, void*>> g_states;

int32_t RecordPrimitive(int32_t type, void* vertices, int32_t count) {
  auto* v = static_cast<Immediate2DVertex*>(vertices);
  // The vertices are copied, not pointed to, so a later draw or a growth of the text's array
  // cannot change what was recorded.
  g_draws.push_back(Draw{type, std::vector<Immediate2DVertex>(v, v + count)});
  return 1;
}

int32_t RecordState(int32_t state, void* value) {
  g_states.emplace_back(state, value);
  return 1;
}

// A 2D layer twice the size, placed at (100, 50).
void DoubleAndPlace(float* x, float* y, int32_t addOffset) {
  *x *= 2.0f;
  *y *= 2.0f;
  // Positions are moved by the offset, distances are not: the point (10, 20) becomes (120, 90),
  // while the step (1, 1) becomes (2, 2).
  if (addOffset != 0) {
    *x += 100.0f;
    *y += 50.0f;
  }
}

const uint8_t kRed[4] = {255, 0, 0, 255};
// Packed with alpha in the top byte, then red, green and blue, while kRed lists red, green, blue,
// alpha.
constexpr uint32_t kRedPacked = 0xFFFF0000u;

class Stroke : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    BringUp();
    DeviceBlock& device = g_engineInstance->deviceBlock;
    device.immediate2DRenderPrimitive = RecordPrimitive;
    device.renderStateSet = RecordState;
    device.zBufferNear = 0.25f;
    camera_ = CameraCreate();
    // Set before a text is created, because creation works out 1 / near plane; 0.5 gives the 2.0
    // expected in recipW.
    camera_->nearPlane = 0.5f;
    StrokeFontInit();
    // The mapping outlives a single text, so it is cleared here and again in TearDown to keep one
    // test's layer out of the next.
    StrokeTextSetScreenMapping(nullptr);
    g_draws.clear();
    g_states.clear();
  }
  void TearDown() override {
    if (text_ != nullptr) StrokeTextDestroy(text_);
    CameraDestroy(camera_);
    StrokeTextSetScreenMapping(nullptr);
    EngineTest::TearDown();
  }
  StrokeText* Make(uint8_t shadow, Vector2 size = {16.0f, 16.0f}) {
    // text_ keeps the latest object and TearDown destroys just that one, so a test should call
    // this once.
    text_ = StrokeTextCreate(camera_, kRed, &size, shadow);
    return text_;
  }
  Camera* camera_ = nullptr;
  StrokeText* text_ = nullptr;
};

// ---------------------------------------------------------------------------
// Glyphs

std::vector<std::vector<int>> Strokes(uint8_t code) {
  int32_t count = 0;
  const StrokeGlyph* glyph = StrokeFontGetGlyph(code, &count);
  std::vector<std::vector<int>> strokes;
  // A code without strokes gives count 0, and the glyph pointer is then not touched.
  for (int32_t s = 0; s < count; ++s)
    strokes.push_back({glyph->strokes[s][0], glyph->strokes[s][1], glyph->strokes[s][2], glyph->strokes[s][3]});
  return strokes;
}

TEST_F(Stroke, StrokeTellingGlyphsAreExact) {
  // A stroke is x0, y0, x1, y1 on a grid of 0 to 128 with y pointing up: '!' has its dot from y 0
  // to 16 at the bottom and its bar from 32 to 128.
  struct Row {
    char code;
    std::vector<std::vector<int>> strokes;
  };
  const Row rows[] = {
      {'A', {{0, 0, 64, 128}, {64, 128, 128, 0}, {32, 64, 96, 64}}},
      {'a', {{0, 0, 64, 128}, {64, 128, 128, 0}, {32, 64, 96, 64}}},
      {'0', {{0, 0, 128, 0}, {128, 0, 128, 128}, {128, 128, 0, 128}, {0, 128, 0, 0}}},
      {'1', {{128, 0, 128, 128}}},
      {'!', {{64, 0, 64, 16}, {64, 32, 64, 128}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    EXPECT_EQ(Strokes(static_cast<uint8_t>(row.code)), row.strokes);
  }
}

TEST_F(Stroke, StrokeTableHas58ListsOnTheGrid) {
  int lists = 0;
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    int32_t count = 0;
    const StrokeGlyph* glyph = StrokeFontGetGlyph(static_cast<uint8_t>(code), &count);
    // '!' to 'Z' are the codes 33 to 90, which makes the 58 lists counted below. The lower-case
    // letters add none, because they point at the upper-case lists.
    const bool drawn = (code >= '!' && code <= 'Z') || (code >= 'a' && code <= 'z');
    if (!drawn) {
      EXPECT_EQ(count, 0);
      continue;
    }
    EXPECT_GE(count, 1);
    EXPECT_LE(count, 16);
    if (code >= 'a') {
      EXPECT_EQ(glyph, StrokeFontGetGlyph(static_cast<uint8_t>(code - 'a' + 'A'), nullptr)) << "shared list";
    } else {
      ++lists;
    }
    for (int32_t s = 0; s < count; ++s)
      for (int i = 0; i < 4; ++i) EXPECT_LE(glyph->strokes[s][i], 128);
  }
  EXPECT_EQ(lists, 58);
}

TEST_F(Stroke, StrokeSetGlyphCountsUpToTheFirstEmptyStroke) {
  // A stroke of four zeros ends the list. One nonzero coordinate keeps strokes 0 and 1 alive,
  // stroke 2 is the end, and stroke 3 is not counted although it is set.
  StrokeGlyph glyph = {};
  glyph.strokes[0][2] = 5;
  glyph.strokes[1][3] = 7;
  glyph.strokes[3][0] = 9;  // after the end
  StrokeFontSetGlyph('~', &glyph);
  int32_t count = -1;
  // The table keeps the caller's pointer and makes no copy, so a glyph must live as long as it is
  // set.
  EXPECT_EQ(StrokeFontGetGlyph('~', &count), &glyph);
  EXPECT_EQ(count, 2);
  StrokeGlyph full;
  std::memset(&full, 1, sizeof full);
  StrokeFontSetGlyph('~', &full);
  StrokeFontGetGlyph('~', &count);
  EXPECT_EQ(count, 16) << "a full list has no end stroke";
  // This also drops the table's pointer to the local glyph before it goes out of scope.
  StrokeFontInit();
  StrokeFontGetGlyph('~', &count);
  EXPECT_EQ(count, 0) << "init clears the table first";
}

// ---------------------------------------------------------------------------
// Layout and drawing

TEST_F(Stroke, StrokeLetterAIsLaidOutFromThePosition) {
  ASSERT_NE(Make(0), nullptr);
  const Vector2 at{10.0f, 20.0f};
  // The position is the top left corner of the cell. Grid y is flipped, so the top of the letter
  // (128) lands at 20 and its foot (0) at 30.6667. The cell is 192 grid units wide for a glyph of
  // 128, which leaves a third of it as the gap to the next letter.
  ASSERT_EQ(StrokeTextAddString(text_, &at, "A", 1.0f), text_);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].type, 1) << "a line list";
  const std::vector<Immediate2DVertex>& v = g_draws[0].vertices;
  // Three strokes with two vertices each; strokes that meet do not share a vertex.
  ASSERT_EQ(v.size(), 6u);
  // (0, 0)-(64, 128): x = sx / 192 * 16 + 10, y = (128 - sy) / 192 * 16 + 20.
  EXPECT_NEAR(v[0].x, 10.0f, 1e-4);
  EXPECT_NEAR(v[0].y, 30.6667f, 1e-3);
  EXPECT_NEAR(v[1].x, 15.3333f, 1e-3);
  EXPECT_NEAR(v[1].y, 20.0f, 1e-4);
  // The crossbar (32, 64)-(96, 64).
  EXPECT_NEAR(v[4].x, 12.6667f, 1e-3);
  EXPECT_NEAR(v[5].x, 18.0f, 1e-3);
  EXPECT_NEAR(v[4].y, 25.3333f, 1e-3);
  for (const Immediate2DVertex& vertex : v) {
    EXPECT_EQ(vertex.colour, kRedPacked);
    EXPECT_EQ(vertex.z, 0.25f) << "the device's near z";
    EXPECT_EQ(vertex.recipW, 2.0f) << "1 / the near clip distance";
    EXPECT_EQ(vertex.u, 0.0f);
    EXPECT_EQ(vertex.v, 0.0f);
  }
  ASSERT_EQ(g_states.size(), 1u);
  EXPECT_EQ(g_states[0].first, 1);
  EXPECT_EQ(g_states[0].second, nullptr) << "untextured";
}

TEST_F(Stroke, StrokeStringsByCharacter) {
  ASSERT_NE(Make(0), nullptr);
  struct Row {
    const char* what;
    const char* string;
    float scale;
    size_t vertices;      // 0: nothing is drawn
    float firstX;         // of the last character's first stroke
  };
  const Row rows[] = {
      {"empty", "", 1.0f, 0, 0.0f},
      {"space only", "  ", 1.0f, 0, 0.0f},
      {"bytes above 127 have no strokes", "\x80\xff", 1.0f, 0, 0.0f},
      {"lower case draws the upper-case glyph", "a", 1.0f, 6, 10.0f},
      {"a space advances the pen", "A A", 1.0f, 12, 10.0f + 32.0f},
      {"a byte above 127 advances the pen", "\xe9" "A", 1.0f, 6, 10.0f + 16.0f},
      {"scale widens the advance", "AA", 2.0f, 12, 10.0f + 32.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_draws.clear();
    g_states.clear();
    const Vector2 at{10.0f, 20.0f};
    EXPECT_EQ(StrokeTextAddString(text_, &at, row.string, row.scale), text_);
    if (row.vertices == 0) {
      EXPECT_TRUE(g_draws.empty());
      EXPECT_TRUE(g_states.empty()) << "no state change either";
      continue;
    }
    ASSERT_EQ(g_draws.size(), 1u);
    ASSERT_EQ(g_draws[0].vertices.size(), row.vertices);
    // The rows that draw end in an A of 6 vertices, whose first stroke starts at grid x 0. Its x
    // is thus the pen position itself: for "A A" 10 + 16 + 16 = 42, and for "AA" at scale 2 10 +
    // 32 = 42.
    EXPECT_NEAR(g_draws[0].vertices[row.vertices - 6].x, row.firstX, 1e-4);
  }
}

TEST_F(Stroke, StrokeShadowIsDrawnFirstInBlackOneStepAwayAndBehind) {
  ASSERT_NE(Make(1), nullptr);
  StrokeTextSetScreenMapping(DoubleAndPlace);
  const Vector2 at{10.0f, 20.0f};
  ASSERT_EQ(StrokeTextAddString(text_, &at, "1", 1.0f), text_);
  ASSERT_EQ(g_draws.size(), 2u);
  // The shadow is a whole draw of its own, ahead of the lines, so the lines cover it where they
  // overlap. With the numbers below the line starts at (141.3333, 111.3333) and its shadow at
  // (143.3333, 113.3333).
  const Immediate2DVertex& shadow = g_draws[0].vertices[0];
  const Immediate2DVertex& line = g_draws[1].vertices[0];
  // "1" starts at (128, 0): x = 128 / 192 * 16 + 10, y = 128 / 192 * 16 + 20,
  // then doubled and placed at (100, 50).
  EXPECT_NEAR(line.x, (10.6667f + 10.0f) * 2.0f + 100.0f, 1e-3);
  EXPECT_NEAR(line.y, (10.6667f + 20.0f) * 2.0f + 50.0f, 1e-3);
  EXPECT_EQ(line.colour, kRedPacked);
  EXPECT_EQ(line.z, 0.25f);
  // The shadow's step is (1, 1) scaled by the layer, not moved by its offset.
  EXPECT_NEAR(shadow.x, line.x + 2.0f, 1e-4);
  EXPECT_NEAR(shadow.y, line.y + 2.0f, 1e-4);
  EXPECT_EQ(shadow.colour, 0xFF000000u);
  // One more than the near z of 0.25, which places it behind the text.
  EXPECT_EQ(shadow.z, 1.25f);
  EXPECT_EQ(g_draws[0].type, 1);
  EXPECT_EQ(g_states.size(), 1u) << "the texture state is set once";
}

TEST_F(Stroke, Stroke201LettersGrowTheArrayFirst) {
  ASSERT_NE(Make(0), nullptr);
  EXPECT_EQ(text_->capacity, 200u);
  // Capacity counts strokes, not vertices. 201 letters of 3 strokes need 603, well over the 200 at
  // the start, and give 1206 vertices.
  const std::string many(201, 'A');
  const Vector2 at{0.0f, 0.0f};
  ASSERT_EQ(StrokeTextAddString(text_, &at, many.c_str(), 1.0f), text_);
  EXPECT_GE(text_->capacity, 603u);
  ASSERT_EQ(g_draws.size(), 1u);
  EXPECT_EQ(g_draws[0].vertices.size(), 2u * 603u);
  // The last vertex lies in the part added by the growth. Fields such as recipW do not depend on
  // the text, so they must be filled in for the new vertices as well.
  EXPECT_EQ(g_draws[0].vertices.back().recipW, 2.0f) << "grown vertices are set up like the first";
  EXPECT_EQ(g_draws[0].vertices.back().colour, kRedPacked);
}

TEST_F(Stroke, StrokeFailedGrowthDrawsNothingAndKeepsTheArray) {
  ASSERT_NE(Make(0), nullptr);
  Immediate2DVertex* before = text_->vertices;
  const std::string many(201, 'A');
  const Vector2 at{0.0f, 0.0f};
  // The array grows before anything is drawn or any state is set, so when the allocation fails no
  // half-finished text has reached the device.
  CountingMemory::FailAt(1);
  EXPECT_EQ(StrokeTextAddString(text_, &at, many.c_str(), 1.0f), nullptr);
  EXPECT_EQ(TakeError().code, kErrorOutOfMemory);
  EXPECT_TRUE(g_draws.empty());
  EXPECT_TRUE(g_states.empty());
  EXPECT_EQ(text_->vertices, before);
  EXPECT_EQ(text_->capacity, 200u);
  // A single A needs 3 strokes, which fit the old 200, so this call needs no growth.
  ASSERT_EQ(StrokeTextAddString(text_, &at, "A", 1.0f), text_) << "the old array still draws";
  EXPECT_EQ(g_draws.size(), 1u);
}

TEST_F(Stroke, StrokeCreateRefusesANearClipThatGivesNo1OverW) {
  struct Row {
    // The reciprocal must be finite and above zero: 0 would give infinity, infinity would give 0,
    // and a negative plane a negative value. NaN compares false with any number, so a plain test
    // for "<= 0" would let it through. The good row gives 1 / 0.125 = 8.
    float nearPlane;
    uint32_t code;
  };
  const Row rows[] = {
      {0.0f, kErrorBadArgument},
      {-1.0f, kErrorBadArgument},
      {std::nanf(""), kErrorBadArgument},
      {INFINITY, kErrorBadArgument},
      {0.125f, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nearPlane);
    camera_->nearPlane = row.nearPlane;
    const Vector2 size{8.0f, 8.0f};
    // Held in a local and destroyed in the loop; text_ stays null, so TearDown has no text to
    // destroy.
    StrokeText* text = StrokeTextCreate(camera_, kRed, &size, 0);
    if (row.code == 0) {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->recipNearClip, 8.0f);
      StrokeTextDestroy(text);
    } else {
      EXPECT_EQ(text, nullptr);
      EXPECT_EQ(TakeError().code, row.code);
    }
  }
}

}  // namespace
