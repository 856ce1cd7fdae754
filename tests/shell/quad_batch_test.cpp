// The engine-backed platform's 2D quad batch on a recording device: the
// fixed index buffer, the engine vertex, flushes at a texture change and
// at 2000 vertices, the render states of a flush in their order, and free
// primitives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/engine_instance.h"
#include "engine/core/immediate3d.h"
#include "engine/core/texture.h"
#include "shell/platform_engine.h"

namespace {

// Checks how CPlatformEngine gathers 2D quads and when it hands them to the device, by swapping
// the engine's state and draw entry points for functions that write down what they are called
// with. The QuadBatch fixture installs these recorders before each test and puts the old device
// block back afterwards. A test queues vertices through the platform, then reads how many are
// still queued and which states and draws were recorded. The record is static and outlives a
// single test, so it is cleared before a step whose calls are to be counted.
struct Draw {
  int32_t type = 0;
  std::vector<Immediate2DVertex> vertices;
  std::vector<uint16_t> indices;
  bool indexed = false;
};

// The device block holds plain function pointers, which carry no object with them, so the
// functions and the lists they fill are static.
struct Recorder {
  static std::vector<std::pair<int32_t, uintptr_t>> states;
  static std::vector<Draw> draws;
  static int32_t SetState(int32_t state, void* value) {
    states.emplace_back(state, reinterpret_cast<uintptr_t>(value));
    return 1;
  }
  // Both arrays are copied during the call: a pointer kept for later would show whatever the batch
  // writes into its buffers next.
  static int32_t Indexed(int32_t type, void* vertices, int32_t count, uint16_t* indices, int32_t indexCount) {
    Draw d;
    d.type = type;
    d.indexed = true;
    auto* v = static_cast<Immediate2DVertex*>(vertices);
    d.vertices.assign(v, v + count);
    d.indices.assign(indices, indices + indexCount);
    draws.push_back(d);
    return 1;
  }
  static int32_t Plain(int32_t type, void* vertices, int32_t count) {
    Draw d;
    d.type = type;
    auto* v = static_cast<Immediate2DVertex*>(vertices);
    d.vertices.assign(v, v + count);
    draws.push_back(d);
    // Differs from the 1 of the indexed call, so a 7 coming out of DrawPrimitive2D shows that the
    // device's own result was passed through.
    return 7;
  }
};
std::vector<std::pair<int32_t, uintptr_t>> Recorder::states;
std::vector<Draw> Recorder::draws;

// A quad texture over an engine texture the test owns (never handed to
// the engine).
struct FakeEngineTexture {
  // The raster is a number cast to a pointer. It is there to be compared with the value of the
  // first recorded state and must never be read through.
  explicit FakeEngineTexture(uintptr_t rasterTag) {
    texture.raster = reinterpret_cast<Raster*>(rasterTag);
    wrapper = new CEngineTexture(&texture, nullptr);
  }
  // The wrapper is detached before it is deleted because the texture is a member of this struct,
  // not something for the wrapper to release.
  ~FakeEngineTexture() {
    wrapper->Detach();
    texture.raster = nullptr;
    delete wrapper;
  }
  Texture texture;
  CEngineTexture* wrapper = nullptr;
};

class QuadBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole block is saved by value before the three entries are replaced; saved later, it
    // would make TearDown put the recorders back.
    saved_ = g_engineInstance->deviceBlock;
    g_engineInstance->deviceBlock.renderStateSet = Recorder::SetState;
    g_engineInstance->deviceBlock.immediate2DRenderIndexedPrimitive = Recorder::Indexed;
    g_engineInstance->deviceBlock.immediate2DRenderPrimitive = Recorder::Plain;
    Recorder::states.clear();
    Recorder::draws.clear();
  }
  void TearDown() override { g_engineInstance->deviceBlock = saved_; }

  // Static, so that the lambdas in the sequence table can call it without capturing the fixture; a
  // capture would stop them converting to function pointers. With y = x + 1 and four different
  // colour bytes, a swapped field shows up in the checks.
  static Vertex2D V(float x, float z = 0.0f) {
    Vertex2D v;
    v.x = x;
    v.y = x + 1;
    v.z = z;
    v.r = 0x11;
    v.g = 0x22;
    v.b = 0x33;
    v.a = 0x44;
    v.u = 0.25f;
    v.v = 0.75f;
    return v;
  }
  void AddQuads(int n) {
    for (int i = 0; i < n; ++i) platform.AddQuad(V(0), V(1), V(2), V(3));
  }

  CPlatformEngine platform;
  DeviceBlock saved_;
};

// Quad q uses vertices 4q to 4q + 3 and the six indices from entry 6q. Quad 499 is the last that
// fits in 2000 vertices: its first index is 4 x 499 = 1996, at entry 6 x 499 = 2994.
TEST_F(QuadBatch, TheIndexBufferHoldsTwoTrianglesPerQuad) {
  const struct {
    int quad;
    uint16_t indices[6];
  } rows[] = {
      {0, {0, 3, 2, 0, 2, 1}},
      {1, {4, 7, 6, 4, 6, 5}},
      {499, {1996, 1999, 1998, 1996, 1998, 1997}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.quad);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(platform.QuadIndices()[6 * row.quad + i], row.indices[i]);
  }
}

// For quads, recipW is 1/z, with z = 0 giving 1 instead of infinity; a negative z keeps its sign,
// so -4 gives -0.25.
TEST_F(QuadBatch, VerticesBecomeEngineVertices) {
  const struct {
    float z;
    float recip;
  } rows[] = {{0.0f, 1.0f}, {2.0f, 0.5f}, {-4.0f, -0.25f}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.z);
    // Empties the queue between rows. Without it the second row would find 8 vertices, and vertex
    // 1 would still be the first row's.
    platform.Begin2D();
    platform.AddQuad(V(10, row.z), V(11, row.z), V(12, row.z), V(13, row.z));
    ASSERT_EQ(platform.QueuedVertices(), 4);
    const Immediate2DVertex& e = platform.QuadVertices()[1];
    EXPECT_EQ(e.x, 11.0f);
    EXPECT_EQ(e.y, 12.0f);
    EXPECT_EQ(e.z, row.z);
    EXPECT_EQ(e.recipW, row.recip);
    // The bytes are packed as alpha, red, green, blue from the top: a = 0x44, r = 0x11, g = 0x22,
    // b = 0x33.
    EXPECT_EQ(e.colour, 0x44112233u);
    EXPECT_EQ(e.u, 0.25f);
    EXPECT_EQ(e.v, 0.75f);
  }
}

TEST_F(QuadBatch, AFlushSetsTheStatesThenDrawsOnce) {
  FakeEngineTexture texture(0x1230);
  platform.SetQuadTexture(texture.wrapper);
  AddQuads(2);
  platform.FlushQuads();
  // Compared as a whole list, so an extra, missing or reordered state fails the test. The first
  // pair carries the texture's raster.
  const std::vector<std::pair<int32_t, uintptr_t>> states = {{1, 0x1230}, {20, 1}, {8, 0}, {6, 0},
                                                             {7, 2},      {9, 2},  {12, 1}};
  EXPECT_EQ(Recorder::states, states);
  ASSERT_EQ(Recorder::draws.size(), 1u);
  EXPECT_TRUE(Recorder::draws[0].indexed);
  EXPECT_EQ(Recorder::draws[0].type, 3);
  // Two quads give 2 x 4 = 8 vertices and 2 x 6 = 12 indices, all in a single draw.
  EXPECT_EQ(Recorder::draws[0].vertices.size(), 8u);
  EXPECT_EQ(Recorder::draws[0].indices.size(), 12u);
  EXPECT_EQ(platform.QueuedVertices(), 0);

  // Nothing queued: no state, no draw.
  Recorder::states.clear();
  platform.FlushQuads();
  EXPECT_TRUE(Recorder::states.empty());
  EXPECT_EQ(Recorder::draws.size(), 1u);

  // An engine texture without a raster draws with none.
  FakeEngineTexture none(0);
  platform.SetQuadTexture(none.wrapper);
  AddQuads(1);
  platform.FlushQuads();
  ASSERT_FALSE(Recorder::states.empty());
  EXPECT_EQ(Recorder::states[0], std::make_pair(1, uintptr_t{0}));
}

TEST_F(QuadBatch, SequencesOfQuadsAndTextures) {
  FakeEngineTexture a(0xA0), b(0xB0);
  const struct {
    const char* what;
    // A plain function pointer keeps the rows simple; the platform and both textures come in as
    // arguments because the lambdas capture nothing.
    void (*run)(CPlatformEngine& p, CPlatformTexture* a, CPlatformTexture* b);
    std::vector<size_t> drawnVertices;  // per draw, in order
    int32_t queued;
  } rows[] = {
      {"the 501st quad flushes the first 500",
       [](CPlatformEngine& p, CPlatformTexture*, CPlatformTexture*) {
         // 500 quads fill the 2000 vertices, so the next one forces a draw and then stays queued
         // alone with its 4 vertices.
         for (int i = 0; i < 501; ++i) p.AddQuad(V(0), V(1), V(2), V(3));
       },
       {2000},
       4},
      {"the same texture twice does not flush",
       [](CPlatformEngine& p, CPlatformTexture* a, CPlatformTexture*) {
         p.SetQuadTexture(a);
         p.AddQuad(V(0), V(1), V(2), V(3));
         p.SetQuadTexture(a);
         p.AddQuad(V(0), V(1), V(2), V(3));
       },
       {},
       8},
      {"another texture flushes the old one's quads",
       [](CPlatformEngine& p, CPlatformTexture* a, CPlatformTexture* b) {
         p.SetQuadTexture(a);
         p.AddQuad(V(0), V(1), V(2), V(3));
         p.SetQuadTexture(b);
         p.AddQuad(V(0), V(1), V(2), V(3));
         p.AddQuad(V(0), V(1), V(2), V(3));
       },
       {4},
       8},
      {"Begin2D drops what is queued",
       [](CPlatformEngine& p, CPlatformTexture* a, CPlatformTexture*) {
         p.SetQuadTexture(a);
         p.AddQuad(V(0), V(1), V(2), V(3));
         p.Begin2D();
         p.FlushQuads();
       },
       {},
       0},
      {"End2D flushes",
       [](CPlatformEngine& p, CPlatformTexture* a, CPlatformTexture*) {
         p.SetQuadTexture(a);
         p.AddQuad(V(0), V(1), V(2), V(3));
         p.End2D();
       },
       {4},
       0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Drops what the row before left queued, such as the 4 vertices of the first row. The recorder
    // is cleared after this, so the row starts with an empty queue and an empty record.
    platform.Begin2D();
    Recorder::draws.clear();
    Recorder::states.clear();
    row.run(platform, a.wrapper, b.wrapper);
    std::vector<size_t> drawn;
    for (const Draw& d : Recorder::draws) drawn.push_back(d.vertices.size());
    EXPECT_EQ(drawn, row.drawnVertices);
    EXPECT_EQ(platform.QueuedVertices(), row.queued);
  }
  // The flush at a texture change drew under the old texture's raster.
  platform.Begin2D();
  Recorder::states.clear();
  platform.SetQuadTexture(a.wrapper);
  AddQuads(1);
  // The change of texture must flush before the new one takes effect; otherwise the queued quad
  // would be drawn with raster 0xB0.
  platform.SetQuadTexture(b.wrapper);
  ASSERT_FALSE(Recorder::states.empty());
  EXPECT_EQ(Recorder::states[0].second, 0xA0u);
  platform.End2D();
  EXPECT_EQ(platform.GetQuadTexture(), nullptr);
}

TEST_F(QuadBatch, FreePrimitives) {
  FakeEngineTexture texture(0x5550);
  // The three depths give the reciprocals infinity, 0.25 and 2, which the loop checks vertex by
  // vertex.
  const Vertex2D strip[3] = {V(1, 0.0f), V(2, 4.0f), V(3, 0.5f)};
  const struct {
    int32_t kind;
    int32_t count;
    int32_t result;
    int32_t type;  // 0: nothing drawn
  } rows[] = {
      {0, 3, 7, 1}, {1, 3, 7, 2}, {2, 3, 7, 3}, {3, 3, 7, 5}, {4, 3, 7, 4},
      {5, 3, 5, 0}, {9, 3, 9, 0}, {2, -1, 0, 0},
  };
  platform.SetQuadTexture(texture.wrapper);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind * 100 + row.count);
    Recorder::draws.clear();
    Recorder::states.clear();
    EXPECT_EQ(platform.DrawPrimitive2D(row.kind, strip, row.count), row.result);
    // The texture state is set even when nothing is drawn.
    ASSERT_FALSE(Recorder::states.empty());
    EXPECT_EQ(Recorder::states[0], std::make_pair(1, uintptr_t{0x5550}));
    if (row.type == 0) {
      EXPECT_TRUE(Recorder::draws.empty());
      continue;
    }
    ASSERT_EQ(Recorder::draws.size(), 1u);
    EXPECT_FALSE(Recorder::draws[0].indexed);
    EXPECT_EQ(Recorder::draws[0].type, row.type);
    ASSERT_EQ(Recorder::draws[0].vertices.size(), 3u);
    // 1/z without the zero test.
    EXPECT_TRUE(std::isinf(Recorder::draws[0].vertices[0].recipW));
    EXPECT_EQ(Recorder::draws[0].vertices[1].recipW, 0.25f);
    EXPECT_EQ(Recorder::draws[0].vertices[2].recipW, 2.0f);
  }

  // Queued quads stay queued, the primitive drawn after them.
  Recorder::draws.clear();
  AddQuads(2);
  EXPECT_EQ(platform.DrawPrimitive2D(2, strip, 3), 7);
  EXPECT_EQ(platform.QueuedVertices(), 8);
  ASSERT_EQ(Recorder::draws.size(), 1u);
  // x = 1 is the strip's first vertex. A queued quad would start with x = 0, so this shows that
  // the draw received the strip and not the start of the queue.
  EXPECT_EQ(Recorder::draws[0].vertices[0].x, 1.0f);

  // Too many for what is left: the queue is flushed first; above 2000
  // the count is cut.
  Recorder::draws.clear();
  // With 8 vertices queued, 1992 places are left. 2500 do not fit, so the two quads are drawn
  // first, and then the primitive with its count cut to 2000.
  std::vector<Vertex2D> many(2500, V(5, 1.0f));
  EXPECT_EQ(platform.DrawPrimitive2D(2, many.data(), 2500), 7);
  ASSERT_EQ(Recorder::draws.size(), 2u);
  EXPECT_TRUE(Recorder::draws[0].indexed);
  EXPECT_EQ(Recorder::draws[0].vertices.size(), 8u);
  EXPECT_EQ(Recorder::draws[1].vertices.size(), 2000u);
  EXPECT_EQ(platform.QueuedVertices(), 0);
}

}  // namespace
