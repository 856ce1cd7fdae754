// The product boxes of the shop interior: one small box per unit on the
// shelves, and the box the pharmacist carries, as one triangle list for
// immediate-mode 3D over the "producticons" atlas. Each product's shelf
// has 4 slot columns of 3 units; unit j of column c is shelf-mask bit
// 3c + j. A box stands on its base point (x, height, z): its front face
// (the product's icon) at z facing +z, its top face above, and its side
// face on -x, the two faces the interior camera sees.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/immediate3d.h"

namespace InteriorBoxes {

constexpr float kScale = 0.012f;
constexpr float kHalfWidth = 14.0f * kScale;   // 0.168
constexpr float kHalfHeight = 20.0f * kScale;  // 0.24
constexpr float kDepth = 0.15f;
constexpr float kCarriedHeight = 2.5f;
constexpr float kCarriedForward = 0.125f;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kCarriedColour = 0xC0FFFFFFu;  // alpha 192
constexpr int32_t kVerticesPerBox = 18;           // three faces of six
// Atlas cells (pixels of the 128 x 128 atlas) of the top and side faces.
constexpr float kTopCell[2] = {0.0f, 40.0f};
constexpr float kSideCell[2] = {56.0f, 40.0f};

// Where the boxes stand: the box scale and, per shelf slot column, its
// base point (entry 4p + c is column c of product p's shelf).
struct ShelfLayout {
  float scale;
  float x[32];
  float height[32];
  float z[32];
};
const ShelfLayout& GetShelfLayout();

// Base point of slot column c of product p's shelf.
struct ShelfBase {
  float x, height, z;
};
ShelfBase GetShelfBase(int32_t product, int32_t column);

// Appends one box (18 vertices) standing on (x, y, z).
void AddBox(float x, float y, float z, int32_t product, uint32_t colour, std::vector<Immediate3DVertex>* out);

// Every shelved unit of the 8 products' masks, then, when carried is a
// product (0-7), the carried box at (carriedX, 2.5, carriedZ + 0.125).
std::vector<Immediate3DVertex> Build(const uint16_t masks[8], int32_t carried, float carriedX, float carriedZ);

}  // namespace InteriorBoxes
