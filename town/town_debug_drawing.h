// The town view's overlay hooks and its debug drawings. The business
// sub-page calls the two hooks after drawing the town; both draw nothing,
// so the view shows only the scene and the people. The debug drawings are
// there for a developer looking into the view (where a point lies, what a
// box covers, where the selection rectangle is); the game draws none of
// them:
// - a ring of 91 points around a point on the ground, a line strip in
//   immediate 3D (every 4 degrees, the last point on the first);
// - a box as one line strip of 16 points that runs over all 12 edges;
// - a filled screen rectangle in immediate 2D;
// - the selection rectangle as a 22-vertex strip (ten slices across it)
//   textured with the front end's "PAGE3", found through the platform.
// Each Make function fills the vertices the Draw function sends, so the
// shapes can be checked without a device.
#pragma once

#include <cstdint>

#include "engine/core/immediate3d.h"

class RoadNetwork;

// The static overlay the business sub-page draws after the town.
class TownDebugOverlay {
 public:
  void Draw() {}
};
extern TownDebugOverlay g_townDebugOverlay;

namespace town_debug {

constexpr int kRingPoints = 91;
constexpr int kBoxPoints = 16;
constexpr int kRectanglePoints = 4;
constexpr int kPagePoints = 22;
constexpr const char* kPageTexture = "PAGE3";

// The ring of radius r around (x, y, z), in the plane y.
void MakeRing(float x, float y, float z, float radius, uint32_t colour, Immediate3DVertex out[kRingPoints]);
// The box between two corners: the bottom square, up, the top square,
// then the three upright edges left.
void MakeBox(const float low[3], const float high[3], uint32_t colour, Immediate3DVertex out[kBoxPoints]);
// The rectangle of the given corner and size as a strip: top-left,
// bottom-left, top-right, bottom-right.
void MakeScreenRectangle(float x, float y, float width, float height, uint32_t colour,
                         Immediate2DVertex out[kRectanglePoints]);
// The rectangle (left, top, right, bottom in screen pixels) as a strip of
// 11 pairs of vertices, top then bottom, texture u running 0 to 1 across;
// false and nothing made while any word is -1 (no selection).
bool MakePageStrip(const int32_t rectangle[4], Immediate2DVertex out[kPagePoints]);

// Each draws through the engine's immediate mode; false when nothing was
// drawn (no engine, a failed batch, no selection, no "PAGE3").
bool DrawRing(float x, float y, float z, float radius, uint32_t colour);
bool DrawBox(const float low[3], const float high[3], uint32_t colour);
// The road network's debug quads, red, as one triangle list.
bool DrawRoadQuads(const RoadNetwork& network);
bool DrawScreenRectangle(float x, float y, float width, float height, uint32_t colour);
bool DrawPage(const int32_t rectangle[4]);

}  // namespace town_debug
