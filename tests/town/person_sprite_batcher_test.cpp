// The person sprite batcher: the quads' corners, texture cells and colours
// at the town's scale, the strip the six-vertex quads make, the capacity
// and the refused frames, icons and scales; then Flush on the memory
// device with the render states, textures and immediate-mode calls logged.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "base/engine_platform_seam.h"
#include "base/test_support/test_platform.h"
#include "tests/town/immediate_capture.h"
#include "town/person_sprite_batcher.h"

namespace {

// Pins down the vertices the batcher builds for a sprite and the order in which it hands them to
// the device. The geometry tests fill a fresh batcher, set the town scale where exact positions
// matter, and read the vertices of one sheet back against numbers worked out by hand. The flush
// tests go through the SpriteFlush fixture instead, whose hooks for render states, transforms and
// draws append to the shared g_log, so one comparison covers both content and order. That log and
// the raster names are globals because the hooks are plain functions, and the fixture has to reset
// them around each test.
constexpr float kTol = 2e-4f;

// Compares positions only; texture cells and colours are checked separately. The tolerance is
// there because the expected numbers are rounded to about six decimals.
void ExpectPoint(const Immediate3DVertex& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, kTol);
  EXPECT_NEAR(v.y, y, kTol);
  EXPECT_NEAR(v.z, z, kTol);
}

TEST(PersonSpriteBatcher, PersonQuadCornersCellsAndColourAtTheTownScale) {
  // Expected values by hand: w = 32 / 45, across = (0.70711, 0, 0.70711),
  // up = (sin 35, cos 35, -sin 35) / 1.152819 = (0.497541, 0.710568,
  // -0.497541), h = 128 / 45 = 2.844444.
  struct Row {
    uint32_t type;
    int32_t frame;
    int sheet;
    float left, top;  // sheet pixels
  };
  // Frames run seven to a row in cells of 72 by 128 pixels, so column = frame % 7 and row = frame
  // / 7. Frame 22 is column 1, row 3, which gives left 72 and top 384.
  const Row rows[] = {
      {5, 22, 5, 72, 384},   // column 1, row 3
      {0, 0, 0, 0, 0},       // standing, facing -x
      {7, 13, 7, 432, 128},  // column 6, row 1
      {12, 27, 4, 432, 384}, // an unknown type draws on the men's sheet 4
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "type " << row.type << " frame " << row.frame);
    PersonSpriteBatcher batcher(150);
    batcher.SetScale(45.0f);
    ASSERT_TRUE(batcher.AddSprite(10.0f, 20.0f, row.type, row.frame, PersonSpriteBatcher::kNoIcon));
    ASSERT_EQ(batcher.GetVertexCount(row.sheet), 6);
    const Immediate3DVertex* v = batcher.GetVertices(row.sheet);
    // BL, BL, BR, TL, TR, TR.
    ExpectPoint(v[0], 9.497183f, 0.0f, 19.497183f);
    // The first and last corners are doubled so that quads stored one after another can be drawn
    // as a single strip; the repeats give triangles without area between them.
    ExpectPoint(v[1], 9.497183f, 0.0f, 19.497183f);
    ExpectPoint(v[2], 10.502817f, 0.0f, 20.502817f);
    ExpectPoint(v[3], 9.497183f + 1.415228f, 2.021171f, 19.497183f - 1.415228f);
    ExpectPoint(v[4], 10.502817f + 1.415228f, 2.021171f, 20.502817f - 1.415228f);
    ExpectPoint(v[5], 10.502817f + 1.415228f, 2.021171f, 20.502817f - 1.415228f);
    const float left = row.left / 512, right = (row.left + 72) / 512;
    const float top = row.top / 512, bottom = (row.top + 128) / 512;
    // The bottom of the cell goes with the corners at y = 0 and the top with the raised ones, so
    // the figure stands upright.
    const float us[6] = {left, left, right, left, right, right};
    const float vs[6] = {bottom, bottom, bottom, top, top, top};
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_FLOAT_EQ(v[i].u, us[i]);
      EXPECT_FLOAT_EQ(v[i].v, vs[i]);
      EXPECT_EQ(v[i].colour, 0xFFFFFFFFu);
      EXPECT_EQ(v[i].normalX + v[i].normalY + v[i].normalZ, 0.0f);
    }
    // A single AddSprite call fills the person's sheet and the shadow sheet together.
    EXPECT_EQ(batcher.GetVertexCount(PersonSpriteBatcher::kShadowSheet), 6);
    EXPECT_EQ(batcher.GetVertexCount(PersonSpriteBatcher::kIconSheet), 0) << "icon 11 is none";
  }
}

// The shadow's centre is moved by +0.3 in x and -0.3 in z from the person's place, so (10, 20)
// gives (10.3, 19.7). Its half size is 50 / 45 = 1.1111 for types 2 and 4 and 25 / 45 = 0.5556 for
// types 7 and 8.
TEST(PersonSpriteBatcher, ShadowIsFlatOffsetAndHalvedForChildren) {
  struct Row {
    uint32_t type;
    float r;
  };
  const Row rows[] = {{2, 50.0f / 45}, {4, 50.0f / 45}, {7, 25.0f / 45}, {8, 25.0f / 45}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    PersonSpriteBatcher batcher(150);
    batcher.SetScale(45.0f);
    ASSERT_TRUE(batcher.AddSprite(10.0f, 20.0f, row.type, 0, PersonSpriteBatcher::kNoIcon));
    ASSERT_EQ(batcher.GetVertexCount(PersonSpriteBatcher::kShadowSheet), 6);
    const Immediate3DVertex* v = batcher.GetVertices(PersonSpriteBatcher::kShadowSheet);
    const float cx = 10.3f, cz = 19.7f, r = row.r;
    // A, A, B, C, D, D.
    const float xs[6] = {cx - r, cx - r, cx - r, cx + r, cx + r, cx + r};
    // A is the corner at low x and low z, B differs from it in z, C in x, and D in both. A and D
    // are doubled for the same reason as in the person quad.
    const float zs[6] = {cz - r, cz - r, cz + r, cz - r, cz + r, cz + r};
    const float us[6] = {0, 0, 0, 1, 1, 1};
    const float vs[6] = {0, 0, 1, 0, 1, 1};
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      // The whole quad lies at 0.05, just above the y = 0 on which the person's bottom edge
      // stands.
      ExpectPoint(v[i], xs[i], 0.05f, zs[i]);
      EXPECT_EQ(v[i].u, us[i]);
      EXPECT_EQ(v[i].v, vs[i]);
      EXPECT_EQ(v[i].colour, 0x60FFFFFFu);
    }
  }
}

// Icons also run seven to a row, in cells 65 pixels wide: icon 9 is column 2 of the second row, so
// its left edge is 130. The first row spans 162 to 216 and the second 216 to 271, one pixel
// taller, yet both are drawn on a quad of the same size.
TEST(PersonSpriteBatcher, IconQuadCellsAndLift) {
  // w = 21.6667 / 45 = 0.481481, h = 36.6667 / 45 = 0.814815.
  struct Row {
    uint32_t type;
    int32_t icon;
    float left, top, bottom;  // sheet pixels
    float lift;
  };
  const Row rows[] = {
      {2, 9, 130, 216, 271, 1.9f},
      {6, 0, 0, 162, 216, 1.9f},
      {8, 6, 390, 162, 216, 1.2f},
      {7, 10, 195, 216, 271, 1.2f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "type " << row.type << " icon " << row.icon);
    PersonSpriteBatcher batcher(150);
    batcher.SetScale(45.0f);
    ASSERT_TRUE(batcher.AddSprite(10.0f, 20.0f, row.type, 0, row.icon));
    ASSERT_EQ(batcher.GetVertexCount(PersonSpriteBatcher::kIconSheet), 6);
    const Immediate3DVertex* v = batcher.GetVertices(PersonSpriteBatcher::kIconSheet);
    const float w = 0.481481f * 0.707107f;
    // The lift runs along the tilted up vector, not straight up: a lift of 1.9 moves the base by
    // 0.9453 in +x and -z and by 1.3501 in y. This keeps the icon in the same plane as the person
    // below it.
    const float bx = 10.0f - w + 0.497541f * row.lift;
    const float bz = 20.0f - w - 0.497541f * row.lift;
    ExpectPoint(v[0], bx, 0.710568f * row.lift, bz);
    ExpectPoint(v[2], bx + 2 * w, 0.710568f * row.lift, bz + 2 * w);
    ExpectPoint(v[3], bx + 0.497541f * 0.814815f, 0.710568f * (row.lift + 0.814815f), bz - 0.497541f * 0.814815f);
    EXPECT_FLOAT_EQ(v[0].u, row.left / 512);
    EXPECT_FLOAT_EQ(v[0].v, row.bottom / 512);
    EXPECT_FLOAT_EQ(v[4].u, (row.left + 65) / 512);
    EXPECT_FLOAT_EQ(v[4].v, row.top / 512);
    EXPECT_EQ(v[5].colour, 0xFFFFFFFFu);
  }
}

// The triangles of a strip, with degenerate ones dropped, and whether all
// of them face the way of the first.
struct StripFaces {
  int triangles = 0;
  bool oneWay = true;
};

// Rebuilds the triangles the way a strip is read: vertex i with the two after it. Fewer than three
// vertices give no triangles and leave oneWay true, so a caller must check the count as well.
StripFaces DecodeStrip(const Immediate3DVertex* v, int count) {
  StripFaces faces;
  float first[3] = {};
  for (int i = 0; i + 2 < count; ++i) {
    const Immediate3DVertex& a = v[i];
    // In a strip every second triangle has the opposite winding, so b and c are swapped for odd i.
    // Without the swap, even a correct quad would seem to have its two halves facing opposite
    // ways.
    const Immediate3DVertex& b = v[i + (i % 2 == 0 ? 1 : 2)];
    const Immediate3DVertex& c = v[i + (i % 2 == 0 ? 2 : 1)];
    const float e1[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    const float e2[3] = {c.x - a.x, c.y - a.y, c.z - a.z};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Triangles with a repeated corner have a zero cross product. They must be left out before the
    // direction test, since their dot product of 0 would count as facing the wrong way.
    if (len < 1e-6f) continue;
    if (faces.triangles == 0) {
      for (int k = 0; k < 3; ++k) first[k] = n[k];
    } else if (n[0] * first[0] + n[1] * first[1] + n[2] * first[2] <= 0.0f) {
      faces.oneWay = false;
    }
    ++faces.triangles;
  }
  return faces;
}

TEST(PersonSpriteBatcher, EachSheetIsOneStripOfTwoTrianglesAQuadAllFacingOneWay) {
  PersonSpriteBatcher batcher(150);
  batcher.SetScale(45.0f);
  const float places[][2] = {{10, 20}, {30, 20}, {10, 44}, {52.5f, 61}, {90, 5}};
  for (const auto& p : places) ASSERT_TRUE(batcher.AddSprite(p[0], p[1], 3, 8, 4));
  const int sheets[] = {3, PersonSpriteBatcher::kShadowSheet, PersonSpriteBatcher::kIconSheet};
  for (int sheet : sheets) {
    SCOPED_TRACE(sheet);
    // Five sprites of six vertices. The strip of 30 has 28 triangles, of which 18 are degenerate
    // and 10 are left, two to a quad. Six is an even number, so each quad starts on the same
    // winding as the one before.
    ASSERT_EQ(batcher.GetVertexCount(sheet), 30);
    const StripFaces faces = DecodeStrip(batcher.GetVertices(sheet), 30);
    EXPECT_EQ(faces.triangles, 10);
    EXPECT_TRUE(faces.oneWay);
  }
}

TEST(PersonSpriteBatcher, FullSheetsRefuseWholeSpritesAndEmptyingMakesRoom) {
  PersonSpriteBatcher batcher(150);
  batcher.SetScale(45.0f);
  // One sheet holds 150 quads, which is 150 * 6 = 900 vertices. All sprites here have type 1, so
  // sheet 1 and the shadow sheet fill up at the same moment.
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(batcher.AddSprite(float(i), 5.0f, 1, 0, PersonSpriteBatcher::kNoIcon));
  EXPECT_FALSE(batcher.AddSprite(1.0f, 1.0f, 1, 0, PersonSpriteBatcher::kNoIcon)) << "the 151st quad on sheet 1";
  EXPECT_EQ(batcher.GetVertexCount(1), 900);
  EXPECT_EQ(batcher.GetVertexCount(PersonSpriteBatcher::kShadowSheet), 900);
  // Every person has a shadow: a full shadow sheet refuses people of any
  // sheet, so no one is drawn without a shadow or the other way round.
  EXPECT_FALSE(batcher.AddSprite(1.0f, 1.0f, 6, 0, PersonSpriteBatcher::kNoIcon));
  EXPECT_EQ(batcher.GetVertexCount(6), 0);
  // Both refusals are counted, the one for the person's own sheet and the one for the shadow
  // sheet.
  EXPECT_EQ(batcher.GetDropped(), 2);
  // Setting the scale empties the sheets even when the value is unchanged, which is what makes
  // room here.
  batcher.SetScale(45.0f);
  EXPECT_TRUE(batcher.AddSprite(1.0f, 1.0f, 6, 0, PersonSpriteBatcher::kNoIcon));
  EXPECT_EQ(batcher.GetVertexCount(6), 6);
  EXPECT_EQ(batcher.GetVertexCount(1), 0);

  // A full icon sheet refuses only sprites with an icon.
  PersonSpriteBatcher small(1);
  ASSERT_TRUE(small.AddSprite(0.0f, 0.0f, 1, 0, 3));
  // With room for a single quad, the next add can succeed only if Clear has emptied the person,
  // shadow and icon sheets alike.
  small.Clear();
  ASSERT_TRUE(small.AddSprite(0.0f, 0.0f, 1, 0, 3));
  EXPECT_FALSE(small.AddSprite(0.0f, 0.0f, 2, 0, 3));
  EXPECT_EQ(small.GetVertexCount(2), 0);
}

// Valid frames are 0 to 27, four rows of seven, and valid icons 0 to 10, with 11 for none. The
// rows sit on both sides of these limits. The scale is not set in the first loop, so the batcher
// must also accept sprites at its starting scale.
TEST(PersonSpriteBatcher, FramesAndIconsOffTheSheetAndBadScalesAreRefused) {
  struct Row {
    int32_t frame, icon;
    bool added;
  };
  const Row rows[] = {{0, 11, true}, {27, 0, true}, {27, 10, true}, {28, 11, false},
                      {-1, 11, false}, {3, 12, false}, {3, -1, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "frame " << row.frame << " icon " << row.icon);
    PersonSpriteBatcher batcher(150);
    EXPECT_EQ(batcher.AddSprite(1.0f, 1.0f, 2, row.frame, row.icon), row.added);
    // The shadow sheet is looked at because a refusal must come before anything is written;
    // otherwise a bad icon would leave a shadow without a person.
    EXPECT_EQ(batcher.GetVertexCount(PersonSpriteBatcher::kShadowSheet), row.added ? 6 : 0);
  }

  const float bad[] = {0.0f, -45.0f, NAN, INFINITY};
  for (float scale : bad) {
    SCOPED_TRACE(scale);
    PersonSpriteBatcher batcher(150);
    batcher.SetScale(65.0f);
    ASSERT_TRUE(batcher.AddSprite(1.0f, 1.0f, 2, 0, PersonSpriteBatcher::kNoIcon));
    batcher.SetScale(scale);
    EXPECT_EQ(batcher.GetScale(), 65.0f) << "the old scale stays";
    EXPECT_EQ(batcher.GetVertexCount(2), 0) << "and the sheets are emptied";
    ASSERT_TRUE(batcher.AddSprite(1.0f, 1.0f, 2, 0, PersonSpriteBatcher::kNoIcon));
    // Vertex 3 is the top left corner, which depends on both the width and the height, so a zero
    // or NaN scale that got through would show up here as a value that is not finite.
    const Immediate3DVertex* v = batcher.GetVertices(2);
    EXPECT_TRUE(std::isfinite(v[3].x) && std::isfinite(v[3].y) && std::isfinite(v[3].z));
  }
}

// ---------------------------------------------------------------------------
// Flush on the memory device.

std::vector<std::string> g_log;
// Lets the log name a texture by the sheet it was read for, as the device is given only a raster
// pointer.
std::map<const Raster*, std::string> g_rasterNames;
std::vector<Texture*> g_madeTextures;

// State 1 carries a raster pointer, which is looked up by name, with "?" for an unknown one. The
// other states carry a small integer in the pointer itself, so the value is printed and not
// followed.
int32_t RecordState(int32_t state, void* value) {
  if (state == 1) {
    auto it = g_rasterNames.find(static_cast<const Raster*>(value));
    g_log.push_back("texture " + (it != g_rasterNames.end() ? it->second : std::string("?")));
  } else {
    g_log.push_back("state " + std::to_string(state) + "=" + std::to_string(reinterpret_cast<intptr_t>(value)));
  }
  return 1;
}

int32_t RecordTransform(PipelineNode*, const PipelineExecutionParameters* parameters) {
  const auto* batch = static_cast<const Immediate3DBatch*>(parameters->data);
  // A batch with a matrix is logged differently, so the plain "transform 6" in the expected lists
  // also demands that none is passed.
  g_log.push_back("transform " + std::to_string(batch->vertexCount) +
                  (batch->matrix == nullptr ? "" : " with a matrix"));
  return 1;
}

int32_t RecordRender(PipelineNode*, const PipelineExecutionParameters* parameters) {
  const auto* batch = static_cast<const Immediate3DBatch*>(parameters->data);
  g_log.push_back("draw " + std::to_string(batch->request.primitiveType));
  return 1;
}

// Sheets the fake reader has; "m2" is missing.
Texture* FakeRead(const char* name, const char*) {
  // A null result stands for a sheet that cannot be read, which the tests use to see that the
  // other sheets still load and draw.
  if (std::string(name) == "m2") return nullptr;
  Raster* raster = RasterCreate(4, 4, 32, kRasterTexture);
  Texture* texture = raster != nullptr ? TextureCreate(raster) : nullptr;
  if (texture != nullptr) {
    g_rasterNames[raster] = name;
    g_madeTextures.push_back(texture);
  }
  return texture;
}

// Release does nothing because the object is a member of IconPlatform and lives as long as the
// platform does.
class IconTexture : public CPlatformTexture {
 public:
  const char* GetName() override { return "page2"; }
  void Release() override {}
  int32_t GetWidth() override { return 512; }
  int32_t GetHeight() override { return 512; }
};

Raster* g_iconRaster = nullptr;
// Stands in for the seam's step from platform texture to engine raster; it ignores its argument
// since there is only one icon page.
Raster* IconRaster(CPlatformTexture*) { return g_iconRaster; }

class IconPlatform : public CTestPlatform {
 public:
  CPlatformTexture* FindTexture(const char* name, int32_t dictionary) override {
    // The lookup is recorded before the result is chosen, so failed lookups appear in the list
    // too.
    lookups.push_back(std::string(name) + " " + std::to_string(dictionary));
    return haveIcons ? &icons : nullptr;
  }
  IconTexture icons;
  bool haveIcons = true;
  std::vector<std::string> lookups;
};

class SpriteFlush : public immediatekit::CaptureTest {
 protected:
  void SetUp() override {
    StartCapture(RecordTransform, RecordRender, kPrimitiveTriangleStrip);
    // StartCapture can fail with a fatal assertion, which ends only that function; the lines below
    // need the engine it sets up.
    if (HasFatalFailure()) return;
    savedStateSet_ = g_engineInstance->deviceBlock.renderStateSet;
    g_engineInstance->deviceBlock.renderStateSet = RecordState;
    savedRead_ = TextureGetReadCallback();
    TextureSetReadCallback(FakeRead);
    g_iconRaster = RasterCreate(8, 8, 32, kRasterTexture);
    g_rasterNames[g_iconRaster] = "page2";
    g_enginePlatformSeam.engineRaster = IconRaster;
    // Cleared last, so nothing logged during the set-up gets into a test's expected list.
    g_log.clear();
  }
  void TearDown() override {
    // The batcher gives up its textures while the hooks and the engine are still in place;
    // StopCapture comes last because the saved state function is put back through
    // g_engineInstance.
    batcher_.ReleaseTextures();
    g_enginePlatformSeam = EnginePlatformSeam{};
    RasterDestroy(g_iconRaster);
    g_iconRaster = nullptr;
    g_rasterNames.clear();
    g_madeTextures.clear();
    TextureSetReadCallback(savedRead_);
    g_engineInstance->deviceBlock.renderStateSet = savedStateSet_;
    StopCapture();
  }

  IconPlatform platform_;
  int32_t (*savedStateSet_)(int32_t, void*) = nullptr;
  TextureReadCallback savedRead_ = nullptr;
  PersonSpriteBatcher batcher_{150};
};

// The states set at the start of a Flush, logged even when there is nothing to draw.
const std::vector<std::string> kStates = {"state 6=1", "state 8=1", "state 10=5", "state 11=6", "state 2=3",
                                          "state 20=1"};

// Takes head by value, so the shared kStates is not changed by the insert.
std::vector<std::string> With(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST_F(SpriteFlush, TenSheetsAreReadAndIconsAreLookedUpWhenDrawn) {
  EXPECT_EQ(batcher_.LoadTextures(), 9) << "ten sheets asked for, \"m2\" missing";
  // The index is the sheet number: 0 to 8 are people, 9 the shadows and 10 the icons. The first
  // null is the missing "m2", the second the icon page, which is not loaded here.
  const char* const names[] = {"cb", "f1", "f2", "f3", "m1", nullptr, "m3", "g1", "b1", "shadow", nullptr};
  for (int sheet = 0; sheet < PersonSpriteBatcher::kSheetCount; ++sheet) {
    SCOPED_TRACE(sheet);
    Texture* t = batcher_.GetTexture(sheet);
    if (names[sheet] == nullptr) {
      EXPECT_EQ(t, nullptr);
    } else {
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(g_rasterNames[t->raster], names[sheet]);
    }
  }
  EXPECT_TRUE(platform_.lookups.empty()) << "\"page2\" is not looked up at load";
}

// Shadows first, then the people, then the icons (the shop's speech
// bubbles) over everything drawn before them: neither tested against nor
// written to the depth buffer, so no wall behind a person cuts the bubble.
TEST_F(SpriteFlush, DrawsShadowsPeopleThenIconsOverEverything) {
  ASSERT_EQ(batcher_.LoadTextures(), 9);
  batcher_.SetScale(45.0f);
  ASSERT_TRUE(batcher_.AddSprite(10, 20, 2, 0, 3));   // sheets 2, 9, 10
  ASSERT_TRUE(batcher_.AddSprite(14, 20, 5, 0, 11));  // sheet 5 has no texture
  ASSERT_TRUE(batcher_.AddSprite(18, 20, 8, 7, 11));  // sheets 8, 9
  batcher_.Flush(0, false);
  // Three shadows make 18 vertices in one draw. Sheet 8 comes before sheet 2, and sheet 5 leaves
  // no trace as it has no texture. State 6 is put back to 1 after the icons, while state 8 is set
  // again by the next Flush.
  const std::vector<std::string> drawn = {
      "texture shadow", "transform 18", "state 8=0", "draw 4",                             //
      "texture b1",     "transform 6",  "state 8=1", "draw 4",                             //
      "texture f2",     "transform 6",  "state 8=1", "draw 4",                             //
      "texture page2",  "transform 6",  "state 6=0", "state 8=0", "draw 4", "state 6=1"};
  EXPECT_EQ(g_log, With(kStates, drawn));
  EXPECT_EQ(platform_.lookups, (std::vector<std::string>{"page2 -1"}));

  // Without emptying the same sprites draw again; with it, nothing is left.
  g_log.clear();
  batcher_.Flush(0, true);
  EXPECT_EQ(g_log, With(kStates, drawn));
  EXPECT_EQ(batcher_.GetVertexCount(PersonSpriteBatcher::kShadowSheet), 0);
  // Sheet 5 was never drawn, yet emptying covers it too, so sprites without a texture do not pile
  // up from frame to frame.
  EXPECT_EQ(batcher_.GetVertexCount(5), 0);
  g_log.clear();
  batcher_.Flush(0, false);
  EXPECT_EQ(g_log, kStates);
}

TEST_F(SpriteFlush, SheetsWithoutTexturesAreNotDrawnButKeepTheirVertices) {
  batcher_.SetScale(45.0f);
  ASSERT_TRUE(batcher_.AddSprite(10, 20, 2, 0, 3));
  platform_.haveIcons = false;
  batcher_.Flush(0, false);
  EXPECT_EQ(g_log, kStates) << "no sheet was read and \"page2\" was not found";
  EXPECT_EQ(batcher_.GetVertexCount(PersonSpriteBatcher::kIconSheet), 6);
  EXPECT_EQ(batcher_.GetVertexCount(2), 6);
  // Once the sheets are there the kept vertices draw.
  ASSERT_EQ(batcher_.LoadTextures(), 9);
  platform_.haveIcons = true;
  g_log.clear();
  // The icon page is looked up again after the earlier miss, so a failed lookup does not keep the
  // icons from being drawn later.
  batcher_.Flush(0, false);
  EXPECT_EQ(g_log, With(kStates, {"texture shadow", "transform 6", "state 8=0", "draw 4", "texture f2", "transform 6",
                                  "state 8=1", "draw 4", "texture page2", "transform 6", "state 6=0", "state 8=0",
                                  "draw 4", "state 6=1"}));
}

}  // namespace
