// Instanced geometry drawn by the atomic pipeline: index buffers and
// ranges, compaction, winding, colours, rebuilds and normal scaling.
#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "engine/core/pipeline.h"
#include "engine/core/resource_arena.h"
#include "engine/d3d8/d3d8_atomic_pipeline.h"
#include "engine/d3d8/d3d8_instance.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/d3d8/d3d8_world_pipelines.h"
#include "engine/core/matrix.h"
#include "engine/d3d8/d3d8_buffers.h"
#include "engine/world/mesh.h"
#include "tests/engine_d3d8/scene_fixture.h"

namespace d3d8test {
namespace {

class InstanceTest : public SceneTest {
 protected:
  std::vector<uint32_t> Draw(Atomic* atomic, uint32_t background = 0x000000) {
    BeginFrame(background);
    EXPECT_NE(AtomicDefaultRender(atomic), nullptr);
    EndFrame();
    return Pixels();
  }
};

// The instance data of a geometry of one morph target.
D3D8InstanceHeader* HeaderOf(Geometry* geometry) {
  return geometry->instanceData != nullptr ? D3D8InstanceHeaderOf(geometry->instanceData) : nullptr;
}

std::vector<uint16_t> ReadIndices(IDirect3DIndexBuffer8* buffer, uint32_t count) {
  std::vector<uint16_t> out(count);
  BYTE* data = nullptr;
  if (buffer->Lock(0, count * 2, &data, D3DLOCK_READONLY) != D3D_OK) return {};
  std::memcpy(out.data(), data, count * 2);
  buffer->Unlock();
  return out;
}

// Positions of a record's vertices, read from its range.
std::vector<float> ReadPositions(const D3D8MeshRecord& r) {
  std::vector<float> out;
  BYTE* data = nullptr;
  if (r.vertexBuffer->Lock(r.baseVertex * r.stride, r.vertexCount * r.stride, &data, D3DLOCK_READONLY) != D3D_OK)
    return out;
  for (uint32_t i = 0; i < r.vertexCount; ++i) {
    float p[3];
    std::memcpy(p, data + i * r.stride, 12);
    out.insert(out.end(), p, p + 3);
  }
  r.vertexBuffer->Unlock();
  return out;
}

// A triangle pointing its front at the camera (e1 x e2 along -z) centred
// on the view, and the same three vertices under other index orders.
const std::vector<Vertex> kTriangle = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};

MaterialColor Colour(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  MaterialColor c;
  c.red = r;
  c.green = g;
  c.blue = b;
  c.alpha = a;
  return c;
}

TEST_F(InstanceTest, InstanceIndicesLessTheFirstVertexDrawnAtTheRangeBase) {
  // A geometry instanced first takes the start of the pool buffer, so the
  // second one's range starts at a base vertex other than 0.
  Atomic* first = AddAtomic(MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit), {0, 0, 5});
  std::vector<Vertex> vertices(200);
  for (int i = 0; i < 200; ++i) vertices[i] = Vertex{static_cast<float>(i % 2), static_cast<float>(i / 2), 0};
  std::vector<uint16_t> indices;
  for (uint16_t i = 100; i < 198; ++i) indices.insert(indices.end(), {i, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2)});
  Atomic* second = AddAtomic(MakeGeometry(vertices, indices, kGeometryPrelit), {0, 0, 50});
  BeginFrame();
  ASSERT_NE(AtomicDefaultRender(first), nullptr);
  Log(true);
  ASSERT_NE(AtomicDefaultRender(second), nullptr);
  EndFrame();
  D3D8InstanceHeader* header = HeaderOf(second->geometry);
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header->meshCount, 1u);
  const D3D8MeshRecord& r = D3D8InstanceRecords(header)[0];
  EXPECT_EQ(r.firstVertex, 100u);
  EXPECT_EQ(r.vertexCount, 100u);
  EXPECT_EQ(r.indexCount, 294u);
  EXPECT_EQ(r.compacted, 0u);
  EXPECT_EQ(r.pooled, 1u);
  EXPECT_EQ(r.stride, 16u);  // position and colour
  EXPECT_EQ(r.baseVertex, 3u);  // after the first geometry's three vertices
  const std::vector<uint16_t> buffer = ReadIndices(r.indexBuffer, r.indexCount);
  ASSERT_EQ(buffer.size(), 294u);
  EXPECT_EQ(*std::min_element(buffer.begin(), buffer.end()), 0);
  EXPECT_EQ(*std::max_element(buffer.begin(), buffer.end()), 99);
  // Vertex 100 of the geometry is the range's first.
  const std::vector<float> positions = ReadPositions(r);
  ASSERT_EQ(positions.size(), 300u);
  EXPECT_EQ(positions[0], 0.0f);
  EXPECT_EQ(positions[1], 50.0f);
  EXPECT_EQ(positions[3 * 99], 1.0f);
  EXPECT_EQ(positions[3 * 99 + 1], 99.0f);
  bool drawn = false;
  for (const hooks::CallRecord& call : hooks::CallLog()) {
    if (std::strcmp(call.method, "SetIndices") == 0) {
      EXPECT_EQ(call.b, 3u);
    }
    if (std::strcmp(call.method, "DrawIndexedPrimitive") == 0) {
      EXPECT_EQ(call.a, static_cast<uint64_t>(D3DPT_TRIANGLELIST));
      EXPECT_EQ(call.b, 98u);
      drawn = true;
    }
  }
  EXPECT_TRUE(drawn);
}

// One triangle (5, 9, 7) of ten vertices: a range of 5..9 holding three
// used vertices is compacted to those three, in order of first use.
TEST_F(InstanceTest, InstanceCompactionRenumbersByFirstUse) {
  std::vector<Vertex> vertices(10);
  for (int i = 0; i < 10; ++i) vertices[i] = Vertex{static_cast<float>(i), 0, 0};
  Atomic* atomic = AddAtomic(MakeGeometry(vertices, {5, 9, 7}, 0), {0, 0, 5});
  BeginFrame();
  ASSERT_NE(AtomicDefaultRender(atomic), nullptr);
  EndFrame();
  const D3D8MeshRecord& r = D3D8InstanceRecords(HeaderOf(atomic->geometry))[0];
  EXPECT_EQ(r.firstVertex, 5u);
  EXPECT_EQ(r.vertexCount, 3u);
  EXPECT_EQ(r.compacted, 1u);
  EXPECT_EQ(ReadIndices(r.indexBuffer, 3), (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(ReadPositions(r), (std::vector<float>{5, 0, 0, 9, 0, 0, 7, 0, 0}));
}

TEST(InstanceIndices, TrianglesTurnedSmallestFirstThenSorted) {
  struct Row {
    std::vector<uint16_t> in;
    uint16_t first;
    std::vector<uint16_t> out;
  };
  const Row rows[] = {
      {{5, 9, 7}, 5, {0, 4, 2}},
      {{2, 1, 0}, 0, {0, 2, 1}},                    // rotated, not sorted: the winding stays
      {{1, 0, 2}, 0, {0, 2, 1}},
      {{0, 2, 1}, 0, {0, 2, 1}},
      {{13, 15, 14, 10, 12, 11}, 10, {0, 2, 1, 3, 5, 4}},
      {{3, 4, 5, 3, 5, 1}, 1, {0, 2, 4, 2, 3, 4}},  // (2, 4, 0) turned to (0, 2, 4) sorts first
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.in));
    std::vector<uint16_t> indices = row.in;
    Mesh mesh;
    mesh.indices = indices.data();
    mesh.numIndices = static_cast<uint32_t>(indices.size());
    EXPECT_EQ(D3D8MeshBufferIndices(mesh, row.first, true), row.out);
  }
  // Strips keep their order.
  std::vector<uint16_t> strip = {12, 10, 11, 13};
  Mesh mesh;
  mesh.indices = strip.data();
  mesh.numIndices = 4;
  EXPECT_EQ(D3D8MeshBufferIndices(mesh, 10, false), (std::vector<uint16_t>{2, 0, 1, 3}));
}

// Meshes large enough for the driver's faster sort give what the rule
// gives: each triangle turned to start at its smallest index, then ordered
// by smallest, middle and largest index, equal keys in their first order
// (the same triangle twice, and both windings of one).
TEST(InstanceIndices, LargeMeshesSortAsTheRuleSays) {
  struct Row {
    const char* name;
    size_t triangles;
    uint16_t range;  // indices drawn from [first, first + range)
    uint16_t first;
  } rows[] = {
      {"under one byte of indices", 60, 40, 3},
      {"two bytes, many ties", 2000, 300, 0},
      {"wide indices", 5000, 60000, 1000},
      {"the largest count sorted in one word", 0x10000, 65535, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::mt19937 random(static_cast<uint32_t>(row.triangles));
    std::vector<uint16_t> indices;
    for (size_t t = 0; t < row.triangles; ++t) {
      if (t % 7 == 3) {  // a triangle again, in the other winding
        const size_t from = indices.size() - 3;
        const uint16_t a = indices[from], b = indices[from + 1], c = indices[from + 2];
        indices.insert(indices.end(), {a, c, b});
        continue;
      }
      for (int k = 0; k < 3; ++k) indices.push_back(static_cast<uint16_t>(row.first + random() % row.range));
    }
    struct Turned {
      uint16_t v[3];
      uint64_t key;
    };
    std::vector<Turned> expected;
    for (size_t t = 0; t < row.triangles; ++t) {
      uint16_t v[3];
      for (int k = 0; k < 3; ++k) v[k] = static_cast<uint16_t>(indices[t * 3 + k] - row.first);
      const int smallest = v[1] < v[0] && v[1] <= v[2] ? 1 : v[2] < v[0] && v[2] < v[1] ? 2 : 0;
      Turned turned;
      for (int k = 0; k < 3; ++k) turned.v[k] = v[(smallest + k) % 3];
      const uint64_t mid = std::min(turned.v[1], turned.v[2]), max = std::max(turned.v[1], turned.v[2]);
      turned.key = static_cast<uint64_t>(turned.v[0]) << 32 | mid << 16 | max;
      expected.push_back(turned);
    }
    std::stable_sort(expected.begin(), expected.end(), [](const Turned& a, const Turned& b) { return a.key < b.key; });
    Mesh mesh;
    mesh.indices = indices.data();
    mesh.numIndices = static_cast<uint32_t>(indices.size());
    const std::vector<uint16_t> out = D3D8MeshBufferIndices(mesh, row.first, true);
    ASSERT_EQ(out.size(), indices.size());
    size_t wrong = 0;
    for (size_t t = 0; t < row.triangles; ++t) {
      wrong += out[t * 3] != expected[t].v[0] || out[t * 3 + 1] != expected[t].v[1] || out[t * 3 + 2] != expected[t].v[2];
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// Under the default culling of clockwise faces, every order of the
// triangle that keeps its winding draws the same pixels once instanced, and
// every order that reverses it draws none.
TEST_F(InstanceTest, InstanceKeepsTheWindingOfEveryTriangle) {
  struct Row {
    std::vector<uint16_t> order;
    bool front;
  };
  const Row rows[] = {
      {{0, 1, 2}, true}, {{1, 2, 0}, true}, {{2, 0, 1}, true},
      {{0, 2, 1}, false}, {{2, 1, 0}, false}, {{1, 0, 2}, false},
  };
  std::vector<uint32_t> reference;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.order));
    Atomic* atomic = AddAtomic(MakeGeometry(kTriangle, row.order, kGeometryPrelit), {0, 0, 5});
    const std::vector<uint32_t> px = Draw(atomic, 0x0000FF);
    WorldRemoveClump(world, clumps.back());
    ClumpDestroy(clumps.back());
    clumps.pop_back();
    const size_t white = static_cast<size_t>(std::count(px.begin(), px.end(), 0xFFFFFFu));
    if (!row.front) {
      EXPECT_EQ(white, 0u);
      continue;
    }
    // About half of a 25.6-pixel square.
    EXPECT_GT(white, 300u);
    EXPECT_LT(white, 360u);
    if (reference.empty()) reference = px;
    EXPECT_EQ(px, reference);
  }
}

TEST(InstanceColours, ModulatedByTheMaterialColour) {
  struct Row {
    uint8_t c[4];
    uint8_t m[4];
    bool modulate;
    uint32_t out;
  };
  const Row rows[] = {
      {{200, 200, 200, 255}, {127, 127, 127, 255}, true, 0xFF646464u},  // 200 x 128 / 256 = 100
      {{200, 100, 50, 255}, {255, 255, 255, 255}, true, 0xFFC86432u},   // white: as it is
      {{200, 100, 50, 128}, {255, 0, 255, 127}, true, 0x40C80032u},     // 128 x 128 / 256 = 64
      {{200, 100, 50, 255}, {127, 127, 127, 255}, false, 0xFFC86432u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.out);
    EXPECT_EQ(D3D8ModulatedColour(row.c, row.m, row.modulate), row.out);
  }
}

TEST_F(InstanceTest, InstancePrelitColoursModulatedOnScreen) {
  Atomic* atomic = AddAtomic(MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit | kGeometryModulateMaterialColor,
                                          Colour(127, 127, 127), Colour(200, 200, 200)),
                             {0, 0, 5});
  const std::vector<uint32_t> px = Draw(atomic, 0x0000FF);
  EXPECT_EQ(px[24 * kWidth + 32], 0x646464u);
}

// Lighting off and no vertex colours: the geometry draws black, and the
// states the texture-factor mode changed come back.
TEST_F(InstanceTest, InstanceUnlitUnprelitDrawsBlack) {
  Atomic* atomic = AddAtomic(MakeGeometry(kTriangle, {0, 1, 2}, 0, Colour(255, 0, 0)), {0, 0, 5});
  uint32_t dither = 0, shade = 0;
  D3D8RenderStateGet(D3DRS_DITHERENABLE, &dither);
  D3D8RenderStateGet(D3DRS_SHADEMODE, &shade);
  const std::vector<uint32_t> px = Draw(atomic, 0x0000FF);
  EXPECT_EQ(px[24 * kWidth + 32], 0x000000u);
  EXPECT_EQ(px[2 * kWidth + 2], 0x0000FFu);
  uint32_t after = 0;
  D3D8RenderStateGet(D3DRS_DITHERENABLE, &after);
  EXPECT_EQ(after, dither);
  D3D8RenderStateGet(D3DRS_SHADEMODE, &after);
  EXPECT_EQ(after, shade);
  EXPECT_EQ(D3D8RenderStateLastSent(D3DRS_TEXTUREFACTOR), 0xFF000000u);
}

TEST_F(InstanceTest, InstanceNewSerialRebuilds) {
  Atomic* atomic = AddAtomic(MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit), {0, 0, 5});
  Log(true);
  const std::vector<uint32_t> before = Draw(atomic, 0x0000FF);
  EXPECT_EQ(Calls("CreateIndexBuffer"), 1u);
  const uint16_t serial = HeaderOf(atomic->geometry)->serial;
  // The same frame drawn again reuses the data.
  Draw(atomic, 0x0000FF);
  EXPECT_EQ(Calls("CreateIndexBuffer"), 1u);
  GeometryLock(atomic->geometry, kGeometryLockTriangles);
  ASSERT_NE(GeometryBuildMeshes(atomic->geometry), nullptr);
  ASSERT_NE(atomic->geometry->meshHeader->serialNumber, serial);
  const std::vector<uint32_t> after = Draw(atomic, 0x0000FF);
  EXPECT_EQ(Calls("CreateIndexBuffer"), 2u);
  EXPECT_EQ(HeaderOf(atomic->geometry)->serial, atomic->geometry->meshHeader->serialNumber);
  EXPECT_EQ(after, before);
}

TEST_F(InstanceTest, InstanceOnlyBuildsWithoutDrawing) {
  Atomic* atomic = AddAtomic(MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit), {0, 0, 5});
  atomic->geometry->flags |= kD3D8InstanceOnly;
  Log(true);
  const std::vector<uint32_t> px = Draw(atomic, 0x0000FF);
  EXPECT_EQ(Calls("DrawIndexedPrimitive"), 0u);
  EXPECT_EQ(std::count(px.begin(), px.end(), 0x0000FFu), kWidth * kHeight);
  ASSERT_NE(atomic->geometry->instanceData, nullptr);
  // Kept beside the geometry, out of the arena.
  EXPECT_EQ(atomic->geometry->instanceData->link.next, nullptr);
  EXPECT_EQ(ResourceArenaBytesInUse(), 0u);
}

TEST_F(InstanceTest, InstanceRenormalisesScaledNormals) {
  AddLight(kLightAmbient, 0.5f, 0.5f, 0.5f);
  struct Row {
    float scale;
    uint32_t normalize;
  };
  const Row rows[] = {{1.04f, 0}, {1.05f, 1}, {2.0f, 1}, {0.5f, 1}, {0.96f, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scale);
    Atomic* atomic =
        AddAtomic(MakeGeometry(kTriangle, {0, 1, 2}, kGeometryLight | kGeometryNormals), {0, 0, 5});
    const Vector3 scale{row.scale, row.scale, row.scale};
    FrameScale(atomic->object.frame, &scale, kCombinePreConcat);
    D3D8RenderStateSet(D3DRS_NORMALIZENORMALS, 7);
    Draw(atomic);
    uint32_t value = 0;
    D3D8RenderStateGet(D3DRS_NORMALIZENORMALS, &value);
    EXPECT_EQ(value, row.normalize);
  }
}

TEST_F(InstanceTest, InstanceMorphingGeometryTakesADynamicBuffer) {
  Geometry* geometry = MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit);
  ASSERT_GE(GeometryAddMorphTargets(geometry, 1), 0);
  ASSERT_EQ(geometry->numMorphTargets, 2);
  // The second target is the first moved 0.5 to the left.
  for (int i = 0; i < 3; ++i) {
    geometry->morphTargets[1].vertices[i] = geometry->morphTargets[0].vertices[i];
    geometry->morphTargets[1].vertices[i].x -= 0.5f;
  }
  geometry->morphTargets[1].boundingSphere = geometry->morphTargets[0].boundingSphere;
  Atomic* atomic = AddAtomic(geometry, {0, 0, 5});
  const uint32_t inUse = D3D8VertexBufferInUseCount();
  Draw(atomic);
  ASSERT_NE(atomic->instanceData, nullptr);
  EXPECT_EQ(atomic->geometry->instanceData, nullptr);
  const D3D8MeshRecord& r = D3D8InstanceRecords(D3D8InstanceHeaderOf(atomic->instanceData))[0];
  EXPECT_EQ(r.pooled, 0u);
  EXPECT_EQ(r.baseVertex, 0u);
  EXPECT_EQ(D3D8VertexBufferInUseCount(), inUse + 1);
  // Halfway between the targets, the vertices are 0.25 to the left.
  atomic->interpolator.startMorphTarget = 0;
  atomic->interpolator.endMorphTarget = 1;
  atomic->interpolator.position = 0.5f;
  atomic->interpolator.time = 1.0f;
  atomic->interpolator.recipTime = 1.0f;
  atomic->interpolator.flags |= kInterpolatorDirty;
  Draw(atomic);
  BYTE* data = nullptr;
  ASSERT_EQ(r.vertexBuffer->Lock(0, 16, &data, D3DLOCK_READONLY), D3D_OK);
  float x = 0;
  std::memcpy(&x, data, 4);
  r.vertexBuffer->Unlock();
  EXPECT_EQ(x, -1.25f);
  // Destroying the atomic gives the buffer back to the list.
  WorldRemoveClump(world, clumps.back());
  ClumpDestroy(clumps.back());
  clumps.pop_back();
  EXPECT_EQ(D3D8VertexBufferInUseCount(), inUse);
}

// With hardware transform and lighting a morphing geometry takes a dynamic
// buffer, unless its atomic is drawn through a pipeline of plug-in 302,
// which keeps it in a pooled range.
TEST_F(InstanceTest, InstanceMorphingBufferFollowsThePipelinesPluginId) {
  struct Row {
    uint32_t pluginId;
    uint32_t pooled;
  };
  const Row rows[] = {{0, 0}, {2, 0}, {278, 0}, {302, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pluginId);
    Pipeline* pipeline = PipelineCreate();
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(PipelineLock(pipeline), nullptr);
    ASSERT_NE(PipelineInsertNodes(pipeline, nullptr, D3D8AtomicAllInOneNodeGet(), nullptr), nullptr);
    ASSERT_NE(PipelineUnlock(pipeline), nullptr);
    pipeline->pluginId = row.pluginId;
    Geometry* geometry = MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit);
    ASSERT_GE(GeometryAddMorphTargets(geometry, 1), 0);
    for (int i = 0; i < 3; ++i) geometry->morphTargets[1].vertices[i] = geometry->morphTargets[0].vertices[i];
    geometry->morphTargets[1].boundingSphere = geometry->morphTargets[0].boundingSphere;
    Atomic* atomic = AddAtomic(geometry, {0, 0, 5});
    atomic->pipeline = pipeline;
    Draw(atomic);
    ASSERT_NE(atomic->instanceData, nullptr);
    EXPECT_EQ(D3D8InstanceRecords(D3D8InstanceHeaderOf(atomic->instanceData))[0].pooled, row.pooled);
    WorldRemoveClump(world, clumps.back());
    ClumpDestroy(clumps.back());
    clumps.pop_back();
    PipelineDestroy(pipeline);
  }
}

// A buffer that cannot be made or locked while instancing leaves no
// instance data and no index buffer behind, draws nothing and leaves no
// lock open; the next draw builds it.
TEST_F(InstanceTest, InstanceFailuresBuildNothing) {
  Atomic* atomic = AddAtomic(MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit), {0, 0, 5});
  // Made once so that the pool's buffer exists before the baseline.
  Draw(atomic, 0x0000FF);
  GeometryLock(atomic->geometry, kGeometryLockTriangles);
  ASSERT_NE(GeometryBuildMeshes(atomic->geometry), nullptr);
  struct Row {
    const char* what;
    hooks::FailPoint point;
    int nth;
  };
  const Row rows[] = {
      {"index buffer", hooks::FailPoint::kCreate, 1},
      {"index lock", hooks::FailPoint::kLock, 1},
      {"vertex lock", hooks::FailPoint::kLock, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const int live = hooks::LiveResources();
    BeginFrame(0x0000FF);
    Log(true);
    hooks::InjectFailure(row.point, row.nth);
    EXPECT_EQ(AtomicDefaultRender(atomic), nullptr);
    hooks::ClearInjectedFailures();
    EndFrame();
    EXPECT_EQ(atomic->geometry->instanceData, nullptr);
    EXPECT_EQ(Calls("DrawIndexedPrimitive"), 0u);
    EXPECT_EQ(hooks::LiveResources(), live);
  }
  EXPECT_EQ(Draw(atomic, 0x0000FF)[24 * kWidth + 32], 0xFFFFFFu);
}

TEST(InstanceMeshes, ForAllMeshesStopsAtTheFirstFailure) {
  alignas(D3D8InstanceHeader) unsigned char block[sizeof(D3D8InstanceHeader) + 4 * sizeof(D3D8MeshRecord)] = {};
  auto* header = new (block) D3D8InstanceHeader();
  header->meshCount = 4;
  D3D8MeshRecord* records = D3D8InstanceRecords(header);
  for (int i = 0; i < 4; ++i) new (&records[i]) D3D8MeshRecord();
  records[2].indexCount = 99;  // the record the callback refuses
  struct Row {
    uint32_t refused;
    int32_t result;
    int visited;
  };
  const Row rows[] = {{99, 0, 3}, {7, 1, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.refused);
    struct Seen {
      uint32_t refused;
      int visited;
    } seen{row.refused, 0};
    const int32_t result = D3D8InstanceForAllMeshes(&seen, header, records, [](void* o, D3D8MeshRecord* r, int32_t flag) {
      auto* s = static_cast<Seen*>(o);
      ++s->visited;
      return flag == 1 && r->indexCount != s->refused ? 1 : 0;
    });
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(seen.visited, row.visited);
  }
}

}  // namespace
}  // namespace d3d8test
