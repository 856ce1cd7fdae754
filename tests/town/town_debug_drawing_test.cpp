// The town view's debug drawings: the ring, the box and the selection
// strip as vertices worked out by hand, then what each sends to the memory
// device (render states, immediate-mode batches and 2D primitives), the
// overlay hooks that send nothing, and the view's map and target helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "base/engine_platform_seam.h"
#include "base/test_support/test_platform.h"
#include "town/camera_manager.h"
#include "town/sim/town.h"
#include "town/town_debug_drawing.h"
#include "tests/town/immediate_capture.h"
#include "town/town_view.h"

namespace {

// Used where a value passes through trigonometry or a division; values that are merely copied,
// such as a height or a colour, are compared exactly instead.
constexpr float kTol = 1e-4f;

// The arguments are the centre's x, the height, the centre's z, the radius and the colour. Ninety
// steps of 4 degrees make 360, so the 91st point is needed to bring a line strip back to its
// start.
TEST(TownDebugShapes, RingOfNinetyOnePointsEveryFourDegreesClosedOnItself) {
  Immediate3DVertex ring[town_debug::kRingPoints];
  town_debug::MakeRing(100.0f, 0.5f, 200.0f, 10.0f, 0xFF00FF00u, ring);
  struct Row {
    int index;
    float x, z;
  };
  // Point i lies at 4i degrees: 0 at +x, 45 (180 degrees) at -x, 15 (60
  // degrees) at (cos 60, sin 60) = (0.5, 0.8660254), 90 back on point 0.
  const Row rows[] = {{0, 110.0f, 200.0f},
                      {15, 105.0f, 208.660254f},
                      {45, 90.0f, 200.0f},
                      {60, 95.0f, 191.339746f},
                      {90, 110.0f, 200.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_NEAR(ring[row.index].x, row.x, kTol);
    EXPECT_EQ(ring[row.index].y, 0.5f);
    EXPECT_NEAR(ring[row.index].z, row.z, kTol);
    EXPECT_EQ(ring[row.index].colour, 0xFF00FF00u);
  }
  // An exact comparison, because the tolerance in the loop above would accept a gap of up to 1e-4
  // between the first point and the last.
  EXPECT_EQ(ring[90].x, ring[0].x) << "the strip closes exactly";
  EXPECT_EQ(ring[90].z, ring[0].z);
}

TEST(TownDebugShapes, BoxStripRunsOverEveryEdgeWithThreeTwice) {
  // The six values all differ, so a vertex that took its number from the wrong axis fails the
  // range checks below: an x of 2, for instance, is neither 1 nor 5.
  const float low[3] = {1, 2, 3}, high[3] = {5, 7, 11};
  Immediate3DVertex box[town_debug::kBoxPoints];
  town_debug::MakeBox(low, high, 0xFFFF0000u, box);
  // Corners as bits: x high = 1, y high = 2, z high = 4.
  auto corner = [&](const Immediate3DVertex& v) {
    // The point (5, 2, 11) gives 1 + 0 + 4 = 5. A value that is not the high one reads as low, so
    // the numbering means something only once the loop below has shown that each coordinate is one
    // of the two.
    return (v.x == high[0] ? 1 : 0) | (v.y == high[1] ? 2 : 0) | (v.z == high[2] ? 4 : 0);
  };
  for (int i = 0; i < town_debug::kBoxPoints; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(box[i].x == low[0] || box[i].x == high[0]);
    EXPECT_TRUE(box[i].y == low[1] || box[i].y == high[1]);
    EXPECT_TRUE(box[i].z == low[2] || box[i].z == high[2]);
    EXPECT_EQ(box[i].colour, 0xFFFF0000u);
  }
  // Every segment is an edge (corners one bit apart), and the 15 segments
  // cover all 12 edges.
  std::map<std::pair<int, int>, int> edges;
  for (int i = 0; i + 1 < town_debug::kBoxPoints; ++i) {
    const int a = corner(box[i]), b = corner(box[i + 1]);
    // The exclusive or keeps the axes on which the two corners differ. Corners 1 and 3 give 2, an
    // edge along y; corners 1 and 2 give 3, a diagonal across a face, which fails; a repeated
    // corner gives 0 and fails too.
    const int differ = a ^ b;
    SCOPED_TRACE(i);
    EXPECT_TRUE(differ == 1 || differ == 2 || differ == 4) << a << " to " << b;
    // The smaller corner goes first, so an edge drawn from 3 to 1 and again from 1 to 3 counts
    // twice under the one key {1, 3}.
    ++edges[{std::min(a, b), std::max(a, b)}];
  }
  EXPECT_EQ(edges.size(), 12u);
  // Fifteen segments over twelve edges leave three repeats. Counting the edges with exactly two
  // passes proves that the repeats fall on three different edges: 9 x 1 + 3 x 2 = 15. Three
  // corners meet at each vertex of a box, so a single stroke cannot manage with fewer.
  int twice = 0;
  for (const auto& e : edges) twice += e.second == 2 ? 1 : 0;
  EXPECT_EQ(twice, 3);
  // Starts on the low corner and goes along x first.
  EXPECT_EQ(corner(box[0]), 0);
  EXPECT_EQ(corner(box[1]), 1);
}

TEST(TownDebugShapes, SelectionStripHasElevenPairsAndNothingWhileUnset) {
  Immediate2DVertex strip[town_debug::kPagePoints];
  const int32_t rectangle[4] = {100, 50, 300, 150};
  // The assertion ends the test if the strip is refused, since the rows below would then read
  // vertices that nothing had filled in.
  ASSERT_TRUE(town_debug::MakePageStrip(rectangle, strip));
  struct Row {
    int index;
    float x, y, u, v;
  };
  // Ten slices of 20 pixels; even vertices along the top, odd the bottom.
  const Row rows[] = {{0, 100, 50, 0, 0},     {1, 100, 150, 0, 1},    {2, 120, 50, 0.1f, 0},
                      {11, 200, 150, 0.5f, 1}, {20, 300, 50, 1, 0},    {21, 300, 150, 1, 1}};
  // Vertex 11 is the odd one of pair 5, so x = 100 + 5 x 20 = 200 on the bottom line at 150, with
  // u = 5 / 10 and v = 1.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_NEAR(strip[row.index].x, row.x, kTol);
    EXPECT_NEAR(strip[row.index].y, row.y, kTol);
    EXPECT_NEAR(strip[row.index].u, row.u, kTol);
    EXPECT_NEAR(strip[row.index].v, row.v, kTol);
    EXPECT_EQ(strip[row.index].colour, 0xFFFFFFFFu);
  }
  // One -1 is enough to refuse the rectangle, whether it stands in the first place or the last;
  // the other three numbers may be good.
  const int32_t unset[][4] = {{-1, -1, -1, -1}, {100, 50, 300, -1}, {-1, 50, 300, 150}};
  for (const auto& r : unset) {
    SCOPED_TRACE(r[3]);
    EXPECT_FALSE(town_debug::MakePageStrip(r, strip));
  }
}

TEST(TownDebugShapes, ScreenRectangleIsAFourVertexStrip) {
  Immediate2DVertex v[town_debug::kRectanglePoints];
  // The third and fourth arguments are a width and a height, not a far corner: 10 + 30 = 40 and 20
  // + 40 = 60. The vertices go down the left side and then down the right, the order in which a
  // strip's two triangles fill the rectangle.
  town_debug::MakeScreenRectangle(10, 20, 30, 40, 0x80112233u, v);
  const float expected[4][2] = {{10, 20}, {10, 60}, {40, 20}, {40, 60}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].x, expected[i][0]);
    EXPECT_EQ(v[i].y, expected[i][1]);
    EXPECT_EQ(v[i].recipW, 1.0f);
    EXPECT_EQ(v[i].colour, 0x80112233u);
  }
}

// ---------------------------------------------------------------------------
// On the memory device.

std::vector<std::string> g_log;
// RecordState recognises the page's texture by comparing against this pointer, so it must be the
// very raster that the seam function PageRaster hands out. The fixture creates and destroys it
// around each test.
Raster* g_pageRaster = nullptr;

// Null is tested before the page's raster, so unbinding reads as "texture none" whatever
// g_pageRaster holds. Other states are logged by number, which makes an unexpected state change
// break the log comparison of a test.
int32_t RecordState(int32_t state, void* value) {
  if (state == 1)
    g_log.push_back(value == nullptr ? "texture none" : value == g_pageRaster ? "texture PAGE3" : "texture ?");
  else
    g_log.push_back("state " + std::to_string(state));
  return 1;
}

// Stands in for the transform step of the immediate-mode pipeline: it logs what the batch carries
// and reports success, so the render step that follows is reached and logged as well.
int32_t RecordTransform(PipelineNode*, const PipelineExecutionParameters* parameters) {
  const auto* batch = static_cast<const Immediate3DBatch*>(parameters->data);
  g_log.push_back("transform " + std::to_string(batch->vertexCount) + " flags " + std::to_string(batch->flags));
  return 1;
}

int32_t RecordRender(PipelineNode*, const PipelineExecutionParameters* parameters) {
  const auto* batch = static_cast<const Immediate3DBatch*>(parameters->data);
  g_log.push_back("draw " + std::to_string(batch->request.primitiveType));
  return 1;
}

// The vertices are not looked at here, because the shape tests above check them; the type and the
// count are enough to tell the drawings apart.
int32_t Record2D(int32_t type, void*, int32_t count) {
  g_log.push_back("2d " + std::to_string(type) + " " + std::to_string(count));
  return 1;
}

class PageTexture : public CPlatformTexture {
 public:
  const char* GetName() override { return "PAGE3"; }
  // The texture is a plain member of PagePlatform, so a release must not free it.
  void Release() override {}
  int32_t GetWidth() override { return 256; }
  int32_t GetHeight() override { return 256; }
};

// Answers the same raster for whatever texture it is given. The log therefore proves that the
// raster came through the seam, while the platform's lookups prove which name was asked for.
Raster* PageRaster(CPlatformTexture*) { return g_pageRaster; }

class PagePlatform : public CTestPlatform {
 public:
  // The lookup is noted before the answer is chosen, so a test with the page withheld can still
  // see that it was asked for.
  CPlatformTexture* FindTexture(const char* name, int32_t dictionary) override {
    lookups.push_back(std::string(name) + " " + std::to_string(dictionary));
    return havePage ? &page : nullptr;
  }
  PageTexture page;
  bool havePage = true;
  std::vector<std::string> lookups;
};

class DebugDrawing : public immediatekit::CaptureTest {
 protected:
  void SetUp() override {
    StartCapture(RecordTransform, RecordRender, kPrimitiveLineStrip);
    // A fatal assertion inside StartCapture leaves that function alone, so the fixture has to stop
    // here itself before it touches the engine instance.
    if (HasFatalFailure()) return;
    DeviceBlock& device = g_engineInstance->deviceBlock;
    // The whole block is copied before two of its entries are replaced, which lets TearDown put
    // everything back with one assignment.
    saved_ = device;
    device.renderStateSet = RecordState;
    device.immediate2DRenderPrimitive = Record2D;
    g_pageRaster = RasterCreate(8, 8, 32, kRasterTexture);
    g_enginePlatformSeam.engineRaster = PageRaster;
    g_log.clear();
  }
  // The raster is destroyed before StopCapture, while the capture's engine is still there to take
  // it back.
  void TearDown() override {
    g_enginePlatformSeam = EnginePlatformSeam{};
    RasterDestroy(g_pageRaster);
    g_pageRaster = nullptr;
    g_engineInstance->deviceBlock = saved_;
    StopCapture();
  }

  PagePlatform platform_;
  DeviceBlock saved_;
};

TEST_F(DebugDrawing, EachDrawingSendsOneUntexturedOrPage3Primitive) {
  const float low[3] = {0, 0, 0}, high[3] = {1, 1, 1};
  const int32_t selection[4] = {10, 10, 50, 30};
  const int32_t unset[4] = {-1, -1, -1, -1};
  struct Row {
    const char* what;
    std::function<bool()> draw;
    bool drawn;
    std::vector<std::string> log;
    std::vector<std::string> lookups;
  };
  // Line strips (type 2) of untextured vertices: the core adds flags 24.
  const Row rows[] = {
      {"ring", [] { return town_debug::DrawRing(5, 0, 5, 2, 0xFFFFFFFFu); }, true,
       {"texture none", "transform 91 flags 24", "draw 2"}, {}},
      {"box", [&] { return town_debug::DrawBox(low, high, 0xFFFFFFFFu); }, true,
       {"texture none", "transform 16 flags 24", "draw 2"}, {}},
      {"rectangle", [] { return town_debug::DrawScreenRectangle(1, 2, 3, 4, 0xFF000000u); }, true,
       {"texture none", "2d 4 4"}, {}},
      {"selection", [&] { return town_debug::DrawPage(selection); }, true, {"texture PAGE3", "2d 4 22"},
       {"PAGE3 -1"}},
      {"no selection", [&] { return town_debug::DrawPage(unset); }, false, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_log.clear();
    platform_.lookups.clear();
    EXPECT_EQ(row.draw(), row.drawn);
    // Whole lists are compared, so an extra call, a missing one or a changed order fails, such as
    // a texture bound after the draw.
    EXPECT_EQ(g_log, row.log);
    EXPECT_EQ(platform_.lookups, row.lookups);
  }
}

TEST_F(DebugDrawing, SelectionWithoutPage3DrawsNothing) {
  // With the page missing, the lookup must come before any state is set: the log stays empty
  // although one lookup is recorded.
  platform_.havePage = false;
  const int32_t selection[4] = {10, 10, 50, 30};
  EXPECT_FALSE(town_debug::DrawPage(selection));
  EXPECT_TRUE(g_log.empty()) << "no texture is bound and nothing drawn";
  EXPECT_EQ(platform_.lookups, (std::vector<std::string>{"PAGE3 -1"}));
}

// A town view on cameras of its own over a town of its own, without
// input, picker or scene.
struct ViewOfTown {
  static TownContext ContextOf(TownView* view) {
    TownContext context;
    context.view = view;
    return context;
  }
  // The order of these members matters, since they are built from top to bottom: the view takes
  // the cameras' address, the context takes the view's, and the town takes the context. They are
  // destroyed the other way round, so the town goes before its view.
  CameraManager cameras;
  TownView view{nullptr, &cameras, nullptr, nullptr};
  TownContext context = ContextOf(&view);
  Town town{context};
  // The town and the view point at each other, so one of the two links can be made only after both
  // exist.
  ViewOfTown() { view.SetTown(&town); }
};

TEST_F(DebugDrawing, OverlayHooksAndTheViewsDebugPageDrawNothingInTheGame) {
  ViewOfTown bare;
  TownView& view = bare.view;
  Town& town = bare.town;
  g_townDebugOverlay.Draw();
  view.RenderOverlay();
  // The selection rectangle is never set in the game.
  EXPECT_FALSE(view.DrawDebugPage());
  EXPECT_TRUE(g_log.empty());
  EXPECT_TRUE(platform_.lookups.empty());
  // The page's rectangle is read from the town's view state, so writing these four numbers is all
  // it takes for the same call to change from false to true.
  town.ViewState().selection[0] = 10;
  town.ViewState().selection[1] = 10;
  town.ViewState().selection[2] = 50;
  town.ViewState().selection[3] = 30;
  EXPECT_TRUE(view.DrawDebugPage());
  EXPECT_EQ(g_log, (std::vector<std::string>{"texture PAGE3", "2d 4 22"}));
  g_log.clear();
  EXPECT_TRUE(view.DrawDebugRing(1, 0, 1, 3, 0xFFFFFFFFu));
  EXPECT_EQ(g_log, (std::vector<std::string>{"texture none", "transform 91 flags 24", "draw 2"}));
}

TEST(TownViewMap, MapPointsTargetsAndTheCameraPosition) {
  ViewOfTown bare;
  TownView& view = bare.view;
  Town& town = bare.town;
  struct Row {
    float u, v, x, z;
  };
  // x = 655 u + 25, z = 580 v + 30.
  const Row rows[] = {{0, 0, 25, 30}, {1, 1, 680, 610}, {0.2f, 0.3f, 156, 204}, {0.5f, 0.25f, 352.5f, 175}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.u << ", " << row.v);
    // Both heights are set before the call so that the check below can tell a height left alone
    // from one that was overwritten.
    town.ViewState().cameraPosition[1] = town.ViewState().targetPosition[1] = 46.0f;
    view.SetTargetFromMap(row.u, row.v);
    const TownViewState& s = town.ViewState();
    EXPECT_NEAR(s.targetPosition[0], row.x, kTol);
    EXPECT_NEAR(s.targetPosition[2], row.z, kTol);
    EXPECT_NEAR(s.cameraPosition[0], row.x, kTol);
    EXPECT_NEAR(s.cameraPosition[2], row.z, kTol);
    EXPECT_EQ(s.cameraPosition[1], 46.0f) << "the height stays";
    // Neither -1 is a value that a row expects, so an output left unwritten fails. For the last
    // row the way back is (352.5 - 25) / 655 = 0.5.
    float u = -1, v = -1;
    view.GetMapFromCamera(&u, &v);
    EXPECT_NEAR(u, row.u, kTol);
    EXPECT_NEAR(v, row.v, kTol);
  }
  view.SetTargetXZ(120, 140);
  EXPECT_EQ(town.ViewState().targetPosition[0], 120.0f);
  EXPECT_EQ(town.ViewState().targetPosition[2], 140.0f);
  // The camera still stands where the last row of the table put it, at 655 x 0.5 + 25 = 352.5; a
  // change to that row has to be carried over to here.
  EXPECT_NEAR(town.ViewState().cameraPosition[0], 352.5f, kTol) << "only the target moves";
  EXPECT_EQ(view.CameraPosition(), town.ViewState().cameraPosition);
}

}  // namespace
