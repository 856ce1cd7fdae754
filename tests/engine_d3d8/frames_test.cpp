// Frames on screen: camera updates, clears, 2D drawing, presenting with
// the vertical-sync switch, and the recovery of a lost device.
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/immediate3d.h"
#include "engine/core/raster.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_frames.h"
#include "engine/d3d8/d3d8_immediate.h"
#include "engine/d3d8/d3d8_raster.h"
#include "engine/d3d8/d3d8_raster_extension.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "tests/engine_d3d8/driver_fixture.h"

namespace d3d8test {
namespace {

class FramesTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    StartEngine();
    MakeCamera(64, 48);
  }
  void TearDown() override {
    DestroyCamera();
    DriverTest::TearDown();
  }

  void MakeCamera(int32_t width, int32_t height) {
    frame = FrameCreate();
    camera = CameraCreate();
    ObjectSetFrame(&camera->object, frame);
    cameraRaster = RasterCreate(width, height, 0, kRasterCamera);
    zRaster = RasterCreate(width, height, 0, kRasterZBuffer);
    ASSERT_NE(cameraRaster, nullptr);
    ASSERT_NE(zRaster, nullptr);
    camera->frameBuffer = cameraRaster;
    camera->zBuffer = zRaster;
  }
  void DestroyCamera() {
    if (camera != nullptr) {
      camera->frameBuffer = nullptr;
      camera->zBuffer = nullptr;
      CameraDestroy(camera);
    }
    if (frame != nullptr) FrameDestroy(frame);
    for (Raster* r : extra) RasterDestroy(r);
    if (cameraRaster != nullptr) RasterDestroy(cameraRaster);
    if (zRaster != nullptr) RasterDestroy(zRaster);
    camera = nullptr;
    frame = nullptr;
    cameraRaster = zRaster = nullptr;
    extra.clear();
  }

  // The back buffer as 0xRRGGBB values, top row first.
  std::vector<uint32_t> Frame() {
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(D3D8Device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(hooks::ReadSurfaceRGBA(back, &rgba));
    back->Release();
    std::vector<uint32_t> out(rgba.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) out[i] = rgba[i * 4] << 16 | rgba[i * 4 + 1] << 8 | rgba[i * 4 + 2];
    return out;
  }

  static Immediate2DVertex V(float x, float y, uint32_t colour = 0xFFFFFFFFu) {
    Immediate2DVertex v;
    v.x = x;
    v.y = y;
    v.recipW = 1.0f;
    v.colour = colour;
    return v;
  }

  void Clear(uint8_t r, uint8_t g, uint8_t b) {
    const uint8_t colour[4] = {r, g, b, 255};
    ASSERT_NE(CameraClear(camera, colour, 3), nullptr);
  }

  // A frame: clear to blue, one white triangle (0,0)-(0,16)-(16,0),
  // counter-clockwise on screen so that the default culling of clockwise
  // faces keeps it.
  std::vector<uint32_t> DrawFrame() {
    EXPECT_NE(CameraBeginUpdate(camera), nullptr);
    Clear(0, 0, 255);
    Immediate2DVertex a = V(0, 0), b = V(0, 16), c = V(16, 0);
    EXPECT_EQ(D3D8Immediate2DRenderTriangle(&a, &b, &c), 1);
    EXPECT_NE(CameraEndUpdate(camera), nullptr);
    return Frame();
  }

  ::Frame* frame = nullptr;
  Camera* camera = nullptr;
  Raster* cameraRaster = nullptr;
  Raster* zRaster = nullptr;
  std::vector<Raster*> extra;
};

TEST_F(FramesTest, ClearAndTriangleOnScreen) {
  const std::vector<uint32_t> pixels = DrawFrame();
  EXPECT_EQ(pixels[0], 0xFFFFFFu);
  EXPECT_EQ(pixels[5 * 64 + 5], 0xFFFFFFu);
  EXPECT_EQ(pixels[20 * 64 + 20], 0x0000FFu);
  EXPECT_EQ(pixels[47 * 64 + 63], 0x0000FFu);
  EXPECT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  EXPECT_EQ(hooks::PresentedFrames(D3D8Device), 1u);
}

// A camera sub-raster at (10, 5): 2D vertices land moved by its offset.
TEST_F(FramesTest, TwoDimensionalVerticesFollowTheCameraSubRaster) {
  Raster* sub = RasterCreate(0, 0, 0, kRasterCamera | kRasterDontAllocate);
  ASSERT_NE(sub, nullptr);
  Rect r;
  r.x = 10;
  r.y = 5;
  r.w = 30;
  r.h = 30;
  ASSERT_EQ(RasterSubRaster(sub, cameraRaster, &r), sub);
  extra.push_back(sub);
  camera->frameBuffer = sub;
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  Clear(0, 0, 255);
  Immediate2DVertex a = V(0, 0), b = V(0, 4), c = V(4, 0);
  ASSERT_EQ(D3D8Immediate2DRenderTriangle(&a, &b, &c), 1);
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
  camera->frameBuffer = cameraRaster;
  const std::vector<uint32_t> pixels = Frame();
  EXPECT_EQ(pixels[5 * 64 + 10], 0xFFFFFFu);
  EXPECT_EQ(pixels[6 * 64 + 11], 0xFFFFFFu);
  EXPECT_EQ(pixels[0], 0x000000u);              // outside the sub-raster: not cleared
  EXPECT_EQ(pixels[20 * 64 + 20], 0x0000FFu);  // inside it: cleared
}

TEST_F(FramesTest, ViewMatrixNegatesX) {
  const Vector3 at{1.0f, 2.0f, 3.0f};
  FrameTranslate(frame, &at, 0);
  D3DMATRIX view;
  D3D8CameraView(camera, &view);
  const float expected[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, -2, -3, 1}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(view.m[r][c], expected[r][c]) << r << "," << c;
  }
}

TEST_F(FramesTest, ProjectionRows) {
  struct Row {
    int32_t projection;
    float window, offset, nearPlane, farPlane;
    float s, p, q;
  };
  const Row rows[] = {
      {kCameraPerspective, 0.5f, 0.0f, 1.0f, 11.0f, 1.1f, 1.0f, 0.0f},
      {kCameraParallel, 0.5f, 0.0f, 1.0f, 11.0f, 0.1f, 0.0f, 1.0f},
      {kCameraPerspective, 0.25f, 0.5f, 2.0f, 10.0f, 1.25f, 1.0f, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.projection * 100 + row.offset * 10);
    CameraSetProjection(camera, row.projection);
    const Vector2 window{row.window, row.window};
    const Vector2 offset{row.offset, row.offset};
    CameraSetViewWindow(camera, &window);
    CameraSetViewOffset(camera, &offset);
    CameraSetNearClip(camera, row.nearPlane);
    CameraSetFarClip(camera, row.farPlane);
    D3DMATRIX m;
    D3D8CameraProjection(camera, &m);
    const float rw = 1.0f / row.window;
    EXPECT_FLOAT_EQ(m.m[0][0], rw);
    EXPECT_FLOAT_EQ(m.m[1][1], rw);
    EXPECT_FLOAT_EQ(m.m[2][0], row.offset * rw);
    EXPECT_FLOAT_EQ(m.m[2][2], row.s);
    EXPECT_FLOAT_EQ(m.m[2][3], row.p);
    EXPECT_FLOAT_EQ(m.m[3][0], -row.offset * rw);
    EXPECT_FLOAT_EQ(m.m[3][2], -row.s * row.nearPlane);
    EXPECT_FLOAT_EQ(m.m[3][3], row.q);
    EXPECT_EQ(m.m[0][1], 0.0f);
  }
}

TEST_F(FramesTest, VerticalSyncTogglesResetOncePerChange) {
  struct Row {
    uint32_t flags;
    D3DSWAPEFFECT swap;
    unsigned resets;
  };
  const Row rows[] = {{1, D3DSWAPEFFECT_COPY_VSYNC, 1}, {1, D3DSWAPEFFECT_COPY_VSYNC, 1},
                      {0, D3DSWAPEFFECT_COPY, 2},       {0, D3DSWAPEFFECT_COPY, 2}};
  Log(true);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.resets);
    DrawFrame();
    ASSERT_NE(CameraShowRaster(camera, nullptr, row.flags), nullptr);
    EXPECT_EQ(D3D8Globals.present.SwapEffect, row.swap);
    EXPECT_EQ(Calls("Reset"), row.resets);
  }
  // The frame after the resets is drawn as before.
  const std::vector<uint32_t> pixels = DrawFrame();
  EXPECT_EQ(pixels[5 * 64 + 5], 0xFFFFFFu);
}

TEST_F(FramesTest, ShowRasterEndsOnlyAnOpenScene) {
  DrawFrame();
  Log(true);
  EXPECT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  EXPECT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  EXPECT_EQ(Calls("EndScene"), 1u);
  EXPECT_EQ(Calls("Present"), 2u);
}

// A lost device draws nothing until it can be reset; the frame after the
// recovery equals the one before.
TEST_F(FramesTest, LostDeviceRecovers) {
  const std::vector<uint32_t> before = DrawFrame();
  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  hooks::LoseDevice(D3D8Device);
  EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
  hooks::AllowReset(D3D8Device);
  Log(true);
  const std::vector<uint32_t> after = DrawFrame();
  EXPECT_EQ(Calls("Reset"), 1u);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(D3D8RebuildPending());
}

// A frame whose clear comes before its update, as the game's frames do:
// the device is reset before the clear, so the frame that recovers keeps
// its background, and is the frame drawn before the loss.
TEST_F(FramesTest, ALostDeviceIsResetBeforeTheClearThatStartsAFrame) {
  auto frameClearedFirst = [&] {
    Clear(0, 0, 255);
    EXPECT_NE(CameraBeginUpdate(camera), nullptr);
    Immediate2DVertex a = V(0, 0), b = V(0, 16), c = V(16, 0);
    EXPECT_EQ(D3D8Immediate2DRenderTriangle(&a, &b, &c), 1);
    EXPECT_NE(CameraEndUpdate(camera), nullptr);
    return Frame();
  };
  const std::vector<uint32_t> before = frameClearedFirst();
  EXPECT_EQ(before[15 * 16 + 15], 0x0000FFu);
  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  hooks::LoseDevice(D3D8Device);
  hooks::AllowReset(D3D8Device);
  Log(true);
  EXPECT_EQ(frameClearedFirst(), before);
  EXPECT_EQ(Calls("Reset"), 1u);
  EXPECT_FALSE(D3D8RebuildPending());
}

// Across a lost device: a camera texture and its own depth buffer are made
// again, a palettised texture keeps its palette, and a texture bound before
// the loss is bound again afterwards (the stages were forgotten).
TEST_F(FramesTest, DefaultPoolRastersAndBindingsSurviveALostDevice) {
  Raster* target = RasterCreate(16, 16, 0, kRasterCameraTexture);
  Raster* depth = RasterCreate(16, 16, 0, kRasterZBuffer);
  Raster* texture = RasterCreate(4, 4, 8, kRasterTexture | 0x2600);
  ASSERT_TRUE(target != nullptr && depth != nullptr && texture != nullptr);
  extra.push_back(target);
  extra.push_back(depth);
  extra.push_back(texture);
  uint8_t* palette = RasterLockPalette(texture, kRasterLockWrite);
  std::memset(palette, 0, 1024);
  palette[1 * 4 + 1] = 255;  // entry 1: green
  palette[1 * 4 + 3] = 255;
  RasterUnlockPalette(texture);
  uint8_t* indices = RasterLock(texture, 0, kRasterLockWrite);
  for (int32_t y = 0; y < 4; ++y) std::memset(indices + y * texture->stride, 1, 4);
  RasterUnlock(texture);
  auto drawInto = [&]() {
    camera->frameBuffer = target;
    camera->zBuffer = depth;
    EXPECT_NE(CameraBeginUpdate(camera), nullptr);
    Clear(255, 0, 0);
    D3D8RenderStateSetByEngineState(kEngineStateTextureRaster, texture);
    D3D8RenderStateSetByEngineState(kEngineStateCullMode, reinterpret_cast<void*>(static_cast<uintptr_t>(1)));
    Immediate2DVertex quad[4] = {V(-0.5f, -0.5f), V(7.5f, -0.5f), V(-0.5f, 7.5f), V(7.5f, 7.5f)};
    quad[1].u = quad[3].u = 1.0f;
    quad[2].v = quad[3].v = 1.0f;
    EXPECT_EQ(D3D8Immediate2DRenderPrimitive(4, quad, 4), 1);
    EXPECT_NE(CameraEndUpdate(camera), nullptr);
    camera->frameBuffer = cameraRaster;
    camera->zBuffer = zRaster;
    std::vector<uint32_t> pixels;
    uint8_t* p = RasterLock(target, 0, kRasterLockRead);
    EXPECT_NE(p, nullptr);
    for (int32_t y = 0; p != nullptr && y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        uint32_t v;
        std::memcpy(&v, p + y * target->stride + x * 4, 4);
        pixels.push_back(v & 0xFFFFFF);
      }
    }
    RasterUnlock(target);
    return pixels;
  };
  const std::vector<uint32_t> before = drawInto();
  ASSERT_EQ(before.size(), 256u);
  EXPECT_EQ(before[2 * 16 + 2], 0x00FF00u);
  EXPECT_EQ(before[12 * 16 + 12], 0xFF0000u);
  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  hooks::LoseDevice(D3D8Device);
  hooks::AllowReset(D3D8Device);
  Log(true);
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
  EXPECT_EQ(Calls("Reset"), 1u);
  EXPECT_EQ(Calls("SetPaletteEntries"), 1u);
  EXPECT_EQ(D3D8GetStageRaster(0), nullptr);
  EXPECT_EQ(drawInto(), before);
  D3D8RenderStateSetByEngineState(kEngineStateTextureRaster, nullptr);
}

// A windowed desktop that changed from 32 to 16 bits: the first Reset is
// refused, the second goes with the desktop's new format.
TEST_F(FramesTest, ResetRetriesWithTheNewDesktopFormat) {
  DrawFrame();
  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  hooks::LoseDevice(D3D8Device);
  hooks::AllowReset(D3D8Device);
  D3DDISPLAYMODE desktop;
  desktop.Width = 1024;
  desktop.Height = 768;
  desktop.RefreshRate = 60;
  desktop.Format = D3DFMT_R5G6B5;
  hooks::SetDesktopMode(desktop);
  Log(true);
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
  EXPECT_EQ(Calls("Reset"), 2u);
  EXPECT_EQ(D3D8Globals.present.BackBufferFormat, D3DFMT_R5G6B5);
  EXPECT_EQ(D3D8Globals.mode.depth, 16u);
  expectedInvalid = hooks::InvalidCalls();  // the refused first Reset
}

// A rebuild step that fails leaves the rest for the next begin update.
TEST_F(FramesTest, FailedRebuildStepIsFinishedLater) {
  const std::vector<uint32_t> before = DrawFrame();
  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  for (int step = 1; step <= 4; ++step) {
    SCOPED_TRACE(step);
    hooks::LoseDevice(D3D8Device);
    hooks::AllowReset(D3D8Device);
    hooks::InjectFailure(hooks::FailPoint::kCreate, step);
    CameraBeginUpdate(camera);
    CameraEndUpdate(camera);
    D3D8RasterShowRaster(nullptr, nullptr, 0);
    hooks::ClearInjectedFailures();
    const std::vector<uint32_t> after = DrawFrame();
    EXPECT_FALSE(D3D8RebuildPending());
    EXPECT_EQ(after, before);
    ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  }
}

// The window grows between two cameras of one frame: the second camera's
// update resets the device and still draws inside a scene.
TEST_F(FramesTest, ResizeBetweenTwoCameras) {
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  Clear(0, 0, 255);
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
  platform::WindowSetClientSize(window, 80, 60);
  Raster* small = RasterCreate(32, 32, 0, kRasterCamera);
  ASSERT_NE(small, nullptr);
  extra.push_back(small);
  Camera* second = CameraCreate();
  second->frameBuffer = small;
  Log(true);
  ASSERT_NE(CameraBeginUpdate(second), nullptr);
  EXPECT_EQ(Calls("Reset"), 1u);
  EXPECT_EQ(D3D8Globals.mode.width, 80u);
  Immediate2DVertex a = V(0, 0), b = V(0, 8), c = V(8, 0);
  EXPECT_EQ(D3D8Immediate2DRenderTriangle(&a, &b, &c), 1);
  ASSERT_NE(CameraEndUpdate(second), nullptr);
  const std::vector<uint32_t> pixels = Frame();
  EXPECT_EQ(pixels[1 * 80 + 1], 0xFFFFFFu);
  second->frameBuffer = nullptr;
  CameraDestroy(second);
  // The shared z-buffer follows the window.
  EXPECT_EQ(zRaster->width, 80);
}

TEST_F(FramesTest, MinimisedOrEmptyWindowDrawsNothing) {
  platform::WindowSetMinimised(window, true);
  EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
  platform::WindowSetMinimised(window, false);
  platform::WindowSetClientSize(window, 0, 48);
  EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
  platform::WindowSetClientSize(window, 64, 48);
  EXPECT_NE(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
}

TEST_F(FramesTest, ClearAddsStencilOnlyWithAStencilFormat) {
  struct Row {
    bool stencil;
    uint64_t flags;
  };
  const Row rows[] = {{true, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL},
                      {false, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stencil);
    const bool saved = D3D8Globals.depthHasStencil;
    D3D8Globals.depthHasStencil = row.stencil;
    Log(true);
    ASSERT_NE(CameraBeginUpdate(camera), nullptr);
    Clear(1, 2, 3);
    CameraEndUpdate(camera);
    D3D8Globals.depthHasStencil = saved;
    bool seen = false;
    for (const hooks::CallRecord& call : hooks::CallLog()) {
      if (std::strcmp(call.method, "Clear") == 0) {
        EXPECT_EQ(call.b, row.flags);
        seen = true;
      }
    }
    EXPECT_TRUE(seen);
  }
}

// Indexed 2D: a quad (4 vertices, 6 indices) goes through the index
// buffer; a triangle (3 and 3) is expanded; more indices than the buffer
// holds are drawn from memory.
TEST_F(FramesTest, IndexedTwoDimensionalRouting) {
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  Immediate2DVertex quad[4] = {V(0, 0), V(8, 0), V(0, 8), V(8, 8)};
  uint16_t quadIndices[6] = {0, 1, 2, 2, 1, 3};
  uint16_t triangle[3] = {0, 1, 2};
  Log(true);
  EXPECT_EQ(D3D8Immediate2DRenderIndexedPrimitive(3, quad, 4, quadIndices, 6), 1);
  EXPECT_EQ(Calls("DrawIndexedPrimitive"), 1u);
  EXPECT_EQ(D3D8Immediate2DRenderIndexedPrimitive(3, quad, 4, triangle, 3), 1);
  EXPECT_EQ(Calls("DrawPrimitive"), 1u);
  std::vector<uint16_t> many(10002);
  for (size_t i = 0; i < many.size(); ++i) many[i] = static_cast<uint16_t>(i % 4);
  EXPECT_EQ(D3D8Immediate2DRenderIndexedPrimitive(3, quad, 4, many.data(), 10002), 1);
  EXPECT_EQ(Calls("DrawIndexedPrimitiveUP"), 1u);
  uint16_t outside[6] = {0, 1, 2, 2, 1, 4};
  EXPECT_EQ(D3D8Immediate2DRenderIndexedPrimitive(3, quad, 4, outside, 6), 0);
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
  const std::vector<uint32_t> pixels = Frame();
  EXPECT_EQ(pixels[7 * 64 + 7], 0xFFFFFFu);
}

// Without hardware transform and lighting the 2D vertices have a buffer of
// their own: 9362 fit, the next call starts it over.
TEST_F(FramesTest, OwnTwoDimensionalBufferStartsOverWhenFull) {
  DestroyCamera();
  StopEngine();
  hooks::SetProfile(hooks::Profile::kB);
  RestoreDesktop(hooks::Profile::kB);
  StartEngine();
  MakeCamera(64, 48);
  ASSERT_TRUE(D3D8Immediate2DHasOwnBuffer());
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  std::vector<Immediate2DVertex> many(9360, V(-1, -1));
  Log(true);
  ASSERT_EQ(D3D8Immediate2DRenderPrimitive(1, many.data(), 9360), 1);
  ASSERT_EQ(D3D8Immediate2DRenderPrimitive(1, many.data(), 2), 1);
  ASSERT_EQ(D3D8Immediate2DRenderPrimitive(1, many.data(), 2), 1);
  std::vector<uint64_t> offsets;
  for (const hooks::CallRecord& call : hooks::CallLog()) {
    if (std::strcmp(call.method, "Lock") == 0) offsets.push_back(call.a);
  }
  const std::vector<uint64_t> expected = {0, 9360 * 28, 0};
  EXPECT_EQ(offsets, expected);
  // One call of more vertices than the own buffer holds goes to the ring.
  std::vector<Immediate2DVertex> more(9400, V(-1, -1));
  Log(true);
  ASSERT_EQ(D3D8Immediate2DRenderPrimitive(1, more.data(), 9400), 1);
  EXPECT_EQ(Calls("DrawPrimitive"), 1u);
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
}

// A camera texture marked as a cube map is made again as one when the
// default-pool rasters are restored; a camera drawing into it reaches the
// face its extension names, and a read lock reads that face.
TEST_F(FramesTest, CubeCameraTextureDrawsIntoTheNamedFace) {
  Raster* target = RasterCreate(16, 16, 0, kRasterCameraTexture);
  Raster* depth = RasterCreate(16, 16, 0, kRasterZBuffer);
  ASSERT_TRUE(target != nullptr && depth != nullptr);
  extra.push_back(target);
  extra.push_back(depth);
  D3D8VideoRastersRelease();
  D3D8RasterExtension* ext = D3D8RasterExt(target);
  ext->cube = 1;
  Log(true);
  ASSERT_EQ(D3D8VideoRastersRestore(), 1);
  EXPECT_EQ(Calls("CreateCubeTexture"), 1u);
  EXPECT_EQ(Calls("CreateTexture"), 0u);
  ASSERT_TRUE(D3D8RasterIsCubeTexture(target));
  auto clearFace = [&](uint8_t face, uint8_t r, uint8_t g, uint8_t b) {
    ext->cubeFace = face;
    camera->frameBuffer = target;
    camera->zBuffer = depth;
    EXPECT_NE(CameraBeginUpdate(camera), nullptr);
    Clear(r, g, b);
    EXPECT_NE(CameraEndUpdate(camera), nullptr);
    camera->frameBuffer = cameraRaster;
    camera->zBuffer = zRaster;
  };
  clearFace(0, 255, 0, 0);  // positive x: red
  clearFace(2, 0, 255, 0);  // positive y: green
  struct Row {
    D3DCUBEMAP_FACES face;
    uint32_t colour;  // 0xRRGGBB
  } rows[] = {{D3DCUBEMAP_FACE_POSITIVE_X, 0xFF0000u}, {D3DCUBEMAP_FACE_POSITIVE_Y, 0x00FF00u}};
  auto* cube = static_cast<IDirect3DCubeTexture8*>(ext->texture);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.face);
    IDirect3DSurface8* surface = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(row.face, 0, &surface), D3D_OK);
    std::vector<uint8_t> rgba;
    EXPECT_TRUE(hooks::ReadSurfaceRGBA(surface, &rgba));
    surface->Release();
    ASSERT_EQ(rgba.size(), 16u * 16u * 4u);
    for (size_t i = 0; i < rgba.size(); i += 4) {
      ASSERT_EQ(static_cast<uint32_t>(rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]), row.colour) << "pixel " << i / 4;
    }
  }
  // The raster's own read lock goes through the named face (still 2).
  uint8_t* pixels = RasterLock(target, 0, kRasterLockRead);
  ASSERT_NE(pixels, nullptr);
  uint32_t corner = 0;
  std::memcpy(&corner, pixels + 15 * target->stride + 15 * 4, 4);
  EXPECT_EQ(corner & 0xFFFFFF, 0x00FF00u);
  RasterUnlock(target);
}

// A camera raster with a window of its own gets its own swap chain when
// the default-pool rasters are made again, sized by that window; the
// camera draws into the chain's back buffer, is read back from it and is
// presented through it, and a lost device makes the chain anew.
TEST_F(FramesTest, CameraWithItsOwnWindowDrawsThroughItsOwnSwapChain) {
  HWND second = MakeWindow(32, 24);
  ASSERT_NE(second, nullptr);
  Raster* own = RasterCreate(32, 24, 0, kRasterCamera);
  Raster* ownDepth = RasterCreate(32, 24, 0, kRasterZBuffer);
  ASSERT_TRUE(own != nullptr && ownDepth != nullptr);
  extra.push_back(own);
  extra.push_back(ownDepth);
  D3D8RasterExtension* ext = D3D8RasterExt(own);
  ext->ownWindow = second;
  D3D8VideoRastersRelease();
  Log(true);
  ASSERT_EQ(D3D8VideoRastersRestore(), 1);
  EXPECT_EQ(Calls("CreateAdditionalSwapChain"), 1u);
  ASSERT_NE(ext->ownSwapChain, nullptr);
  IDirect3DSurface8* back = nullptr;
  ASSERT_EQ(ext->ownSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 24u);
  back->Release();

  camera->frameBuffer = own;
  camera->zBuffer = ownDepth;
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  Clear(0, 255, 0);
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
  IDirect3DSurface8* target = nullptr;
  ASSERT_EQ(D3D8Device->GetRenderTarget(&target), D3D_OK);
  EXPECT_EQ(target, D3D8Globals.renderTarget);  // the device's own again
  target->Release();
  Log(true);
  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  EXPECT_EQ(Calls("SwapChainPresent"), 1u);
  EXPECT_EQ(Calls("Present"), 0u);

  ASSERT_EQ(ext->ownSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  std::vector<uint8_t> rgba;
  EXPECT_TRUE(hooks::ReadSurfaceRGBA(back, &rgba));
  back->Release();
  ASSERT_EQ(rgba.size(), 32u * 24u * 4u);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(static_cast<uint32_t>(rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]), 0x00FF00u) << "pixel " << i / 4;
  }
  EXPECT_NE(Frame()[0], 0x00FF00u);  // the device's back buffer was not drawn
  uint8_t* pixels = RasterLock(own, 0, kRasterLockRead);
  ASSERT_NE(pixels, nullptr);
  uint32_t corner = 0;
  std::memcpy(&corner, pixels + 23 * own->stride + 31 * 4, 4);
  EXPECT_EQ(corner & 0xFFFFFF, 0x00FF00u);
  RasterUnlock(own);

  // The chain is a default-pool resource: recovery lets it go before the
  // reset and makes a new one after.
  hooks::LoseDevice(D3D8Device);
  EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
  hooks::AllowReset(D3D8Device);
  Log(true);
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  EXPECT_EQ(Calls("Reset"), 1u);
  EXPECT_EQ(Calls("CreateAdditionalSwapChain"), 1u);
  EXPECT_NE(ext->ownSwapChain, nullptr);
  EXPECT_NE(CameraEndUpdate(camera), nullptr);
  camera->frameBuffer = cameraRaster;
  camera->zBuffer = zRaster;
  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
}

// A device lost while a camera texture is the target recovers at that
// camera's next update: the texture set as the target does not hold up
// the reset, and the update draws into the texture made anew.
TEST_F(FramesTest, LostDeviceRecoversAtTheUpdateOfACameraTexture) {
  Raster* target = RasterCreate(16, 16, 0, kRasterCameraTexture);
  Raster* depth = RasterCreate(16, 16, 0, kRasterZBuffer);
  ASSERT_TRUE(target != nullptr && depth != nullptr);
  extra.push_back(target);
  extra.push_back(depth);
  camera->frameBuffer = target;
  camera->zBuffer = depth;
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  Clear(255, 0, 0);
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  hooks::LoseDevice(D3D8Device);
  EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
  hooks::AllowReset(D3D8Device);
  Log(true);
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  EXPECT_EQ(Calls("Reset"), 1u);
  Clear(0, 0, 255);
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
  camera->frameBuffer = cameraRaster;
  camera->zBuffer = zRaster;
  uint8_t* pixels = RasterLock(target, 0, kRasterLockRead);
  ASSERT_NE(pixels, nullptr);
  uint32_t corner = 0;
  std::memcpy(&corner, pixels + 15 * target->stride + 15 * 4, 4);
  EXPECT_EQ(corner & 0xFFFFFF, 0x0000FFu);
  RasterUnlock(target);
}

// When the own window changes size, the next update makes the chain anew
// at the new size and remakes the camera's z raster, the same object, to
// match; the update then draws at the new size.
TEST_F(FramesTest, OwnWindowResizeRemakesTheChainAndTheZRaster) {
  HWND second = MakeWindow(32, 24);
  ASSERT_NE(second, nullptr);
  Raster* own = RasterCreate(32, 24, 0, kRasterCamera);
  Raster* ownDepth = RasterCreate(32, 24, 0, kRasterZBuffer);
  ASSERT_TRUE(own != nullptr && ownDepth != nullptr);
  extra.push_back(own);
  extra.push_back(ownDepth);
  D3D8RasterExtension* ext = D3D8RasterExt(own);
  ext->ownWindow = second;
  D3D8VideoRastersRelease();
  ASSERT_EQ(D3D8VideoRastersRestore(), 1);
  camera->frameBuffer = own;
  camera->zBuffer = ownDepth;
  auto backSize = [&]() {
    IDirect3DSurface8* back = nullptr;
    D3DSURFACE_DESC desc{};
    if (ext->ownSwapChain != nullptr && ext->ownSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK) {
      back->GetDesc(&desc);
      back->Release();
    }
    return std::make_pair(desc.Width, desc.Height);
  };
  struct Row {
    const char* name;
    int width, height;
    unsigned chainsMade;
  } rows[] = {{"same size", 32, 24, 0}, {"grown", 40, 30, 1}, {"unchanged at the new size", 40, 30, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(SetWindowPos(second, nullptr, 0, 0, row.width, row.height, SWP_NOZORDER | SWP_NOACTIVATE));
    Log(true);
    ASSERT_NE(CameraBeginUpdate(camera), nullptr);
    Clear(0, 255, 0);
    ASSERT_NE(CameraEndUpdate(camera), nullptr);
    ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
    EXPECT_EQ(Calls("CreateAdditionalSwapChain"), row.chainsMade);
    EXPECT_EQ(backSize(), std::make_pair(static_cast<UINT>(row.width), static_cast<UINT>(row.height)));
    EXPECT_EQ(camera->zBuffer, ownDepth);
    EXPECT_EQ(ownDepth->width, row.width);
    EXPECT_EQ(ownDepth->height, row.height);
    D3DSURFACE_DESC depthDesc{};
    ASSERT_NE(D3D8RasterExt(ownDepth)->surface, nullptr);
    D3D8RasterExt(ownDepth)->surface->GetDesc(&depthDesc);
    EXPECT_EQ(depthDesc.Width, static_cast<UINT>(row.width));
  }
  camera->frameBuffer = cameraRaster;
  camera->zBuffer = zRaster;
}

const DWORD kPositionColour[] = {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
                                 D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_END()};
const DWORD kPositionTexture[] = {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_POSITION, D3DVSDT_FLOAT3),
                                  D3DVSD_REG(D3DVSDE_TEXCOORD0, D3DVSDT_FLOAT2), D3DVSD_END()};
const DWORD kNoPosition[] = {D3DVSD_STREAM(0), D3DVSD_REG(D3DVSDE_DIFFUSE, D3DVSDT_D3DCOLOR), D3DVSD_END()};

// Recovery makes again exactly the vertex shaders still on the list, into
// their owners' slots; a deleted one and one the device refused stay gone.
TEST_F(FramesTest, VertexShadersAreMadeAgainAfterALostDevice) {
  DWORD kept = 0, deleted = 0, refused = 0;
  ASSERT_EQ(D3D8VertexShaderCreate(kPositionColour, nullptr, &kept, 0), 1);
  ASSERT_EQ(D3D8VertexShaderCreate(kPositionTexture, nullptr, &deleted, 0), 1);
  EXPECT_EQ(D3D8VertexShaderCreate(kNoPosition, nullptr, &refused, 0), 0);
  EXPECT_EQ(refused, 0u);
  ++expectedInvalid;
  EXPECT_EQ(D3D8VertexShaderDelete(deleted), 1);
  EXPECT_EQ(D3D8SetVertexShaderCached(kept), 1);
  DrawFrame();
  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  hooks::LoseDevice(D3D8Device);
  EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
  hooks::AllowReset(D3D8Device);
  Log(true);
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  EXPECT_EQ(Calls("Reset"), 1u);
  EXPECT_EQ(Calls("DeleteVertexShader"), 1u);
  EXPECT_EQ(Calls("CreateVertexShader"), 1u);
  EXPECT_NE(kept, 0u);
  EXPECT_EQ(refused, 0u);
  // The new handle is a working shader, and the cache sends it afresh.
  const unsigned sent = Calls("SetVertexShader");
  EXPECT_EQ(D3D8SetVertexShaderCached(kept), 1);
  EXPECT_EQ(Calls("SetVertexShader"), sent + 1);
  EXPECT_NE(CameraEndUpdate(camera), nullptr);
  EXPECT_EQ(D3D8VertexShaderDelete(kept), 1);  // the slot goes with this test
}

// Deleting the selected shader makes the cache forget it: selecting the
// dead handle again reaches the device, which refuses it.
TEST_F(FramesTest, DeletingTheSelectedVertexShaderEmptiesTheCache) {
  DWORD handle = 0;
  ASSERT_EQ(D3D8VertexShaderCreate(kPositionColour, nullptr, &handle, 0), 1);
  ASSERT_EQ(D3D8SetVertexShaderCached(handle), 1);
  ASSERT_EQ(D3D8VertexShaderDelete(handle), 1);
  EXPECT_EQ(D3D8SetVertexShaderCached(handle), 0);
  ++expectedInvalid;
}

// Stop deletes every listed shader and clears its owner's slot.
TEST_F(FramesTest, StopDeletesEveryVertexShader) {
  DWORD first = 0, second = 0;
  ASSERT_EQ(D3D8VertexShaderCreate(kPositionColour, nullptr, &first, 0), 1);
  ASSERT_EQ(D3D8VertexShaderCreate(kPositionTexture, nullptr, &second, 0), 1);
  DestroyCamera();
  Log(true);
  StopEngine();
  EXPECT_EQ(Calls("DeleteVertexShader"), 2u);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 0u);
}

}  // namespace
}  // namespace d3d8test
