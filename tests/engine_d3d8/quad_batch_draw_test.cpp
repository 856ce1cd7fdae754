// Quad batches on our Direct3D 8: the shared index buffer is made for the
// largest batch and kept for smaller ones; a batch beyond one run of 16-bit
// indices draws every run from index 0 with a moving base vertex; items
// come out as camera-facing quads of their colour and texture corners; on
// a card that draws large points, sprites.
#include <cstring>
#include <vector>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/d3d8/plugins/quad_batch/d3d8_quad_batch.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/quad_batch/quad_batch.h"
#include "tests/engine_d3d8/scene_fixture.h"

namespace {

class QuadBatchDrawTest : public d3d8test::SceneTest {
 protected:
  QuadBatchDrawTest() { attachModules = EngineAttachPlugins; }
  void TearDown() override {
    for (Atomic* atomic : batches_) AtomicDestroy(atomic);
    for (Texture* texture : textures_) TextureDestroy(texture);
    d3d8test::SceneTest::TearDown();
    QuadBatchSetDriverSeam(nullptr);
  }

  Atomic* Batch(int32_t items, uint32_t flags, uint32_t options = 0,
                const QuadBatchParameters& parameters = QuadBatchParameters()) {
    Atomic* atomic = AtomicCreate();
    batches_.push_back(atomic);
    EXPECT_EQ(QuadBatchGetTable()->create(atomic, &parameters, items, flags, options), atomic);
    return atomic;
  }

  // A texture whose top row is red and bottom row green (2 x 2).
  Texture* RedOverGreen() {
    Raster* raster = RasterCreate(2, 2, 0, kRasterTexture | 0x500);
    uint8_t* p = RasterLock(raster, 0, kRasterLockWrite);
    const uint8_t rows[2][4] = {{0, 0, 255, 255}, {0, 255, 0, 255}};  // B, G, R, A
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) std::memcpy(p + y * raster->stride + 4 * x, rows[y], 4);
    RasterUnlock(raster);
    Texture* texture = TextureCreate(raster);
    textures_.push_back(texture);
    return texture;
  }

  std::vector<uint32_t> DrawFrame(Atomic* atomic) {
    BeginFrame(0x000000);
    EXPECT_EQ(atomic->renderCallback(atomic), atomic);
    EndFrame();
    return Pixels();
  }

  std::vector<Atomic*> batches_;
  std::vector<Texture*> textures_;
};

class QuadBatchSpriteTest : public QuadBatchDrawTest {
 protected:
  QuadBatchSpriteTest() { profile = platform::d3d8::Profile::kSprites; }
};

TEST_F(QuadBatchDrawTest, TheSharedIndexBufferGrowsForTheLargestBatchOnly) {
  struct Step {
    int32_t quads;
    uint32_t indices;
    bool sameBuffer;
  };
  const Step steps[] = {{100, 600, false}, {50, 600, true}, {200, 1200, false}, {100, 1200, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.quads);
    // A new buffer is told by its creation, never by its address: a
    // released buffer's address may be handed straight back.
    Log(true);
    Batch(s.quads, 0);
    EXPECT_EQ(D3D8QuadBatchIndexCount(), s.indices);
    EXPECT_EQ(Calls("CreateIndexBuffer"), s.sameBuffer ? 0u : 1u);
  }
  IDirect3DIndexBuffer8* before = D3D8QuadBatchIndexBuffer();
  ASSERT_NE(before, nullptr);
  // Quads i hold 4i, 4i+1, 4i+2, 4i, 4i+2, 4i+3.
  BYTE* data = nullptr;
  ASSERT_EQ(before->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  std::vector<uint16_t> first(12), last(6);
  std::memcpy(first.data(), data, 24);
  std::memcpy(last.data(), data + 2 * (1200 - 6), 12);
  before->Unlock();
  EXPECT_EQ(first, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
  EXPECT_EQ(last, (std::vector<uint16_t>{796, 797, 798, 796, 798, 799}));
}

TEST_F(QuadBatchDrawTest, TwentyThousandQuadsDrawInTwoRunsFromIndexZero) {
  Atomic* atomic = Batch(20000, kQuadBatchItemColours);
  QuadBatchRecord* record = QuadBatchAtomicGetRecord(atomic);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(D3D8QuadBatchIndexCount(), 98298u);  // one run's worth
  record->numItems = 20000;
  for (int32_t i = 0; i < 20000; ++i) {
    auto* p = reinterpret_cast<Vector3*>(record->arrays[kQuadBatchPositions].data) + i;
    *p = Vector3{0.0f, 0.0f, 5.0f};
  }
  record->flags |= kQuadBatchChanged;
  Log(true);
  DrawFrame(atomic);
  struct Call {
    const char* method;
    uint64_t a, b;
  };
  std::vector<Call> got;
  for (const auto& c : platform::d3d8::CallLog()) {
    if (std::strcmp(c.method, "SetIndices") == 0) got.push_back({c.method, 0, c.b});
    if (std::strcmp(c.method, "DrawIndexedPrimitive") == 0) got.push_back({c.method, c.a, c.b});
  }
  const Call want[] = {{"SetIndices", 0, 0},
                       {"DrawIndexedPrimitive", D3DPT_TRIANGLELIST, 2 * 16383},
                       {"SetIndices", 0, 65532},
                       {"DrawIndexedPrimitive", D3DPT_TRIANGLELIST, 2 * 3617}};
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(got[i].method, want[i].method);
    EXPECT_EQ(got[i].a, want[i].a);
    EXPECT_EQ(got[i].b, want[i].b);
  }
  EXPECT_EQ(platform::d3d8::InvalidCalls(), 0u);
}

TEST_F(QuadBatchDrawTest, ItemsBecomeQuadsOfTheirColourAndSize) {
  // Two items: red, 1 unit wide at x -1; blue, 2 units at x +1.5; 5 units
  // away, where one unit is 12.8 pixels.
  Atomic* atomic = Batch(2, kQuadBatchItemColours | kQuadBatchItemSizes);
  QuadBatchRecord* r = QuadBatchAtomicGetRecord(atomic);
  auto* positions = reinterpret_cast<Vector3*>(r->arrays[kQuadBatchPositions].data);
  auto* colours = r->arrays[kQuadBatchColours].data;
  auto* sizes = reinterpret_cast<float*>(r->arrays[kQuadBatchSizes].data);
  positions[0] = Vector3{-1.0f, 0.0f, 5.0f};
  positions[1] = Vector3{1.5f, 0.0f, 5.0f};
  const uint8_t rgba[2][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
  std::memcpy(colours, rgba[0], 4);
  std::memcpy(colours + r->arrays[kQuadBatchColours].stride, rgba[1], 4);
  const float wh[4] = {1.0f, 1.0f, 2.0f, 2.0f};
  std::memcpy(sizes, wh, sizeof wh);
  r->numItems = 2;
  r->flags |= kQuadBatchChanged;
  const std::vector<uint32_t> pixels = DrawFrame(atomic);
  // The camera's right is the screen's left: x -1 lands right of centre.
  const std::vector<Probe> probes = {
      {"red quad's middle", 32 + 13, 24, 0xFF0000},     {"inside its edge", 32 + 13 + 5, 24 - 5, 0xFF0000},
      {"beyond its edge", 32 + 13 + 8, 24, 0x000000},  {"blue quad's middle", 32 - 19, 24, 0x0000FF},
      {"inside its larger edge", 32 - 19 - 11, 24 + 11, 0x0000FF}, {"between them", 32, 24, 0x000000},
  };
  ExpectProbes(pixels, probes);
  EXPECT_EQ(platform::d3d8::InvalidCalls(), 0u);
}

TEST_F(QuadBatchDrawTest, TextureCornersShowTheTextureUpright) {
  // One rectangle for every item, (u0, v0) at the top left on the screen;
  // a quarter turn of the batch lays the texture's top along the left.
  struct Case {
    const char* what;
    float rotation;
    uint32_t above, below, leftOf, rightOf;  // 6 pixels from the middle
  };
  const Case cases[] = {
      {"upright", 0.0f, 0xFF0000, 0x00FF00, 0, 0},
      {"a quarter turn", 1.5707964f, 0, 0, 0xFF0000, 0x00FF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuadBatchParameters parameters;
    parameters.width = parameters.height = 2.0f;  // 25.6 pixels
    Atomic* atomic = Batch(1, kQuadBatchItemColours | kQuadBatchOneRect, 0, parameters);
    QuadBatchRecord* r = QuadBatchAtomicGetRecord(atomic);
    MaterialSetTexture(atomic->geometry->materials.materials[0], RedOverGreen());
    reinterpret_cast<Vector3*>(r->arrays[kQuadBatchPositions].data)[0] = Vector3{0.0f, 0.0f, 5.0f};
    const uint8_t white[4] = {255, 255, 255, 255};
    std::memcpy(r->arrays[kQuadBatchColours].data, white, 4);
    r->numItems = 1;
    r->rotation = c.rotation;
    const std::vector<uint32_t> pixels = DrawFrame(atomic);
    if (c.above != 0) {
      EXPECT_EQ(At(pixels, 30, 18), c.above);
      EXPECT_EQ(At(pixels, 34, 30), c.below);
    } else {
      EXPECT_EQ(At(pixels, 26, 22), c.leftOf);
      EXPECT_EQ(At(pixels, 38, 26), c.rightOf);
    }
  }
  EXPECT_EQ(platform::d3d8::InvalidCalls(), 0u);
}

TEST_F(QuadBatchDrawTest, ALostDeviceEmptiesTheBufferAndTheBatchIsBuiltAgain) {
  Atomic* atomic = Batch(1, kQuadBatchItemColours);
  QuadBatchRecord* r = QuadBatchAtomicGetRecord(atomic);
  reinterpret_cast<Vector3*>(r->arrays[kQuadBatchPositions].data)[0] = Vector3{0.0f, 0.0f, 5.0f};
  const uint8_t green[4] = {0, 255, 0, 255};
  std::memcpy(r->arrays[kQuadBatchColours].data, green, 4);
  r->numItems = 1;
  EXPECT_EQ(DrawFrame(atomic)[24 * kWidth + 32], 0x00FF00u);
  // Unchanged items: the next frame draws without building.
  Log(true);
  EXPECT_EQ(DrawFrame(atomic)[24 * kWidth + 32], 0x00FF00u);
  EXPECT_EQ(Calls("DrawIndexedPrimitive"), 1u);
  EXPECT_EQ(Calls("Lock"), 0u);
  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  platform::d3d8::LoseDevice(D3D8Device);
  EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
  platform::d3d8::AllowReset(D3D8Device);
  EXPECT_EQ(DrawFrame(atomic)[24 * kWidth + 32], 0x00FF00u);
}

TEST_F(QuadBatchDrawTest, BuiltVerticesHoldCornersTextureCornersAndPackedColours) {
  // One item at (1, 2, 3), 2 wide and 4 high, with the camera at rest: the
  // screen's right is -x, its up +y. Colours from floats, 0..1 and 0..255.
  struct Case {
    const char* what;
    uint32_t flags;
    float channels[4];
    uint32_t packed;  // A, R, G, B
  };
  const Case cases[] = {
      {"floats 0 to 1", kQuadBatchFloatColours | kQuadBatchItemRects, {1.0f, 0.5f, 0.0f, 0.25f}, 0x40FF8000u},
      {"floats 0 to 255", kQuadBatchByteScaleColours | kQuadBatchItemRects, {16, 32, 300, -5}, 0x001020FFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QuadBatchParameters parameters;
    parameters.width = 2.0f;
    parameters.height = 4.0f;
    Atomic* atomic = Batch(1, c.flags, 0, parameters);
    QuadBatchRecord* r = QuadBatchAtomicGetRecord(atomic);
    reinterpret_cast<Vector3*>(r->arrays[kQuadBatchPositions].data)[0] = Vector3{1.0f, 2.0f, 3.0f};
    std::memcpy(r->arrays[kQuadBatchColours].data, c.channels, 16);
    const float rect[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::memcpy(r->arrays[kQuadBatchRects].data, rect, 16);
    r->numItems = 1;
    ASSERT_EQ(QuadBatchGetTable()->build(atomic), atomic);
    ASSERT_EQ(r->vertexStride, 24);  // position, colour, one pair
    BYTE* data = nullptr;
    ASSERT_EQ(r->vertexBuffer->Lock(0, 4 * 24, &data, D3DLOCK_READONLY), D3D_OK);
    struct Vertex {
      float x, y, z;
      uint32_t colour;
      float u, v;
    } v[4];
    std::memcpy(v, data, sizeof v);
    r->vertexBuffer->Unlock();
    const Vertex want[4] = {{2, 0, 3, c.packed, 0.25f, 1.0f},
                            {0, 0, 3, c.packed, 0.75f, 1.0f},
                            {0, 4, 3, c.packed, 0.75f, 0.5f},
                            {2, 4, 3, c.packed, 0.25f, 0.5f}};
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(v[k].x, want[k].x);
      EXPECT_EQ(v[k].y, want[k].y);
      EXPECT_EQ(v[k].z, want[k].z);
      EXPECT_EQ(v[k].colour, want[k].colour);
      EXPECT_EQ(v[k].u, want[k].u);
      EXPECT_EQ(v[k].v, want[k].v);
    }
  }
  // More items than the arrays hold are refused, and nothing is built.
  Atomic* atomic = Batch(2, 0);
  QuadBatchAtomicGetRecord(atomic)->numItems = 3;
  EXPECT_EQ(QuadBatchGetTable()->build(atomic), nullptr);
  ErrorRecord error;
  ErrorGetAndClear(&error);
  EXPECT_EQ(error.code, kErrorBadArgument);
}

TEST_F(QuadBatchDrawTest, ItemNormalsAreLit) {
  // A white directional light along +z (the camera's view): an item whose
  // normal faces the camera is lit fully (diffuse 1.0 of a white
  // material), one facing away stays black.
  AddLight(kLightDirectional, 1.0f, 1.0f, 1.0f);
  Atomic* atomic = Batch(2, kQuadBatchItemNormals);
  ASSERT_NE(atomic->geometry->flags & kGeometryLight, 0u);
  QuadBatchRecord* r = QuadBatchAtomicGetRecord(atomic);
  auto* positions = reinterpret_cast<Vector3*>(r->arrays[kQuadBatchPositions].data);
  auto* normals = reinterpret_cast<Vector3*>(r->arrays[kQuadBatchNormals].data);
  positions[0] = Vector3{1.0f, 0.0f, 5.0f};
  positions[1] = Vector3{-1.0f, 0.0f, 5.0f};
  normals[0] = Vector3{0.0f, 0.0f, -1.0f};
  normals[1] = Vector3{0.0f, 0.0f, 1.0f};
  r->numItems = 2;
  // Drawn over grey: the unlit item shows as black, not as background.
  BeginFrame(0x808080);
  EXPECT_EQ(atomic->renderCallback(atomic), atomic);
  EndFrame();
  const std::vector<uint32_t> pixels = Pixels();
  EXPECT_EQ(pixels[24 * kWidth + 32 - 13], 0xFFFFFFu);  // x +1 shows left of centre
  EXPECT_EQ(pixels[24 * kWidth + 32 + 13], 0x000000u);
  EXPECT_EQ(platform::d3d8::InvalidCalls(), 0u);
}

TEST_F(QuadBatchDrawTest, AFlatCardAlwaysGetsQuads) {
  Atomic* atomic = Batch(4, kQuadBatchItemColours, kQuadBatchOptionPointSprites);
  EXPECT_EQ(QuadBatchGetTable()->pointSize, 1.0f);
  EXPECT_EQ(QuadBatchAtomicGetRecord(atomic)->pointSprites, 0);
  EXPECT_NE(atomic->geometry->flags & kGeometryTextured, 0u);
}

TEST_F(QuadBatchSpriteTest, SpritesSpreadTheTextureOverThePoint) {
  EXPECT_EQ(QuadBatchGetTable()->pointSize, 64.0f);
  QuadBatchParameters parameters;
  parameters.pointSize = 0.25f;  // x 48 rows, at scale 1: 12 pixels
  parameters.pointScale[0] = 1.0f;
  Atomic* atomic = Batch(1, kQuadBatchItemColours, kQuadBatchOptionPointSprites, parameters);
  QuadBatchRecord* r = QuadBatchAtomicGetRecord(atomic);
  ASSERT_EQ(r->pointSprites, 1);
  MaterialSetTexture(atomic->geometry->materials.materials[0], RedOverGreen());
  reinterpret_cast<Vector3*>(r->arrays[kQuadBatchPositions].data)[0] = Vector3{0.0f, 0.0f, 5.0f};
  const uint8_t white[4] = {255, 255, 255, 255};
  std::memcpy(r->arrays[kQuadBatchColours].data, white, 4);
  r->numItems = 1;
  Log(true);
  const std::vector<uint32_t> pixels = DrawFrame(atomic);
  const std::vector<Probe> probes = {
      {"upper half", 32, 21, 0xFF0000},  {"upper left", 28, 20, 0xFF0000}, {"lower half", 32, 27, 0x00FF00},
      {"lower right", 36, 28, 0x00FF00}, {"above it", 32, 16, 0x000000},   {"beside it", 40, 24, 0x000000},
  };
  ExpectProbes(pixels, probes);
  EXPECT_EQ(Calls("DrawPrimitive"), 1u);
  EXPECT_EQ(Calls("DrawIndexedPrimitive"), 0u);
  // The sprite states are off again afterwards.
  uint32_t sprite = 1, scale = 1;
  D3D8RenderStateGet(D3DRS_POINTSPRITEENABLE, &sprite);
  D3D8RenderStateGet(D3DRS_POINTSCALEENABLE, &scale);
  EXPECT_EQ(sprite, 0u);
  EXPECT_EQ(scale, 0u);
  EXPECT_EQ(platform::d3d8::InvalidCalls(), 0u);
}

TEST_F(QuadBatchSpriteTest, PerItemSizesTravelWithTheVertices) {
  QuadBatchParameters parameters;
  parameters.pointScale[0] = 1.0f;
  // Sizes per item need the card's per-vertex sizes; angles rule sprites out.
  struct Case {
    uint32_t flags;
    int32_t sprites;
  };
  const Case cases[] = {{kQuadBatchItemColours | kQuadBatchItemSizes, 1}, {kQuadBatchItemAngles, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    Atomic* a = Batch(1, c.flags, kQuadBatchOptionPointSprites, parameters);
    EXPECT_EQ(QuadBatchAtomicGetRecord(a)->pointSprites, c.sprites);
  }
  Atomic* atomic = batches_.front();
  QuadBatchRecord* r = QuadBatchAtomicGetRecord(atomic);
  EXPECT_NE(r->vertexFormat & D3DFVF_PSIZE, 0u);
  reinterpret_cast<Vector3*>(r->arrays[kQuadBatchPositions].data)[0] = Vector3{0.0f, 0.0f, 5.0f};
  const uint8_t white[4] = {255, 255, 255, 255};
  std::memcpy(r->arrays[kQuadBatchColours].data, white, 4);
  const float size[2] = {0.5f, 0.5f};  // 24 pixels
  std::memcpy(r->arrays[kQuadBatchSizes].data, size, 8);
  r->numItems = 1;
  const std::vector<uint32_t> pixels = DrawFrame(atomic);
  EXPECT_EQ(At(pixels, 32 + 10, 24), 0xFFFFFFu);
  EXPECT_EQ(At(pixels, 32 + 14, 24), 0x000000u);
  EXPECT_EQ(platform::d3d8::InvalidCalls(), 0u);
}

}  // namespace
