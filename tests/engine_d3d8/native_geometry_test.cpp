// Native geometry data: written from instance data, read straight back
// into Direct3D buffers and drawn; every field the reader is given checked.
#include <cstring>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/errors.h"
#include "engine/core/stream.h"
#include "engine/d3d8/d3d8_atomic_pipeline.h"
#include "engine/d3d8/d3d8_instance.h"
#include "engine/d3d8/d3d8_native_geometry.h"
#include "tests/engine_d3d8/scene_fixture.h"
#include "tools/scenetool/scene_writer.h"

namespace d3d8test {
namespace {

using Bytes = std::vector<uint8_t>;

const std::vector<Vertex> kTriangle = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};

class NativeTest : public SceneTest {
 protected:
  // A prelit triangle at z = 5 (green on the blue background).
  Atomic* Triangle() {
    MaterialColor green;
    green.red = green.blue = 0;
    return AddAtomic(MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit, MaterialColor(), green), {0, 0, 5});
  }
  std::vector<uint32_t> Draw(Atomic* atomic) {
    BeginFrame(0x0000FF);
    EXPECT_NE(AtomicDefaultRender(atomic), nullptr);
    EndFrame();
    return Pixels();
  }
  // Instances the atomic's geometry beside it and marks it native.
  void MakeNative(Atomic* atomic) {
    atomic->geometry->flags |= kD3D8InstanceOnly;
    Draw(atomic);
    atomic->geometry->flags = (atomic->geometry->flags & ~kD3D8InstanceOnly) | kGeometryNative;
    ASSERT_NE(atomic->geometry->instanceData, nullptr);
    // A native geometry keeps its vertices only in the driver's form (the
    // arrays stay allocated inside the morph-target block).
    atomic->geometry->morphTargets[0].vertices = nullptr;
    atomic->geometry->morphTargets[0].normals = nullptr;
  }
  static bool WriteNative(Stream* stream, const void* object) {
    return D3D8NativeDataWrite(stream, 0, object, 0, 0) != nullptr;
  }
  Bytes NativeBody(const Geometry* geometry) {
    Bytes bytes;
    EXPECT_TRUE(scene::Capture(&bytes, WriteNative, geometry));
    return bytes;
  }
  Stream* ReadNative(const Bytes& bytes, Geometry* geometry) {
    Bytes copy = bytes;
    StreamMemoryDescriptor in{copy.data(), copy.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
    Stream* result = D3D8NativeDataRead(stream, static_cast<int32_t>(copy.size()), geometry, 0, 0);
    StreamClose(stream, nullptr);
    return result;
  }
};

TEST_F(NativeTest, NativeNothingWrittenForAnInstancedGeometry) {
  Atomic* atomic = Triangle();
  Draw(atomic);
  ASSERT_NE(atomic->geometry->instanceData, nullptr);
  EXPECT_EQ(D3D8NativeDataGetSize(atomic->geometry, 0, 0), 0);
  EXPECT_EQ(D3D8NativeGeometryStreamGetSize(atomic->geometry), 0);
  EXPECT_TRUE(NativeBody(atomic->geometry).empty());
}

// Written, read back into a geometry of its own and drawn: the same pixels
// as the instanced draw, and the live instance data kept its material.
TEST_F(NativeTest, NativeWriteReadDrawEqualsTheInstancedDraw) {
  Atomic* atomic = Triangle();
  const std::vector<uint32_t> instanced = Draw(atomic);
  ASSERT_EQ(std::count(instanced.begin(), instanced.end(), 0x00FF00u) > 300, true);
  WorldRemoveClump(world, clumps.back());
  ClumpDestroy(clumps.back());
  clumps.clear();

  Atomic* source = Triangle();
  MakeNative(source);
  const D3D8MeshRecord& live = D3D8InstanceRecords(D3D8InstanceHeaderOf(source->geometry->instanceData))[0];
  Material* material = live.material;
  ASSERT_NE(material, nullptr);
  Bytes file;
  ASSERT_TRUE(scene::WriteGeometry(&file, source->geometry));
  EXPECT_EQ(live.material, material);
  // The body: 20 + n + 3 indices + 3 vertices of 16 bytes.
  const Bytes body = NativeBody(source->geometry);
  EXPECT_EQ(body.size(), 20u + 48u + 6u + 48u);
  EXPECT_EQ(D3D8NativeDataGetSize(source->geometry, 0, 0), 122);
  EXPECT_EQ(D3D8NativeGeometryStreamGetSize(source->geometry), 122);
  EXPECT_EQ(D3D8NativeGeometryStreamGetSize(nullptr), 0);
  EXPECT_EQ(GetU32(&body[12]), 8u);
  EXPECT_EQ(GetU32(&body[16]), 48u);
  EXPECT_EQ(GetU32(&body[24 + 16]), 0u);  // the material's index
  // The live geometry draws from its stored data.
  EXPECT_EQ(Draw(source), instanced);
  WorldRemoveClump(world, clumps.back());
  ClumpDestroy(clumps.back());
  clumps.clear();

  StreamMemoryDescriptor in{file.data(), file.size()};
  Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &in);
  Geometry* read = nullptr;
  if (StreamFindChunk(stream, 0x0F, nullptr, nullptr) != 0) read = GeometryStreamRead(stream);
  StreamClose(stream, nullptr);
  ErrorRecord error;
  ErrorGetAndClear(&error);
  ASSERT_NE(read, nullptr) << std::hex << error.code << " " << error.pluginId;
  ASSERT_NE(read->instanceData, nullptr);
  Log(true);
  Atomic* copy = AddAtomic(read, {0, 0, 5});
  EXPECT_EQ(Draw(copy), instanced);
  EXPECT_EQ(Calls("CreateIndexBuffer"), 0u);
  const D3D8MeshRecord& back = D3D8InstanceRecords(D3D8InstanceHeaderOf(copy->geometry->instanceData))[0];
  EXPECT_EQ(back.material, MaterialListGet(&copy->geometry->materials, 0));
}

// Every field the reader depends on is checked against the chunk and
// itself; a refused body leaves nothing made and the target unchanged.
TEST_F(NativeTest, NativeReaderRefusesWhatItCannotTrust) {
  Atomic* source = Triangle();
  MakeNative(source);
  const Bytes good = NativeBody(source->geometry);
  ASSERT_EQ(good.size(), 122u);
  struct Row {
    const char* what;
    size_t at;
    uint32_t value;
    bool accepted;
  };
  const Row rows[] = {
      {"as written", 0, 0, true},
      {"platform 7", 12, 7, false},
      {"version 0x34000", 8, LibraryStampMake(0x34000, 0x65), false},
      {"version 0x37003", 8, LibraryStampMake(0x37003, 0x65), false},
      {"version 0x35000", 8, LibraryStampMake(0x35000, 0x65), true},
      {"not a struct chunk", 0, 2, false},
      {"chunk longer than the extension", 4, 111, false},
      {"n not 44 x meshes + 4", 16, 52, false},
      {"two meshes in 48 bytes", 22, 2, false},
      {"stride not the format's", 24 + 4, 20, false},
      {"a format bit the instance step never sets", 24 + 20, 0x1042, false},
      {"positions with weights", 24 + 20, 0x46, false},
      {"primitive 3", 24 + 24, 3, false},
      {"65537 vertices", 24 + 8, 65537, false},
      {"one vertex more than stored", 24 + 8, 4, false},
      {"index count past the chunk", 24 + 12, 0x10000, false},
      {"material 1 of 1", 24 + 16, 1, false},
      {"index 3 of 3 vertices", 68, 3, false},
  };
  const int live = hooks::LiveResources();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes bytes = good;
    if (row.at == 68) {
      bytes[68] = static_cast<uint8_t>(row.value);
    } else if (row.at == 22) {
      bytes[22] = static_cast<uint8_t>(row.value);
    } else if (row.what != std::string("as written")) {
      PutU32(&bytes[row.at], row.value);
    }
    Geometry* target = MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit);
    ASSERT_NE(target, nullptr);
    target->flags |= kGeometryNative;
    ErrorRecord ignored;
    ErrorGetAndClear(&ignored);
    const bool accepted = ReadNative(bytes, target) != nullptr;
    EXPECT_EQ(accepted, row.accepted);
    if (!accepted) {
      EXPECT_EQ(target->instanceData, nullptr);
      EXPECT_EQ(hooks::LiveResources(), live);
      ErrorRecord error;
      ErrorGetAndClear(&error);
      EXPECT_EQ(error.code, static_cast<uint32_t>(kErrorBadChunk));
    } else {
      EXPECT_NE(target->instanceData, nullptr);
    }
    GeometryDestroy(target);
    EXPECT_EQ(hooks::LiveResources(), live);
  }
}

// A record stored as a dynamic buffer is read into a managed range all the
// same: the vertices have nowhere to come back from, so they must outlive
// a lost device.
TEST_F(NativeTest, NativeVerticesSurviveALostDevice) {
  Atomic* source = Triangle();
  const std::vector<uint32_t> instanced = Draw(source);
  MakeNative(source);
  Bytes body = NativeBody(source->geometry);
  ASSERT_EQ(body.size(), 122u);
  body[24 + 41] = 0;  // stored as not pooled
  Geometry* target = MakeGeometry(kTriangle, {0, 1, 2}, kGeometryPrelit);
  target->flags |= kGeometryNative;
  ASSERT_NE(ReadNative(body, target), nullptr);
  const D3D8MeshRecord& r = D3D8InstanceRecords(D3D8InstanceHeaderOf(target->instanceData))[0];
  EXPECT_EQ(r.pooled, 1u);
  WorldRemoveClump(world, clumps.back());
  ClumpDestroy(clumps.back());
  clumps.clear();
  Atomic* atomic = AddAtomic(target, {0, 0, 5});
  EXPECT_EQ(Draw(atomic), instanced);
  ASSERT_NE(CameraShowRaster(camera, nullptr, 0), nullptr);
  hooks::LoseDevice(D3D8Device);
  EXPECT_EQ(CameraBeginUpdate(camera), nullptr);
  CameraEndUpdate(camera);
  hooks::AllowReset(D3D8Device);
  EXPECT_EQ(Draw(atomic), instanced);
}

}  // namespace
}  // namespace d3d8test
