// Geometry: formats and texture coordinate sets, the chunk's layout (the
// triangle's odd word order), morph targets, meshes over locked triangles,
// and what the reader refuses.
#include <gtest/gtest.h>

#include "engine/world/geometry.h"
#include "engine/world/mesh.h"
#include "world_kit.h"

namespace {

using testkit::Bytes;
using testkit::TakeError;
using worldkit::ReadBody;
using worldkit::SetWord;
using worldkit::Word;

// Builds small geometries in memory, writes them as chunks, and checks both the bytes at fixed
// offsets and the geometry read back. Data goes from GeometryCreate through triangles, materials
// and morph targets to Write, and returns through ReadBody with GeometryStreamRead. A chunk header
// and a struct header of 12 bytes each come first, so the struct's length is the word at 16 and
// its content starts at 24. Refusals show as a null result, and TakeError hands over the error
// record and clears it.
class GeometryTest : public worldkit::WorldTest {};

Bytes Write(const Geometry* geometry) {
  Bytes out;
  EXPECT_TRUE(scene::WriteGeometry(&out, geometry));
  return out;
}

TEST_F(GeometryTest, FormatGivesTexCoordSetsAndStoredFlags) {
  struct Row {
    // Bits 16 to 23 of the format count the sets, and a count there beats the texture flags:
    // 0x30004 asks for three, so 0x04 gives way to a stored 0x80. With no count, 0x04 means one
    // set and 0x80 two. The count itself is not stored, while the bits above it are kept.
    uint32_t format;
    int32_t sets;
    uint32_t flags;
  } rows[] = {
      {0x80, 2, 0x80}, {0x20004, 2, 0x80}, {0x04, 1, 0x04}, {0x30004, 3, 0x80},
      {0x0100007F, 1, 0x0100007F}, {0x0F000002, 0, 0x0F000002}, {0x00F00100, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    // 0x00F00100: bits 16 to 23 ask for 240 sets.
    Geometry* geometry = GeometryCreate(3, 1, row.format);
    if (row.format == 0x00F00100) {
      EXPECT_EQ(geometry, nullptr);
      EXPECT_EQ(TakeError().code, kErrorBadArgument);
      continue;
    }
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->numTexCoordSets, row.sets);
    EXPECT_EQ(geometry->flags, row.flags);
    EXPECT_EQ(geometry->triangles == nullptr, (row.flags & kGeometryNative) != 0);
    GeometryDestroy(geometry);
  }
}

TEST_F(GeometryTest, VertexCountsAtTheLimits) {
  Geometry* largest = GeometryCreate(65535, 0, 0);
  ASSERT_NE(largest, nullptr);
  GeometryDestroy(largest);
  // Triangles store vertex indices in 16 bits; 65535 vertices use indices 0 to 65534, and one
  // vertex more is refused.
  EXPECT_EQ(GeometryCreate(65536, 0, 0), nullptr);
  const ErrorRecord error = TakeError();
  EXPECT_EQ(error.pluginId, 2);
  EXPECT_EQ(error.code, 6u);
  EXPECT_EQ(GeometryCreate(-1, 0, 0), nullptr);
  EXPECT_EQ(GeometryCreate(0, -1, 0), nullptr);
  // 0x90000 puts 9 in bits 16 to 23, and nine sets are refused even with both counts at zero.
  EXPECT_EQ(GeometryCreate(0, 0, 0x90000), nullptr);
}

// Four vertices, one triangle (1, 2, 3) of material 4 in a list of five.
Geometry* TriangleGeometry(uint32_t format) {
  Geometry* geometry = GeometryCreate(4, 1, format);
  // Vertex 3 of four and material 4 of five are the last valid ones, so raising either by one
  // gives the first invalid value. The format must not be native, or there would be no triangle
  // array to write into.
  geometry->triangles[0] = GeometryTriangle{{1, 2, 3}, 4};
  for (int i = 0; i < 5; ++i) {
    Material* material = MaterialCreate();
    MaterialListAppend(&geometry->materials, material);
    MaterialDestroy(material);
  }
  return geometry;
}

TEST_F(GeometryTest, TriangleStandsInTheFileAsIndexOneIndexZeroMaterialIndexTwo) {
  Geometry* geometry = TriangleGeometry(0);
  const Bytes bytes = Write(geometry);
  // Chunk and struct headers, then the 16-byte head: the triangle follows.
  const size_t at = 24 + 16;
  // The four 16-bit words hold index one, index zero, the material and index two. Triangle (1, 2,
  // 3) with material 4 therefore reads 2, 1, 4, 3, and as the four values differ, a swapped pair
  // would show.
  EXPECT_EQ(worldkit::Half(bytes, at), 2);
  EXPECT_EQ(worldkit::Half(bytes, at + 2), 1);
  EXPECT_EQ(worldkit::Half(bytes, at + 4), 4);
  EXPECT_EQ(worldkit::Half(bytes, at + 6), 3);
  GeometryDestroy(geometry);
  Geometry* read = ReadBody(bytes, GeometryStreamRead);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->triangles[0].vertIndex[0], 1);
  EXPECT_EQ(read->triangles[0].vertIndex[1], 2);
  EXPECT_EQ(read->triangles[0].vertIndex[2], 3);
  EXPECT_EQ(read->triangles[0].matIndex, 4);
  GeometryDestroy(read);
}

TEST_F(GeometryTest, FullGeometryRoundTripsWithTheStructLengthOfItsCounts) {
  Geometry* geometry = GeometryCreate(3, 1, kGeometryPrelit | kGeometryNormals | kGeometryTextured2);
  ASSERT_EQ(GeometryAddMorphTargets(geometry, 1), 1);
  geometry->triangles[0] = GeometryTriangle{{0, 1, 2}, 0};
  Material* material = MaterialCreate();
  GeometryTriangleSetMaterial(geometry, &geometry->triangles[0], material);
  MaterialDestroy(material);
  for (int v = 0; v < 3; ++v) {
    geometry->preLitColors[v] = MaterialColor{uint8_t(v), 2, 3, 4};
    geometry->texCoords[0][v] = TexCoords{float(v), 0.5f};
    geometry->texCoords[1][v] = TexCoords{0.25f, float(v)};
    for (int t = 0; t < 2; ++t) {
      geometry->morphTargets[t].vertices[v] = Vector3{float(v), float(t), 1.0f};
      geometry->morphTargets[t].normals[v] = Vector3{0.0f, 1.0f, float(t)};
    }
  }
  geometry->morphTargets[1].boundingSphere = Sphere{{1, 2, 3}, 4};
  const Bytes bytes = Write(geometry);
  // 16 + 4V + 8(2V + T) + 2 (24 + 12V + 12V)
  EXPECT_EQ(Word(bytes, 16), 16u + 12 + 8 * 7 + 2 * (24 + 72));
  Geometry* read = ReadBody(bytes, GeometryStreamRead);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->numMorphTargets, 2);
  EXPECT_EQ(read->numTexCoordSets, 2);
  EXPECT_EQ(read->preLitColors[2].red, 2);
  EXPECT_EQ(read->texCoords[1][2].v, 2.0f);
  EXPECT_EQ(read->morphTargets[1].vertices[2].y, 1.0f);
  EXPECT_EQ(read->morphTargets[1].normals[0].z, 1.0f);
  EXPECT_EQ(read->morphTargets[1].boundingSphere.radius, 4.0f);
  EXPECT_EQ(read->materials.count, 1);
  GeometryDestroy(read);
  GeometryDestroy(geometry);
}

TEST_F(GeometryTest, NativeGeometryHasNoArraysAndAFortyByteStruct) {
  Geometry* geometry = GeometryCreate(10, 5, kGeometryNative | kGeometryPrelit);
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(geometry->triangles, nullptr);
  EXPECT_EQ(geometry->preLitColors, nullptr);
  EXPECT_EQ(geometry->morphTargets[0].vertices, nullptr);
  // 16 bytes of head and one target record of 24: neither triangles nor colours are written,
  // whatever the counts of 10 and 5 say.
  EXPECT_EQ(Word(Write(geometry), 16), 40u);
  GeometryDestroy(geometry);
}

// A geometry turned native while its morph target still holds positions
// and normals is written as native geometry is: spheres only, both flags
// 0 (its vertices live in the native data), so its own reader takes it.
TEST_F(GeometryTest, NativeGeometryHoldingVerticesWritesNoneAndReadsBack) {
  Geometry* geometry = GeometryCreate(3, 1, kGeometryNormals);
  ASSERT_NE(geometry, nullptr);
  geometry->triangles[0] = GeometryTriangle{{0, 1, 2}, 0};
  Material* material = MaterialCreate();
  GeometryTriangleSetMaterial(geometry, &geometry->triangles[0], material);
  MaterialDestroy(material);
  for (int v = 0; v < 3; ++v) {
    geometry->morphTargets[0].vertices[v] = Vector3{float(v), 1.0f, 2.0f};
    geometry->morphTargets[0].normals[v] = Vector3{0.0f, 0.0f, 1.0f};
  }
  geometry->morphTargets[0].boundingSphere = Sphere{{1, 2, 3}, 4};
  ASSERT_NE(GeometryBuildMeshes(geometry), nullptr);
  // Setting the bit by hand frees nothing, so the arrays stay filled and the writer has to go by
  // the flag, not by the pointers. The meshes are built before this, while the geometry still
  // counts as an ordinary one.
  geometry->flags |= kGeometryNative;
  const Bytes bytes = Write(geometry);
  // The word at 4 is the chunk's length without its own 12-byte header, so the size function must
  // leave out the same arrays as the writer.
  EXPECT_EQ(Word(bytes, 4), static_cast<uint32_t>(GeometryStreamGetSize(geometry)));
  // Struct: 16-byte head, then one morph record {sphere, 0, 0}.
  EXPECT_EQ(Word(bytes, 16), 40u);
  EXPECT_EQ(Word(bytes, 24 + 16 + 16), 0u);
  EXPECT_EQ(Word(bytes, 24 + 16 + 20), 0u);
  Geometry* read = ReadBody(bytes, GeometryStreamRead);
  ASSERT_NE(read, nullptr);
  EXPECT_NE(read->flags & kGeometryNative, 0u);
  EXPECT_EQ(read->numVertices, 3);
  EXPECT_EQ(read->morphTargets[0].vertices, nullptr);
  EXPECT_EQ(read->morphTargets[0].boundingSphere.radius, 4.0f);
  EXPECT_EQ(read->materials.count, 1);
  GeometryDestroy(read);
  GeometryDestroy(geometry);
}

TEST_F(GeometryTest, AddingMorphTargetsKeepsTheEarlierVertexData) {
  Geometry* geometry = GeometryCreate(2, 0, kGeometryNormals);
  geometry->morphTargets[0].vertices[1] = Vector3{7, 8, 9};
  geometry->morphTargets[0].normals[0] = Vector3{1, 0, 0};
  geometry->morphTargets[0].boundingSphere.radius = 3;
  // Three targets join the one the geometry starts with, making four, and the result 1 is the
  // index of the first new one.
  EXPECT_EQ(GeometryAddMorphTargets(geometry, 3), 1);
  EXPECT_EQ(geometry->numMorphTargets, 4);
  EXPECT_EQ(geometry->morphTargets[0].vertices[1].z, 9.0f);
  EXPECT_EQ(geometry->morphTargets[0].normals[0].x, 1.0f);
  EXPECT_EQ(geometry->morphTargets[0].boundingSphere.radius, 3.0f);
  EXPECT_EQ(geometry->morphTargets[3].vertices[1].z, 0.0f);
  EXPECT_EQ(geometry->morphTargets[3].parentGeometry, geometry);
  GeometryDestroy(geometry);
}

TEST_F(GeometryTest, LockingTrianglesDropsTheMeshesAndBuildingMakesNewOnes) {
  Geometry* geometry = TriangleGeometry(0);
  ASSERT_NE(GeometryBuildMeshes(geometry), nullptr);
  ASSERT_NE(geometry->meshHeader, nullptr);
  EXPECT_EQ(geometry->meshHeader->numMeshes, 1);
  // Meshes hold material pointers worked out from matIndex, so they go stale once triangles
  // change. The lock drops them, and the next build reads the triangles afresh.
  GeometryLock(geometry, kGeometryLockTriangles);
  EXPECT_EQ(geometry->meshHeader, nullptr);
  EXPECT_EQ(geometry->lockFlags, kGeometryLockTriangles);
  geometry->triangles[0].matIndex = 2;
  ASSERT_NE(GeometryBuildMeshes(geometry), nullptr);
  EXPECT_EQ(MeshHeaderGetMeshes(geometry->meshHeader)[0].material, geometry->materials.materials[2]);
  GeometryAddRef(geometry);
  // With two references the destroy only lowers the count to 1, so the geometry may still be read
  // on the next line.
  EXPECT_EQ(GeometryDestroy(geometry), 1);
  EXPECT_EQ(geometry->refCount, 1);
  GeometryDestroy(geometry);
}

TEST_F(GeometryTest, BuildingMeshesOverBadTrianglesFails) {
  struct Row {
    // In turn: vertex 4 of a geometry with four, material 5 in a list of five, and no material at
    // all.
    GeometryTriangle triangle;
  } rows[] = {{{{1, 2, 4}, 0}}, {{{1, 2, 3}, 5}}, {{{1, 2, 3}, kGeometryNoMaterial}}};
  for (const Row& row : rows) {
    Geometry* geometry = TriangleGeometry(0);
    geometry->triangles[0] = row.triangle;
    EXPECT_EQ(GeometryBuildMeshes(geometry), nullptr);
    EXPECT_EQ(TakeError().code, kErrorBadArgument);
    GeometryDestroy(geometry);
  }
}

TEST_F(GeometryTest, ReaderRefusesWhatTheGeometryDoesNotHold) {
  Geometry* geometry = TriangleGeometry(kGeometryNormals);
  const Bytes good = Write(geometry);
  GeometryDestroy(geometry);
  // Offsets in the body: struct head at 24, the triangle at 40, the target
  // record at 48 (flags of positions and normals at 64 and 68).
  struct Row {
    const char* name;
    size_t at;
    // The value replaces a whole word, low half first in the file: 0x00040001 at 40 makes index
    // one 1 and index zero 4, with only four vertices. The word at 24 is the format, so 0 there
    // takes away the normals flag while the target record still announces normals.
    uint32_t value;
  } rows[] = {
      {"vertex index equal to the count", 40, 0x00040001},
      {"material index equal to the count", 44, 0x00030005},
      {"no material once the list holds some", 44, 0x0003FFFF},
      {"nine texture coordinate sets", 24, 0x00090010},
      {"a million morph targets", 36, 0x00100000},
      {"negative triangle count", 28, 0xFFFFFFFF},
      {"struct shorter than its counts", 16, Word(good, 16) - 4},
      {"normals without the normals flag", 24, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bad = good;
    SetWord(bad, row.at, row.value);
    TakeError();
    EXPECT_EQ(ReadBody(bad, GeometryStreamRead), nullptr);
    EXPECT_NE(TakeError().code, kErrorNone);
  }
  // The unpatched bytes must still read, which shows that the patches caused the refusals.
  Geometry* read = ReadBody(good, GeometryStreamRead);
  ASSERT_NE(read, nullptr);
  GeometryDestroy(read);
}

}  // namespace
