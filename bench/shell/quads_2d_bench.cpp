// The 2D road against the same work done directly:
// - Quads2D: one 2D pass of 2,000 textured, blended 16 x 16 quads in runs
//   of 50 on 8 textures into a 1024 x 768 camera, through Renderer2D, the
//   engine-backed platform's batch, the engine and the Direct3D 8 driver
//   (the pass only, not shown); beside it raw OpenGL in the device's own headless
//   context, one indexed draw per run;
// - Text2D: 40 lines of 50 glyphs through Renderer2D::DrawText; beside it
//   the same glyph quads drawn by raw OpenGL in one indexed draw;
// - Batch10k: 10,000 quads through Renderer2D into the platform's batch
//   with the device's draw and state calls replaced by no-ops (CPU only);
//   beside it a plain loop writing the same engine vertices into a
//   2000-vertex array, starting again every 500 quads as the batch does.
// glFinish ends every drawing iteration; llvmpipe is used unless
// LIBGL_ALWAYS_SOFTWARE is already set otherwise.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/gl_raw.h"
#include "engine/core/engine_instance.h"
#include "engine/core/image.h"
#include "engine/core/immediate3d.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "frontend/menu_font.h"
#include "frontend/renderer_2d.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/d3d8/gl.h"
#include "shell/platform_engine.h"
#include "shell/test_support/engine_screen.h"

namespace {

namespace hooks = platform::d3d8;

constexpr int kWidth = 1024, kHeight = 768;
constexpr int kQuads = 2000, kRun = 50, kTextures = 8, kQuadSize = 16;
constexpr int kLines = 40, kGlyphs = 50;

struct Software {
  Software() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
} g_software;

// RGBA texels with alpha, different per texture.
std::vector<uint8_t> Texels(int n, int side) {
  std::vector<uint8_t> t(static_cast<size_t>(side) * side * 4);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      uint8_t* p = &t[(static_cast<size_t>(y) * side + x) * 4];
      p[0] = static_cast<uint8_t>(x * 16 + n * 30);
      p[1] = static_cast<uint8_t>(y * 16);
      p[2] = static_cast<uint8_t>(n * 31);
      p[3] = static_cast<uint8_t>(128 + (x * 8) % 128);
    }
  return t;
}

// A platform texture over an engine texture of the given texels.
CEngineTexture* MakeTexture(const std::vector<uint8_t>& rgba, int side) {
  Raster* raster = RasterCreate(side, side, 32, kRasterTexture | 0x500);
  if (raster == nullptr) return nullptr;
  uint8_t* pixels = RasterLock(raster, 0, kRasterLockWrite);
  if (pixels != nullptr) {
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const uint8_t* s = &rgba[(static_cast<size_t>(y) * side + x) * 4];
        uint8_t* d = pixels + y * raster->stride + 4 * x;
        d[0] = s[2];  // B, G, R, A in memory
        d[1] = s[1];
        d[2] = s[0];
        d[3] = s[3];
      }
    }
    RasterUnlock(raster);
  }
  return new CEngineTexture(TextureCreate(raster), nullptr);
}

// Quad i's top-left corner.
void QuadPlace(int i, float* x, float* y) {
  *x = static_cast<float>((i * 37) % (kWidth - kQuadSize));
  *y = static_cast<float>((i * 53) % (kHeight - kQuadSize));
}

uint32_t QuadColour(int i) { return 0xC0000000u | ((static_cast<uint32_t>(i) * 0x1F3D5Bu) & 0xFFFFFFu); }

// The device draws in the process's headless context, current after its
// calls.
void Finish() { glFinish(); }

// ---------------------------------------------------------------- the road

// Each benchmark of the road opens a screen (and so a device) of its own:
// the raw OpenGL twins change the shared context's state behind the
// device's back.
std::unique_ptr<EngineScreen> OpenScreen() {
  auto screen = std::make_unique<EngineScreen>();
  if (!screen->Open(kWidth, kHeight)) return nullptr;
  return screen;
}

// Pixels of the last frame that are not the background: proof that the
// frame was drawn.
double DrawnPixels(EngineScreen* screen, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba;
  if (!screen->ReadPixels(&rgba)) return -1;
  size_t n = 0;
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) n += rgba[i] != r || rgba[i + 1] != g || rgba[i + 2] != b;
  return static_cast<double>(n);
}

void BM_Quads2D_Renderer2D(benchmark::State& state) {
  std::unique_ptr<EngineScreen> screen = OpenScreen();
  if (screen == nullptr) {
    state.SkipWithError("the engine did not open");
    return;
  }
  std::vector<std::unique_ptr<CEngineTexture>> textures;
  for (int i = 0; i < kTextures; ++i) textures.emplace_back(MakeTexture(Texels(i, kQuadSize), kQuadSize));
  Renderer2D& r = g_renderer2D;
  auto frame = [&] {
    screen->BeginFrame(32, 48, 64);
    r.Reset(1);
    for (int run = 0; run < kQuads / kRun; ++run) {
      r.SetTexture(textures[static_cast<size_t>(run % kTextures)].get());
      for (int q = run * kRun; q < (run + 1) * kRun; ++q) {
        float x, y;
        QuadPlace(q, &x, &y);
        const uint32_t c = QuadColour(q);
        r.SetRect(x, y, kQuadSize, kQuadSize);
        r.SetUV(0, 0, 1, 1);
        r.SetColour(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c),
                    static_cast<uint8_t>(c >> 24));
        r.DrawQuadClipped();
      }
    }
    screen->EndFrame(false);  // the pass only: the raw twins show nothing either
    Finish();
  };
  const unsigned invalid = hooks::InvalidCalls();
  frame();
  state.counters["drawn_pixels"] = DrawnPixels(screen.get(), 32, 48, 64);
  for (auto _ : state) frame();
  if (hooks::InvalidCalls() != invalid) state.SkipWithError("the device refused calls");
  r.ForgetTexture(r.GetCurrentTexture());
  textures.clear();
  state.SetItemsProcessed(state.iterations() * kQuads);
}

// A fresh font (its glyph corners in texels until a texture is loaded).
std::unique_ptr<CMenuFont> BenchFont() {
  return [] {
    std::vector<uint8_t> record(CMenuFont::kRecordSize, 0);
    auto put = [&record](size_t at, float v) { std::memcpy(record.data() + at, &v, 4); };
    for (int i = 0; i < CMenuFont::kGlyphCount; ++i) {
      const int code = 32 + i;
      const float w = static_cast<float>(6 + code % 3), left = static_cast<float>((i % 16) * 16);
      const float top = static_cast<float>((i / 16) * 16);
      put(32 * i + 0, left);
      put(32 * i + 4, top);
      put(32 * i + 8, left + w);
      put(32 * i + 12, top + 16);
      put(32 * i + 16, w);
      put(32 * i + 20, 16);
      put(32 * i + 24, 1);
      put(32 * i + 28, 2);
    }
    put(7168, 0.5f);
    put(7172, 18);
    put(7180, 5);
    put(7188, 0.25f);
    auto f = std::make_unique<CMenuFont>();
    f->InitFromRecord(record.data(), record.size());
    return f;
  }();
}

// The font with its texture, read through the screen's platform as a
// program's is (which divides the glyph corners by the texture's size).
std::unique_ptr<CMenuFont> FontWithTexture() {
  std::unique_ptr<CMenuFont> font = BenchFont();
  {
    Image* image = ImageCreate(256, 256, 32);
    ImageAllocatePixels(image);
    const std::vector<uint8_t> texels = Texels(1, 256);
    for (int y = 0; y < 256; ++y) std::memcpy(image->pixels + y * image->stride, &texels[static_cast<size_t>(y) * 1024], 1024);
    ImageWriteFile(image, "r2d_bench_font.png");
    ImageDestroy(image);
    font->LoadTextureNamed("r2d_bench_font");
    std::remove("r2d_bench_font.png");
  }
  return font;
}

std::string Line(int line) {
  std::string text;
  for (int i = 0; i < kGlyphs; ++i) text += static_cast<char>('A' + (line + i) % 26);
  return text;
}

void BM_Text2D_Renderer2D(benchmark::State& state) {
  std::unique_ptr<EngineScreen> screen = OpenScreen();
  if (screen == nullptr) {
    state.SkipWithError("the engine did not open");
    return;
  }
  std::unique_ptr<CMenuFont> holder = FontWithTexture();
  CMenuFont* font = holder.get();
  std::vector<std::string> lines;
  for (int l = 0; l < kLines; ++l) lines.push_back(Line(l));
  Renderer2D& r = g_renderer2D;
  auto frame = [&] {
    screen->BeginFrame(255, 255, 255);
    r.Reset(1);
    for (int l = 0; l < kLines; ++l)
      r.DrawText(font, 10, static_cast<float>(10 + 18 * l), lines[static_cast<size_t>(l)].c_str(), 0, 0, 0, 255, 0);
    screen->EndFrame(false);  // the pass only: the raw twins show nothing either
    Finish();
  };
  if (font->GetTexture() == nullptr) {
    state.SkipWithError("the font has no texture");
    return;
  }
  frame();
  state.counters["drawn_pixels"] = DrawnPixels(screen.get(), 255, 255, 255);
  for (auto _ : state) frame();
  r.ForgetTexture(r.GetCurrentTexture());
  state.SetItemsProcessed(state.iterations() * kLines * kGlyphs);
}

// ---------------------------------------------------------------- raw OpenGL

using benchgl::RawGl;

// The anchor's frame: the screen's size, quads as the engine's 2D vertices
// carry them.
struct QuadsGl : RawGl {
  explicit QuadsGl(int maxQuads) : RawGl(kWidth, kHeight, GL_RGBA8, false) {
    if (ok()) Quads2D(maxQuads, sizeof(Immediate2DVertex), kWidth, kHeight, false, 0);
  }
  GLuint Texture(const std::vector<uint8_t>& rgba, int side) {
    return RawGl::Texture(side, side, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
  // The frame's vertices and indices go up once (a fresh store, so no
  // draw of the frame before waits on them); runs are drawn from them.
  void Upload(const Immediate2DVertex* vertices, int vertexCount, const uint16_t* indices, int indexCount) {
    glBufferData(GL_ARRAY_BUFFER, vertexCount * static_cast<GLsizeiptr>(sizeof(Immediate2DVertex)), vertices,
                 GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, indexCount * 2, indices, GL_STREAM_DRAW);
  }
  void DrawRun(int firstVertex, int indexCount) {
    glDrawElementsBaseVertex(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr, firstVertex);
  }
};

void PutQuad(std::vector<Immediate2DVertex>* out, float x, float y, float w, float h, uint32_t colour, float u0,
             float v0, float u1, float v1) {
  const float corners[4][4] = {{x, y, u0, v0}, {x + w, y, u1, v0}, {x + w, y + h, u1, v1}, {x, y + h, u0, v1}};
  for (const auto& k : corners) {
    Immediate2DVertex q;
    q.x = k[0] - 0.5f;
    q.y = k[1] - 0.5f;
    q.recipW = 1.0f;
    q.colour = colour;
    q.u = k[2];
    q.v = k[3];
    out->push_back(q);
  }
}

std::vector<uint16_t> Indices(int quads) {
  std::vector<uint16_t> i;
  for (int q = 0; q < quads; ++q) {
    const auto b = static_cast<uint16_t>(4 * q);
    for (uint16_t k : {b, uint16_t(b + 3), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 1)}) i.push_back(k);
  }
  return i;
}

void BM_Quads2D_RawGL(benchmark::State& state) {
  QuadsGl gl(kRun);
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  GLuint textures[kTextures];
  for (int i = 0; i < kTextures; ++i) textures[i] = gl.Texture(Texels(i, kQuadSize), kQuadSize);
  std::vector<Immediate2DVertex> vertices;
  for (int q = 0; q < kQuads; ++q) {
    float x, y;
    QuadPlace(q, &x, &y);
    PutQuad(&vertices, x, y, kQuadSize, kQuadSize, QuadColour(q), 0, 0, 1, 1);
  }
  const std::vector<uint16_t> indices = Indices(kRun);
  auto frame = [&] {
    glClearColor(0.125f, 0.1875f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    gl.Upload(vertices.data(), kQuads * 4, indices.data(), kRun * 6);
    for (int run = 0; run < kQuads / kRun; ++run) {
      glBindTexture(GL_TEXTURE_2D, textures[run % kTextures]);
      gl.DrawRun(run * kRun * 4, kRun * 6);
    }
    glFinish();
  };
  frame();
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations() * kQuads);
}

void BM_Text2D_RawGL(benchmark::State& state) {
  constexpr int kAll = kLines * kGlyphs;
  QuadsGl gl(kAll);
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  const GLuint texture = gl.Texture(Texels(1, 256), 256);
  std::unique_ptr<CMenuFont> font = BenchFont();
  // The glyph quads DrawText lays out: the space before, the glyph, the
  // space after and the font's two spacings.
  std::vector<Immediate2DVertex> vertices;
  for (int l = 0; l < kLines; ++l) {
    float x = 10;
    const float y = static_cast<float>(10 + 18 * l);
    for (char c : Line(l)) {
      const MenuGlyph* g = font->GetGlyph(static_cast<unsigned char>(c));
      x += g->before;
      // The corners over the 256 x 256 texture, as loading it makes them.
      PutQuad(&vertices, x, y, g->width, g->height, 0xFF000000u, g->corners[0] / 256, g->corners[1] / 256,
              g->corners[4] / 256, g->corners[5] / 256);
      x += g->width + g->after + font->GetSpacingA() + font->GetSpacingB();
    }
  }
  const std::vector<uint16_t> indices = Indices(kAll);
  auto frame = [&] {
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, texture);
    gl.Upload(vertices.data(), kAll * 4, indices.data(), kAll * 6);
    gl.DrawRun(0, kAll * 6);
    glFinish();
  };
  frame();
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations() * kAll);
}

// ---------------------------------------------------------------- the batch alone

int32_t NoState(int32_t, void*) { return 1; }
int32_t NoDraw(int32_t, void*, int32_t, uint16_t*, int32_t) { return 1; }

constexpr int kBatchQuads = 10000;

void BM_Batch10k_Renderer2D(benchmark::State& state) {
  const DeviceBlock saved = g_engineInstance->deviceBlock;
  g_engineInstance->deviceBlock.renderStateSet = NoState;
  g_engineInstance->deviceBlock.immediate2DRenderIndexedPrimitive = NoDraw;
  {
    CPlatformEngine platform;
    platform.SetScreenSize(kWidth, kHeight, 0, 0, 0, 0);
    Texture texture;
    CEngineTexture wrapper(&texture, nullptr);
    Renderer2D& r = g_renderer2D;
    r.SetTargetSize(kWidth, kHeight);
    for (auto _ : state) {
      platform.Begin2D();
      r.Reset(1);
      r.SetTexture(&wrapper);
      for (int q = 0; q < kBatchQuads; ++q) {
        const int i = q % kQuads;
        float x, y;
        QuadPlace(i, &x, &y);
        r.SetRect(x, y, kQuadSize, kQuadSize);
        r.SetUV(0, 0, 1, 1);
        r.SetColour(255, 255, 255, 192);
        r.DrawQuadClipped();
      }
      r.Flush();
      benchmark::DoNotOptimize(platform.QuadVertices());
    }
    r.ForgetTexture(&wrapper);
    wrapper.Detach();
    state.SetItemsProcessed(state.iterations() * kBatchQuads);
  }
  g_engineInstance->deviceBlock = saved;
}

void BM_Batch10k_Direct(benchmark::State& state) {
  static Immediate2DVertex buffer[2000];
  for (auto _ : state) {
    int queued = 0;
    for (int q = 0; q < kBatchQuads; ++q) {
      if (queued == 2000) {
        benchmark::ClobberMemory();
        queued = 0;
      }
      const int i = q % kQuads;
      float x, y;
      QuadPlace(i, &x, &y);
      const float corners[4][4] = {{x - 0.5f, y - 0.5f, 0, 0},
                                   {x + kQuadSize - 0.5f, y - 0.5f, 1, 0},
                                   {x + kQuadSize - 0.5f, y + kQuadSize - 0.5f, 1, 1},
                                   {x - 0.5f, y + kQuadSize - 0.5f, 0, 1}};
      for (const auto& k : corners) {
        Immediate2DVertex& v = buffer[queued++];
        v.x = k[0];
        v.y = k[1];
        v.z = 0.0f;
        v.recipW = 1.0f;
        v.colour = 0xC0FFFFFFu;
        v.u = k[2];
        v.v = k[3];
      }
    }
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBatchQuads);
}

}  // namespace

BENCHMARK(BM_Quads2D_Renderer2D)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Quads2D_RawGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Text2D_Renderer2D)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Text2D_RawGL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Batch10k_Renderer2D)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Batch10k_Direct)->Unit(benchmark::kMicrosecond);
