// The shop's product boxes: where each shelved unit's box stands, the
// carried box, the atlas cells of the three faces, and masks and carried
// products outside the shelves' range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game_ui/interior_boxes.h"

namespace {

struct Extent {
  float lo[3], hi[3];  // x y z
  float uLo, uHi, vLo, vHi;
};

// The extent of one face's six vertices.
Extent FaceExtent(const std::vector<Immediate3DVertex>& v, size_t first) {
  Extent e{{v[first].x, v[first].y, v[first].z}, {v[first].x, v[first].y, v[first].z},
           v[first].u, v[first].u, v[first].v, v[first].v};
  for (size_t i = first; i < first + 6; ++i) {
    const float p[3] = {v[i].x, v[i].y, v[i].z};
    for (int k = 0; k < 3; ++k) {
      e.lo[k] = std::min(e.lo[k], p[k]);
      e.hi[k] = std::max(e.hi[k], p[k]);
    }
    e.uLo = std::min(e.uLo, v[i].u);
    e.uHi = std::max(e.uHi, v[i].u);
    e.vLo = std::min(e.vLo, v[i].v);
    e.vHi = std::max(e.vHi, v[i].v);
  }
  return e;
}

TEST(InteriorBoxesTest, ShelvedAndCarriedBoxesStandWhereTheLayoutPutsThem) {
  uint16_t masks[8] = {};
  masks[2] = (1 << 0) | (1 << 5);  // column 0 unit 0; column 1 unit 2
  masks[6] = 1 << 11;              // column 3 unit 2
  const std::vector<Immediate3DVertex> v = InteriorBoxes::Build(masks, 4, 2.0f, -9.0f);
  ASSERT_EQ(v.size(), 4u * 18u);
  struct Row {
    const char* what;
    float x, y, z;  // the box's base point
    uint32_t colour;
    float iconU, iconV;  // the front face's cell, in atlas fractions
  } rows[] = {
      {"product 2, column 0, unit 0", 3.77f, 1.76f, -10.64f, 0xFFFFFFFFu, 0.21875f, 0.3125f},
      {"product 2, column 1, unit 2", 3.85f + 0.672f, 1.19f, -10.7f, 0xFFFFFFFFu, 0.21875f, 0.3125f},
      {"product 6, column 3, unit 2", 3.9f + 0.672f, 0.25f, -7.62f, 0xFFFFFFFFu, 0.4375f, 0.0f},
      {"carried product 4", 2.0f, 2.5f, -8.875f, 0xC0FFFFFFu, 0.65625f, 0.3125f},
  };
  for (size_t b = 0; b < 4; ++b) {
    const Row& row = rows[b];
    SCOPED_TRACE(row.what);
    for (size_t i = 18 * b; i < 18 * b + 18; ++i) EXPECT_EQ(v[i].colour, row.colour);
    const Extent front = FaceExtent(v, 18 * b);
    EXPECT_NEAR(front.lo[0], row.x - 0.168f, 1e-5f);
    EXPECT_NEAR(front.hi[0], row.x + 0.168f, 1e-5f);
    EXPECT_NEAR(front.lo[1], row.y, 1e-5f);
    EXPECT_NEAR(front.hi[1], row.y + 0.48f, 1e-5f);
    EXPECT_NEAR(front.lo[2], row.z, 1e-5f);
    EXPECT_NEAR(front.hi[2], row.z, 1e-5f);
    EXPECT_NEAR(front.uLo, row.iconU, 1e-6f);
    EXPECT_NEAR(front.uHi, row.iconU + 0.21875f, 1e-6f);
    EXPECT_NEAR(front.vLo, row.iconV, 1e-6f);
    EXPECT_NEAR(front.vHi, row.iconV + 0.3125f, 1e-6f);
    // The top lies flat on the box, 0.15 deep, from cell (0, 40).
    const Extent top = FaceExtent(v, 18 * b + 6);
    EXPECT_NEAR(top.lo[1], row.y + 0.48f, 1e-5f);
    EXPECT_NEAR(top.hi[1], row.y + 0.48f, 1e-5f);
    EXPECT_NEAR(top.lo[2], row.z - 0.15f, 1e-5f);
    EXPECT_NEAR(top.uLo, 0.0f, 1e-6f);
    EXPECT_NEAR(top.vLo, 0.3125f, 1e-6f);
    // The side stands on -x, from cell (56, 40).
    const Extent side = FaceExtent(v, 18 * b + 12);
    EXPECT_NEAR(side.lo[0], row.x - 0.168f, 1e-5f);
    EXPECT_NEAR(side.hi[0], row.x - 0.168f, 1e-5f);
    EXPECT_NEAR(side.uLo, 0.4375f, 1e-6f);
    EXPECT_NEAR(side.vLo, 0.3125f, 1e-6f);
  }
}

TEST(InteriorBoxesTest, OnlyShelfBitsAndRealProductsMakeBoxes) {
  struct Row {
    uint16_t mask;  // product 0's
    int32_t carried;
    size_t boxes;
  } rows[] = {
      {0, -1, 0},           // nothing shelved, nothing carried
      {0xF000, -1, 0},      // bits above the 12 slots
      {0x0FFF, -1, 12},     // a full shelf
      {0, 8, 0},            // no product 8
      {0, 7, 1},            // the last product
      {0xFFFF, 0, 13},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "mask " << row.mask << " carried " << row.carried);
    uint16_t masks[8] = {row.mask};
    EXPECT_EQ(InteriorBoxes::Build(masks, row.carried, 0.0f, 0.0f).size(), row.boxes * 18u);
  }
}

}  // namespace
