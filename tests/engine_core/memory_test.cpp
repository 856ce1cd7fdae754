// Free lists in both engine modes, growable arrays and the string
// functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "engine/core/engine_array.h"
#include "engine/core/free_list.h"
#include "engine/core/memory.h"
#include "engine/core/string_functions.h"
#include "test_kit.h"

using testkit::CountingMemory;
using testkit::TakeError;

namespace {

// Runs each test on the counting memory table with flags 0, the mode in which entries come out of
// the lists' own blocks. The array and string tests use the same fixture through aliases, because
// they too need a running engine.
class FreeLists : public testkit::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(EngineInit(CountingMemory::Table(), 0, 0), 1);
  }
};

using Arrays = FreeLists;
using StringFunctionTable = FreeLists;

TEST_F(FreeLists, FillBlocksInBitmapOrderAndAddNewBlocksAtTheHead) {
  // The expected blocks are allocations divided by perBlock, rounded up, and bitmapBytes is one
  // bit per entry rounded up to whole bytes. With 10 per block, 11 allocations need 2 blocks and
  // 10 bits need 2 bytes.
  struct Row {
    uint32_t perBlock;
    int allocations;
    uint32_t blocks;
    uint32_t bitmapBytes;
  } rows[] = {{10, 11, 2, 2}, {8, 8, 1, 1}, {1, 3, 3, 1}, {64, 65, 2, 8}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.perBlock);
    FreeList* list = FreeListCreateEx(24, row.perBlock, 0, 0, nullptr, 0x4000E);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->bitmapBytes, row.bitmapBytes);
    std::vector<uint8_t*> entries;
    for (int i = 0; i < row.allocations; ++i) entries.push_back(static_cast<uint8_t*>(FreeListAlloc(list, 0x3000E)));
    EXPECT_EQ(FreeListBlockCount(list), row.blocks);
    // Within a block entries come in order, one entry size apart.
    for (uint32_t i = 1; i < std::min<uint32_t>(row.perBlock, row.allocations); ++i)
      EXPECT_EQ(entries[i], entries[0] + i * list->entrySize);
    // The last one opened a new block: entry 0 of the new head block.
    if (row.blocks > 1) {
      const uint8_t* last = entries.back();
      // entries[0] is the lowest entry of the first block, so this range covers all of that
      // block's entries. The new block may lie on either side of it in memory.
      const bool inFirstBlock = last >= entries[0] && last < entries[0] + list->entrySize * row.perBlock;
      EXPECT_FALSE(inFirstBlock);
      if (row.perBlock > 1) {
        // This takes entry 1 of the head block. With one entry per block it would open a further
        // block instead, hence the guard.
        EXPECT_EQ(FreeListAlloc(list, 0), last + list->entrySize) << "the new head block is searched first";
      }
      const uint32_t blocks = FreeListBlockCount(list);
      // With more than one entry per block the older block still holds its other entries and stays
      // in the list. With one per block this free empties it, so the count drops by one.
      EXPECT_EQ(FreeListFree(list, entries[0]), list);
      EXPECT_EQ(FreeListBlockCount(list), blocks - (row.perBlock == 1 ? 1 : 0)) << "an emptied block is given back";
      if (row.perBlock > 1) {
        // With the head block filled, the entry freed in the older block is
        // found before a block is added.
        for (uint32_t i = 2; i < row.perBlock; ++i) FreeListAlloc(list, 0);
        // Two entries of the head block are taken already, so the loop above takes the remaining
        // perBlock - 2, which is 8 for a block of 10. Only then must the search go on to the older
        // block.
        EXPECT_EQ(FreeListAlloc(list, 0), entries[0]);
        EXPECT_EQ(FreeListBlockCount(list), blocks);
      }
    }
    FreeListDestroy(list);
  }
}

TEST_F(FreeLists, AlignEveryEntryAndKeepItInsideItsBlock) {
  for (size_t size : {1, 4, 8, 33, 164}) {
    for (size_t alignment : {0, 4, 8, 16, 64}) {
      SCOPED_TRACE(testing::Message() << size << " bytes, alignment " << alignment);
      CountingMemory::Reset();
      FreeList* list = FreeListCreateEx(size, 5, alignment, 1, nullptr, 0x40000);
      ASSERT_NE(list, nullptr);
      // An alignment of 0 asks for the default one, so the checks below need the real value to
      // divide by.
      const size_t align = alignment == 0 ? kFreeListDefaultAlignment : alignment;
      EXPECT_EQ(list->entrySize % align, 0u);
      // Both conditions together force rounding up: 33 bytes at alignment 16 need an entry of at
      // least 48.
      EXPECT_GE(list->entrySize, size);
      // Five entries fill the single preallocated block exactly. The memset therefore reaches the
      // last byte of the block's last entry, and the block count has to stay at 1.
      for (int i = 0; i < 5; ++i) {
        auto* entry = static_cast<uint8_t*>(FreeListAlloc(list, 0));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(entry) % align, 0u);
        std::memset(entry, 0xEE, list->entrySize);  // ASan catches a write past the block
      }
      EXPECT_EQ(FreeListBlockCount(list), 1u);
      FreeListDestroy(list);
    }
  }
}

TEST_F(FreeLists, RejectForeignPointersAndIgnoreDoubleFrees) {
  FreeList* list = FreeListCreate(32, 4, 0, 0x40000);
  auto* a = static_cast<uint8_t*>(FreeListAlloc(list, 0));
  auto* b = static_cast<uint8_t*>(FreeListAlloc(list, 0));
  int local = 0;
  // An address outside the list's blocks must be turned down by a null answer, without being
  // written to or marked.
  EXPECT_EQ(FreeListFree(list, &local), nullptr);
  EXPECT_EQ(FreeListFree(list, a + 4), nullptr) << "inside an entry";
  EXPECT_EQ(FreeListFree(list, a - 16), nullptr) << "inside the block header";
  EXPECT_EQ(FreeListFree(list, a), list);
  // The second free answers like a successful one, so the return value does not tell them apart.
  // The two allocations at the end show that the bitmap is unchanged.
  EXPECT_EQ(FreeListFree(list, a), list) << "a double free changes nothing";
  EXPECT_EQ(FreeListFree(list, b + 4), nullptr) << "inside an entry of the block last freed in";
  // Four entries per block make this the first address after the last entry, the boundary where a
  // range check that is off by one would let it through.
  EXPECT_EQ(FreeListFree(list, a + 4 * list->entrySize), nullptr) << "just past that block's entries";
  EXPECT_EQ(FreeListAlloc(list, 0), a);
  // Entries are 32 bytes apart, so a + 32 is b and a + 64 is the third entry. Getting it shows
  // that a was handed out once and b was skipped.
  EXPECT_EQ(FreeListAlloc(list, 0), a + 64) << "b is still taken";
  (void)b;
  FreeListDestroy(list);
}

// Alloc and free at random through the engine's entry functions, in both
// modes, mirrored in a set: live entries never overlap and stay writable.
// Shapes: blocks smaller than a page (several share one), about a page
// (neighbours share one), and several pages; blocks that empty are taken
// again in scrambled order.
TEST(FreeListModel, MatchesASetInBothModes) {
  struct Shape {
    size_t size;
    uint32_t perBlock;
  } shapes[] = {{40, 16}, {64, 64}, {420, 64}, {24, 1}};
  // Flags 0 takes entries from blocks; with flags 1 the list never holds a block, which the block
  // count after the loop confirms.
  for (uint32_t flags : {0u, 1u}) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << ", " << shape.size << " x " << shape.perBlock);
      // There is no fixture here, so each combination of flags and shape shuts the engine down and
      // starts it afresh with its own counters.
      testkit::ShutDownEngine();
      CountingMemory::Reset();
      ASSERT_EQ(EngineInit(CountingMemory::Table(), flags, 0), 1);
      // The engine holds blocks of its own once it is up. Destroying the list must return to this
      // number, and only EngineTerm brings it to zero.
      const size_t baseline = CountingMemory::LiveBlocks();
      FreeList* list = FreeListCreate(shape.size, shape.perBlock, 0, 0x40000);
      // The fixed seed repeats the same sequence of operations in each run, so a failure can be
      // reproduced.
      std::mt19937 random(1234);
      std::set<uint8_t*> live;
      for (int op = 0; op < 20000; ++op) {
        // Phases of growth and of shrinking, so that blocks empty and fill.
        const uint32_t allocPercent = (op / 2500) % 2 == 0 ? 60 : 40;
        // Each phase lasts 2500 operations and shifts the number of live entries by about 500, up
        // at 60 percent and down at 40. An empty set forces an allocation, since there would be
        // nothing to free.
        if (live.empty() || random() % 100 < allocPercent) {
          auto* entry = static_cast<uint8_t*>(EngineFreeListAlloc(list, 0));
          ASSERT_NE(entry, nullptr);
          // The set is sorted and free of overlaps, so only the two neighbours of the new entry
          // can collide with it. For 40 bytes the next entry must start at least 40 bytes higher
          // and the previous one end at or below it.
          auto next = live.lower_bound(entry);
          if (next != live.end()) {
            ASSERT_GE(*next, entry + shape.size);
          }
          if (next != live.begin()) {
            ASSERT_LE(*std::prev(next) + shape.size, entry);
          }
          // Only the size asked for is written, not entrySize, because with flags 1 the memory
          // does not come from a block of the list. The bytes are not read back; the write itself
          // is the check.
          std::memset(entry, op & 0xFF, shape.size);
          live.insert(entry);
        } else {
          auto it = live.begin();
          std::advance(it, random() % live.size());
          // An address inside an entry can be recognised only against the list's blocks, so this
          // probe is left out with flags 1. The entry must survive it, as the proper free follows.
          if (flags == 0) {
            ASSERT_EQ(FreeListFree(list, *it + 4), nullptr) << "inside a live entry";
          }
          ASSERT_EQ(EngineFreeListFree(list, *it), list);
          live.erase(it);
        }
      }
      if (flags == 1) {
        EXPECT_EQ(FreeListBlockCount(list), 0u) << "the lists stay empty without free lists";
      }
      // With flags 1 the list has no blocks to give back on destruction, so each remaining entry
      // has to be freed by itself.
      for (uint8_t* entry : live) EngineFreeListFree(list, entry);
      FreeListDestroy(list);
      EXPECT_EQ(CountingMemory::LiveBlocks(), baseline);
      EngineTerm();
      EXPECT_EQ(CountingMemory::LiveBlocks(), 0u);
    }
  }
}

// A list that empties and fills again reuses its blocks' memory instead of
// asking the memory functions each time; what sits unused for a whole turn
// goes back, all but 64 KiB of it.
TEST_F(FreeLists, KeepEmptiedBlocksForTheNextFillAndLetIdleOnesGo) {
  const size_t before = CountingMemory::LiveBlocks();
  FreeList* list = FreeListCreateEx(64, 64, 0, 0, nullptr, 0x40000);
  ASSERT_NE(list, nullptr);
  auto fill = [list](size_t n) {
    std::vector<void*> entries;
    for (size_t i = 0; i < n; ++i) entries.push_back(FreeListAlloc(list, 0));
    return entries;
  };
  // Frees in the reverse of the allocation order. A failed ASSERT leaves only this lambda, not the
  // test that calls it.
  auto drain = [list](std::vector<void*>& entries) {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) ASSERT_EQ(FreeListFree(list, *it), list);
  };
  // 2560 entries at 64 per block fill exactly forty blocks.
  std::vector<void*> entries = fill(40 * 64);
  ASSERT_EQ(FreeListBlockCount(list), 40u);
  drain(entries);
  EXPECT_EQ(FreeListBlockCount(list), 0u) << "emptied blocks leave the list";
  EXPECT_EQ(FreeListFree(list, entries[0]), nullptr) << "an entry of a block that left is foreign";

  // Taken after the drain, so that a single request to the memory functions during the refill
  // would change the number.
  const uint64_t allocations = CountingMemory::Allocations();
  std::vector<void*> again = fill(40 * 64);
  EXPECT_EQ(CountingMemory::Allocations(), allocations) << "the emptied blocks' memory came back";
  EXPECT_EQ(FreeListBlockCount(list), 40u);
  EXPECT_EQ(std::set<void*>(again.begin(), again.end()).size(), again.size());
  drain(again);

  // Turns of four blocks: most of the forty are never needed again.
  for (int turn = 0; turn < 16; ++turn) {
    // Each turn needs four blocks, so the other thirty-six set aside by the earlier drain sit
    // unused.
    std::vector<void*> few = fill(4 * 64);
    drain(few);
  }
  const size_t kept = CountingMemory::LiveBlocks();
  EXPECT_EQ(FreeListPurge(list), 0u) << "the kept blocks had already left the list";
  // The purge answers 0 because no block is in the list, yet it still lets go of the blocks set
  // aside. The drop in live blocks is the only way to count them here.
  const size_t idle = kept - CountingMemory::LiveBlocks();
  EXPECT_GE(idle, 4u);
  // The entries of one block take 64 * 64 = 4096 bytes, so 64 KiB allows at most 16 blocks. The
  // lower bound of 4 is what the last turn used.
  EXPECT_LE(idle, 65536u / (64 * 64)) << "no more than 64 KiB stays";
  EXPECT_EQ(FreeListBlockCount(list), 0u);

  fill(3 * 64);  // destroyed with live entries and blocks kept aside
  FreeListDestroy(list);
  EXPECT_EQ(CountingMemory::LiveBlocks(), before);
}

// A walk callback that gets the list itself as its data, so that it can free the entry it is
// visiting.
void FreeEntry(void* entry, void* data) { FreeListFree(static_cast<FreeList*>(data), entry); }

TEST_F(FreeLists, AWalkMayFreeEveryEntryItVisits) {
  FreeList* list = FreeListCreate(16, 3, 0, 0x40000);
  std::vector<void*> entries;
  for (int i = 0; i < 10; ++i) entries.push_back(FreeListAlloc(list, 0));
  // Ten entries at three per block make three full blocks and one holding a single entry, so the
  // walk meets both kinds.
  ASSERT_EQ(FreeListBlockCount(list), 4u);
  int visited = 0;
  FreeListForAllUsed(
      list, [](void*, void* data) { ++*static_cast<int*>(data); }, &visited);
  EXPECT_EQ(visited, 10);
  // Freeing every entry (and so emptying every block) during the walk is
  // safe under ASan: blocks are given back only when the walk ends.
  EXPECT_EQ(FreeListForAllUsed(list, FreeEntry, list), list);
  EXPECT_EQ(FreeListBlockCount(list), 0u);
  FreeListDestroy(list);
}

TEST_F(FreeLists, PurgeAndPreallocationAndFailedCreation) {
  FreeList* list = FreeListCreateEx(64, 4, 0, 3, nullptr, 0x40000);
  EXPECT_EQ(FreeListBlockCount(list), 3u);
  void* kept = FreeListAlloc(list, 0);
  // The answer counts one entry size for each block let go: two empty blocks give 2 * entrySize,
  // although each has room for four entries.
  EXPECT_EQ(FreeListPurge(list), 2 * list->entrySize);
  EXPECT_EQ(FreeListBlockCount(list), 1u);
  FreeListFree(list, kept);
  FreeListDestroy(list);

  FreeListSetPreallocate(false);
  list = FreeListCreate(64, 4, 0, 0x40000);
  EXPECT_EQ(FreeListBlockCount(list), 0u) << "only the header";
  FreeListDestroy(list);
  // The switch is set without naming a list, so it has to be put back or later lists would be
  // created without their first block.
  FreeListSetPreallocate(true);

  // A failure in the middle of preallocation frees what was made, and a
  // caller's header survives (flags 3 while it lived).
  FreeList callerHeader;
  const size_t live = CountingMemory::LiveBlocks();
  // The third allocation from here fails, while five blocks were asked for, so some blocks exist
  // already when the creation gives up.
  CountingMemory::FailAt(3);
  EXPECT_EQ(FreeListCreateEx(64, 4, 0, 5, &callerHeader, 0x40000), nullptr);
  EXPECT_EQ(CountingMemory::LiveBlocks(), live);
  CountingMemory::FailAt(0);
  FreeList* own = FreeListCreateEx(64, 4, 0, 1, &callerHeader, 0x40000);
  EXPECT_EQ(own, &callerHeader);
  EXPECT_EQ(own->flags, 3u);
  // The header is a local variable here, so destroying the list may free its blocks but not the
  // header.
  FreeListDestroy(own);
}

TEST_F(FreeLists, ForgottenListsAreDestroyedAtTerm) {
  FreeListCreate(64, 4, 0, 0x40000);
  FreeList* other = FreeListCreate(8, 100, 0, 0x40000);
  // At 100 entries per block this leaves three blocks with live entries, which neither the purge
  // nor a free call removes. EngineTerm has to do it.
  for (int i = 0; i < 250; ++i) FreeListAlloc(other, 0);
  EXPECT_GT(FreeListPurgeAll(), 0u) << "the first list's empty block";
  EXPECT_EQ(EngineTerm(), 1);
  EXPECT_EQ(CountingMemory::LiveBlocks(), 0u);
}

TEST_F(Arrays, GrowByAQuarterAndSurviveAFailedGrowth) {
  EngineArray* array = ArrayCreate(8, 0x30000);
  ASSERT_NE(array, nullptr);
  std::vector<size_t> capacities{array->capacity};
  // 72 appends fill the last capacity exactly, so the next append has to grow. Each step is the
  // old capacity times five quarters, rounded down: 25 gives 31 and 31 gives 38.
  for (int i = 0; i < 72; ++i) {
    auto* entry = static_cast<uint64_t*>(ArrayAppend(array, 0x30000));
    ASSERT_NE(entry, nullptr);
    *entry = i;
    if (capacities.back() != array->capacity) capacities.push_back(array->capacity);
  }
  EXPECT_EQ(capacities, (std::vector<size_t>{20, 25, 31, 38, 47, 58, 72}));
  EXPECT_EQ(ArrayGetCount(array), 72u);
  CountingMemory::FailAt(1);
  // Kept to show that the failed growth leaves the old storage in place, with its count and all 72
  // values.
  void* storage = ArrayGetBase(array);
  EXPECT_EQ(ArrayAppend(array, 0x30000), nullptr);
  CountingMemory::FailAt(0);
  EXPECT_EQ(TakeError().code, kErrorOutOfMemory);
  EXPECT_EQ(ArrayGetCount(array), 72u);
  EXPECT_EQ(ArrayGetBase(array), storage);
  for (size_t i = 0; i < 72; ++i) EXPECT_EQ(*static_cast<uint64_t*>(ArrayGetEntry(array, i)), i);
  ArrayRemoveLast(array, 2);
  EXPECT_EQ(static_cast<uint8_t*>(ArrayGetEnd(array)) - static_cast<uint8_t*>(ArrayGetBase(array)), 70 * 8);
  EXPECT_EQ(CountingMemory::Hints().back(), 0x1030000u) << "array storage carries bit 24";
  ArrayDestroy(array);

  // The first allocation of the creation succeeds and the second fails, so the array is half made
  // when it must be given up.
  CountingMemory::FailAt(2);
  EXPECT_EQ(ArrayCreate(8, 0x30000), nullptr);
  EXPECT_EQ(TakeError().code, kErrorOutOfMemory);
}

TEST_F(StringFunctionTable, FoldsOnlyAsciiLetters) {
  const StringFunctions& f = g_engineInstance->stringFunctions;
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  } rows[] = {
      {"Abc", "aBC", true}, {"\xC4", "\xE4", false}, {"abc", "abd", false}, {"", "", true}, {"ab", "abc", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a);
    // Only equality is compared; the sign of an unequal result is left open.
    EXPECT_EQ(f.compareNoCase(row.a, row.b) == 0, row.equal);
  }
  // A null on either side also gives 0, so a result of 0 does not by itself prove that two texts
  // are equal.
  EXPECT_EQ(f.compareNoCase(nullptr, "x"), 0);
  EXPECT_EQ(f.compareNoCase("x", nullptr), 0);
  char text[] = "aZ\xE4\xC4-q";
  EXPECT_STREQ(f.toUpper(text), "AZ\xE4\xC4-Q");
  EXPECT_STREQ(f.toLower(text), "az\xE4\xC4-q");
  const char* word = "abca";
  EXPECT_EQ(f.findFirst(word, 0), word + 4) << "the terminating zero is found";
  EXPECT_EQ(f.findFirst(word, 'c'), word + 2);
  EXPECT_EQ(f.findLast(word, 'a'), word + 3);
  EXPECT_EQ(f.findLast(word, 'z'), nullptr);
  char small[6];
  // The answer is the full length, 2 + 1 + 9 = 12, even though only five characters and the
  // terminating zero fit in the buffer. A result of at least the buffer size therefore means the
  // text was cut.
  EXPECT_EQ(f.format(small, sizeof small, "%d-%s", 42, "long text"), 12);
  EXPECT_STREQ(small, "42-lo");
}

}  // namespace
