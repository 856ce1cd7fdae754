// Renderer2D's ribbon: points in world space projected through a camera
// into the 2D target, widened into a strip two vertices across and drawn
// at once as one free primitive with the current texture. The strip lives
// in a buffer of the renderer that grows through the engine's memory
// functions.
#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/engine_instance.h"
#include "engine/core/render_state.h"
#include "engine/core/vector.h"
#include "frontend/renderer_2d.h"
#include "base/platform.h"

namespace {

Camera* EngineCurrentCamera() { return static_cast<Camera*>(EngineInstancePointer()->currentCamera); }

Renderer2D::RibbonCameraQuery g_cameraQuery = EngineCurrentCamera;

constexpr uint32_t kRibbonHint = 0x30000;  // owned by the renderer

}  // namespace

void Renderer2D::SetRibbonCameraQuery(RibbonCameraQuery query) {
  g_cameraQuery = query != nullptr ? query : EngineCurrentCamera;
}

void Renderer2D::ReleaseRibbonBuffer() {
  if (ribbon_ != nullptr && EngineInstancePointer()->memoryFunctions.free != nullptr)
    EngineInstancePointer()->memoryFunctions.free(ribbon_);
  ribbon_ = nullptr;
  ribbonCapacity_ = 0;
}

bool Renderer2D::DrawRibbon(const Vector3* points, int32_t count, float width, uint32_t argb) {
  if (points == nullptr || count < 2) return false;
  Camera* camera = g_cameraQuery();
  if (camera == nullptr) camera = EngineCurrentCamera();
  if (camera == nullptr) return false;
  const int32_t needed = 2 * count;
  if (needed > ribbonCapacity_) {
    const MemoryFunctionTable& memory = EngineInstancePointer()->memoryFunctions;
    if (memory.reallocate == nullptr) return false;
    void* grown = memory.reallocate(ribbon_, sizeof(Vertex2D) * static_cast<size_t>(needed), kRibbonHint);
    if (grown == nullptr) return false;
    ribbon_ = static_cast<Vertex2D*>(grown);
    ribbonCapacity_ = needed;
  }
  const Matrix& view = camera->viewMatrix;
  const bool perspective = camera->projection != kCameraParallel;
  const float near = EngineInstancePointer()->deviceBlock.zBufferNear;
  const float z = near > 0.0f ? near : 1.0f;
  // Project first, into the strip's even places.
  for (int32_t i = 0; i < count; ++i) {
    const Vector3& p = points[i];
    const float vx = p.x * view.right.x + p.y * view.up.x + p.z * view.at.x + view.pos.x;
    const float vy = p.x * view.right.y + p.y * view.up.y + p.z * view.at.y + view.pos.y;
    const float vz = p.x * view.right.z + p.y * view.up.z + p.z * view.at.z + view.pos.z;
    float sx = vx, sy = vy;
    if (perspective) {
      if (!(vz > 0.0f)) return false;
      sx = vx / vz;
      sy = vy / vz;
    }
    ribbon_[2 * i].x = sx * targetWidth_;
    ribbon_[2 * i].y = sy * targetHeight_;
  }
  const float half = width * 0.5f;
  float previousX = 0.0f, previousY = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    const float cx = ribbon_[2 * i].x, cy = ribbon_[2 * i].y;
    // Across the direction of travel at this point (the last point takes
    // the segment before it, whose start was kept).
    float dx, dy;
    if (i + 1 < count) {
      dx = ribbon_[2 * (i + 1)].x - cx;
      dy = ribbon_[2 * (i + 1)].y - cy;
    } else {
      dx = cx - previousX;
      dy = cy - previousY;
    }
    previousX = cx;
    previousY = cy;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float nx = length > 0.0f ? -dy / length * half : 0.0f;
    const float ny = length > 0.0f ? dx / length * half : 0.0f;
    const float u = static_cast<float>(i) / static_cast<float>(count - 1);
    Vertex2D* pair = ribbon_ + 2 * i;
    for (int side = 0; side < 2; ++side) {
      Vertex2D& v = pair[side];
      const float s = side == 0 ? 1.0f : -1.0f;
      v.x = (cx + s * nx) * scaleX_ + offsetX_;
      v.y = (cy + s * ny) * scaleY_ + offsetY_;
      v.z = z;
      v.a = static_cast<uint8_t>(argb >> 24);
      v.r = static_cast<uint8_t>(argb >> 16);
      v.g = static_cast<uint8_t>(argb >> 8);
      v.b = static_cast<uint8_t>(argb);
      v.u = u;
      v.v = static_cast<float>(side);
    }
  }
  EngineRenderStateSet(kEngineStateCullMode, kRenderCullNone);
  if (g_platform == nullptr) return false;
  g_platform->SetQuadTexture(texture_);
  g_platform->DrawPrimitive2D(4, ribbon_, needed);  // a triangle strip
  return true;
}
