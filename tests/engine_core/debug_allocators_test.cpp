// The debugging allocators: the switched-off stack allocator and the pool
// of equal entries that stands in for the engine's allocate and free pair.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/core/debug_allocators.h"
#include "engine/core/memory.h"
#include "test_kit.h"

using testkit::CountingMemory;

namespace {

class DebugAllocators : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(EngineInit(CountingMemory::Table(), kEngineFlagNoFreeLists, 0), 1);
    heap_ = *MemoryGetFunctions();
  }
  void TearDown() override {
    MemoryPoolInstall(0, 0, 0, 0);
    for (int32_t slot = 0; slot < kMemoryPoolSlots; ++slot) MemoryPoolDestroy(slot);
    EngineTest::TearDown();
  }
  bool HeapInstalled() const {
    const MemoryFunctionTable* now = MemoryGetFunctions();
    return now->allocate == heap_.allocate && now->free == heap_.free && now->reallocate == heap_.reallocate &&
           now->allocateZeroed == heap_.allocateZeroed;
  }
  MemoryFunctionTable heap_ = {};
};

TEST_F(DebugAllocators, TheStackAllocatorIsSwitchedOff) {
  const uint64_t before = CountingMemory::Allocations();
  MemoryStackCreate();
  MemoryStackInstall();
  EXPECT_TRUE(HeapInstalled());
  MemoryStackDestroy();
  EXPECT_EQ(CountingMemory::Allocations(), before);
}

TEST_F(DebugAllocators, APoolSlotGetsOneBlockOfEntriesWithThirtyTwoBytesToSpare) {
  // Entry size: size + 32, kept on 16-byte boundaries.
  struct Row {
    int32_t slot;
    size_t size;
    int32_t count;
    int32_t result;
    size_t entrySize;
  } rows[] = {
      {0, 16, 4, 1, 48}, {3, 1, 10, 1, 48}, {15, 100, 2, 1, 144}, {16, 16, 4, 0, 0}, {-2, 16, 4, 0, 0}, {5, 16, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.slot * 1000 + static_cast<int>(row.size));
    CountingMemory::Reset();
    EXPECT_EQ(MemoryPoolInstall(1, row.slot, row.size, row.count), row.result);
    if (row.result == 0) {
      EXPECT_EQ(CountingMemory::Allocations(), 0u);
      continue;
    }
    const MemoryPool* pool = MemoryPoolGet(row.slot);
    EXPECT_EQ(pool->entrySize, row.entrySize);
    EXPECT_EQ(pool->capacity, row.count);
    ASSERT_EQ(CountingMemory::Hints(), std::vector<uint32_t>{0x30000});
    EXPECT_EQ(MemoryGetFunctions()->allocate, MemoryPoolAlloc);
    EXPECT_EQ(MemoryGetFunctions()->free, MemoryPoolFree);
    // The engine's allocations now come from the current slot, in order.
    EXPECT_EQ(EngineMalloc(row.size, 0), pool->base);
    EXPECT_EQ(EngineMalloc(1, 0), row.count > 1 ? pool->base + row.entrySize : nullptr);
  }
  // Slot -1 is the current slot (the last made current: 15).
  EXPECT_EQ(MemoryPoolInstall(1, kMemoryPoolCurrentSlot, 100, 2), 1);
  EXPECT_EQ(MemoryPoolGet(15)->nextIndex, 0) << "installing starts the slot empty";
}

TEST_F(DebugAllocators, APoolHandsOutItsEntriesInOrderAndTakesTheLastOneBack) {
  ASSERT_EQ(MemoryPoolInstall(1, 2, 16, 3), 1);
  const MemoryPool* pool = MemoryPoolGet(2);
  uint8_t* a = static_cast<uint8_t*>(MemoryPoolAlloc(16, 0));
  uint8_t* b = static_cast<uint8_t*>(MemoryPoolAlloc(16, 0));
  uint8_t* c = static_cast<uint8_t*>(MemoryPoolAlloc(16, 0));
  EXPECT_EQ(a, pool->base);
  EXPECT_EQ(b, pool->base + 48);
  EXPECT_EQ(c, pool->base + 96);
  EXPECT_EQ(MemoryPoolAlloc(1, 0), nullptr) << "full";
  struct Row {
    uint8_t* freed;
    int32_t nextIndex, count;
  } rows[] = {
      {b, 3, 2},  // from the middle: counted, not reused
      {c, 2, 1},  // the last one handed out is handed out next
      {a, 2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.freed - pool->base);
    MemoryPoolFree(row.freed);
    EXPECT_EQ(pool->nextIndex, row.nextIndex);
    EXPECT_EQ(pool->count, row.count);
  }
  EXPECT_EQ(MemoryPoolAlloc(16, 0), c);
  EXPECT_EQ(MemoryPoolAlloc(17, 0), nullptr) << "larger than an entry holds";
}

TEST_F(DebugAllocators, BlocksFromBeforeThePoolGoBackWhereTheyCameFrom) {
  const size_t live = CountingMemory::LiveBlocks();
  void* early = EngineMalloc(40, 0);
  auto* grown = static_cast<char*>(EngineMalloc(8, 0));
  ASSERT_EQ(MemoryPoolInstall(1, 0, 8, 2), 1);
  EngineFree(early);  // through the pool's free, to the heap it came from
  grown = static_cast<char*>(EngineRealloc(grown, 64, 0));
  ASSERT_NE(grown, nullptr);
  // A pool entry that must grow moves to the heap with its bytes.
  auto* entry = static_cast<char*>(EngineMalloc(8, 0));
  std::memcpy(entry, "pool ok", 8);
  auto* moved = static_cast<char*>(EngineRealloc(entry, 4096, 0));
  ASSERT_NE(moved, nullptr);
  EXPECT_STREQ(moved, "pool ok");
  EXPECT_EQ(MemoryPoolGet(0)->count, 0) << "the entry was given back";
  EngineFree(moved);
  EngineFree(grown);
  EXPECT_EQ(CountingMemory::LiveBlocks(), live + 1) << "only the pool's block is left";
  ASSERT_EQ(MemoryPoolInstall(0, 0, 0, 0), 1);
  EXPECT_TRUE(HeapInstalled());
  MemoryPoolDestroy(0);
  EXPECT_EQ(CountingMemory::LiveBlocks(), live);
  EXPECT_EQ(MemoryPoolGet(0)->base, nullptr);
}

TEST_F(DebugAllocators, DestroyingTheInstalledSlotPutsTheHeapBack) {
  ASSERT_EQ(MemoryPoolInstall(1, 4, 32, 8), 1);
  ASSERT_EQ(MemoryPoolInstall(1, 5, 32, 8), 1) << "a second slot made current";
  EXPECT_EQ(MemoryGetFunctions()->allocate, MemoryPoolAlloc);
  MemoryPoolDestroy(4);
  EXPECT_EQ(MemoryGetFunctions()->allocate, MemoryPoolAlloc) << "not the current slot";
  MemoryPoolDestroy(5);
  EXPECT_TRUE(HeapInstalled());
  void* block = EngineMalloc(16, 0);
  EXPECT_NE(block, nullptr);
  EngineFree(block);
  // A slot keeps its block: installing it again for more than it holds is
  // refused and changes nothing.
  ASSERT_EQ(MemoryPoolInstall(1, 6, 16, 2), 1);
  ASSERT_EQ(MemoryPoolInstall(0, 0, 0, 0), 1);
  EXPECT_EQ(MemoryPoolInstall(1, 6, 16, 3), 0);
  EXPECT_TRUE(HeapInstalled());
  EXPECT_EQ(MemoryPoolInstall(1, 6, 16, 2), 1);
}

}  // namespace
