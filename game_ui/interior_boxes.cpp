// The shop's product boxes: shelf layout and box geometry.
#include "game_ui/interior_boxes.h"

#include "game_ui/mixing_machine_widget.h"

namespace InteriorBoxes {

namespace {

// Products 0 to 3 stand on the back shelves, 4 to 7 on the front ones.
constexpr float kBackHeight[4] = {1.76f, 1.19f, 0.7f, 0.25f};
// A product's four slot columns stand one above another: the height falls from 1.67 in column 0 to
// 0.25 in column 3 while x hardly moves. The three units of a column are what spread along x.
constexpr float kFrontHeight[4] = {1.67f, 1.19f, 0.71f, 0.25f};
constexpr float kBackZ[4] = {-10.64f, -10.7f, -10.61f, -10.51f};
constexpr float kFrontZ[4] = {-7.84f, -7.82f, -7.74f, -7.62f};

constexpr ShelfLayout MakeShelfLayout() {
  ShelfLayout layout{kScale,
                     {1.27f, 1.33f, 1.4f, 1.4f, 2.5f, 2.64f, 2.61f, 2.64f, 3.77f, 3.85f, 3.86f,
                      3.91f, 5.02f, 5.12f, 5.13f, 5.16f, 1.36f, 1.41f, 1.39f, 1.37f, 2.63f, 2.63f,
                      2.62f, 2.63f, 3.87f, 3.91f, 3.91f, 3.9f, 5.13f, 5.15f, 5.13f, 5.13f},
                     {},
                     {}};
  // Fills the two shared tables into every product's entries; only x is given per product. Product
  // 5, column 2 is entry 4 * 5 + 2 = 22, so it gets the front values 0.71 and -7.74 beside x 2.62.
  for (int32_t p = 0; p < 8; ++p) {
    for (int32_t c = 0; c < 4; ++c) {
      layout.height[4 * p + c] = p < 4 ? kBackHeight[c] : kFrontHeight[c];
      layout.z[4 * p + c] = p < 4 ? kBackZ[c] : kFrontZ[c];
    }
  }
  return layout;
}

constexpr ShelfLayout kShelfLayout = MakeShelfLayout();

constexpr float kAtlasSize = 128.0f;
constexpr float kCellWidth = 28.0f;
constexpr float kCellHeight = 40.0f;

struct Corner {
  float x, y, z;
};

// Two triangles (a b c, a c d) over a quad whose corners run with the
// cell's top-left, top-right, bottom-right, bottom-left.
void AddFace(const Corner (&c)[4], float cellU, float cellV, float nx, float ny, float nz, uint32_t colour,
             std::vector<Immediate3DVertex>* out) {
  // Atlas pixels become 0 to 1 texture coordinates. The side cell at (56, 40) gives u 0.4375 to
  // 0.65625 and v 0.3125 to 0.625.
  const float u0 = cellU / kAtlasSize, u1 = (cellU + kCellWidth) / kAtlasSize;
  const float v0 = cellV / kAtlasSize, v1 = (cellV + kCellHeight) / kAtlasSize;
  const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  // Corners 0 and 2 are written twice because the list has no indices. That makes six vertices a
  // face and 18 a box, which kVerticesPerBox must match.
  for (int i : {0, 1, 2, 0, 2, 3}) {
    Immediate3DVertex v;
    v.x = c[i].x;
    v.y = c[i].y;
    v.z = c[i].z;
    v.normalX = nx;
    v.normalY = ny;
    v.normalZ = nz;
    v.colour = colour;
    v.u = uv[i][0];
    v.v = uv[i][1];
    out->push_back(v);
  }
}

}  // namespace

const ShelfLayout& GetShelfLayout() { return kShelfLayout; }

ShelfBase GetShelfBase(int32_t product, int32_t column) {
  // An index out of range gives the origin instead of reading past the tables, so a caller cannot
  // tell it from a real base point.
  if (product < 0 || product >= 8 || column < 0 || column >= 4) return {0.0f, 0.0f, 0.0f};
  const int32_t entry = 4 * product + column;
  return {kShelfLayout.x[entry], kShelfLayout.height[entry], kShelfLayout.z[entry]};
}

void AddBox(float x, float y, float z, int32_t product, uint32_t colour, std::vector<Immediate3DVertex>* out) {
  // x is the middle of the box, y its bottom and z its front, so the box reaches 0.168 to either
  // side, 0.48 up and 0.15 back.
  const float left = x - kHalfWidth, right = x + kHalfWidth;
  const float top = y + 2.0f * kHalfHeight, back = z - kDepth;
  float iconU = 0.0f, iconV = 0.0f;
  CMenuMixingMachine::IconCell(product, &iconU, &iconV);
  const Corner front[4] = {{left, top, z}, {right, top, z}, {right, y, z}, {left, y, z}};
  AddFace(front, iconU, iconV, 0.0f, 0.0f, 1.0f, colour, out);
  const Corner lid[4] = {{left, top, back}, {right, top, back}, {right, top, z}, {left, top, z}};
  AddFace(lid, kTopCell[0], kTopCell[1], 0.0f, 1.0f, 0.0f, colour, out);
  // Seen from -x the back edge is on the left, so it comes first to keep the cell upright and
  // unmirrored.
  const Corner side[4] = {{left, top, back}, {left, top, z}, {left, y, z}, {left, y, back}};
  AddFace(side, kSideCell[0], kSideCell[1], -1.0f, 0.0f, 0.0f, colour, out);
}

std::vector<Immediate3DVertex> Build(const uint16_t masks[8], int32_t carried, float carriedX, float carriedZ) {
  std::vector<Immediate3DVertex> out;
  for (int32_t p = 0; p < 8; ++p) {
    for (int32_t c = 0; c < 4; ++c) {
      const ShelfBase base = GetShelfBase(p, c);
      for (int32_t j = 0; j < 3; ++j) {
        // Mask 0x0012 has bits 1 and 4 set: unit 1 of column 0 and unit 1 of column 1. For product
        // 0 the latter stands at x 1.33 + 0.336 = 1.666. Bits 12 to 15 are not looked at.
        if ((masks[p] >> (3 * c + j) & 1) == 0) continue;
        AddBox(base.x + float(j) * 2.0f * kHalfWidth, base.height, base.z, p, kWhite, &out);
      }
    }
  }
  // The carried box is translucent, so it goes last and blends over the shelved boxes already
  // drawn.
  if (carried >= 0 && carried < 8)
    AddBox(carriedX, kCarriedHeight, carriedZ + kCarriedForward, carried, kCarriedColour, &out);
  return out;
}

}  // namespace InteriorBoxes
