// Meshes: the material order, triangle lists and their passes, strips
// checked by decoding them back into triangles (winding kept), the shared
// empty header, and the 0x50E extension with what its reader refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "engine/world/geometry.h"
#include "engine/world/mesh.h"
#include "world_kit.h"

namespace {

using testkit::Bytes;
using testkit::TakeError;
using testkit::Words;

// Checks how triangles become meshes and how those meshes go to and from a stream. Build runs the
// whole path: triangles go into a MeshBuilder, get their sort keys from a material list, and come
// out as a header with its meshes. Triangles can be cut into strips in more than one way, so
// strips are decoded and compared as multisets, which keep duplicates. The stream tests start from
// a geometry instead, through MeshBody and ReadMeshes. The strip hook outlives a single build, so
// StripHookScope puts it back.
class MeshTest : public worldkit::WorldTest {};

using Triangle = std::array<uint16_t, 3>;

// A triangle turned so that its smallest index comes first: the same
// triangle with the same winding compares equal.
Triangle Normalised(Triangle t) {
  while (t[0] > t[1] || t[0] > t[2]) t = {t[1], t[2], t[0]};
  // At most two turns are needed: (4, 5, 3) goes over (5, 3, 4) to (3, 4, 5). The opposite winding
  // (3, 5, 4) already has its smallest index first and stays different.
  return t;
}

// Expands a strip into its triangles (odd ones with the first two
// exchanged) and drops the degenerate ones.
std::multiset<Triangle> DecodeStrip(const uint16_t* s, uint32_t n) {
  std::multiset<Triangle> out;
  // Written as k + 2 < n so that n below 3 gives no triangles; n - 2 would wrap around in unsigned
  // arithmetic.
  for (uint32_t k = 0; k + 2 < n; ++k) {
    // Winding alternates along a strip, so 4, 0, 3, 2 gives (4, 0, 3) and then (3, 0, 2), not (0,
    // 3, 2).
    Triangle t = k % 2 == 0 ? Triangle{s[k], s[k + 1], s[k + 2]} : Triangle{s[k + 1], s[k], s[k + 2]};
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) continue;
    out.insert(Normalised(t));
  }
  return out;
}

MeshHeader* Build(const std::vector<Triangle>& triangles, const std::vector<Material*>& materials,
                  const std::vector<int>& materialOf, uint32_t flags) {
  MaterialList list;
  MaterialListInit(&list);
  for (Material* m : materials) MaterialListAppend(&list, m);
  MeshBuilder* builder = MeshBuilderCreate(static_cast<uint32_t>(triangles.size()));
  for (size_t i = 0; i < triangles.size(); ++i) {
    // An empty materialOf puts every triangle on the first material.
    const int m = materialOf.empty() ? 0 : materialOf[i];
    MeshBuilderAddTriangle(builder, materials[m], triangles[i][0], triangles[i][1], triangles[i][2],
                           static_cast<uint16_t>(m), 0, 0, 0);
  }
  // The keys depend on the material list and decide the order of the meshes, so they are assigned
  // before the build.
  MeshBuilderAssignKeys(builder, &list);
  MeshHeader* header = MeshBuilderBuildMeshHeader(builder, flags);
  // This drops the list's references only. The header's meshes still point at the materials, which
  // the caller's own references keep alive.
  MaterialListDeinit(&list);
  return header;
}

std::vector<Triangle> Grid(int n) {
  std::vector<Triangle> out;
  // Numbers the (n + 1) x (n + 1) vertices row by row: for n = 10, vertex (1, 1) is 12 and cell
  // (0, 0) becomes (0, 1, 12) and (0, 12, 11). A 16-bit index is enough up to n = 255.
  auto at = [n](int x, int y) { return static_cast<uint16_t>(y * (n + 1) + x); };
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      out.push_back({at(x, y), at(x + 1, y), at(x + 1, y + 1)});
      out.push_back({at(x, y), at(x + 1, y + 1), at(x, y + 1)});
    }
  return out;
}

// Puts a strip hook in place for one test and the default back after it.
class StripHookScope {
 public:
  StripHookScope(MeshStripHook hook, void* data) { MeshSetStripHook(hook, data); }
  // A destructor does this so that a failing ASSERT, which returns from the test at once, cannot
  // leave the hook in place for later tests.
  ~StripHookScope() { MeshSetStripHook(nullptr, nullptr); }
};

TEST_F(MeshTest, StripsDecodeToTheInputTrianglesWithTheirWinding) {
  struct Row {
    const char* name;
    std::vector<Triangle> triangles;
  } rows[] = {
      {"one triangle", {{0, 1, 2}}},
      {"a quad", {{0, 1, 2}, {0, 2, 3}}},
      {"a 10 x 10 grid", Grid(10)},
      {"mixed winding", {{0, 1, 2}, {1, 3, 2}, {2, 3, 4}, {3, 5, 4}, {1, 2, 6}, {6, 2, 7}}},
      {"a fan", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 6}, {0, 6, 1}}},
      {"two islands", {{0, 1, 2}, {3, 4, 5}, {5, 4, 6}, {7, 8, 9}}},
  };
  Material* material = MaterialCreate();
  int lookAhead = 1;
  for (bool ahead : {false, true}) {
    SCOPED_TRACE(ahead ? "look-ahead" : "default");
    // The same hook runs both times; its data alone turns the look-ahead on, null meaning off.
    StripHookScope scope(MeshBuildStrips, ahead ? &lookAhead : nullptr);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      MeshHeader* header = Build(row.triangles, {material}, {}, kMeshTriangleStrip);
      ASSERT_NE(header, nullptr);
      EXPECT_EQ(header->flags, kMeshTriangleStrip);
      ASSERT_EQ(header->numMeshes, 1);
      const Mesh& mesh = MeshHeaderGetMeshes(header)[0];
      std::multiset<Triangle> expected;
      for (const Triangle& t : row.triangles) expected.insert(Normalised(t));
      EXPECT_EQ(DecodeStrip(mesh.indices, mesh.numIndices), expected);
      EXPECT_EQ(header->totalIndices, mesh.numIndices);
      MeshHeaderDestroy(header);
    }
  }
  MaterialDestroy(material);
}

TEST_F(MeshTest, IsolatedTriangleIsAStripOfItsThreeIndices) {
  Material* material = MaterialCreate();
  MeshHeader* header = Build({{4, 5, 6}}, {material}, {}, kMeshTriangleStrip);
  const Mesh& mesh = MeshHeaderGetMeshes(header)[0];
  ASSERT_EQ(mesh.numIndices, 3u);
  EXPECT_EQ(std::vector<uint16_t>(mesh.indices, mesh.indices + 3), (std::vector<uint16_t>{4, 5, 6}));
  MeshHeaderDestroy(header);
  MaterialDestroy(material);
}

TEST_F(MeshTest, LookAheadStartsEachStripWhereItCoversMostTriangles) {
  // A fan of three: the last triangle (0, 3, 4) starts, its one neighbour
  // across (0, 3). Going forward across it reaches (0, 2, 3) and stops,
  // since turning to (0, 1, 2) needs a swap at an odd length: two strips
  // and a bridge. Starting the other way round grows backward across
  // (0, 3) at even length and takes all three. On the quad both ways cover
  // two and the neighbour counts' choice stays.
  struct Row {
    const char* name;
    std::vector<Triangle> triangles;
    // In the plain fan, 4, 0, 3, 2 is the first strip and 0, 1, 2 the second. The repeated 2 and 0
    // between them are the bridge, which starts the second strip at even position 6 and so keeps
    // its winding. Looking ahead needs five indices instead of nine: 1, 2, 0, 3, 4 gives (1, 2,
    // 0), (0, 2, 3) and (0, 3, 4).
    std::vector<uint16_t> plain, lookingAhead;
  } rows[] = {
      {"fan of three", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}}, {4, 0, 3, 2, 2, 0, 0, 1, 2}, {1, 2, 0, 3, 4}},
      {"quad, a tie", {{0, 1, 2}, {0, 2, 3}}, {3, 0, 2, 1}, {3, 0, 2, 1}},
  };
  Material* material = MaterialCreate();
  int lookAhead = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::multiset<Triangle> expected;
    for (const Triangle& t : row.triangles) expected.insert(Normalised(t));
    for (bool ahead : {false, true}) {
      SCOPED_TRACE(ahead ? "look-ahead" : "default");
      StripHookScope scope(MeshBuildStrips, ahead ? &lookAhead : nullptr);
      MeshHeader* header = Build(row.triangles, {material}, {}, kMeshTriangleStrip);
      ASSERT_NE(header, nullptr);
      ASSERT_EQ(header->numMeshes, 1);
      const Mesh& mesh = MeshHeaderGetMeshes(header)[0];
      EXPECT_EQ(std::vector<uint16_t>(mesh.indices, mesh.indices + mesh.numIndices),
                ahead ? row.lookingAhead : row.plain);
      EXPECT_EQ(DecodeStrip(mesh.indices, mesh.numIndices), expected);
      EXPECT_EQ(header->totalIndices, mesh.numIndices);
      MeshHeaderDestroy(header);
    }
  }
  MaterialDestroy(material);
}

TEST_F(MeshTest, TriangleListsEmitTrianglesSharingNoVertexInOnePass) {
  Material* material = MaterialCreate();
  // The second triangle shares a vertex with the first, the third nothing:
  // the first pass takes the first and third.
  MeshHeader* header = Build({{0, 1, 2}, {2, 3, 4}, {5, 6, 7}}, {material}, {}, kMeshTriangleList);
  const Mesh& mesh = MeshHeaderGetMeshes(header)[0];
  EXPECT_EQ(header->flags, kMeshTriangleList);
  // The held-back triangle follows in a second pass, with its own three indices in their given
  // order.
  EXPECT_EQ(std::vector<uint16_t>(mesh.indices, mesh.indices + 9),
            (std::vector<uint16_t>{0, 1, 2, 5, 6, 7, 2, 3, 4}));
  MeshHeaderDestroy(header);
  MaterialDestroy(material);
}

TEST_F(MeshTest, OpaqueMaterialsComeFirstAndEachMaterialIsOneMesh) {
  Material* opaque = MaterialCreate();
  Material* clear = MaterialCreate();
  clear->color.alpha = 128;
  for (uint32_t flags : {kMeshTriangleList, kMeshTriangleStrip}) {
    SCOPED_TRACE(flags);
    // The translucent material stands first in the list and appears twice,
    // as entries 0 and 2.
    MeshHeader* header = Build({{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}}, {clear, opaque, clear},
                               {0, 1, 2, 0}, flags);
    // Meshes are grouped by material pointer, not by list entry: entries 0 and 2 are both the
    // translucent one, so triangles 0, 2 and 3 share one mesh.
    ASSERT_EQ(header->numMeshes, 2);
    EXPECT_EQ(MeshHeaderGetMeshes(header)[0].material, opaque);
    EXPECT_EQ(MeshHeaderGetMeshes(header)[1].material, clear);
    EXPECT_EQ(header->totalIndices, MeshHeaderGetMeshes(header)[0].numIndices + MeshHeaderGetMeshes(header)[1].numIndices);
    MeshHeaderDestroy(header);
  }
  MaterialDestroy(opaque);
  MaterialDestroy(clear);
}

TEST_F(MeshTest, ComparatorOrdersByTranslucencyThenRasterPipelineTextureAndIndex) {
  Material* a = MaterialCreate();
  Material* b = MaterialCreate();
  Material* clear = MaterialCreate();
  clear->color.alpha = 128;
  struct Row {
    const char* name;
    // After the triangle and the material, an entry holds the material index, then the texture,
    // raster and pipeline keys. In the first four rows a key of lower rank points the other way:
    // raster 2 against 1 decides although pipeline 0 is below 3 and index 0 below 1.
    MeshBuilderEntry first, second;
    int sign;
  } rows[] = {
      {"opaque before translucent", {{}, clear, 0, 0, 0, 0}, {{}, a, 5, 3, 3, 3}, 1},
      {"raster over pipeline", {{}, a, 0, 0, 2, 0}, {{}, b, 1, 0, 1, 3}, 1},
      {"pipeline over texture", {{}, a, 0, 3, 0, 1}, {{}, b, 1, 0, 0, 2}, -1},
      {"texture over index", {{}, a, 4, 1, 0, 0}, {{}, b, 1, 2, 0, 0}, -1},
      {"index last", {{}, a, 2, 0, 0, 0}, {{}, b, 1, 0, 0, 0}, 1},
      {"same material at two indexes", {{}, a, 0, 0, 0, 0}, {{}, a, 2, 0, 0, 0}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int32_t result = MeshBuilderCompare(&row.first, &row.second);
    EXPECT_EQ((result > 0) - (result < 0), row.sign);
    // Swapping the entries must turn the sign round, or a sort using this comparison would have no
    // defined order.
    EXPECT_EQ(-((result > 0) - (result < 0)), [&] {
      const int32_t back = MeshBuilderCompare(&row.second, &row.first);
      return (back > 0) - (back < 0);
    }());
  }
  MaterialDestroy(a);
  MaterialDestroy(b);
  MaterialDestroy(clear);
}

TEST_F(MeshTest, NoTrianglesGiveTheSharedEmptyHeader) {
  MeshBuilder* builder = MeshBuilderCreate(0);
  MeshHeader* header = MeshBuilderBuildMeshHeader(builder, 0);
  EXPECT_EQ(header, MeshHeaderGetEmpty());
  // Destroying the shared header reports success but leaves it in place, as the next line reads it
  // again.
  EXPECT_EQ(MeshHeaderDestroy(header), 1);
  EXPECT_EQ(MeshHeaderGetEmpty()->numMeshes, 0);
  EXPECT_EQ(MeshBuilderBuildMeshHeader(nullptr, 0), nullptr);
}

TEST_F(MeshTest, PrimitiveTablesMapFlagsBothWays) {
  const uint32_t flags[] = {0, 1, 2, 4, 8, 16};
  const uint8_t primitives[] = {3, 4, 5, 1, 2, 6};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(MeshFlagsToPrimitive(flags[i]), primitives[i]);
    EXPECT_EQ(MeshPrimitiveToFlags(primitives[i]), flags[i]);
  }
  // 3 combines the flags 1 and 2, which name two different primitives, and maps to 0.
  EXPECT_EQ(MeshFlagsToPrimitive(3), 0);
}

// A geometry of four vertices and two triangles of two materials, with its
// meshes as lists.
Geometry* TwoMaterialQuad(uint32_t format) {
  Geometry* geometry = GeometryCreate(4, 2, format);
  geometry->triangles[0] = GeometryTriangle{{0, 1, 2}, 0};
  geometry->triangles[1] = GeometryTriangle{{0, 2, 3}, 1};
  for (int i = 0; i < 2; ++i) {
    Material* m = MaterialCreate();
    MaterialListAppend(&geometry->materials, m);
    MaterialDestroy(m);
  }
  // This comes last since it needs the triangles and their materials. The format decides the kind
  // of mesh: kGeometryTriStrip gives strips.
  GeometryBuildMeshes(geometry);
  return geometry;
}

Bytes MeshBody(const Geometry* geometry, bool native) {
  Bytes out;
  // The capture callback gets a single pointer, so the geometry and the native flag travel
  // together in one struct.
  struct Context {
    const Geometry* g;
    bool native;
  } context{geometry, native};
  EXPECT_TRUE(scene::Capture(
      &out,
      [](Stream* s, const void* c) {
        auto* ctx = static_cast<const Context*>(c);
        return MeshHeaderStreamWrite(ctx->g->meshHeader, s, &ctx->g->materials, ctx->native);
      },
      &context));
  return out;
}

MeshHeader* ReadMeshes(const Bytes& body, const Geometry* geometry, bool native) {
  StreamMemoryDescriptor in{const_cast<uint8_t*>(body.data()), body.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
  MeshHeader* header = MeshHeaderStreamRead(stream, static_cast<int32_t>(body.size()), &geometry->materials, native,
                                            geometry->numVertices);
  StreamClose(stream, nullptr);
  return header;
}

TEST_F(MeshTest, MeshExtensionRoundTripsWithWideIndices) {
  Geometry* geometry = TwoMaterialQuad(0);
  const Bytes body = MeshBody(geometry, false);
  // Flags, two meshes and six indices in all, then for each mesh its index count, its material
  // index and its indices. An index takes a full 32-bit word here, though it is held in 16 bits in
  // memory.
  EXPECT_EQ(body, Words({0, 2, 6, 3, 0, 0, 1, 2, 3, 1, 0, 2, 3}));
  MeshHeader* header = ReadMeshes(body, geometry, false);
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header->numMeshes, 2);
  EXPECT_EQ(MeshHeaderGetMeshes(header)[1].material, geometry->materials.materials[1]);
  EXPECT_EQ(MeshHeaderGetMeshes(header)[1].indices[2], 3);
  MeshHeaderDestroy(header);
  // The native form keeps the counts and material indices but leaves the vertex indices out.
  EXPECT_EQ(MeshBody(geometry, true), Words({0, 2, 6, 3, 0, 3, 1}));
  GeometryDestroy(geometry);
}

TEST_F(MeshTest, MeshExtensionReaderRefusesWhatDoesNotAddUp) {
  Geometry* geometry = TwoMaterialQuad(0);
  struct Row {
    const char* name;
    // A valid body would be 0, 1, 3, 3, 0, 0, 1, 2. The later rows give a total of 2 or 4 against
    // a mesh of 3, material 2 of two, vertex 4 of four, or leave the last index away.
    Bytes body;
  } rows[] = {
      {"70000 meshes", Words({0, 70000, 0})},
      {"counts above the total", Words({0, 1, 2, 3, 0, 0, 1, 2})},
      {"counts below the total", Words({0, 1, 4, 3, 0, 0, 1, 2, 0})},
      {"material index equal to the count", Words({0, 1, 3, 3, 2, 0, 1, 2})},
      {"index equal to the vertex count", Words({0, 1, 3, 3, 0, 0, 1, 4})},
      {"indices past the body", Words({0, 1, 3, 3, 0, 0, 1})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TakeError();
    EXPECT_EQ(ReadMeshes(row.body, geometry, false), nullptr);
    EXPECT_NE(TakeError().code, kErrorNone);
  }
  GeometryDestroy(geometry);
}

TEST_F(MeshTest, GeometryChunkCarriesItsMeshesAndReadsThemBack) {
  Geometry* geometry = TwoMaterialQuad(kGeometryTriStrip);
  Bytes bytes;
  ASSERT_TRUE(scene::WriteGeometry(&bytes, geometry));
  Geometry* read = worldkit::ReadBody(bytes, GeometryStreamRead);
  ASSERT_NE(read, nullptr);
  // The test calls no build on the geometry it read; the reader must already have supplied the
  // meshes.
  ASSERT_NE(read->meshHeader, nullptr);
  EXPECT_EQ(read->meshHeader->flags, kMeshTriangleStrip);
  EXPECT_EQ(read->meshHeader->numMeshes, geometry->meshHeader->numMeshes);
  EXPECT_EQ(read->meshHeader->totalIndices, geometry->meshHeader->totalIndices);
  GeometryDestroy(read);
  GeometryDestroy(geometry);
}

}  // namespace
