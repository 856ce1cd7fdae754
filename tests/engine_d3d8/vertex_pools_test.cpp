// Ranges of the stride pools: first fit, base-vertex rounding, merging on
// release, buffer sizes; and the driver's index buffers.
#include <cstring>
#include <vector>

#include "engine/d3d8/d3d8_buffers.h"
#include "engine/d3d8/d3d8_device.h"
#include "engine/d3d8/d3d8_vertex_pools.h"
#include "tests/engine_d3d8/driver_fixture.h"

namespace d3d8test {
namespace {

// 28 bytes a vertex.
constexpr uint32_t kFvf28 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
// 0x20000 rounded up to 28: 4682 vertices.
constexpr uint32_t kPool28 = 131096;

class PoolTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    StartEngine();
    D3D8VertexBufferPoolsOpen();
  }
  void TearDown() override {
    D3D8VertexBufferPoolsClose();
    DriverTest::TearDown();
  }
  struct Range {
    IDirect3DVertexBuffer8* buffer = nullptr;
    uint32_t base = 0;
  };
  Range Take(uint32_t fvf, uint32_t size) {
    Range range;
    EXPECT_EQ(D3D8VertexBufferCreate(fvf, size, &range.buffer, &range.base), 1);
    return range;
  }
  std::vector<D3D8PoolRange> Ranges(uint32_t key) {
    std::vector<D3D8PoolRange> out(16);
    out.resize(D3D8VertexPoolRanges(key, out.data(), 16));
    return out;
  }
  // Lengths of the CreateVertexBuffer calls logged.
  std::vector<uint64_t> Created() {
    std::vector<uint64_t> lengths;
    for (const hooks::CallRecord& call : hooks::CallLog())
      if (std::strcmp(call.method, "CreateVertexBuffer") == 0) lengths.push_back(call.a);
    return lengths;
  }
};

TEST_F(PoolTest, VertexBufferRangesRoundTheBaseVertexUp) {
  Log(true);
  struct Row {
    uint32_t size;
    uint32_t base;
    uint32_t freeStart;  // the pool's one free range afterwards
  };
  // Stride 28: a 24-byte range leaves the next one to start at vertex 1
  // (byte 28), consuming the 4 bytes between.
  const Row rows[] = {
      {24, 0, 24},
      {56, 1, 84},
      {28, 3, 112},
      {1, 4, 113},
      {28, 5, 168},
  };
  IDirect3DVertexBuffer8* first = nullptr;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    const Range range = Take(kFvf28, row.size);
    if (first == nullptr) first = range.buffer;
    EXPECT_EQ(range.buffer, first);
    EXPECT_EQ(range.base, row.base);
    const std::vector<D3D8PoolRange> left = Ranges(kFvf28);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].start, row.freeStart);
    EXPECT_EQ(left[0].length, kPool28 - row.freeStart);
  }
  EXPECT_EQ(Created(), std::vector<uint64_t>{kPool28});
  EXPECT_EQ(D3D8VertexPoolBufferCount(kFvf28), 1u);
}

TEST_F(PoolTest, VertexBufferNeighboursMergeAndServeTheirTotal) {
  const Range a = Take(kFvf28, 280);  // bytes 0..280
  const Range b = Take(kFvf28, 280);  // 280..560
  const Range c = Take(kFvf28, 280);  // 560..840
  EXPECT_EQ(b.base, 10u);
  EXPECT_EQ(c.base, 20u);
  // Free the outer two first (no neighbour for a, c merges into the tail),
  // then the middle, which joins all three.
  D3D8VertexBufferDestroy(kFvf28, 280, a.buffer, a.base);
  D3D8VertexBufferDestroy(kFvf28, 280, c.buffer, c.base);
  ASSERT_EQ(Ranges(kFvf28).size(), 2u);
  D3D8VertexBufferDestroy(kFvf28, 280, b.buffer, b.base);
  const std::vector<D3D8PoolRange> left = Ranges(kFvf28);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].start, 0u);
  EXPECT_EQ(left[0].length, kPool28);

  // Two neighbours freed alone merge into one range that an allocation of
  // their total takes whole.
  const Range d = Take(kFvf28, 280);
  const Range e = Take(kFvf28, 280);
  const Range f = Take(kFvf28, 280);
  D3D8VertexBufferDestroy(kFvf28, 280, d.buffer, d.base);
  D3D8VertexBufferDestroy(kFvf28, 280, e.buffer, e.base);
  std::vector<D3D8PoolRange> merged = Ranges(kFvf28);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].start, 0u);
  EXPECT_EQ(merged[0].length, 560u);
  const Range g = Take(kFvf28, 560);
  EXPECT_EQ(g.base, 0u);
  EXPECT_EQ(g.buffer, d.buffer);
  ASSERT_EQ(Ranges(kFvf28).size(), 1u);
  D3D8VertexBufferDestroy(kFvf28, 560, g.buffer, g.base);
  D3D8VertexBufferDestroy(kFvf28, 280, f.buffer, f.base);
  EXPECT_EQ(D3D8VertexPoolBufferCount(kFvf28), 1u);
}

TEST_F(PoolTest, VertexBufferBuffersFitLargeRequestsAndPoolsStaySeparate) {
  Log(true);
  struct Row {
    uint32_t fvf;
    uint32_t size;
    uint64_t created;  // 0: no new buffer
  };
  const Row rows[] = {
      {kFvf28, 0x30000, 0x30000},  // above the pool size: exactly its size
      {kFvf28, 28, kPool28},       // the big buffer is used up
      {D3DFVF_XYZ, 12, 0x20000},   // another format, another pool (12 divides 0x20000? no: rounded)
  };
  // 0x20000 / 12 is not whole: 10923 vertices, 131076 bytes.
  const uint64_t expected[] = {0x30000, kPool28, 131076};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    Take(row.fvf, row.size);
  }
  EXPECT_EQ(Created(), std::vector<uint64_t>(std::begin(expected), std::end(expected)));
  EXPECT_EQ(D3D8VertexPoolCount(), 2u);
  EXPECT_EQ(D3D8VertexPoolBufferCount(kFvf28), 2u);
}

// A free range exactly `size` long whose start is not on a vertex cannot
// hold the range once its start is rounded up; it is passed over instead of
// handing out bytes beyond its end.
TEST_F(PoolTest, VertexBufferRoundingNeverOverrunsARange) {
  const Range a = Take(kFvf28, 24);
  const Range b = Take(kFvf28, kPool28 - 24);  // fits only from byte 24, not from 28
  EXPECT_NE(b.buffer, a.buffer);
  EXPECT_EQ(b.base, 0u);
  EXPECT_EQ(D3D8VertexPoolBufferCount(kFvf28), 2u);
  const std::vector<D3D8PoolRange> left = Ranges(kFvf28);
  // The new buffer keeps its last 24 bytes; the first keeps all but its
  // first 24.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].buffer, b.buffer);
  EXPECT_EQ(left[0].start, kPool28 - 24);
  EXPECT_EQ(left[0].length, 24u);
  EXPECT_EQ(left[1].buffer, a.buffer);
  EXPECT_EQ(left[1].start, 24u);
  EXPECT_EQ(left[1].length, kPool28 - 24);
}

TEST_F(PoolTest, VertexBufferStrideDestroyFindsNoPool) {
  const Range a = Take(kFvf28, 280);
  D3D8StrideVertexBufferDestroy(28, 280, a.buffer, a.base);
  const std::vector<D3D8PoolRange> left = Ranges(kFvf28);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].start, 280u);
  EXPECT_EQ(D3D8VertexPoolCount(), 1u);
}

TEST_F(PoolTest, VertexBufferCreationFailureHandsOutNothing) {
  hooks::InjectFailure(hooks::FailPoint::kCreate, 1);
  IDirect3DVertexBuffer8* buffer = nullptr;
  uint32_t base = 7;
  EXPECT_EQ(D3D8VertexBufferCreate(kFvf28, 28, &buffer, &base), 0);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(D3D8VertexPoolBufferCount(kFvf28), 0u);
  EXPECT_TRUE(Ranges(kFvf28).empty());
  // The next request succeeds.
  EXPECT_EQ(Take(kFvf28, 28).base, 0u);
}

TEST_F(PoolTest, VertexBufferIndexBuffersAreSixteenBitManaged) {
  Log(true);
  IDirect3DIndexBuffer8* buffer = nullptr;
  ASSERT_EQ(D3D8IndexBufferCreate(100, &buffer), 1);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(Calls("CreateIndexBuffer"), 1u);
  EXPECT_EQ(hooks::CallLog().back().a, 200u);
  EXPECT_EQ(hooks::CallLog().back().b, static_cast<uint64_t>(D3DUSAGE_WRITEONLY));
  EXPECT_EQ(hooks::LiveResources(D3DPOOL_MANAGED), 1);
  buffer->Release();
  hooks::InjectFailure(hooks::FailPoint::kCreate, 1);
  EXPECT_EQ(D3D8IndexBufferCreate(10, &buffer), 0);
  EXPECT_EQ(buffer, nullptr);
}

// Texture-coordinate counts above eight name no format: no size, and no
// range is handed out for them.
TEST_F(PoolTest, VertexBufferFormatsOfMoreThanEightSetsHaveNoSize) {
  struct Row {
    uint32_t sets;
    uint32_t bytes;
  };
  const Row rows[] = {{8, 12 + 64}, {9, 0}, {15, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sets);
    const uint32_t fvf = D3DFVF_XYZ | row.sets << D3DFVF_TEXCOUNT_SHIFT;
    EXPECT_EQ(D3D8VertexSizeFromFVF(fvf), row.bytes);
    IDirect3DVertexBuffer8* buffer = nullptr;
    uint32_t base = 0;
    EXPECT_EQ(D3D8VertexBufferCreate(fvf, 64, &buffer, &base), row.bytes != 0 ? 1 : 0);
  }
}

}  // namespace
}  // namespace d3d8test
