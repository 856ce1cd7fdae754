// The game's 3D views reach the drawing seam as views among the page's
// quads: a recording seam sees the town view and the shop interior in the
// page's drawing order, between the quads drawn before and after them,
// each in its rectangle (the town in its play area, the shop in the
// object's own); the town view only while its view is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/test_support/frontend_test_kit.h"
#include "game_ui/game_start_up.h"
#include "game_ui/game_widgets.h"

namespace {

const char* const kProgram = R"(
.string 1 "BUSINESSUBPAGE"
.string 2 "ZADODORINTERIORVIEW"
.object "BACK" x=0 y=0 width=1024 height=768 events=3/back
.object "TOWN" x=10 y=20 width=1024 height=768 class="BUSINESSUBPAGE"
.object "MID" x=1 y=2 width=3 height=4 events=3/mid
.object "SHOP" x=100 y=50 width=300 height=200 class="ZADODORINTERIORVIEW"
.object "FRONT" x=30 y=40 width=50 height=60 events=3/front
.page "MAIN" child=BACK child=TOWN child=MID child=SHOP child=FRONT
STOP
back:
  INT_OBJ 2, 1, BACK
  RET
mid:
  INT_OBJ 2, 1, MID
  RET
front:
  INT_OBJ 2, 1, FRONT
  RET
)";

class ViewSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterGameLibraries(&h.host());
    ASSERT_EQ(h.Load(kProgram), 0) << h.lastError;
    h.host().GotoPage(h.Page("MAIN"));
  }
  // The pass as "quad@x,y" and "view@left,top,right,bottom", in order.
  std::vector<std::string> Drawn() const {
    std::vector<std::string> out;
    char text[96];
    for (const RecordingSeam::Drawn& d : h.seam.order) {
      if (d.kind == RecordingSeam::Drawn::kQuad) {
        const MenuQuadRequest& q = h.seam.quads[d.index];
        std::snprintf(text, sizeof text, "quad@%g,%g", q.x, q.y);
      } else if (d.kind == RecordingSeam::Drawn::kView) {
        const MenuViewRequest& v = h.seam.views[d.index];
        std::snprintf(text, sizeof text, "view@%g,%g,%g,%g", v.left, v.top, v.right, v.bottom);
      } else {
        std::snprintf(text, sizeof text, "text");
      }
      out.push_back(text);
    }
    return out;
  }
  FrontEndHarness h;
};

TEST_F(ViewSeamTest, TheViewsComeInThePagesOrderAmongItsQuads) {
  const struct {
    const char* what;
    float townView;  // property 46 of the town's sub-page
    std::vector<std::string> drawn;
  } rows[] = {
      {"town view on",
       1.0f,
       {"quad@0,0", "view@204,59,1024,664", "quad@1,2", "view@100,50,400,250", "quad@30,40"}},
      {"town view off", 0.0f, {"quad@0,0", "quad@1,2", "view@100,50,400,250", "quad@30,40"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    h.Object("TOWN")->SetProperty(46, row.townView);
    h.Frame();
    EXPECT_EQ(Drawn(), row.drawn);
    for (const MenuViewRequest& view : h.seam.views) EXPECT_NE(view.draw, nullptr);
  }
}

// Before the town and the shop exist (and without cameras, whose brackets
// then have nothing to fail on) each view's drawing only runs its camera
// brackets and lets the pass go on.
TEST_F(ViewSeamTest, WithoutTownOrShopAViewOnlyBracketsItsCameras) {
  h.Frame();
  ASSERT_EQ(h.seam.views.size(), 2u);
  for (const MenuViewRequest& view : h.seam.views) {
    ASSERT_NE(view.draw, nullptr);
    EXPECT_TRUE(view.draw(view.context));
  }
}

}  // namespace
