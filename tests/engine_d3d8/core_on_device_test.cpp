// The core's drawing through the driver: immediate-mode 3D, stroke text,
// raster rendering into a camera, and a camera texture drawn into.
#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/immediate3d.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/core/stroke_text.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_pixel_formats.h"
#include "engine/d3d8/d3d8_raster_extension.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "tests/engine_d3d8/driver_fixture.h"

namespace d3d8test {
namespace {

class CoreOnDeviceTest : public DriverTest {
 protected:
  // The engine has to run before a frame, camera or raster is created. The view window of 1 by
  // 0.75 has the same 4:3 shape as the 64 x 48 rasters, so the picture is not stretched.
  void SetUp() override {
    DriverTest::SetUp();
    StartEngine();
    frame = FrameCreate();
    camera = CameraCreate();
    ObjectSetFrame(&camera->object, frame);
    const Vector2 window{1.0f, 0.75f};
    CameraSetViewWindow(camera, &window);
    CameraSetNearClip(camera, 1.0f);
    CameraSetFarClip(camera, 100.0f);
    raster = RasterCreate(64, 48, 0, kRasterCamera);
    z = RasterCreate(64, 48, 0, kRasterZBuffer);
    camera->frameBuffer = raster;
    camera->zBuffer = z;
  }
  // Undoes the set-up before the base class does its own part. The rasters are taken off the
  // camera first and destroyed here by their own pointers, together with those that a test put
  // into extra.
  void TearDown() override {
    camera->frameBuffer = nullptr;
    camera->zBuffer = nullptr;
    CameraDestroy(camera);
    FrameDestroy(frame);
    RasterDestroy(raster);
    RasterDestroy(z);
    for (Raster* r : extra) RasterDestroy(r);
    DriverTest::TearDown();
  }

  // A raster's pixels as 0xRRGGBB through a read lock and the device's
  // unpacking (the screenshot path).
  std::vector<uint32_t> Pixels(Raster* r) {
    // Holds the rows one after another from the top, so pixel (x, y) is at y * width + x. On a
    // failed lock it comes back empty, which is why some tests check its size before indexing.
    std::vector<uint32_t> out;
    uint8_t* p = RasterLock(r, 0, kRasterLockRead);
    // EXPECT and an early return stand in for ASSERT, which GoogleTest allows only in functions
    // returning void.
    EXPECT_NE(p, nullptr);
    if (p == nullptr) return out;
    for (int32_t y = 0; y < r->height; ++y) {
      for (int32_t x = 0; x < r->width; ++x) {
        uint32_t pixel = 0;
        // Copies four bytes per pixel, so the raster must be in a 32-bit format. Rows are stepped
        // by the stride, which may be larger than width * 4.
        std::memcpy(&pixel, p + y * r->stride + x * 4, 4);
        uint8_t c[4];
        // The raster keeps the format bits shifted down by 8, and the unpacking wants them in
        // their full position: 0x06 becomes 0x600.
        D3D8UnpackPixel(pixel, static_cast<uint32_t>(r->format) << 8, c);
        out.push_back(static_cast<uint32_t>(c[0]) << 16 | c[1] << 8 | c[2]);
      }
    }
    RasterUnlock(r);
    return out;
  }

  // Opens the camera's update and clears it to an opaque colour. The caller has to close the
  // update with CameraEndUpdate before it reads any pixels.
  void Begin(uint8_t r, uint8_t g, uint8_t b) {
    ASSERT_NE(CameraBeginUpdate(camera), nullptr);
    const uint8_t colour[4] = {r, g, b, 255};
    ASSERT_NE(CameraClear(camera, colour, 3), nullptr);
  }

  // Render state values travel as void*, so the number is widened to pointer size first and then
  // cast.
  static void* V(uint32_t v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v)); }

  ::Frame* frame = nullptr;
  Camera* camera = nullptr;
  Raster* raster = nullptr;
  Raster* z = nullptr;
  // Rasters added here are destroyed by TearDown, also when an ASSERT leaves the test early.
  std::vector<Raster*> extra;
};

// A red triangle 5 units in front of the camera covers the picture's
// centre; the corners keep the clear colour.
TEST_F(CoreOnDeviceTest, ImmediateModeTriangleInFrontOfTheCamera) {
  Begin(0, 0, 255);
  D3D8RenderStateSetByEngineState(kEngineStateCullMode, V(1));
  Immediate3DVertex vertices[3];
  const float corners[3][3] = {{-1, -1, 5}, {1, -1, 5}, {0, 1, 5}};
  for (int i = 0; i < 3; ++i) {
    vertices[i].x = corners[i][0];
    vertices[i].y = corners[i][1];
    vertices[i].z = corners[i][2];
    vertices[i].colour = 0xFFFF0000u;
  }
  // The transform sets up the batch that the next call draws, and Immediate3DEnd closes it. All
  // three have to fall between the camera's begin and end update.
  ASSERT_NE(Immediate3DTransform(vertices, 3, nullptr, kImmediate3DNoVertexAlpha), nullptr);
  ASSERT_EQ(Immediate3DRenderPrimitive(kPrimitiveTriangleList), 1);
  ASSERT_EQ(Immediate3DEnd(), 1);
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
  const std::vector<uint32_t> pixels = Pixels(raster);
  // Pixel (32, 24) is the middle of the 64 x 48 picture; the two below are its first and its last
  // pixel.
  EXPECT_EQ(pixels[24 * 64 + 32], 0xFF0000u);
  EXPECT_EQ(pixels[0], 0x0000FFu);
  EXPECT_EQ(pixels[47 * 64 + 63], 0x0000FFu);
}

// Indexed batches: at most 8 indices (and no more than the vertices) are
// expanded, more go through the index buffer, more than it holds are drawn
// from the caller's memory.
TEST_F(CoreOnDeviceTest, ImmediateModeIndexedRouting) {
  Begin(0, 0, 0);
  std::vector<Immediate3DVertex> vertices(12);
  for (size_t i = 0; i < vertices.size(); ++i) {
    vertices[i].x = static_cast<float>(i % 3);
    vertices[i].y = static_cast<float>(i / 3);
    vertices[i].z = 5.0f;
    vertices[i].colour = 0xFFFFFFFFu;
  }
  ASSERT_NE(Immediate3DTransform(vertices.data(), 12, nullptr, 0), nullptr);
  Immediate3DBatch* batch = Immediate3DGetBatch();
  // The pipeline is run directly on the shared batch, so the test fills in the request fields
  // itself. The transform above has to come first, as it supplies the batch's vertices.
  Pipeline* render = Immediate3DGetRenderPipeline(kPrimitiveTriangleList);
  ASSERT_NE(render, nullptr);
  struct Row {
    int32_t indexCount;
    const char* call;
  };
  std::vector<uint16_t> indices(70000);
  // The remainder keeps each index below the 12 vertices, and 70000 entries are enough for the
  // longest row of 66000.
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint16_t>(i % 12);
  // The counts are whole triangles on either side of the limits: 6 is within 8, 9 is just above
  // it, and 66000 exceeds the index buffer.
  const Row rows[] = {{6, "DrawPrimitive"}, {9, "DrawIndexedPrimitive"}, {66000, "DrawIndexedPrimitiveUP"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.indexCount);
    // Logging starts afresh for each row; counts left from the row before would break the checks
    // for exactly one call.
    Log(true);
    batch->request.pipeline = render;
    batch->request.primitiveType = kPrimitiveTriangleList;
    batch->request.indices = indices.data();
    batch->request.indexCount = row.indexCount;
    batch->request.vertexCount = 12;
    ASSERT_NE(PipelineExecute(render, batch, 0), nullptr);
    EXPECT_EQ(Calls(row.call), 1u);
    // The sum shows that the batch was not also drawn by one of the other two routes.
    EXPECT_EQ(Calls("DrawPrimitive") + Calls("DrawIndexedPrimitive") + Calls("DrawIndexedPrimitiveUP"), 1u);
  }
  // The batch outlives this test's index vector, so the pointer must not stay behind in it.
  batch->request.indices = nullptr;
  Immediate3DEnd();
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
}

// Batch flags: bit 1 clear turns vertex alpha on, bit 2 turns clipping
// off; textured batches draw 24-byte vertices, others 16.
TEST_F(CoreOnDeviceTest, ImmediateModeBatchFlags) {
  Begin(0, 0, 0);
  Immediate3DVertex vertices[3];
  for (int i = 0; i < 3; ++i) {
    vertices[i].x = static_cast<float>(i);
    vertices[i].z = 5.0f;
  }
  struct Row {
    uint32_t flags;
    uint32_t vertexAlpha, clipping, stride;
  };
  // Each row gives the flags, then the expected vertex alpha, clipping and stride. The flags act
  // independently: the last row switches off both states and keeps the untextured 16 bytes.
  const Row rows[] = {{0, 1, 1, 16}, {kImmediate3DNoVertexAlpha, 0, 1, 16},
                      {kImmediate3DNoClipping | kImmediate3DTextured, 1, 0, 24},
                      {kImmediate3DNoVertexAlpha | kImmediate3DNoClipping, 0, 0, 16}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    Log(true);
    ASSERT_NE(Immediate3DTransform(vertices, 3, nullptr, row.flags), nullptr);
    ASSERT_EQ(Immediate3DRenderPrimitive(kPrimitiveTriangleList), 1);
    Immediate3DEnd();
    // 9 is neither of the expected values, so a query that writes nothing fails the comparison.
    uint32_t value = 9;
    D3D8RenderStateGetByEngineState(kEngineStateVertexAlphaEnable, &value);
    EXPECT_EQ(value, row.vertexAlpha);
    D3D8RenderStateGet(D3DRS_CLIPPING, &value);
    EXPECT_EQ(value, row.clipping);
    for (const hooks::CallRecord& call : hooks::CallLog()) {
      if (std::strcmp(call.method, "SetStreamSource") == 0) {
        // The second logged argument of SetStreamSource is the vertex stride.
        EXPECT_EQ(call.b, row.stride);
      }
    }
  }
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
}

// The font set has to be initialised before a text is created, and the text is destroyed before
// the set is closed.
TEST_F(CoreOnDeviceTest, StrokeTextDrawsLines) {
  ASSERT_EQ(StrokeFontInit(), 1);
  Begin(0, 0, 0);
  const uint8_t white[4] = {255, 255, 255, 255};
  const Vector2 size{16.0f, 16.0f};
  StrokeText* text = StrokeTextCreate(camera, white, &size, 0);
  ASSERT_NE(text, nullptr);
  const Vector2 at{8.0f, 8.0f};
  // Logging begins after the text object exists, so the draw calls counted are those made by
  // adding the string.
  Log(true);
  ASSERT_NE(StrokeTextAddString(text, &at, "HI", 1.0f), nullptr);
  EXPECT_GE(Calls("DrawPrimitive"), 1u);
  StrokeTextDestroy(text);
  StrokeFontClose();
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
  const std::vector<uint32_t> pixels = Pixels(raster);
  size_t lit = 0;
  // The picture was cleared to black, so any pixel that is not 0 comes from the strokes. The check
  // asks for more than 10 of them and does not fix the exact shape of the letters.
  for (uint32_t p : pixels) lit += p != 0 ? 1 : 0;
  EXPECT_GT(lit, 10u);
}

// A 4 x 4 texture rendered into the camera at (3, 2) lands texel for
// texel; scaled to 8 x 8 its corners keep their texels.
TEST_F(CoreOnDeviceTest, RasterRenderIntoTheCamera) {
  Raster* texture = RasterCreate(4, 4, 0, kRasterTexture | 0x600);
  ASSERT_NE(texture, nullptr);
  extra.push_back(texture);
  uint8_t* texels = RasterLock(texture, 0, kRasterLockWrite);
  ASSERT_NE(texels, nullptr);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      // Red grows with x and green with y, so each texel is different: (3, 2) is 0xFFB47811. The
      // constant blue of 0x11 also tells texel (0, 0) from the black background.
      const uint32_t pixel = 0xFF000000u | static_cast<uint32_t>(x * 60) << 16 | static_cast<uint32_t>(y * 60) << 8 | 0x11;
      std::memcpy(texels + y * texture->stride + x * 4, &pixel, 4);
    }
  }
  RasterUnlock(texture);
  Begin(0, 0, 0);
  // The raster functions below draw into the current context, so the camera's raster is pushed
  // first and popped before the update ends.
  ASSERT_EQ(RasterPushContext(raster), raster);
  // The blit's own states go back to what they were.
  const int32_t states[] = {3, 4, 9, 10, 11, 12, 14};
  const uint32_t values[] = {D3DTADDRESS_MIRROR, D3DTADDRESS_WRAP, 6, D3DBLEND_ONE, D3DBLEND_ZERO, 1, 0};
  for (int i = 0; i < 7; ++i) D3D8RenderStateSetByEngineState(states[i], V(values[i]));
  uint32_t zenable = 0, cull = 0;
  D3D8RenderStateGet(D3DRS_ZENABLE, &zenable);
  D3D8RenderStateGet(D3DRS_CULLMODE, &cull);
  const int32_t position[2] = {3, 2};
  // Called through the engine's standard function, whose in parameter is an untyped pointer that
  // is not const; hence the cast. The position is x, then y.
  EXPECT_EQ(EngineStandardFunction(kStdRasterRender, texture, const_cast<int32_t*>(position), 0), 1);
  Rect scaled;
  scaled.x = 20;
  scaled.y = 10;
  scaled.w = 8;
  scaled.h = 8;
  RasterRenderScaled(texture, &scaled);
  for (int i = 0; i < 7; ++i) {
    // 99 is none of the values set above, so a state that is not reported cannot pass by chance.
    uint32_t value = 99;
    D3D8RenderStateGetByEngineState(states[i], &value);
    EXPECT_EQ(value, values[i]) << "state " << states[i];
  }
  uint32_t after = 0;
  D3D8RenderStateGet(D3DRS_ZENABLE, &after);
  EXPECT_EQ(after, zenable);
  D3D8RenderStateGet(D3DRS_CULLMODE, &after);
  EXPECT_EQ(after, cull);
  // Starts out non-null, so the null expected below can only have been written by the query. It
  // shows that the blit leaves no raster bound.
  Raster* bound = texture;
  D3D8RenderStateGetByEngineState(kEngineStateTextureRaster, &bound);
  EXPECT_EQ(bound, nullptr);
  RasterPopContext();
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
  const std::vector<uint32_t> pixels = Pixels(raster);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const uint32_t want = static_cast<uint32_t>(x * 60) << 16 | static_cast<uint32_t>(y * 60) << 8 | 0x11;
      // Texel (x, y) belongs at pixel (3 + x, 2 + y); texel (3, 3), for example, is at index 5 *
      // 64 + 6 = 326.
      EXPECT_EQ(pixels[(2 + y) * 64 + 3 + x], want) << x << "," << y;
    }
  }
  // Pixel (2, 2) is directly left of the unscaled copy and must still be black.
  EXPECT_EQ(pixels[2 * 64 + 2], 0u);
  EXPECT_EQ(pixels[10 * 64 + 20], 0x000011u);
  // The scaled copy covers columns 20 to 27 and rows 10 to 17, so pixel (27, 17) is its last one
  // and shows texel (3, 3), with red and green both 180.
  EXPECT_EQ(pixels[17 * 64 + 27], static_cast<uint32_t>(180) << 16 | 180 << 8 | 0x11);
}

// A camera texture is drawn into directly (it is a render target) and its
// level reads back what was drawn.
TEST_F(CoreOnDeviceTest, CameraTextureRenderedInto) {
  Raster* target = RasterCreate(32, 32, 0, kRasterCameraTexture);
  Raster* depth = RasterCreate(32, 32, 0, kRasterZBuffer);
  ASSERT_NE(target, nullptr);
  ASSERT_NE(depth, nullptr);
  extra.push_back(target);
  extra.push_back(depth);
  camera->frameBuffer = target;
  camera->zBuffer = depth;
  Begin(0, 255, 0);
  Immediate2DVertex a, b, c;
  for (Immediate2DVertex* v : {&a, &b, &c}) {
    v->recipW = 1.0f;
    v->colour = 0xFFFF0000u;
  }
  // The corners are (0, 0), (0, 8) and (8, 0); the coordinates not set here have to be 0 from the
  // vertex's own initialisation. Pixel (1, 1) is inside the triangle and (20, 20) is well outside.
  b.y = 8;
  c.x = 8;
  ASSERT_EQ(g_engineInstance->deviceBlock.immediate2DRenderTriangle(&a, &b, &c), 1);
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
  camera->frameBuffer = raster;
  camera->zBuffer = z;
  // With a render target there is nothing to copy at end update, so the flag is not set.
  EXPECT_FALSE(D3D8Globals.copyFlag);
  const std::vector<uint32_t> pixels = Pixels(target);
  ASSERT_EQ(pixels.size(), 32u * 32u);
  EXPECT_EQ(pixels[1 * 32 + 1], 0xFF0000u);
  EXPECT_EQ(pixels[20 * 32 + 20], 0x00FF00u);
  // The back buffer was not drawn into.
  const std::vector<uint32_t> screen = Pixels(raster);
  // This is the pixel that is red in the target. Red here too would mean that the triangle went to
  // the back buffer.
  EXPECT_EQ(screen[1 * 64 + 1], 0u);
}

// A camera texture the card would not make as a render target falls back
// to a plain texture in the display's format; the camera then draws into
// the back buffer and end update copies its rectangle in.
TEST_F(CoreOnDeviceTest, CameraTextureThroughTheBackBuffer) {
  // Has to be set before the raster is created, since the choice between render target and plain
  // texture is made there.
  hooks::InjectFailure(hooks::FailPoint::kTextureRefused, 1);
  Raster* target = RasterCreate(32, 32, 0, kRasterCameraTexture);
  ASSERT_NE(target, nullptr);
  extra.push_back(target);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(static_cast<IDirect3DTexture8*>(D3D8RasterExt(target)->texture)->GetSurfaceLevel(0, &level), D3D_OK);
  D3DSURFACE_DESC desc;
  level->GetDesc(&desc);
  // GetSurfaceLevel adds a reference to the level, which has to be given back once the description
  // is read.
  level->Release();
  EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, 0u);
  EXPECT_EQ(target->format & 0x0F, 0x06);  // the display's row
  camera->frameBuffer = target;
  // No depth raster is attached, so the test clears with 1 itself and does not go through Begin,
  // which passes 3.
  camera->zBuffer = nullptr;
  ASSERT_NE(CameraBeginUpdate(camera), nullptr);
  // The flag is set from begin update until end update has made the copy. The target holds the
  // drawn picture only after that, so its pixels are read last.
  EXPECT_TRUE(D3D8Globals.copyFlag);
  const uint8_t green[4] = {0, 255, 0, 255};
  ASSERT_NE(CameraClear(camera, green, 1), nullptr);
  Immediate2DVertex a, b, c;
  for (Immediate2DVertex* v : {&a, &b, &c}) {
    v->recipW = 1.0f;
    v->colour = 0xFFFF0000u;
  }
  b.y = 8;
  c.x = 8;
  ASSERT_EQ(g_engineInstance->deviceBlock.immediate2DRenderTriangle(&a, &b, &c), 1);
  ASSERT_NE(CameraEndUpdate(camera), nullptr);
  EXPECT_FALSE(D3D8Globals.copyFlag);
  camera->frameBuffer = raster;
  camera->zBuffer = z;
  const std::vector<uint32_t> pixels = Pixels(target);
  ASSERT_EQ(pixels.size(), 32u * 32u);
  EXPECT_EQ(pixels[1 * 32 + 1], 0xFF0000u);
  EXPECT_EQ(pixels[20 * 32 + 20], 0x00FF00u);
}

}  // namespace
}  // namespace d3d8test
