/*
 * Builds small vertex lists for developer drawings and sends them through the engine's immediate
 * mode. The Make functions only fill arrays and work without an engine; the matching Draw
 * functions build the same shape, set the texture state and submit it. Lines and road quads go
 * through the 3D transform, render and end sequence, while rectangles go straight to the device's
 * 2D entry. Untextured drawings clear the bound raster first, so the order in which the Draw
 * functions are called does not matter to them.
 */
#include "town/town_debug_drawing.h"

#include <cmath>
#include <vector>

#include "engine/core/engine_instance.h"
#include "base/engine_platform_seam.h"
#include "base/platform.h"
#include "town/sim/road_network.h"
#include "engine/core/render_state.h"

TownDebugOverlay g_townDebugOverlay;

namespace town_debug {

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Vertices come in top and bottom pairs, and n slices need n + 1 pairs: 22 / 2 - 1 = 10.
constexpr int kPageSlices = kPagePoints / 2 - 1;

void Put3D(Immediate3DVertex* v, float x, float y, float z, uint32_t colour) {
  *v = Immediate3DVertex{};
  v->x = x;
  v->y = y;
  v->z = z;
  v->colour = colour;
}

void Put2D(Immediate2DVertex* v, float x, float y, uint32_t colour, float u, float tv) {
  *v = Immediate2DVertex{};
  v->x = x;
  v->y = y;
  // Puts the vertex at the near end of the depth range. The fallback to 0 lets the Make functions
  // run with no engine.
  v->z = g_engineInstance != nullptr ? g_engineInstance->deviceBlock.zBufferNear : 0.0f;
  v->recipW = 1.0f;
  v->colour = colour;
  v->u = u;
  v->v = tv;
}

void SetTexture(Raster* raster) { EngineRenderStateSetRaster(raster); }

// The end call pairs with a transform that succeeded, so a failed transform returns before it, and
// a failed render still reaches it.
bool DrawLines3D(Immediate3DVertex* vertices, int32_t count) {
  if (g_engineInstance == nullptr) return false;
  SetTexture(nullptr);
  if (Immediate3DTransform(vertices, count, nullptr, 0) == nullptr) return false;
  const bool drawn = Immediate3DRenderPrimitive(kPrimitiveLineStrip) != 0;
  Immediate3DEnd();
  return drawn;
}

// Reads the engine instance without testing it; both callers have returned already when there is
// none.
bool DrawStrip2D(Immediate2DVertex* vertices, int32_t count) {
  const DeviceBlock& device = g_engineInstance->deviceBlock;
  if (device.immediate2DRenderPrimitive == nullptr) return false;
  return device.immediate2DRenderPrimitive(kPrimitiveTriangleStrip, vertices, count) != 0;
}

}  // namespace

void MakeRing(float x, float y, float z, float radius, uint32_t colour, Immediate3DVertex out[kRingPoints]) {
  // 91 points leave 90 steps, so one step is 4 degrees. The divisor must follow kRingPoints, or
  // the ring would not close evenly.
  const double step = 2.0 * M_PI / double(kRingPoints - 1);
  for (int i = 0; i < kRingPoints - 1; ++i) {
    const double a = step * i;
    Put3D(&out[i], x + radius * float(std::cos(a)), y, z + radius * float(std::sin(a)), colour);
  }
  // Closed exactly, whatever the last sine and cosine round to.
  out[kRingPoints - 1] = out[0];
}

void MakeBox(const float low[3], const float high[3], uint32_t colour, Immediate3DVertex out[kBoxPoints]) {
  // Corners 0-3 round the bottom, 4-7 the same round the top. Every corner
  // meets three edges, so one strip must go over three edges twice.
  const float corners[8][3] = {{low[0], low[1], low[2]},   {high[0], low[1], low[2]},  {high[0], low[1], high[2]},
                               {low[0], low[1], high[2]},  {low[0], high[1], low[2]},  {high[0], high[1], low[2]},
                               {high[0], high[1], high[2]}, {low[0], high[1], high[2]}};
  // Fifteen segments for 12 edges: 4-5, 1-2 and 6-7 are the ones drawn twice. The path ends at
  // corner 3 with the upright 7-3.
  static const int kPath[kBoxPoints] = {0, 1, 2, 3, 0, 4, 5, 6, 7, 4, 5, 1, 2, 6, 7, 3};
  for (int i = 0; i < kBoxPoints; ++i) {
    const float* c = corners[kPath[i]];
    Put3D(&out[i], c[0], c[1], c[2], colour);
  }
}

void MakeScreenRectangle(float x, float y, float width, float height, uint32_t colour,
                         Immediate2DVertex out[kRectanglePoints]) {
  // Strip order, left pair then right pair. A rectangle at (10, 20) of 100 by 50 gives (10, 20),
  // (10, 70), (110, 20), (110, 70).
  Put2D(&out[0], x, y, colour, 0.0f, 0.0f);
  Put2D(&out[1], x, y + height, colour, 0.0f, 1.0f);
  Put2D(&out[2], x + width, y, colour, 1.0f, 0.0f);
  Put2D(&out[3], x + width, y + height, colour, 1.0f, 1.0f);
}

bool MakePageStrip(const int32_t rectangle[4], Immediate2DVertex out[kPagePoints]) {
  // Checked before anything is written, so on false the output is untouched.
  for (int i = 0; i < 4; ++i)
    if (rectangle[i] == -1) return false;
  const float left = float(rectangle[0]), top = float(rectangle[1]);
  const float right = float(rectangle[2]), bottom = float(rectangle[3]);
  // Runs to kPageSlices inclusive, which fills 11 pairs. From left 100 to right 300, k = 3 gives u
  // = 0.3 and x = 160 in vertices 6 and 7.
  for (int k = 0; k <= kPageSlices; ++k) {
    const float u = float(k) / float(kPageSlices);
    const float x = left + (right - left) * u;
    Put2D(&out[2 * k], x, top, kWhite, u, 0.0f);
    Put2D(&out[2 * k + 1], x, bottom, kWhite, u, 1.0f);
  }
  return true;
}

bool DrawRing(float x, float y, float z, float radius, uint32_t colour) {
  Immediate3DVertex ring[kRingPoints];
  MakeRing(x, y, z, radius, colour, ring);
  return DrawLines3D(ring, kRingPoints);
}

bool DrawBox(const float low[3], const float high[3], uint32_t colour) {
  Immediate3DVertex box[kBoxPoints];
  MakeBox(low, high, colour, box);
  return DrawLines3D(box, kBoxPoints);
}

bool DrawRoadQuads(const RoadNetwork& network) {
  const std::vector<RoadDebugVertex>& quads = network.DebugQuads();
  if (g_engineInstance == nullptr || quads.empty()) return false;
  // The number of quads depends on the network, so the vertices live on the heap rather than in a
  // fixed array like the other shapes.
  std::vector<Immediate3DVertex> vertices(quads.size());
  for (size_t i = 0; i < quads.size(); ++i) Put3D(&vertices[i], quads[i].x, quads[i].y, quads[i].z, quads[i].colour);
  SetTexture(nullptr);
  if (Immediate3DTransform(vertices.data(), int32_t(vertices.size()), nullptr, 0) == nullptr) return false;
  const bool drawn = Immediate3DRenderPrimitive(kPrimitiveTriangleList) != 0;
  Immediate3DEnd();
  return drawn;
}

bool DrawScreenRectangle(float x, float y, float width, float height, uint32_t colour) {
  if (g_engineInstance == nullptr) return false;
  Immediate2DVertex rectangle[kRectanglePoints];
  MakeScreenRectangle(x, y, width, height, colour, rectangle);
  SetTexture(nullptr);
  return DrawStrip2D(rectangle, kRectanglePoints);
}

bool DrawPage(const int32_t rectangle[4]) {
  if (g_engineInstance == nullptr) return false;
  Immediate2DVertex strip[kPagePoints];
  // The selection is tested before the texture is looked up, so without one the platform is not
  // asked.
  if (!MakePageStrip(rectangle, strip)) return false;
  CPlatformTexture* found = g_platform != nullptr ? g_platform->FindTexture(kPageTexture, -1) : nullptr;
  Raster* raster = found != nullptr && g_enginePlatformSeam.engineRaster != nullptr
                       ? g_enginePlatformSeam.engineRaster(found)
                       : nullptr;
  // Without its texture the strip would draw with whatever was bound last.
  if (raster == nullptr) return false;
  // The raster stays bound after the strip is drawn.
  SetTexture(raster);
  return DrawStrip2D(strip, kPagePoints);
}

}  // namespace town_debug
