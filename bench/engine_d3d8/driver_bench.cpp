// The engine's Direct3D 8 driver against the same work done directly, in
// the device's own headless context, glFinish in every iteration:
// - Quads2D/Q: 2,000 textured, blended 16 x 16 quads a frame into a
//   640 x 480 camera raster through the driver's indexed 2D renderer, Q
//   quads a call and the texture (one of 8) changing every call; beside it
//   raw OpenGL with one streaming vertex and index buffer, glBindTexture
//   and glDrawElements;
// - RasterWrite: a 256 x 256 A8R8G8B8 texture's level 0 write-locked,
//   filled and unlocked, then drawn once; beside it glTexSubImage2D of the
//   same B, G, R, A bytes and the same draw;
// - RasterRead: a 256 x 256 rectangle of the camera raster read-locked
//   after a draw; beside it glReadPixels after the same draw;
// - NativeDictionaryRead: 16 textures of 256 x 256 with their mip chains
//   as a native dictionary read from memory onto the device; beside it a
//   copy of the dictionary's bytes.
// llvmpipe is used unless LIBGL_ALWAYS_SOFTWARE is already set otherwise.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench/gl_raw.h"
#include "engine/core/camera.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/image.h"
#include "engine/core/immediate3d.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device.h"
#include "platform/d3d8/d3d8_hooks.h"
#include "platform/d3d8/gl.h"
#include "platform/win32/user32.h"

namespace {

namespace hooks = platform::d3d8;

constexpr int kWidth = 640, kHeight = 480;
// The number of quads per call must divide kQuads, because the frames make kQuads / perCall calls:
// 2,000 calls for 1 and 40 calls for 50. A remainder would not be drawn but would still be counted
// as items.
constexpr int kQuads = 2000, kTextures = 8, kQuadSize = 16;
constexpr int kSide = 256;
constexpr int kDictionaryTextures = 16;

// The constructor of the global below runs during static initialisation, before main, so the
// environment is settled before a window or context is made. The final 0 of setenv keeps a value
// the user has already set.
struct Software {
  Software() {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
} g_software;

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// Each engine benchmark brings the engine up on the driver over a
// 640 x 480 headless window and takes it down again: the raw OpenGL twins
// change the shared context's state behind the device's back, and other
// benchmarks of this program bring up engines of their own.
struct StartedEngine {
  // Stays false unless each start-up step succeeds. Benchmarks must test it before touching
  // g_engineInstance or creating rasters.
  bool ok = false;
  HWND window = nullptr;
  StartedEngine() {
    // A window class name can be registered only once per process, while this struct is built anew
    // by each benchmark, so the result of the first registration is remembered.
    static const bool registered = [] {
      WNDCLASSEXA cls{};
      cls.cbSize = sizeof cls;
      cls.lpfnWndProc = Procedure;
      cls.lpszClassName = "driver_bench";
      return RegisterClassExA(&cls) != 0;
    }();
    window = registered ? CreateWindowExA(0, "driver_bench", "bench", WS_POPUP, 0, 0, kWidth, kHeight, nullptr,
                                          nullptr, nullptr, nullptr)
                        : nullptr;
    if (window == nullptr) return;
    D3D8DriverInstall();
    // The steps depend on each other in this order, and the && chain stops at the first one that
    // fails.
    ok = EngineInit(nullptr, 0, 1 << 20) != 0 && EngineOpen(&window) == 1 && EngineStart() == 1;
  }
  ~StartedEngine() {
    // Teardown starts from whatever state was reached. A started engine is stopped, which brings
    // it to the open state that the next test looks for; an engine that opened but did not start
    // enters at that second test.
    if (EngineGetState() == kEngineStateStarted) EngineStop();
    if (EngineGetState() == kEngineStateOpen) EngineClose();
    EngineTerm();
    // The window goes last because the engine was opened on it.
    if (window != nullptr) DestroyWindow(window);
  }
};

// renderStateSet takes its value as a pointer, for rasters and plain numbers alike. Going through
// uintptr_t widens the number to pointer size before the cast.
void* State(uint32_t value) { return reinterpret_cast<void*>(static_cast<uintptr_t>(value)); }

// RGBA texels with alpha, different per texture.
std::vector<uint8_t> Texels(int n, int side) {
  std::vector<uint8_t> t(static_cast<size_t>(side) * side * 4);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      uint8_t* p = &t[(static_cast<size_t>(y) * side + x) * 4];
      // The colour channels wrap modulo 256: x = 15 with n = 7 gives 240 + 210 = 450, stored as
      // 194. In a 256-wide texture red therefore repeats every 16 columns.
      p[0] = static_cast<uint8_t>(x * 16 + n * 30);
      p[1] = static_cast<uint8_t>(y * 16);
      p[2] = static_cast<uint8_t>(n * 31);
      // Alpha stays between 128 and 248, in steps of 8 that restart every 16 columns, so blending
      // always has a partly transparent source to mix.
      p[3] = static_cast<uint8_t>(128 + (x * 8) % 128);
    }
  }
  return t;
}

// Goes through an Image because RasterSetFromImage takes one. Rows are copied singly, since the
// image's stride need not equal side * 4. The caller owns the raster and has to destroy it while
// the engine is still running.
Raster* EngineTexture(const std::vector<uint8_t>& rgba, int side) {
  Image* image = ImageCreate(side, side, 32);
  ImageAllocatePixels(image);
  for (int y = 0; y < side; ++y) std::memcpy(image->pixels + y * image->stride, &rgba[static_cast<size_t>(y) * side * 4], side * 4u);
  Raster* raster = RasterCreate(side, side, 32, kRasterTexture | 0x500);
  RasterSetFromImage(raster, image);
  ImageDestroy(image);
  return raster;
}

std::vector<Immediate2DVertex> QuadVertices() {
  std::vector<Immediate2DVertex> v;
  for (int i = 0; i < kQuads; ++i) {
    // The modulus keeps each quad inside the camera: for i = 20, x is 740 % 624 = 116 and y is
    // 1060 % 464 = 132. Direct3D 8 puts pixel centres at whole coordinates, so the half-pixel
    // shift moves the edges between pixels and a quad covers exactly 16 x 16 of them, one texel
    // each.
    const float x = static_cast<float>((i * 37) % (kWidth - kQuadSize)) - 0.5f;
    const float y = static_cast<float>((i * 53) % (kHeight - kQuadSize)) - 0.5f;
    // The alpha byte is fixed at 0xC0, about three quarters, while the low 24 bits change with i;
    // quad 1 gets 0xC01F3D5B.
    const uint32_t c = 0xC0000000u | ((static_cast<uint32_t>(i) * 0x1F3D5Bu) & 0xFFFFFFu);
    const float s = kQuadSize;
    // Corners run top left, top right, bottom right, bottom left with y pointing down. QuadIndices
    // relies on this order.
    const float corners[4][4] = {{x, y, 0, 0}, {x + s, y, 1, 0}, {x + s, y + s, 1, 1}, {x, y + s, 0, 1}};
    for (const auto& k : corners) {
      Immediate2DVertex q;
      q.x = k[0];
      q.y = k[1];
      q.z = 0.5f;
      q.recipW = 1.0f;
      q.colour = c;
      q.u = k[2];
      q.v = k[3];
      v.push_back(q);
    }
  }
  return v;
}

// Per quad q: 4q, 4q+3, 4q+2 and 4q, 4q+2, 4q+1, relative to the call's
// first vertex.
std::vector<uint16_t> QuadIndices(int quads) {
  std::vector<uint16_t> indices;
  for (int q = 0; q < quads; ++q) {
    // Indices are 16 bits wide, so one call can address at most 16,384 quads. For 50 quads the
    // last base is 196, and the list holds 300 indices over 200 vertices.
    const uint16_t b = static_cast<uint16_t>(q * 4);
    indices.insert(indices.end(), {b, static_cast<uint16_t>(b + 3), static_cast<uint16_t>(b + 2), b,
                                   static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 1)});
  }
  return indices;
}

// Owns the camera and both of its rasters. It needs a running engine at both ends of its life, so
// benchmarks declare it after StartedEngine and C++ destroys it first.
struct EngineCamera {
  Camera* camera = nullptr;
  Raster* raster = nullptr;
  Raster* z = nullptr;
  EngineCamera() {
    camera = CameraCreate();
    raster = RasterCreate(kWidth, kHeight, 0, kRasterCamera);
    z = RasterCreate(kWidth, kHeight, 0, kRasterZBuffer);
    camera->frameBuffer = raster;
    camera->zBuffer = z;
  }
  ~EngineCamera() {
    // The rasters are detached first, so the camera holds no pointer to them while it is being
    // destroyed.
    camera->frameBuffer = nullptr;
    camera->zBuffer = nullptr;
    CameraDestroy(camera);
    RasterDestroy(raster);
    RasterDestroy(z);
  }
};

void QuadStates() {
  DeviceBlock& block = g_engineInstance->deviceBlock;
  // Pairs of state number and value, applied in the listed order. State 1, the texture raster, is
  // left out because it changes with each draw and is set by the callers.
  const struct {
    int32_t state;
    uint32_t value;
  } states[] = {{20, 1}, {8, 0}, {6, 0}, {7, 2}, {9, 2}, {12, 1}, {10, 5}, {11, 6}};
  for (const auto& s : states) block.renderStateSet(s.state, State(s.value));
}

// Must run between CameraBeginUpdate and CameraEndUpdate, after QuadStates. With size 256 and a
// 256 x 256 texture the half-pixel shift again gives one texel per pixel. The texture stays set
// afterwards, so callers reset state 1 themselves.
void DrawOneQuad(Raster* texture, float x, float y, float size) {
  DeviceBlock& block = g_engineInstance->deviceBlock;
  Immediate2DVertex quad[4];
  const float corners[4][4] = {{x, y, 0, 0}, {x + size, y, 1, 0}, {x + size, y + size, 1, 1}, {x, y + size, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    quad[i].x = corners[i][0] - 0.5f;
    quad[i].y = corners[i][1] - 0.5f;
    quad[i].recipW = 1.0f;
    quad[i].colour = 0xFFFFFFFFu;
    quad[i].u = corners[i][2];
    quad[i].v = corners[i][3];
  }
  uint16_t indices[6] = {0, 3, 2, 0, 2, 1};
  block.renderStateSet(1, texture);
  block.immediate2DRenderIndexedPrimitive(kPrimitiveTriangleList, quad, 4, indices, 6);
}

void BM_Quads2D_Engine(benchmark::State& state) {
  StartedEngine engine;
  // The context is needed here as well as the engine, because the frame calls glFinish directly.
  if (!engine.ok || !hooks::MakeHeadlessContextCurrent()) {
    state.SkipWithError("no engine on the driver");
    return;
  }
  const int perCall = static_cast<int>(state.range(0));
  Raster* textures[kTextures];
  for (int i = 0; i < kTextures; ++i) textures[i] = EngineTexture(Texels(i, kQuadSize), kQuadSize);
  const std::vector<Immediate2DVertex> vertices = QuadVertices();
  std::vector<uint16_t> indices = QuadIndices(perCall);
  EngineCamera camera;
  DeviceBlock& block = g_engineInstance->deviceBlock;
  // Matches the raw OpenGL clear colour: 0.125, 0.1875 and 0.25 of 255 round to 32, 48 and 64.
  const uint8_t background[4] = {32, 48, 64, 255};
  auto frame = [&] {
    CameraBeginUpdate(camera.camera);
    CameraClear(camera.camera, background, 1);
    QuadStates();
    for (int call = 0; call < kQuads / perCall; ++call) {
      // Consecutive calls never share a texture, so the driver cannot merge them into one draw
      // without splitting by texture.
      block.renderStateSet(1, textures[call % kTextures]);
      // The index list is the same for each call; only the start of the vertices moves. With 50
      // quads a call, call 3 starts at vertex 600.
      block.immediate2DRenderIndexedPrimitive(kPrimitiveTriangleList,
                                              const_cast<Immediate2DVertex*>(&vertices[call * perCall * 4]),
                                              perCall * 4, indices.data(), perCall * 6);
    }
    // Leaves no texture raster set when the frame ends, so none is still selected when the
    // textures are destroyed.
    block.renderStateSet(1, nullptr);
    CameraEndUpdate(camera.camera);
    // glFinish acts on the context that is current, so the device's own is selected just before
    // it. Waiting there puts the rasterisation inside the measured time and not just the queueing
    // of commands.
    hooks::MakeHeadlessContextCurrent();
    glFinish();
  };
  // Both counters are snapshots taken before the warm-up, and later readings are compared with
  // them, so calls made during set-up do not count.
  const unsigned invalid = hooks::InvalidCalls();
  const unsigned draws = hooks::CallCount("DrawIndexedPrimitive") + hooks::CallCount("DrawPrimitive");
  hooks::EnableCallLog(true);
  frame();  // warm-up, counting what reaches the device
  // Logging is on for the warm-up frame only, so the timed frames do not pay for it. The draw
  // count is read before ClearCallLog.
  hooks::EnableCallLog(false);
  state.counters["device_draws"] =
      static_cast<double>(hooks::CallCount("DrawIndexedPrimitive") + hooks::CallCount("DrawPrimitive") - draws);
  hooks::ClearCallLog();
  for (auto _ : state) frame();
  // Checked after the loop: if the device turned down any call, the frames did less work than
  // intended and the timing is reported as an error.
  if (hooks::InvalidCalls() != invalid) state.SkipWithError("the device refused calls");
  state.SetItemsProcessed(state.iterations() * kQuads);
  for (Raster* r : textures) RasterDestroy(r);
}

// ---------------------------------------------------------------- raw OpenGL

using benchgl::RawGl;

// The anchor's frame: the camera's size, quads as the engine's 2D vertices
// carry them, clamped like the engine's 2D textures.
struct QuadsGl : RawGl {
  QuadsGl() : RawGl(kWidth, kHeight, GL_RGBA8, false) {
    if (ok()) Quads2D(kQuads, sizeof(Immediate2DVertex), kWidth, kHeight, true, GL_CLAMP_TO_EDGE);
  }
  GLuint Texture(const std::vector<uint8_t>& rgba, int side) {
    // The base class name is spelled out because this method hides the inherited overloads of
    // Texture.
    return RawGl::Texture(side, side, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  }
  // Streams vertices and indices and draws them as one call.
  void Draw(const Immediate2DVertex* vertices, int vertexCount, const uint16_t* indices, int indexCount) {
    // Each call overwrites both buffers from offset 0. OpenGL's ordering rules keep earlier draws
    // on the data they were issued with. glBufferSubData cannot grow a buffer, so the counts must
    // stay within what the constructor reserved.
    glBufferSubData(GL_ARRAY_BUFFER, 0, vertexCount * static_cast<GLsizeiptr>(sizeof(Immediate2DVertex)), vertices);
    glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, indexCount * 2, indices);
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
  }
};

void BM_Quads2D_RawGL(benchmark::State& state) {
  QuadsGl gl;
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  const int perCall = static_cast<int>(state.range(0));
  GLuint textures[kTextures];
  for (int i = 0; i < kTextures; ++i) textures[i] = gl.Texture(Texels(i, kQuadSize), kQuadSize);
  const std::vector<Immediate2DVertex> vertices = QuadVertices();
  const std::vector<uint16_t> indices = QuadIndices(perCall);
  auto frame = [&] {
    glClearColor(0.125f, 0.1875f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int call = 0; call < kQuads / perCall; ++call) {
      glBindTexture(GL_TEXTURE_2D, textures[call % kTextures]);
      gl.Draw(&vertices[call * perCall * 4], perCall * 4, indices.data(), perCall * 6);
    }
    glFinish();
  };
  // An untimed first frame, so one-off work such as shader compilation stays out of the
  // measurement.
  frame();
  for (auto _ : state) frame();
  state.SetItemsProcessed(state.iterations() * kQuads);
}

// ---------------------------------------------------------------- raster write and read

void BM_RasterWrite_Engine(benchmark::State& state) {
  StartedEngine engine;
  if (!engine.ok) {
    state.SkipWithError("no engine on the driver");
    return;
  }
  // Created once and refilled in each iteration, so the loop measures updating a texture and not
  // creating one.
  Raster* texture = RasterCreate(kSide, kSide, 32, kRasterTexture | 0x500);
  EngineCamera camera;
  const std::vector<uint8_t> texels = Texels(3, kSide);
  auto once = [&] {
    uint8_t* pixels = RasterLock(texture, 0, kRasterLockWrite);
    // The stride is read after the lock and rows are copied singly, because locked rows may be
    // padded beyond kSide * 4 bytes.
    for (int y = 0; y < kSide; ++y) std::memcpy(pixels + y * texture->stride, &texels[static_cast<size_t>(y) * kSide * 4], kSide * 4u);
    RasterUnlock(texture);
    CameraBeginUpdate(camera.camera);
    QuadStates();
    // Drawing with the texture makes the driver deliver the new texels within the iteration, even
    // if it would otherwise put the upload off past the unlock.
    DrawOneQuad(texture, 0, 0, kSide);
    g_engineInstance->deviceBlock.renderStateSet(1, nullptr);
    CameraEndUpdate(camera.camera);
    hooks::MakeHeadlessContextCurrent();
    glFinish();
  };
  once();
  for (auto _ : state) once();
  RasterDestroy(texture);
}

void BM_RasterWrite_RawGL(benchmark::State& state) {
  QuadsGl gl;
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  const std::vector<uint8_t> texels = Texels(3, kSide);
  const GLuint texture = gl.Texture(texels, kSide);
  Immediate2DVertex quad[4];
  // The same quad as DrawOneQuad at (0, 0), reaching from -0.5 to 255.5 after the shift. It is
  // built once here, outside the timed part.
  const float corners[4][4] = {{0, 0, 0, 0}, {kSide, 0, 1, 0}, {kSide, kSide, 1, 1}, {0, kSide, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    quad[i].x = corners[i][0] - 0.5f;
    quad[i].y = corners[i][1] - 0.5f;
    quad[i].recipW = 1.0f;
    quad[i].colour = 0xFFFFFFFFu;
    quad[i].u = corners[i][2];
    quad[i].v = corners[i][3];
  }
  const uint16_t indices[6] = {0, 3, 2, 0, 2, 1};
  auto once = [&] {
    // The bytes go up in the layout the engine's raster holds them (B, G,
    // R, A in memory), as the driver sends them.
    glTextureSubImage2D(texture, 0, 0, 0, kSide, kSide, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, texels.data());
    // The update above names its texture directly; binding is needed only for the draw.
    glBindTexture(GL_TEXTURE_2D, texture);
    gl.Draw(quad, 4, indices, 6);
    glFinish();
  };
  once();
  for (auto _ : state) once();
}

void BM_RasterRead_Engine(benchmark::State& state) {
  StartedEngine engine;
  if (!engine.ok) {
    state.SkipWithError("no engine on the driver");
    return;
  }
  Raster* texture = EngineTexture(Texels(5, kSide), kSide);
  EngineCamera camera;
  // Created without storage of its own; RasterSubRaster then turns it into a 256 x 256 window onto
  // the camera raster, starting at (0, 0).
  Raster* rectangle = RasterCreate(0, 0, 0, kRasterCamera | kRasterDontAllocate);
  Rect r;
  r.x = 0;
  r.y = 0;
  r.w = kSide;
  r.h = kSide;
  RasterSubRaster(rectangle, camera.raster, &r);
  auto once = [&] {
    CameraBeginUpdate(camera.camera);
    QuadStates();
    // A new draw precedes each lock, so the read has fresh rendering to wait for and cannot reuse
    // an earlier result.
    DrawOneQuad(texture, 0, 0, kSide);
    g_engineInstance->deviceBlock.renderStateSet(1, nullptr);
    CameraEndUpdate(camera.camera);
    uint8_t* pixels = RasterLock(rectangle, 0, kRasterLockRead);
    // Only the pointer is consumed. The cost measured is that of making the pixels available, not
    // of reading them through.
    benchmark::DoNotOptimize(pixels);
    RasterUnlock(rectangle);
    hooks::MakeHeadlessContextCurrent();
    glFinish();
  };
  once();
  for (auto _ : state) once();
  // The window goes before the camera raster it refers to, which EngineCamera releases when the
  // function ends.
  RasterDestroy(rectangle);
  RasterDestroy(texture);
}

void BM_RasterRead_RawGL(benchmark::State& state) {
  QuadsGl gl;
  if (!gl.ok()) {
    state.SkipWithError("no OpenGL");
    return;
  }
  const GLuint texture = gl.Texture(Texels(5, kSide), kSide);
  Immediate2DVertex quad[4];
  const float corners[4][4] = {{0, 0, 0, 0}, {kSide, 0, 1, 0}, {kSide, kSide, 1, 1}, {0, kSide, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    quad[i].x = corners[i][0] - 0.5f;
    quad[i].y = corners[i][1] - 0.5f;
    quad[i].recipW = 1.0f;
    quad[i].colour = 0xFFFFFFFFu;
    quad[i].u = corners[i][2];
    quad[i].v = corners[i][3];
  }
  const uint16_t indices[6] = {0, 3, 2, 0, 2, 1};
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 4);
  auto once = [&] {
    glBindTexture(GL_TEXTURE_2D, texture);
    gl.Draw(quad, 4, indices, 6);
    // Blocks until the draw is finished, then copies 256 * 256 * 4 = 262,144 bytes. Rows of 1,024
    // bytes satisfy OpenGL's default pack alignment of 4, so there is no padding.
    glReadPixels(0, 0, kSide, kSide, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
    glFinish();
  };
  once();
  for (auto _ : state) once();
}

// ---------------------------------------------------------------- native dictionary

const std::vector<uint8_t>& NativeDictionary() {
  // Filled on the first call, which needs a started engine because it creates rasters. The result
  // outlives that engine as plain bytes. A failed write leaves it empty, and since the emptiness
  // is cached too, later calls do not retry.
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out;
    TextureDictionary* dictionary = TextureDictionaryCreate();
    for (int i = 0; i < kDictionaryTextures; ++i) {
      Image* image = ImageCreate(kSide, kSide, 32);
      ImageAllocatePixels(image);
      std::mt19937 random(static_cast<uint32_t>(i) * 7919u + 1);
      for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
          uint8_t* p = image->pixels + y * image->stride + 4 * x;
          const int noise = static_cast<int>(random() % 9) - 4;
          auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
          p[0] = clamp(x + i * 8 + noise);
          p[1] = clamp(y + noise);
          p[2] = clamp((x + y) / 2 + i * 3 + noise);
          p[3] = clamp(64 + (x * 3 + y) / 4 + noise);
        }
      }
      Raster* raster =
          RasterCreate(kSide, kSide, 32, kRasterTexture | kRasterFormatMipmap | kRasterFormatAutoMipmap | 0x500);
      RasterSetFromImage(raster, image);
      ImageDestroy(image);
      Texture* texture = TextureCreate(raster);
      texture->filter = 6;
      char name[16];
      // Gives names from texture00 to texture15: nine characters and the terminator, well within
      // the 16 bytes.
      std::snprintf(name, sizeof name, "texture%02d", i);
      TextureSetName(texture, name);
      TextureDictionaryAddTexture(dictionary, texture);
    }
    Stream* stream = StreamOpen(kStreamMemory, kStreamWrite, nullptr);
    // The outcome is kept in a flag so the stream can be closed and its buffer freed on success
    // and failure alike.
    const bool ok = TextureDictionaryStreamWriteNative(dictionary, stream) != nullptr;
    StreamMemoryDescriptor written;
    StreamClose(stream, &written);
    if (ok) out.assign(written.buffer, written.buffer + written.length);
    EngineFree(written.buffer);
    TextureDictionaryDestroy(dictionary);
    return out;
  }();
  return bytes;
}

void BM_NativeDictionaryRead_Engine(benchmark::State& state) {
  StartedEngine engine;
  // One arm is an lvalue and the other a temporary, so the conditional yields a temporary. The
  // name therefore refers to a copy of the cached bytes, which the reference keeps alive for the
  // whole function.
  const std::vector<uint8_t>& bytes = engine.ok ? NativeDictionary() : std::vector<uint8_t>();
  if (bytes.empty()) {
    state.SkipWithError("no native dictionary");
    return;
  }
  for (auto _ : state) {
    StreamMemoryDescriptor memory{const_cast<uint8_t*>(bytes.data()), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    TextureDictionary* dictionary = nullptr;
    // The reader expects the stream to stand just past the chunk header. If the chunk is not found
    // the pointer stays null, and the stream is still closed before the error is reported.
    if (StreamFindChunk(stream, kChunkTextureDictionary, nullptr, nullptr) != 0) {
      dictionary = TextureDictionaryStreamReadNative(stream);
    }
    StreamClose(stream, nullptr);
    if (dictionary == nullptr) {
      state.SkipWithError("the dictionary does not read");
      return;
    }
    // Part of the timed work: the device's textures are released in each iteration and do not
    // accumulate.
    TextureDictionaryDestroy(dictionary);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_NativeDictionaryRead_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> bytes;
  {
    // The engine lives only in this inner scope. It has been taken down before the copy is timed,
    // so nothing of it runs beside the loop.
    StartedEngine engine;
    if (engine.ok) bytes = NativeDictionary();
  }
  if (bytes.empty()) {
    state.SkipWithError("no native dictionary");
    return;
  }
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

}  // namespace

// Wall-clock time is used because a software renderer such as llvmpipe rasterises on worker
// threads, whose work the CPU time of the main thread would miss.
BENCHMARK(BM_Quads2D_Engine)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Quads2D_RawGL)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RasterWrite_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RasterWrite_RawGL)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RasterRead_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RasterRead_RawGL)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_NativeDictionaryRead_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NativeDictionaryRead_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
