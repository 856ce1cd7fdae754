// CPlatformEngine's 2D quads: one buffer of 2000 engine vertices and one
// fixed index buffer for 500 quads. Quads are queued without any engine
// call; a flush sets the 2D render states and draws the queue with one
// indexed triangle list. Free primitives go out at once after the queue.
#include <cstring>

#include "engine/core/engine_instance.h"
#include "engine/core/texture.h"
#include "shell/platform_engine.h"

namespace {

// The engine's render states the 2D pass sets, and their values.
enum : int32_t {
  kStateTextureRaster = 1,
  kStateZTest = 6,
  kStateShading = 7,
  kStateZWrite = 8,
  kStateTextureFilter = 9,
  kStateSrcBlend = 10,
  kStateDestBlend = 11,
  kStateVertexAlpha = 12,
  kStateCull = 20,
};

// The engine's blend factors for source alpha and its inverse.
constexpr uint32_t kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6;

void SetState(int32_t state, uintptr_t value) {
  const DeviceBlock& device = g_engineInstance->deviceBlock;
  if (device.renderStateSet != nullptr) device.renderStateSet(state, reinterpret_cast<void*>(value));
}

// A state's value; all ones when the device cannot tell.
uint32_t GetState(int32_t state) {
  const DeviceBlock& device = g_engineInstance->deviceBlock;
  uint32_t value = 0;
  if (device.renderStateGet == nullptr || device.renderStateGet(state, &value) == 0) return ~0u;
  return value;
}

// Whether blending the queue over what is there gives the queue itself:
// every vertex colour opaque, blended by its own alpha. The texture's alpha
// is the device's concern: it keeps blending on for a texture that has one.
bool DrawsOpaque(const Immediate2DVertex* vertices, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if ((vertices[i].colour >> 24) != 0xFFu) return false;
  }
  return GetState(kStateSrcBlend) == kBlendSrcAlpha && GetState(kStateDestBlend) == kBlendInvSrcAlpha;
}

void Convert(const Vertex2D& in, Immediate2DVertex* out, bool zeroTest) {
  out->x = in.x;
  out->y = in.y;
  out->z = in.z;
  out->recipW = zeroTest && in.z == 0.0f ? 1.0f : 1.0f / in.z;
  // B, G, R, A bytes in memory are the little-endian A<<24|R<<16|G<<8|B.
  std::memcpy(&out->colour, &in.b, 4);
  out->u = in.u;
  out->v = in.v;
}

}  // namespace

void CPlatformEngine::Begin2D() {
  queued_ = 0;
  quadTexture_ = nullptr;
}

void CPlatformEngine::End2D() {
  FlushQuads();
  quadTexture_ = nullptr;
}

void CPlatformEngine::SetQuadTexture(CPlatformTexture* texture) {
  if (texture == quadTexture_) return;
  FlushQuads();
  quadTexture_ = texture;
}

void CPlatformEngine::AddQuad(const Vertex2D& v0, const Vertex2D& v1, const Vertex2D& v2, const Vertex2D& v3) {
  if (queued_ >= kQuadVertices) FlushQuads();
  Immediate2DVertex* out = vertices_ + queued_;
  Convert(v0, out + 0, true);
  Convert(v1, out + 1, true);
  Convert(v2, out + 2, true);
  Convert(v3, out + 3, true);
  queued_ += 4;
}

namespace {

void SetTextureState(CPlatformTexture* texture) {
  // Only this platform's own textures carry an engine raster.
  Texture* t = nullptr;
  if (auto* engine = dynamic_cast<CEngineTexture*>(texture)) t = engine->GetEngineTexture();
  SetState(kStateTextureRaster, reinterpret_cast<uintptr_t>(t != nullptr ? t->raster : nullptr));
}

}  // namespace

void CPlatformEngine::FlushQuads() {
  if (queued_ > 0 && g_engineInstance != nullptr) {
    SetTextureState(quadTexture_);
    SetState(kStateCull, 1);
    SetState(kStateZWrite, 0);
    SetState(kStateZTest, 0);
    SetState(kStateShading, 2);
    SetState(kStateTextureFilter, 2);
    // An opaque queue is drawn without the blend (full-screen backdrops
    // and panels are most of the 2D pass's pixels); the state is put back
    // at once, so whatever draws next finds vertex alpha on as before.
    const bool opaque = DrawsOpaque(vertices_, queued_);
    SetState(kStateVertexAlpha, opaque ? 0 : 1);
    const DeviceBlock& device = g_engineInstance->deviceBlock;
    if (device.immediate2DRenderIndexedPrimitive != nullptr)
      device.immediate2DRenderIndexedPrimitive(3, vertices_, queued_, indices_, queued_ * 3 / 2);
    if (opaque) SetState(kStateVertexAlpha, 1);
  }
  queued_ = 0;
}

int32_t CPlatformEngine::DrawPrimitive2D(int32_t kind, const Vertex2D* vertices, int32_t count) {
  static const int32_t kTypes[5] = {1, 2, 3, 5, 4};
  if (g_engineInstance == nullptr) return 0;
  SetTextureState(quadTexture_);
  if (count + queued_ > kQuadVertices) FlushQuads();
  if (count > kQuadVertices) count = kQuadVertices;
  if (count < 0 || vertices == nullptr) return 0;
  if (kind < 0) return 0;
  if (kind > 4) return kind;
  Immediate2DVertex* out = vertices_ + queued_;
  for (int32_t i = 0; i < count; ++i) Convert(vertices[i], out + i, false);
  const DeviceBlock& device = g_engineInstance->deviceBlock;
  if (device.immediate2DRenderPrimitive == nullptr) return 0;
  return device.immediate2DRenderPrimitive(kTypes[kind], out, count);
}
