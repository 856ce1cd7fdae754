// shopview through its command line over the built data tree: the shop is
// drawn into the play area (its product boxes where the shelf layout puts
// them when the shelves are full, none when empty), the click areas are
// outlined on request, and bad arguments or a missing tree fail.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "tests/engine_core/png_read.h"
#include "tests/engine_core/program_run.h"

namespace {

struct Rgb {
  int r, g, b;
};

class ShopViewTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  
  // Runs shopview; its standard output into *out.
  int Run(const std::string& arguments, std::string* out = nullptr) const {
    std::string text;
    const int status = testkit::RunCommand(std::string(SHOPVIEW_PROGRAM) + " " + arguments + " 2>/dev/null", &text);
    if (out != nullptr) *out = text;
    return status;
  }
  bool Read(const std::string& name) {
    int height = 0;
    return testkit::ReadPng(dir_ + "/" + name, PNG_FORMAT_RGB, &pixels_, &width_, &height) && height == 768;
  }
  Rgb At(int x, int y) const {
    const uint8_t* p = pixels_.data() + (size_t(y) * size_t(width_) + size_t(x)) * 3;
    return {p[0], p[1], p[2]};
  }

  TempDirectory temp_;
  std::string dir_;
  std::vector<uint8_t> pixels_;
  int width_ = 0;
};

TEST_F(ShopViewTool, DrawsTheShopWithItsBoxesWhenTheShelvesAreFull) {
  const std::string root = std::string(" --root ") + GAMEDATA_DIR;
  std::string out;
  ASSERT_EQ(Run("shot" + root + " --out " + dir_ + "/full.png --customers 8", &out), 0);
  EXPECT_EQ(out, "scene=1 shop=1\n");
  ASSERT_EQ(Run("shot" + root + " --out " + dir_ + "/empty.png --empty --areas"), 0);
  ASSERT_TRUE(Read("full.png"));
  ASSERT_EQ(width_, 1024);
  // Around the middle boxes of shelves 0 and 4 (by hand through the
  // shop's camera: (1.666, 1.43, -10.7) to (287, 334), (1.746, 1.43, -7.82)
  // to (424, 398)), many pixels change when the shelves are emptied (the
  // icons let the shelf show through in places; none would change without
  // boxes). Outside the play area nothing is drawn.
  const Rgb outside = At(100, 100);
  EXPECT_EQ(outside.r + outside.g + outside.b, 0);
  const int centres[2][2] = {{287, 334}, {424, 398}};
  std::vector<Rgb> full;
  for (const auto& c : centres)
    for (int dy = -5; dy <= 5; ++dy)
      for (int dx = -3; dx <= 3; ++dx) full.push_back(At(c[0] + dx, c[1] + dy));
  ASSERT_TRUE(Read("empty.png"));
  size_t k = 0;
  for (const auto& c : centres) {
    SCOPED_TRACE(std::to_string(c[0]) + "," + std::to_string(c[1]));
    int changed = 0;
    for (int dy = -5; dy <= 5; ++dy)
      for (int dx = -3; dx <= 3; ++dx, ++k) {
        const Rgb e = At(c[0] + dx, c[1] + dy);
        if (e.r != full[k].r || e.g != full[k].g || e.b != full[k].b) ++changed;
      }
    EXPECT_GT(changed, 77 / 4);
  }
  // The door's click area, outlined: its left edge runs from (753, 217)
  // to (753, 362).
  const Rgb edge = At(753, 290);
  EXPECT_EQ(edge.r, 255);
  EXPECT_EQ(edge.g, 230);
  EXPECT_EQ(edge.b, 0);
}

// A speech bubble is the person's words, drawn whole over whatever stands
// behind it. The pharmacist's at the till stands in front of the back wall
// and the door: its body (the rows of its white inside, without the tail)
// is as large as a waiting customer's over the open floor (the shop's
// camera does not shrink what is further away), and no pixel inside it
// has the colour of the wall or the door beside it.
TEST_F(ShopViewTool, TheBubbleAtTheTillIsDrawnWhole) {
  ASSERT_EQ(Run(std::string("shot --root ") + GAMEDATA_DIR + " --out " + dir_ + "/shop.png --customers 2"), 0);
  ASSERT_TRUE(Read("shop.png"));
  struct Box {
    int left, top, right, bottom;
  };
  // The body of the bubble in the area: its rows with 10 white pixels or
  // more (the tail's have fewer), and their white pixels' extent.
  auto body = [&](int x0, int y0, int x1, int y1) {
    Box box{x1, y1, x0, y0};
    for (int y = y0; y < y1; ++y) {
      int whites = 0, first = x1, last = x0;
      for (int x = x0; x < x1; ++x) {
        const Rgb c = At(x, y);
        if (c.r < 245 || c.g < 245 || c.b < 245) continue;
        ++whites;
        first = std::min(first, x);
        last = std::max(last, x);
      }
      if (whites < 10) continue;
      box = {std::min(box.left, first), std::min(box.top, y), std::max(box.right, last), std::max(box.bottom, y)};
    }
    return box;
  };
  const Box customer = body(585, 478, 632, 520);
  const Box till = body(780, 265, 870, 330);
  const int width = customer.right - customer.left, height = customer.bottom - customer.top;
  ASSERT_GE(width, 30) << "no customer's bubble";
  ASSERT_GE(height, 16) << "no customer's bubble";
  EXPECT_NEAR(till.right - till.left, width, 1);
  EXPECT_NEAR(till.bottom - till.top, height, 1);
  const int middle = (till.top + till.bottom) / 2;
  const Rgb room[2] = {At(till.left - 6, middle), At(till.right + 6, middle)};
  // Clear of the rounded corners; the room's flat colours exactly (the
  // face's dark green is close to the door's).
  int roomPixels = 0;
  for (int y = till.top + 2; y <= till.bottom - 2; ++y)
    for (int x = till.left + 2; x <= till.right - 2; ++x) {
      const Rgb c = At(x, y);
      for (const Rgb& r : room)
        if (std::abs(c.r - r.r) + std::abs(c.g - r.g) + std::abs(c.b - r.b) <= 6) {
          ++roomPixels;
          break;
        }
    }
  EXPECT_EQ(roomPixels, 0) << "inside (" << till.left << ", " << till.top << ")-(" << till.right << ", "
                           << till.bottom << ")";
}

TEST_F(ShopViewTool, BadArgumentsAndAMissingTreeFail) {
  // A bad use names what is wrong on its first line of standard error.
  const struct {
    const char* arguments;
    int status;
    const char* error;
  } rows[] = {
      {"", 2, "usage: shopview"},
      {"shot --out x.png", 2, "error: shot needs --root DIR"},
      {"shot --root /tmp --out x.png --customers 99", 2, "error: --customers takes 0 to 8 customers, not '99'"},
      {"shot --root /tmp --out x.png --carry -1", 2, "error: --carry takes a product from 0 to 7, not '-1'"},
      {"shot --root /tmp --out x.png --frames 3", 2, "error: unknown or incomplete switch, not '--frames'"},
      {"shot --root /no/such/tree --out x.png", 1, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.arguments);
    std::string err;
    EXPECT_EQ(testkit::RunCommand(std::string(SHOPVIEW_PROGRAM) + " " + row.arguments + " 2>&1 >/dev/null", &err),
              row.status);
    EXPECT_EQ(err.rfind(row.error, 0), 0u) << err;
  }
  std::string help;
  EXPECT_EQ(Run("--help", &help), 0);
  EXPECT_NE(help.find("usage: shopview shot"), std::string::npos);
}

}  // namespace
