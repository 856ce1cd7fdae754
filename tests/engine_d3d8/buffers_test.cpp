// Vertex sizes of flexible formats, the created-buffer list and the
// dynamic vertex ring.
#include <cstring>
#include <vector>

#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device.h"
#include "tests/engine_d3d8/driver_fixture.h"

namespace d3d8test {
namespace {

// The size is the sum of the position, blend weights, normal, colours, point size and texture
// coordinate sets; a set without an explicit size counts as two floats. The blended row with
// specular and point size gives 12 + 12 + 4 + 4 = 32, and a format of 0 gives 0.
TEST(VertexSize, FromFlexibleFormats) {
  struct Row {
    uint32_t fvf;
    uint32_t bytes;
  };
  const Row rows[] = {
      {D3DFVF_XYZ, 12},
      {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1, 28},                  // 2D vertices
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, 36},     // the engine's 3D vertices
      {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 24},
      {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16},
      {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2, 44},
      {D3DFVF_XYZB3 | D3DFVF_SPECULAR | D3DFVF_PSIZE, 32},
      {D3DFVF_XYZB5, 32},
      {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(0) | D3DFVF_TEXCOORDSIZE4(1), 12 + 4 + 16},
      {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), 24},
      {0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fvf);
    EXPECT_EQ(D3D8VertexSizeFromFVF(row.fvf), row.bytes);
  }
}

class BufferTest : public DriverTest {
 protected:
  struct Lock {
    uint32_t buffer;  // ring index
    uint32_t offset;
    uint32_t first;
  };
  // Locks room for count vertices, zeroes all of it and unlocks it, then reports where the ring
  // placed it. A failed lock returns buffer 99, which is no ring index, so callers can tell
  // failure from buffer 0.
  Lock Take(uint32_t stride, uint32_t count) {
    IDirect3DVertexBuffer8* buffer = nullptr;
    uint32_t first = 0;
    uint8_t* data = nullptr;
    Lock lock{99, 0, 0};
    if (D3D8DynamicVertexBufferLock(stride, count, &buffer, &first, &data) == 0) return lock;
    std::memset(data, 0, static_cast<size_t>(stride) * count);
    D3D8DynamicVertexBufferUnlock(buffer);
    lock.buffer = D3D8DynamicVertexRingCurrent();
    EXPECT_EQ(D3D8DynamicVertexRingEntry(lock.buffer).buffer, buffer);
    lock.first = first;
    // The byte offset is not returned by the lock, so it is read from the call log. The last Lock
    // entry wins, and without Log(true) beforehand the offset stays 0.
    for (const hooks::CallRecord& call : hooks::CallLog()) {
      if (std::strcmp(call.method, "Lock") == 0) lock.offset = static_cast<uint32_t>(call.a);
    }
    return lock;
  }
};

// Appends round the offset up to the stride; a request that fits nowhere
// moves to the next buffer at offset 0.
TEST_F(BufferTest, RingAppendsThenMovesOn) {
  StartEngine();
  Log(true);
  struct Row {
    uint32_t stride, count;
    uint32_t buffer, offset, first;
  };
  // The first vertex is the offset divided by the stride: 2800 rounded up to 24 is 2808, and 2808
  // / 24 = 117. After the third row the ring stands at 3056 + 256000 = 259056, so 28000 more would
  // pass the 0x40000 (262144) bytes of buffer 0.
  const Row rows[] = {
      {28, 100, 0, 0, 0},              // 2800 bytes
      {24, 10, 0, 2808, 117},          // rounded up to 24
      {16, 16000, 0, 3056, 191},       // 256000 bytes still fit
      {28, 1000, 1, 0, 0},             // 28000 no longer fit in buffer 0
      {36, 1, 1, 28008, 778},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stride * 100000 + row.count);
    const Lock lock = Take(row.stride, row.count);
    EXPECT_EQ(lock.buffer, row.buffer);
    EXPECT_EQ(lock.offset, row.offset);
    EXPECT_EQ(lock.first, row.first);
  }
}

TEST_F(BufferTest, RingRequestAboveTheCapacityReplacesTheBuffer) {
  StartEngine();
  Log(true);
  const Lock lock = Take(4, 0x20000);  // 0x80000 bytes
  EXPECT_EQ(lock.offset, 0u);
  EXPECT_EQ(D3D8DynamicVertexRingEntry(lock.buffer).capacity, 0x80000u);
  EXPECT_EQ(Calls("CreateVertexBuffer"), 1u);
  // The freed 0x40000 record is the largest free one: it takes the new
  // buffer.
  EXPECT_EQ(D3D8VertexBufferRecordCount(), 4u);
  EXPECT_EQ(D3D8VertexBufferInUseCount(), 4u);
}

TEST_F(BufferTest, FailedRingGrowthFailsTheLockAndRecovers) {
  StartEngine();
  // Set after the start, so that it hits the ring's growth and not a buffer the start itself
  // creates.
  hooks::InjectFailure(hooks::FailPoint::kCreate, 1);
  IDirect3DVertexBuffer8* buffer = nullptr;
  uint32_t first = 0;
  uint8_t* data = nullptr;
  EXPECT_EQ(D3D8DynamicVertexBufferLock(4, 0x20000, &buffer, &first, &data), 0);
  const uint32_t current = D3D8DynamicVertexRingCurrent();
  // A failed growth leaves the current entry empty, with neither capacity nor buffer, so the next
  // lock creates a buffer instead of using a stale one.
  EXPECT_EQ(D3D8DynamicVertexRingEntry(current).capacity, 0u);
  EXPECT_EQ(D3D8DynamicVertexRingEntry(current).buffer, nullptr);
  const Lock lock = Take(4, 0x20000);
  EXPECT_NE(lock.buffer, 99u);
  EXPECT_EQ(D3D8DynamicVertexRingEntry(lock.buffer).capacity, 0x80000u);
}

TEST_F(BufferTest, WithoutHardwareTransformOneBufferFromTheStart) {
  hooks::SetProfile(hooks::Profile::kB);
  RestoreDesktop(hooks::Profile::kB);
  StartEngine();
  EXPECT_EQ(D3D8DynamicVertexRingEntry(1).buffer, nullptr);
  EXPECT_EQ(D3D8DynamicVertexRingEntry(0).capacity, 0x40000u);
  Log(true);
  // The single buffer starts over at 0 for each lock. Appending would have put these 280-byte
  // requests at 0, 280 and 560.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Lock lock = Take(28, 10);
    EXPECT_EQ(lock.buffer, 0u);
    EXPECT_EQ(lock.offset, 0u);
  }
}

TEST_F(BufferTest, CreatedBuffersAreReusedBySizeAndFormat) {
  StartEngine();
  Log(true);
  IDirect3DVertexBuffer8* a = nullptr;
  IDirect3DVertexBuffer8* b = nullptr;
  ASSERT_EQ(D3D8VertexBufferRequest(0x142, 2400, &a), 1);
  // Release gives the buffer back to the driver's list, where the next request of equal format and
  // size finds it; hence one creation for two requests.
  D3D8VertexBufferRelease(a);
  ASSERT_EQ(D3D8VertexBufferRequest(0x142, 2400, &b), 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(Calls("CreateVertexBuffer"), 1u);
  for (const hooks::CallRecord& call : hooks::CallLog()) {
    if (std::strcmp(call.method, "CreateVertexBuffer") == 0) {
      EXPECT_EQ(call.a, 2400u);
      EXPECT_EQ(call.b, static_cast<uint64_t>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    }
  }
  // Stop nulls the owner's slot.
  ASSERT_EQ(EngineStop(), 1);
  // The variable b was only handed over at the request, so the driver keeps its address. An
  // owner's slot must therefore stay valid until the buffer is released or the engine stops.
  EXPECT_EQ(b, nullptr);
}

}  // namespace
}  // namespace d3d8test
