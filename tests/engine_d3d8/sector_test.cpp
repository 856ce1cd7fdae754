// World sectors drawn by the sector pipeline: identity world, pooled
// ranges, packed normals, sector lighting.
#include <cstring>
#include <vector>

#include "engine/d3d8/d3d8_device_cache.h"
#include "engine/d3d8/d3d8_instance.h"
#include "engine/d3d8/d3d8_sector_pipeline.h"
#include "engine/d3d8/d3d8_state_cache.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/resource_arena.h"
#include "engine/core/stream.h"
#include "engine/world/mesh.h"
#include "tools/scenetool/scene_writer.h"
#include "tests/engine_d3d8/scene_fixture.h"

namespace d3d8test {
namespace {

// Builds small worlds, renders them through WorldRenderVisibleSectors and checks the pixels as
// well as the instance data left on the sector. A test first sets up the fixture's current world,
// which DrawWorld and OnlySector then work on. Drawing is what fills a sector's instanceData, so
// the mesh records are read only after a draw. The last test takes that data through a stream and
// draws from it again.
class SectorTest : public SceneTest {
 protected:
  // The default background is blue, so a pixel the sector leaves alone differs both from a red
  // square and from an unlit black one.
  std::vector<uint32_t> DrawWorld(uint32_t background = 0x0000FF) {
    BeginFrame(background);
    EXPECT_NE(WorldRenderVisibleSectors(), nullptr);
    EndFrame();
    return Pixels();
  }
};

TEST_F(SectorTest, SectorDrawsWithTheIdentityWorldFromPooledRanges) {
  MaterialColor red;
  red.green = red.blue = 0;
  ASSERT_TRUE(SquareWorld(kGeometryPrelit, red));
  // The world transform is left three units off along x, and normal renormalising on, so the draw
  // has to put both back itself. Without that the square would land beside the centre pixel
  // checked below.
  D3DMATRIX moved;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) moved.m[i][j] = i == j ? 1.0f : 0.0f;
  moved.m[3][0] = 3.0f;
  D3D8SetTransformCached(D3DTS_WORLD, &moved);
  D3D8RenderStateSet(D3DRS_NORMALIZENORMALS, 1);
  const std::vector<uint32_t> px = DrawWorld();
  // Pixels are stored row by row, so the index is row * kWidth + column: column 32 of row 24 lies
  // in the square, column 1 of row 1 outside it.
  EXPECT_EQ(px[24 * kWidth + 32], 0xFF0000u);
  EXPECT_EQ(px[1 * kWidth + 1], 0x0000FFu);
  EXPECT_TRUE(D3D8WorldIsIdentity());
  uint32_t normalize = 9;
  D3D8RenderStateGet(D3DRS_NORMALIZENORMALS, &normalize);
  EXPECT_EQ(normalize, 0u);
  WorldSector* sector = OnlySector();
  ASSERT_NE(sector, nullptr);
  ASSERT_NE(sector->instanceData, nullptr);
  const D3D8InstanceHeader* header = D3D8InstanceHeaderOf(sector->instanceData);
  ASSERT_EQ(header->meshCount, 1u);
  const D3D8MeshRecord& r = D3D8InstanceRecords(const_cast<D3D8InstanceHeader*>(header))[0];
  EXPECT_EQ(r.pooled, 1u);
  EXPECT_EQ(r.vertexShader, static_cast<uint32_t>(D3DFVF_XYZ | D3DFVF_DIFFUSE));
  // The two triangles share the square's four corners: 4 vertices, but 2 x 3 = 6 indices.
  EXPECT_EQ(r.vertexCount, 4u);
  EXPECT_EQ(r.indexCount, 6u);
}

TEST_F(SectorTest, SectorVertexFormatsFromTheWorldFlags) {
  struct Row {
    uint32_t flags;
    uint32_t fvf;
  };
  // The position is present in every row. The texture part is a count and not a bit for each set,
  // so two sets give D3DFVF_TEX2 alone, without D3DFVF_TEX1.
  const Row rows[] = {
      {0, D3DFVF_XYZ},
      {kGeometryNormals, D3DFVF_XYZ | D3DFVF_NORMAL},
      {kGeometryPrelit | kGeometryTextured, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1},
      {kGeometryNormals | kGeometryTextured | kGeometryTextured2, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    EXPECT_EQ(D3D8WorldVertexFormat(row.flags), row.fvf);
  }
}

// A sector reaching into the view draws each of its meshes that does;
// one wholly outside a plane of the frustum (beside, behind, beyond the
// far plane) costs no draw and changes no pixel.
TEST_F(SectorTest, SectorMeshesOutsideTheViewAreNotDrawn) {
  struct Row {
    const char* what;
    Vertex centre;  // of the second square, the first standing at (0, 0, 5)
    // Counts one draw for each mesh in view; the first square is in view in every row, so the
    // count never falls below 1.
    unsigned draws;
    bool greenSeen;
  };
  const Row rows[] = {
      {"both in view", {0.0f, 0.0f, 4.0f}, 2, true},
      {"across the right edge", {3.0f, 0.0f, 5.0f}, 2, true},
      {"across the top edge", {0.0f, 2.5f, 5.0f}, 2, true},
      {"beside the view", {10.0f, 0.0f, 5.0f}, 1, false},
      {"above the view", {0.0f, 8.0f, 5.0f}, 1, false},
      {"behind the camera", {0.0f, 0.0f, -5.0f}, 1, false},
      {"beyond the far plane", {0.0f, 0.0f, 150.0f}, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    scene::CompilerInput input;
    const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
    const uint8_t colours[2][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}};
    const Vertex centres[2] = {{0.0f, 0.0f, 5.0f}, row.centre};
    for (int square = 0; square < 2; ++square) {
      for (const auto& c : corners) {
        scene::ObjVertex v;
        v.position = Vector3{centres[square].x + c[0], centres[square].y + c[1], centres[square].z};
        std::memcpy(v.color, colours[square], 4);
        input.vertices.push_back(v);
      }
      // Each square owns four vertices in a row. For square 1, b is 4 and the triangles are {4, 5,
      // 6} and {4, 6, 7}; the square's number doubles as its material index.
      const uint32_t b = static_cast<uint32_t>(square) * 4;
      input.triangles.push_back({{b, b + 1, b + 2}, static_cast<uint16_t>(square)});
      input.triangles.push_back({{b, b + 2, b + 3}, static_cast<uint16_t>(square)});
    }
    input.format = kGeometryPrelit;
    // The two materials are alike, but one for each square keeps the squares separate meshes,
    // which can be drawn or dropped one by one.
    ASSERT_TRUE(ReplaceWorld(input, {MaterialColor(), MaterialColor()}));
    BeginFrame(0x0000FF);
    // The log is on just around the render call, so the count holds the sectors' draws and nothing
    // from opening or closing the frame.
    Log(true);
    EXPECT_NE(WorldRenderVisibleSectors(), nullptr);
    const unsigned draws = Calls("DrawIndexedPrimitive");
    Log(false);
    EndFrame();
    EXPECT_EQ(draws, row.draws);
    const std::vector<uint32_t> px = Pixels();
    bool green = false;
    for (uint32_t p : px) green |= p == 0x00FF00u;
    EXPECT_EQ(green, row.greenSeen);
    // At z = 4 the green square stands in front of the red one at z = 5 and hides the centre. In
    // the other rows it is off to a side or out of view, so the centre must stay red.
    if (row.centre.z != 4.0f) {
      EXPECT_EQ(At(px, kWidth / 2, kHeight / 2), 0xFF0000u);
    }
  }
}

// The packed normal -127 of (0, 0, -1) becomes -127 / 128.
TEST_F(SectorTest, SectorNormalsUnpackedByAHundredAndTwentyEighth) {
  ASSERT_TRUE(SquareWorld(kGeometryNormals | kGeometryLight));
  DrawWorld();
  WorldSector* sector = OnlySector();
  ASSERT_NE(sector->instanceData, nullptr);
  const D3D8MeshRecord& r = D3D8InstanceRecords(D3D8InstanceHeaderOf(sector->instanceData))[0];
  // 12 bytes of position and 12 of normal make 24, which is why the normal is copied from byte 12.
  ASSERT_EQ(r.stride, 24u);
  BYTE* data = nullptr;
  // The buffer is pooled, so the mesh's first vertex lies baseVertex strides in; one vertex is
  // enough to read.
  ASSERT_EQ(r.vertexBuffer->Lock(r.baseVertex * 24, 24, &data, D3DLOCK_READONLY), D3D_OK);
  float normal[3];
  std::memcpy(normal, data + 12, 12);
  r.vertexBuffer->Unlock();
  EXPECT_EQ(normal[0], 0.0f);
  EXPECT_EQ(normal[1], 0.0f);
  // -127 / 128 is exact in binary, so plain equality holds; dividing by 127 would have given -1.
  EXPECT_EQ(normal[2], -0.9921875f);
}

// Sectors take the lights flagged for world geometry (bit 1) only; lit and
// without any such light, the unprelit square draws black.
TEST_F(SectorTest, SectorLightsOnlyWithTheWorldFlag) {
  ASSERT_TRUE(SquareWorld(kGeometryNormals | kGeometryLight));
  struct Row {
    uint8_t flags;
    uint32_t pixel;
  };
  const Row rows[] = {
      {1, 0x000000u},
      {2, 0xCACACAu},  // 0.8 x 127 / 128 x 255 = 202.4
      {3, 0xCACACAu},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.flags));
    Light* light = AddLight(kLightDirectional, 0.8f, 0.8f, 0.8f);
    // The flags are overwritten after AddLight, so each row decides alone whether bit 1 is set: 1
    // lacks it, 2 and 3 have it.
    light->object.header.flags = row.flags;
    EXPECT_EQ(DrawWorld()[24 * kWidth + 32], row.pixel);
    // The light leaves the world before it is destroyed, and its frame pointer is fetched while
    // the light still exists. Clearing the list drops the fixture's pointer to the dead light, and
    // the next row starts without lights.
    WorldRemoveLight(world, light);
    ::Frame* frame = light->object.frame;
    LightDestroy(light);
    FrameDestroy(frame);
    lights.clear();
  }
}

// A world instanced beside its sectors, flagged native, written and read
// back: the sectors draw from the stored data as the instanced world drew.
TEST_F(SectorTest, NativeSectorsWrittenReadAndDrawn) {
  MaterialColor red;
  red.green = red.blue = 0;
  ASSERT_TRUE(SquareWorld(kGeometryPrelit, red));
  const std::vector<uint32_t> instanced = DrawWorld();
  WorldSector* sector = OnlySector();
  // With the data freed and the pointer cleared, the next render has to instance the sector
  // afresh.
  ResourceArenaFree(sector->instanceData);
  sector->instanceData = nullptr;
  world->flags |= 0x2000000;  // instance only
  // The background at the centre shows that nothing was drawn, while the data checked next shows
  // that instancing still ran.
  EXPECT_EQ(DrawWorld()[24 * kWidth + 32], 0x0000FFu);
  ASSERT_NE(sector->instanceData, nullptr);
  world->flags = (world->flags & ~0x2000000u) | kGeometryNative;
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(scene::WriteWorld(&bytes, world));
  StreamMemoryDescriptor in{bytes.data(), bytes.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
  World* read = nullptr;
  // A missing chunk leaves the world null; the check waits until the stream is closed, so it is
  // closed on both paths.
  if (StreamFindChunk(stream, 0x0B, nullptr, nullptr) != 0) read = WorldStreamRead(stream);
  StreamClose(stream, nullptr);
  ASSERT_NE(read, nullptr);
  // The camera outlives the old world: it is taken out before the world is destroyed and added to
  // the new one, which becomes the fixture's world for DrawWorld and OnlySector.
  WorldRemoveCamera(world, camera);
  WorldDestroy(world);
  world = read;
  WorldAddCamera(world, camera);
  // Nothing has been drawn since the read, so this data came out of the stream and not from
  // instancing.
  ASSERT_NE(OnlySector()->instanceData, nullptr);
  Log(true);
  EXPECT_EQ(DrawWorld(), instanced);
  EXPECT_EQ(Calls("CreateVertexBuffer"), 0u);
}

}  // namespace
}  // namespace d3d8test
