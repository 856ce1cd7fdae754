// The resource arena: which entry is evicted across frames, what eviction
// does to the owner, touching, merging of freed blocks, emptying, and the
// arena sizes that give no heap or refuse to open. Arena sizes are worked
// out from the header sizes: the arena's record takes the first 32 bytes,
// and each entry takes a 32-byte block header plus its own header and data
// rounded up to 32.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/resource_arena.h"
#include "test_kit.h"

using testkit::CountingMemory;
using testkit::TakeError;

namespace {

constexpr uint32_t RoundUp32(uint32_t n) { return (n + 31) & ~31u; }
// The bytes one entry of `size` data bytes takes in the arena.
constexpr uint32_t Footprint(uint32_t size) {
  return kResourceArenaBlockHeader + RoundUp32(static_cast<uint32_t>(sizeof(ResourceArenaEntry)) + size);
}
// An arena that holds exactly `count` entries of `size` bytes.
constexpr uint32_t ArenaFor(uint32_t count, uint32_t size) {
  return kResourceArenaFirstBlock + count * Footprint(size);
}

// Owners: each names itself, keeps its entry, and logs its destruction.
std::vector<std::string> g_destroyed;

struct Owner {
  std::string name;
  ResourceArenaEntry* entry = nullptr;
};

void Destroyed(ResourceArenaEntry* entry) { g_destroyed.push_back(static_cast<Owner*>(entry->owner)->name); }

class Arena : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    g_destroyed.clear();
  }
  void StartWith(uint32_t arenaSize) {
    ASSERT_NE(EngineInit(CountingMemory::Table(), kEngineFlagNoFreeLists, arenaSize), 0);
    ASSERT_EQ(EngineOpen(&window_), 1);
    ASSERT_EQ(EngineStart(), 1);
  }
  ResourceArenaEntry* Alloc(Owner* owner, uint32_t size) {
    return ResourceArenaAlloc(owner, &owner->entry, size, Destroyed);
  }
  Owner a_{"a"}, b_{"b"}, c_{"c"}, d_{"d"}, e_{"e"}, f_{"f"};
};

TEST_F(Arena, ArenaEvictsTheOlderListsTailBeforeTheCurrentFrames) {
  struct Row {
    const char* what;
    bool nextFrame;  // between the four entries and the fifth
    bool touchA;     // a used again in the new frame
    std::vector<std::string> evicted;
    uint32_t evictedThisFrame;
  };
  const Row rows[] = {
      {"fifth in the next frame: the oldest goes", true, false, {"a"}, 0},
      {"a touched in the new frame survives", true, true, {"b"}, 0},
      {"all in one frame: the current frame's oldest goes", false, false, {"a"}, 256},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StartWith(ArenaFor(4, 256));
    g_destroyed.clear();
    for (Owner* o : {&a_, &b_, &c_, &d_}) ASSERT_NE(Alloc(o, 256), nullptr);
    EXPECT_TRUE(g_destroyed.empty()) << "four entries fit";
    EXPECT_EQ(ResourceArenaBytesInUse(), 1024u);
    if (row.nextFrame) ResourceArenaNextFrame();
    if (row.touchA) ResourceArenaTouch(a_.entry);
    ASSERT_NE(Alloc(&e_, 256), nullptr);
    EXPECT_EQ(g_destroyed, row.evicted);
    EXPECT_EQ(ResourceArenaBytesEvictedThisFrame(), row.evictedThisFrame);
    EXPECT_EQ(ResourceArenaBytesInUse(), 1024u);
    testkit::ShutDownEngine();
  }
}

TEST_F(Arena, ArenaEvictionClearsTheOwnersSlotAndCallsBackOnce) {
  StartWith(ArenaFor(1, 100));
  ResourceArenaEntry* first = Alloc(&a_, 100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(a_.entry, first);
  EXPECT_EQ(first->owner, &a_);
  EXPECT_EQ(first->size, 100u);
  ASSERT_NE(Alloc(&b_, 100), nullptr);
  EXPECT_EQ(a_.entry, nullptr);
  EXPECT_EQ(g_destroyed, std::vector<std::string>{"a"});
  ASSERT_EQ(ResourceArenaFree(b_.entry), 1);
  EXPECT_EQ(b_.entry, nullptr);
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(ResourceArenaBytesInUse(), 0u);
}

TEST_F(Arena, ArenaFreedNeighboursMergeIntoOneBlock) {
  StartWith(ArenaFor(4, 256));
  for (Owner* o : {&a_, &b_, &c_, &d_}) ASSERT_NE(Alloc(o, 256), nullptr);
  ResourceArenaFree(c_.entry);
  ResourceArenaFree(b_.entry);
  ResourceArenaFree(d_.entry);
  g_destroyed.clear();
  // The three blocks and the two headers between them make one.
  const uint32_t merged = 3 * Footprint(256) - kResourceArenaBlockHeader;
  ASSERT_NE(Alloc(&e_, merged - static_cast<uint32_t>(sizeof(ResourceArenaEntry))), nullptr);
  EXPECT_TRUE(g_destroyed.empty()) << "it fitted without evicting a";
  EXPECT_NE(a_.entry, nullptr);
}

TEST_F(Arena, ArenaFirstFitTakesTheLowestFreeBlock) {
  StartWith(ArenaFor(4, 256));
  for (Owner* o : {&a_, &b_, &c_, &d_}) ASSERT_NE(Alloc(o, 256), nullptr);
  ResourceArenaEntry* lowest = a_.entry;
  ResourceArenaEntry* third = c_.entry;
  ResourceArenaFree(c_.entry);
  ResourceArenaFree(a_.entry);
  EXPECT_EQ(Alloc(&e_, 200), lowest);
  EXPECT_EQ(Alloc(&f_, 256), third);
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"c", "a"})) << "freed, nothing evicted";
}

TEST_F(Arena, ArenaRefusals) {
  struct Row {
    const char* what;
    uint32_t arenaSize;
    uint32_t request;
  };
  const Row rows[] = {
      {"no arena", 0, 16},
      {"never fits, so nothing is evicted", ArenaFor(2, 64), 2 * Footprint(64)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StartWith(row.arenaSize);
    g_destroyed.clear();
    if (row.arenaSize != 0) {
      ASSERT_NE(Alloc(&a_, 64), nullptr);
    }
    EXPECT_EQ(Alloc(&b_, row.request), nullptr);
    const ErrorRecord error = TakeError();
    EXPECT_EQ(error.pluginId, 1);
    EXPECT_EQ(error.code, kErrorResourceArena);
    EXPECT_TRUE(g_destroyed.empty());
    EXPECT_EQ(b_.entry, nullptr);
    testkit::ShutDownEngine();
  }
}

TEST_F(Arena, ArenaTooSmallToHoldABlockFailsTheStart) {
  ASSERT_NE(EngineInit(CountingMemory::Table(), kEngineFlagNoFreeLists, 95), 0);
  ASSERT_EQ(EngineOpen(&window_), 1);
  EXPECT_EQ(EngineStart(), 0);
  const ErrorRecord error = TakeError();
  EXPECT_EQ(error.pluginId, 1);
  EXPECT_EQ(error.code, kErrorResourceArena);
  testkit::ShutDownEngine();
  // The smallest arena that opens holds one block of 32 bytes, too small
  // for even an entry's header.
  StartWith(96);
  EXPECT_EQ(Alloc(&a_, 0), nullptr);
  EXPECT_EQ(TakeError().code, kErrorResourceArena);
}

TEST_F(Arena, ArenaEmptyFreesEverythingAndCloseCallsBack) {
  StartWith(ArenaFor(4, 64));
  for (Owner* o : {&a_, &b_}) Alloc(o, 64);
  ResourceArenaNextFrame();
  Alloc(&c_, 64);
  EXPECT_EQ(ResourceArenaEmpty(), 1);
  EXPECT_EQ(g_destroyed.size(), 3u);
  EXPECT_EQ(ResourceArenaBytesInUse(), 0u);
  for (Owner* o : {&a_, &b_, &c_}) EXPECT_EQ(o->entry, nullptr);
  // Everything fits again.
  for (Owner* o : {&a_, &b_, &c_, &d_}) EXPECT_NE(Alloc(o, 64), nullptr);
  g_destroyed.clear();
  ASSERT_EQ(EngineStop(), 1);
  EXPECT_EQ(g_destroyed.size(), 4u) << "closing the module empties the arena";
}

TEST_F(Arena, ArenaEntryKeptOutsideTheArenaIsFreedThroughTheMemoryFunctions) {
  StartWith(ArenaFor(1, 64));
  auto* outside = static_cast<ResourceArenaEntry*>(EngineMalloc(sizeof(ResourceArenaEntry) + 64, 0));
  *outside = ResourceArenaEntry();
  outside->owner = &a_;
  outside->ownerSlot = &a_.entry;
  outside->destroy = Destroyed;
  a_.entry = outside;
  EXPECT_EQ(ResourceArenaTouch(outside), outside) << "touching it changes nothing";
  EXPECT_EQ(ResourceArenaFree(outside), 1);
  EXPECT_EQ(a_.entry, nullptr);
  EXPECT_EQ(g_destroyed, std::vector<std::string>{"a"});
  // The fixture's teardown finds the block freed.
}

// What the show function saw of the arena when it was called.
uint32_t g_evictedAtShow = 0xFFFFFFFF;
int32_t Show(void*, void*, int32_t) {
  g_evictedAtShow = ResourceArenaBytesEvictedThisFrame();
  return 1;
}

TEST_F(Arena, ArenaShowingARasterStartsTheNextFrameFirst) {
  StartWith(ArenaFor(1, 64));
  g_engineInstance->standardFunctions.slots[kStdRasterShowRaster] = Show;
  Alloc(&a_, 64);
  Alloc(&b_, 64);
  ASSERT_EQ(ResourceArenaBytesEvictedThisFrame(), 64u);
  Raster raster;
  RasterShowRaster(&raster, nullptr, 0);
  EXPECT_EQ(g_evictedAtShow, 0u);
  g_destroyed.clear();
  Alloc(&c_, 64);
  EXPECT_EQ(g_destroyed, std::vector<std::string>{"b"});
  EXPECT_EQ(ResourceArenaBytesEvictedThisFrame(), 0u) << "b was evicted from the older list";
}

}  // namespace
