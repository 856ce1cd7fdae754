// Our Direct3D 8 against raw OpenGL doing the same work in the same
// headless context, glFinish in every iteration:
// - DrawCalls: 2,000 small textured, blended 2D quads, one draw each,
//   switching among 8 textures;
// - Triangles: about 130,000 small lit, textured triangles in one indexed
//   draw over a 256 x 256 vertex grid (the most 16-bit indices reach);
// - RedundantStates (ours only): the draw-call case with every state set
//   again to its current value before each draw, which must stay close to
//   DrawCalls because an unchanged state never reaches OpenGL.
// llvmpipe is used unless LIBGL_ALWAYS_SOFTWARE is already set otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/gl_raw.h"
#include "platform/d3d8/d3d8.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/d3d8/gl.h"

namespace {

namespace hooks = platform::d3d8;

// Draws the same quads and the same lit grid through a Direct3D 8 device and through hand-written
// OpenGL, and reports frame time and items per second. Shared builders supply vertices, indices,
// texels and matrices, so both sides of a pair get equal geometry and textures. Each benchmark
// creates its own device or context, uploads the data, sets the states, runs one untimed frame and
// then times the rest. Upload comes before state setup, because the setup binds the buffers. The
// redundant case also reads the states back after they are set and feeds those values to the timed
// frames.
constexpr int kWidth = 640, kHeight = 480;
// kQuadSize is the side of a quad in pixels and of its texture in texels, so the quads show their
// textures at one texel per pixel.
constexpr int kQuads = 2000, kTextures = 8, kQuadSize = 16;
constexpr int kGrid = 256;
// Two triangles for each cell between neighbouring vertices: 255 x 255 x 2 = 130,050.
constexpr int kGridTriangles = (kGrid - 1) * (kGrid - 1) * 2;

struct Software {
  // A global's constructor runs before main, so the variable is in place before a benchmark
  // creates its OpenGL context.
  Software() { setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0); }
} g_software;

// ---------------------------------------------------------------- shared data

struct QuadVertex {
  // Position is already in pixels, with rhw 1, so no transform applies. The field order must match
  // kQuadFvf: position with rhw, diffuse colour, one texture coordinate pair, 28 bytes in all.
  float x, y, z, rhw;
  uint32_t colour;  // B, G, R, A in memory
  float u, v;
};

std::vector<QuadVertex> QuadVertices() {
  std::vector<QuadVertex> v;
  v.reserve(kQuads * 4);
  for (int i = 0; i < kQuads; ++i) {
    // The steps 37 and 53 scatter the quads, and the modulus keeps them on the target: x wraps at
    // 624, so quad 17 lands at 629 % 624 = 5. The half pixel is there because Direct3D 8 puts
    // pixel centres at whole coordinates, and it lines texels up with pixels.
    const float x = static_cast<float>((i * 37) % (kWidth - kQuadSize)) - 0.5f;
    const float y = static_cast<float>((i * 53) % (kHeight - kQuadSize)) - 0.5f;
    // Alpha is fixed at 0xC0, about three quarters, so the quads really blend. The low 24 bits
    // vary with i: quad 0 is 0xC0000000 and quad 1 is 0xC01F3D5B.
    const uint32_t c = 0xC0000000u | ((static_cast<uint32_t>(i) * 0x1F3D5Bu) & 0xFFFFFFu);
    const float s = kQuadSize;
    // Top left, top right, bottom left, bottom right: the order a triangle strip needs to cover
    // the square with two triangles. Quad i therefore starts at vertex 4 * i, which both draw
    // loops rely on.
    v.push_back({x, y, 0.5f, 1, c, 0, 0});
    v.push_back({x + s, y, 0.5f, 1, c, 1, 0});
    v.push_back({x, y + s, 0.5f, 1, c, 0, 1});
    v.push_back({x + s, y + s, 0.5f, 1, c, 1, 1});
  }
  return v;
}

// BGRA texels with alpha, different per texture.
std::vector<uint32_t> TextureTexels(int n) {
  std::vector<uint32_t> t(kQuadSize * kQuadSize);
  for (int y = 0; y < kQuadSize; ++y) {
    for (int x = 0; x < kQuadSize; ++x) {
      // Red rises with x and shifts with n, wrapping at 256: for n = 7, x = 15 it is 450 & 0xFF =
      // 194. Green rises with y, blue depends on n alone, and alpha goes from 128 at the left to
      // 248 at the right.
      t[static_cast<size_t>(y * kQuadSize + x)] = static_cast<uint32_t>(((x * 16 + n * 30) & 0xFF) << 16 |
                                                                        ((y * 16) & 0xFF) << 8 | (n * 31 & 0xFF)) |
                                                  static_cast<uint32_t>(128 + x * 8) << 24;
    }
  }
  return t;
}

struct GridVertex {
  // 32 bytes with the normal at offset 12 and the texture coordinates at 24. The vertex format in
  // BM_Triangles_D3D8 and the attribute offsets in BM_Triangles_RawGL both describe this layout,
  // so change the three together.
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

void GridData(std::vector<GridVertex>* vertices, std::vector<uint16_t>* indices) {
  vertices->clear();
  indices->clear();
  for (int j = 0; j < kGrid; ++j) {
    for (int i = 0; i < kGrid; ++i) {
      // Maps 0..255 to -1..1, both ends included.
      const float x = static_cast<float>(i) / (kGrid - 1) * 2 - 1, y = static_cast<float>(j) / (kGrid - 1) * 2 - 1;
      // The surface itself is flat at z = 0.5; only the normals wave, which makes the lighting
      // differ from vertex to vertex.
      const float a = 0.3f * std::sin(x * 5), b = 0.3f * std::cos(y * 4);
      const float nx = -a, ny = -b, nz = -1;
      const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
      // Normals are stored at unit length because the raw OpenGL shader uses them without
      // normalizing. Texture coordinates run from -4 to 4, so the texture repeats eight times each
      // way and needs a repeating address mode.
      vertices->push_back({x, y, 0.5f, nx / len, ny / len, nz / len, x * 4, y * 4});
    }
  }
  for (int j = 0; j + 1 < kGrid; ++j) {
    for (int i = 0; i + 1 < kGrid; ++i) {
      // The cell's corners: the first cell has a = 0, b = 1, c = 256, d = 257 and gives triangles
      // 0-1-256 and 1-257-256. The last cell's d is 65535, the largest value uint16_t holds, so a
      // larger kGrid would wrap.
      const uint16_t a = static_cast<uint16_t>(j * kGrid + i), b = static_cast<uint16_t>(a + 1),
                     c = static_cast<uint16_t>(a + kGrid), d = static_cast<uint16_t>(c + 1);
      indices->insert(indices->end(), {a, b, c, b, d, c});
    }
  }
}

// The grid's directional light, as Direct3D gives it (world space, towards
// +z, tilted) and the texture on it.
const float kLightDirection[3] = {0.3f, -0.4f, 0.866f};
const float kLightColour[3] = {1.0f, 0.9f, 0.8f};
const float kAmbient = 0.2f;

// ---------------------------------------------------------------- our device

class Device {
 public:
  Device() {
    object_ = Direct3DCreate8(D3D_SDK_VERSION);
    if (object_ == nullptr) return;
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    // Present must not wait for the display's refresh, or the frame time would measure the
    // display.
    pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // A failed creation leaves device_ null, so ok() alone tells callers whether the device can be
    // used.
    if (object_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device_) != D3D_OK) {
      device_ = nullptr;
    }
  }
  ~Device() {
    // Textures and buffers go before the device that made them, and the device before its parent
    // object. The null tests cover a failed creation and the quad case, which has no index buffer.
    for (IDirect3DTexture8* t : textures_) t->Release();
    if (vb_ != nullptr) vb_->Release();
    if (ib_ != nullptr) ib_->Release();
    if (device_ != nullptr) device_->Release();
    if (object_ != nullptr) object_->Release();
  }
  bool ok() const { return device_ != nullptr; }
  // Forwards to the raw interface without a null test, so check ok() first.
  IDirect3DDevice8* operator->() const { return device_; }

  // Makes a single-level texture and fills it from size * size texels. The Device keeps the
  // reference and releases it in its destructor, so callers must not release the result.
  IDirect3DTexture8* Texture(const std::vector<uint32_t>& texels, int size) {
    IDirect3DTexture8* t = nullptr;
    device_->CreateTexture(static_cast<UINT>(size), static_cast<UINT>(size), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                           &t);
    D3DLOCKED_RECT locked;
    t->LockRect(0, &locked, nullptr, 0);
    for (int y = 0; y < size; ++y) {
      // Copied row by row because a locked row may be longer than the texels in it: Pitch can
      // exceed size * 4.
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &texels[static_cast<size_t>(y * size)],
                  static_cast<size_t>(size) * 4);
    }
    t->UnlockRect(0);
    textures_.push_back(t);
    return t;
  }
  // Makes the vertex buffer and copies the data in. There is one vb_ for each Device, so call this
  // once, and before vb() is bound as a stream.
  template <class T>
  void Vertices(const std::vector<T>& data) {
    const UINT bytes = static_cast<UINT>(data.size() * sizeof(T));
    device_->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb_);
    BYTE* p = nullptr;
    // Offset 0 with size 0 locks the whole buffer.
    vb_->Lock(0, 0, &p, 0);
    std::memcpy(p, data.data(), bytes);
    vb_->Unlock();
  }
  void Indices(const std::vector<uint16_t>& data) {
    // Two bytes an index: the grid's 390,150 indices take 780,300 bytes.
    const UINT bytes = static_cast<UINT>(data.size() * 2);
    device_->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib_);
    BYTE* p = nullptr;
    ib_->Lock(0, 0, &p, 0);
    std::memcpy(p, data.data(), bytes);
    ib_->Unlock();
  }
  IDirect3DVertexBuffer8* vb() const { return vb_; }
  IDirect3DIndexBuffer8* ib() const { return ib_; }

 private:
  IDirect3D8* object_ = nullptr;
  IDirect3DDevice8* device_ = nullptr;
  std::vector<IDirect3DTexture8*> textures_;
  IDirect3DVertexBuffer8* vb_ = nullptr;
  IDirect3DIndexBuffer8* ib_ = nullptr;
};

constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Sets up textured, alpha-blended 2D drawing once for all frames. Vertices() must have run, since
// the last line binds d.vb().
void QuadStates(Device& d) {
  // In Direct3D 8 a vertex format code passed here selects the fixed-function pipeline for that
  // layout.
  d->SetVertexShader(kQuadFvf);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  // With the depth test off, overlapping quads blend in the order they are drawn.
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // Texel times vertex colour, for both colour and alpha; the alpha product then drives the blend.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  d->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  d->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
  d->SetStreamSource(0, d.vb(), sizeof(QuadVertex));
}

// The states the driver touches around a 2D draw, every one set again to
// the value it already has.
const D3DRENDERSTATETYPE kRenderStates[] = {
    D3DRS_ZENABLE,       D3DRS_ZFUNC,        D3DRS_ZWRITEENABLE,  D3DRS_SHADEMODE,        D3DRS_CULLMODE,
    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,  D3DRS_DESTBLEND,     D3DRS_ALPHATESTENABLE,  D3DRS_ALPHAFUNC,
    D3DRS_ALPHAREF,      D3DRS_DITHERENABLE, D3DRS_FOGENABLE,     D3DRS_FOGCOLOR,         D3DRS_FOGVERTEXMODE,
    D3DRS_LIGHTING,      D3DRS_TEXTUREFACTOR, D3DRS_STENCILENABLE, D3DRS_SPECULARENABLE,  D3DRS_CLIPPING,
    D3DRS_AMBIENT,       D3DRS_COLORVERTEX,  D3DRS_NORMALIZENORMALS, D3DRS_DIFFUSEMATERIALSOURCE,
    D3DRS_EMISSIVEMATERIALSOURCE};
// As with kRenderStates, an entry's position here is also the position of its saved value in the
// array passed to BenchFrameQuadsD3D8, so both are walked with one index.
const D3DTEXTURESTAGESTATETYPE kStageStates[] = {
    D3DTSS_COLOROP,  D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,   D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2,
    D3DTSS_ADDRESSU, D3DTSS_ADDRESSV,  D3DTSS_MAGFILTER, D3DTSS_MINFILTER, D3DTSS_MIPFILTER, D3DTSS_TEXCOORDINDEX};

// One frame of each case in a function of its own, the timed frames apart
// from the warm-up (which builds programs and fills caches), so that an
// instruction count can take the timed frames alone. On a busy machine it
// is steadier than time:
//   LP_NUM_THREADS=0 valgrind --tool=callgrind --collect-atstart=no
//     --toggle-collect='*BenchFrame*<true>*' bench_platform_d3d8
// then callgrind_annotate --inclusive=yes, divided by the frames run.
// The count of timed frames also keeps the linker from folding the two
// instances of a frame into one.
volatile unsigned g_timedFrames = 0;
// A null renderValues selects the plain case, and stageValues is then not read.
template <bool kTimed>
[[gnu::noinline]] void BenchFrameQuadsD3D8(Device& d, IDirect3DTexture8* const* textures,
                                           const DWORD* renderValues, const DWORD* stageValues) {
  if (kTimed) g_timedFrames = g_timedFrames + 1;
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
  d->BeginScene();
  for (int i = 0; i < kQuads; ++i) {
    // Adds 25 render states, 12 stage states, the vertex format and the stream: 39 calls a quad,
    // or 78,000 a frame, on top of the plain case.
    if (renderValues != nullptr) {
      for (size_t s = 0; s < sizeof kRenderStates / sizeof kRenderStates[0]; ++s) {
        d->SetRenderState(kRenderStates[s], renderValues[s]);
      }
      for (size_t s = 0; s < sizeof kStageStates / sizeof kStageStates[0]; ++s) {
        d->SetTextureStageState(0, kStageStates[s], stageValues[s]);
      }
      d->SetVertexShader(kQuadFvf);
      d->SetStreamSource(0, d.vb(), sizeof(QuadVertex));
    }
    // Neighbouring quads differ in texture, so this is a real change on each draw.
    d->SetTexture(0, textures[i % kTextures]);
    // Two triangles from four strip vertices; quad 3 starts at vertex 12.
    d->DrawPrimitive(D3DPT_TRIANGLESTRIP, static_cast<UINT>(i * 4), 2);
  }
  d->EndScene();
  d->Present(nullptr, nullptr, nullptr, nullptr);
  // Blocks until the drawing is done, so the time covers rendering and not just the handing over
  // of commands.
  glFinish();
}

// The body of both the plain and the redundant case, which differ only in whether the saved render
// values reach the frame function.
void DrawCallsD3D8(benchmark::State& state, bool redundant) {
  Device d;
  if (!d.ok()) {
    state.SkipWithError("no Direct3D 8 device");
    return;
  }
  IDirect3DTexture8* textures[kTextures];
  for (int i = 0; i < kTextures; ++i) textures[i] = d.Texture(TextureTexels(i), kQuadSize);
  d.Vertices(QuadVertices());
  QuadStates(d);
  DWORD renderValues[sizeof kRenderStates / sizeof kRenderStates[0]];
  DWORD stageValues[sizeof kStageStates / sizeof kStageStates[0]];
  // Read back after QuadStates, so the saved values are those in force while drawing. Reading them
  // earlier would turn the redundant sets into real changes.
  for (size_t i = 0; i < sizeof kRenderStates / sizeof kRenderStates[0]; ++i) {
    d->GetRenderState(kRenderStates[i], &renderValues[i]);
  }
  for (size_t i = 0; i < sizeof kStageStates / sizeof kStageStates[0]; ++i) {
    d->GetTextureStageState(0, kStageStates[i], &stageValues[i]);
  }
  const DWORD* redundantValues = redundant ? renderValues : nullptr;
  BenchFrameQuadsD3D8<false>(d, textures, redundantValues, stageValues);  // warm-up: programs built, caches filled
  for (auto _ : state) BenchFrameQuadsD3D8<true>(d, textures, redundantValues, stageValues);
  // Unbinds the texture and the stream before the Device's destructor releases them.
  d->SetTexture(0, nullptr);
  d->SetStreamSource(0, nullptr, 0);
  // Counts quads, so items per second means draw calls per second.
  state.SetItemsProcessed(state.iterations() * kQuads);
}

void BM_DrawCalls_D3D8(benchmark::State& state) { DrawCallsD3D8(state, false); }
void BM_RedundantStates_D3D8(benchmark::State& state) { DrawCallsD3D8(state, true); }

// Row-vector matrices as Direct3D multiplies them.
void Multiply(const float a[16], const float b[16], float out[16]) {
  // out must not overlap a or b, since it is written while both are still being read.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
      out[i * 4 + j] = s;
    }
  }
}

// The grid seen from a camera 2.4 units in front of it, 60 degrees high.
void GridMatrices(float view[16], float projection[16]) {
  // The translation sits in the last row, as row vectors need. It moves the grid from z = 0.5 to
  // 2.9, between the near plane at 0.1 and the far plane at 10.
  const float v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 2.4f, 1};
  // Half of 60 degrees is pi / 6, so fy = 1 / tan(30 degrees), about 1.732. fx is scaled by 480 /
  // 640 to about 1.299, which keeps the grid square on a wide target.
  const float fy = 1.0f / std::tan(3.14159265f / 6), fx = fy * kHeight / kWidth, zn = 0.1f, zf = 10.0f;
  // Depth runs from 0 at the near plane to 1 at the far plane, as Direct3D expects, and w receives
  // the view-space z.
  const float p[16] = {fx, 0, 0, 0, 0, fy, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0};
  std::memcpy(view, v, sizeof v);
  std::memcpy(projection, p, sizeof p);
}

std::vector<uint32_t> GridTexels() {
  std::vector<uint32_t> t(64 * 64);
  for (int y = 0; y < 64; ++y) {
    // Bit 3 of x ^ y makes a checkerboard of 8-texel squares: (8, 0) is the light colour, (0, 0)
    // and (8, 8) the dark one.
    for (int x = 0; x < 64; ++x) t[static_cast<size_t>(y * 64 + x)] = ((x ^ y) & 8) != 0 ? 0xFFE0C080u : 0xFF406080u;
  }
  return t;
}

template <bool kTimed>
[[gnu::noinline]] void BenchFrameGridD3D8(Device& d) {
  if (kTimed) g_timedFrames = g_timedFrames + 1;
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  d->BeginScene();
  // The whole grid goes in one call that may touch all 65,536 vertices, so the cost lies in
  // vertices and triangles rather than in calls.
  d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kGrid * kGrid, 0, kGridTriangles);
  d->EndScene();
  d->Present(nullptr, nullptr, nullptr, nullptr);
  glFinish();
}

void BM_Triangles_D3D8(benchmark::State& state) {
  Device d;
  if (!d.ok()) {
    state.SkipWithError("no Direct3D 8 device");
    return;
  }
  IDirect3DTexture8* texture = d.Texture(GridTexels(), 64);
  std::vector<GridVertex> vertices;
  std::vector<uint16_t> indices;
  GridData(&vertices, &indices);
  d.Vertices(vertices);
  d.Indices(indices);
  D3DMATRIX view, projection;
  // Each matrix is 16 floats in a row, so a pointer to its first element serves GridMatrices. No
  // world matrix is set, which leaves it at identity, and the raw OpenGL side multiplies only
  // these two.
  GridMatrices(&view.m[0][0], &projection.m[0][0]);
  d->SetTransform(D3DTS_VIEW, &view);
  d->SetTransform(D3DTS_PROJECTION, &projection);
  // Position, normal and one texture coordinate pair: the order of GridVertex.
  d->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
  d->SetRenderState(D3DRS_LIGHTING, 1);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // 0.2 * 255 + 0.5 = 51.5 is cut to 51, or 0x33, which makes the ambient colour 0xFF333333.
  const DWORD ambient = static_cast<DWORD>(kAmbient * 255 + 0.5f);
  d->SetRenderState(D3DRS_AMBIENT, 0xFF000000u | ambient << 16 | ambient << 8 | ambient);
  D3DMATERIAL8 material;
  // A white material passes the light's colours through unchanged, so the raw shader needs no
  // material term.
  material.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
  material.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
  d->SetMaterial(&material);
  D3DLIGHT8 light;
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = D3DCOLORVALUE{kLightColour[0], kLightColour[1], kLightColour[2], 1};
  // The direction in which the light travels; the raw OpenGL side negates it to get the vector
  // towards the light.
  light.Direction = D3DVECTOR{kLightDirection[0], kLightDirection[1], kLightDirection[2]};
  d->SetLight(0, &light);
  d->LightEnable(0, 1);
  d->SetTexture(0, texture);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  d->SetStreamSource(0, d.vb(), sizeof(GridVertex));
  d->SetIndices(d.ib(), 0);
  BenchFrameGridD3D8<false>(d);  // warm-up
  for (auto _ : state) BenchFrameGridD3D8<true>(d);
  // Drops the device's bindings before the destructor releases the texture and both buffers.
  d->SetTexture(0, nullptr);
  d->SetStreamSource(0, nullptr, 0);
  d->SetIndices(nullptr, 0);
  state.SetItemsProcessed(state.iterations() * kGridTriangles);
}

// ---------------------------------------------------------------- raw OpenGL

using benchgl::Program;

// The anchor's frame: the back buffer's size and format, with depth.
struct DrawGl : benchgl::RawGl {
  DrawGl() : RawGl(kWidth, kHeight, GL_RGB8, true) {
    // Without a context there is nothing to call into, so this waits for ok().
    if (ok()) glDisable(GL_DITHER);
  }
  GLuint Texture(const std::vector<uint32_t>& texels, int size) {
    // This format and type pair reads each 32-bit value as 0xAARRGGBB, the same as
    // D3DFMT_A8R8G8B8, so one set of texels serves both sides.
    return RawGl::Texture(size, size, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
  }
  void LinearClampSampler() { Sampler(GL_CLAMP_TO_EDGE); }
  // The grid's texture coordinates leave 0..1, so clamping would smear the edge texels over most
  // of it.
  void RepeatSampler() { Sampler(GL_REPEAT); }
};

template <bool kTimed>
[[gnu::noinline]] void BenchFrameQuadsRawGL(const GLuint* textures) {
  if (kTimed) g_timedFrames = g_timedFrames + 1;
  glClearColor(0.125f, 0.25f, 0.375f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  for (int i = 0; i < kQuads; ++i) {
    glBindTextureUnit(0, textures[i % kTextures]);
    glDrawArrays(GL_TRIANGLE_STRIP, i * 4, 4);
  }
  glFinish();
}

void BM_DrawCalls_RawGL(benchmark::State& state) {
  DrawGl gl;
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  GLuint textures[kTextures];
  for (int i = 0; i < kTextures; ++i) textures[i] = gl.Texture(TextureTexels(i), kQuadSize);
  const std::vector<QuadVertex> vertices = QuadVertices();
  gl.Buffer(GL_ARRAY_BUFFER, vertices.data(), vertices.size() * sizeof(QuadVertex));
  gl.QuadLayout(sizeof(QuadVertex));
  gl.QuadProgram(kWidth, kHeight, true);
  gl.LinearClampSampler();
  // From here to glBlendFunc the states mirror QuadStates: no depth test, no culling, source alpha
  // over the target.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  BenchFrameQuadsRawGL<false>(textures);  // warm-up
  for (auto _ : state) BenchFrameQuadsRawGL<true>(textures);
  state.SetItemsProcessed(state.iterations() * kQuads);
}

template <bool kTimed>
[[gnu::noinline]] void BenchFrameGridRawGL() {
  if (kTimed) g_timedFrames = g_timedFrames + 1;
  glClearColor(0, 0, 0, 1);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // The null pointer is an offset of 0 into the bound element buffer, and the count is in indices:
  // 130,050 * 3 = 390,150.
  glDrawElements(GL_TRIANGLES, kGridTriangles * 3, GL_UNSIGNED_SHORT, nullptr);
  glFinish();
}

void BM_Triangles_RawGL(benchmark::State& state) {
  DrawGl gl;
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  const GLuint texture = gl.Texture(GridTexels(), 64);
  std::vector<GridVertex> vertices;
  std::vector<uint16_t> indices;
  GridData(&vertices, &indices);
  gl.Buffer(GL_ARRAY_BUFFER, vertices.data(), vertices.size() * sizeof(GridVertex));
  gl.Buffer(GL_ELEMENT_ARRAY_BUFFER, indices.data(), indices.size() * 2);
  const GLsizei stride = sizeof(GridVertex);
  glEnableVertexAttribArray(0);
  // Takes its data from the buffer bound to GL_ARRAY_BUFFER at the time of the call, so the vertex
  // upload has to come first.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(12));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(24));
  // Lights each vertex as ambient plus light times the clamped cosine, then limits the sum to 1
  // before interpolation: facing the light, red is 0.2 + 1.0, cut to 1. Negating clip.y also
  // reverses the triangles' winding, which does not matter while culling is off.
  const GLuint program = Program(
      "#version 450 core\n"
      "layout(location = 0) in vec3 a_position;\nlayout(location = 1) in vec3 a_normal;\n"
      "layout(location = 2) in vec2 a_uv;\n"
      "uniform mat4 u_wvp;\nuniform vec3 u_toLight;\nuniform vec3 u_light;\nuniform float u_ambient;\n"
      "out vec4 v_colour;\nout vec2 v_uv;\n"
      "void main() {\n"
      "  vec4 clip = u_wvp * vec4(a_position, 1.0);\n"
      "  clip.y = -clip.y;\n  gl_Position = clip;\n"
      "  vec3 c = vec3(u_ambient) + u_light * max(dot(a_normal, u_toLight), 0.0);\n"
      "  v_colour = vec4(clamp(c, 0.0, 1.0), 1.0);\n  v_uv = a_uv;\n}\n",
      "#version 450 core\n"
      "in vec4 v_colour;\nin vec2 v_uv;\nlayout(binding = 0) uniform sampler2D u_tex;\n"
      "layout(location = 0) out vec4 o_colour;\n"
      "void main() { o_colour = texture(u_tex, v_uv) * v_colour; }\n");
  // glUniform calls act on the program in use, so this comes before them.
  gl.Use(program);
  float view[16], projection[16], wvp[16];
  GridMatrices(view, projection);
  // View first, then projection, because vectors multiply from the left.
  Multiply(view, projection, wvp);
  // No transpose is asked for: OpenGL reads the row-vector matrix column by column, which gives
  // just the transposed form that u_wvp * position needs.
  glUniformMatrix4fv(glGetUniformLocation(program, "u_wvp"), 1, GL_FALSE, wvp);
  const float len = std::sqrt(kLightDirection[0] * kLightDirection[0] + kLightDirection[1] * kLightDirection[1] +
                              kLightDirection[2] * kLightDirection[2]);
  // Negated to point towards the light, and divided by its length so that the dot product is a
  // true cosine.
  glUniform3f(glGetUniformLocation(program, "u_toLight"), -kLightDirection[0] / len, -kLightDirection[1] / len,
              -kLightDirection[2] / len);
  glUniform3fv(glGetUniformLocation(program, "u_light"), 1, kLightColour);
  glUniform1f(glGetUniformLocation(program, "u_ambient"), kAmbient);
  gl.RepeatSampler();
  glBindTextureUnit(0, texture);
  glEnable(GL_DEPTH_TEST);
  // Less-or-equal is Direct3D's default depth comparison, which the other side leaves in place.
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  BenchFrameGridRawGL<false>();  // warm-up
  for (auto _ : state) BenchFrameGridRawGL<true>();
  state.SetItemsProcessed(state.iterations() * kGridTriangles);
}

}  // namespace

// On a shared machine the fastest of several repetitions is the steadiest
// figure: --benchmark_repetitions=N adds it beside the mean and median.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Wall time, because the main thread's CPU time would leave out rendering done on the driver's
// worker threads.
BENCHMARK(BM_DrawCalls_D3D8)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_DrawCalls_RawGL)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_RedundantStates_D3D8)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Triangles_D3D8)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
BENCHMARK(BM_Triangles_RawGL)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);
