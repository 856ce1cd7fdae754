// The stored routes' file: a round trip, the lookups, and files that lie
// about their sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "base/test_support/test_platform.h"
#include "town/sim/path_cache.h"

namespace {

// Lays out each word low byte first, as the file holds it: 40001 (0x9C41) becomes 41 9C 00 00.
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  return out;
}

uint32_t Cell(int16_t x, int16_t z) { return GridCell{x, z}.Packed(); }

}  // namespace

TEST(PathCacheTest, ReadsTheLayoutAndWritesItBack) {
  // The file is a route count, then for each route its start, its goal, the number n of points and
  // n packed cells; the second route here has n = 0.
  const std::vector<uint8_t> file =
      Bytes({2, Cell(1, 2), Cell(3, 2), 2, Cell(1, 2), Cell(3, 2), Cell(-1, 7), Cell(7, 7), 0});
  PathCache cache;
  ASSERT_TRUE(cache.ReadBytes(file.data(), file.size()));
  ASSERT_EQ(cache.Count(), 2u);
  const PathCache::PathData* first = cache.Find(GridCell{1, 2}, GridCell{3, 2});
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->points, (std::vector<GridCell>{{1, 2}, {3, 2}}));
  const PathCache::PathData* second = cache.Find(GridCell{-1, 7}, GridCell{7, 7});
  ASSERT_NE(second, nullptr);
  // A route stored without points is still found, while null means that the pair is not stored.
  EXPECT_TRUE(second->points.empty());
  // Routes have a direction: the way back would be an entry of its own.
  EXPECT_EQ(cache.Find(GridCell{3, 2}, GridCell{1, 2}), nullptr);
  EXPECT_EQ(cache.WriteBytes(), file);

  // Add gives back the existing route, or a copy of new points.
  const GridCell points[] = {{0, 0}, {0, 5}};
  EXPECT_EQ(cache.Add(GridCell{1, 2}, GridCell{3, 2}, points, 2)->points.size(), 2u);
  // The pair was already stored, so no third route is made.
  EXPECT_EQ(cache.Count(), 2u);
  EXPECT_EQ(cache.Add(GridCell{0, 0}, GridCell{0, 5}, points, 2)->points, (std::vector<GridCell>{{0, 0}, {0, 5}}));
  EXPECT_EQ(cache.Count(), 3u);
}

TEST(PathCacheTest, AFileThatLiesIsRefusedAndLeavesTheCacheEmpty) {
  // In the last row 4n is 0x100000004, which 32 bits cut to 4, exactly the bytes left, so a size
  // check done in 32 bits would let it through.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"empty file", {}},
      {"count cut short", {1, 0}},
      {"route header cut short", Bytes({1, Cell(1, 1)})},
      {"more routes than the file holds", Bytes({3, Cell(1, 1), Cell(2, 2), 0})},
      {"n past the bytes left", Bytes({1, Cell(1, 1), Cell(2, 2), 3, Cell(1, 1), Cell(2, 2)})},
      {"n past 40,000", Bytes({1, Cell(1, 1), Cell(2, 2), 40001})},
      {"n whose 4n wraps 32 bits", Bytes({1, Cell(1, 1), Cell(2, 2), 0x40000001u, Cell(1, 1)})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PathCache cache;
    const GridCell p[] = {{0, 0}};
    // The route added first shows that a refused read also throws away what the cache held before.
    cache.Add(GridCell{9, 9}, GridCell{8, 8}, p, 1);
    EXPECT_FALSE(cache.ReadBytes(row.bytes.data(), row.bytes.size()));
    EXPECT_EQ(cache.Count(), 0u);
  }
}

TEST(PathCacheTest, TheFileThroughThePlatform) {
  TempDirectory dir;
  CurrentFolder in(dir.Path());  // the cache is the game's "data\\paths.dat"
  CTestPlatform platform;
  PathCache cache;
  const GridCell p[] = {{4, 4}, {4, 9}, {8, 9}};
  cache.Add(GridCell{4, 4}, GridCell{8, 9}, p, 3);
  ASSERT_TRUE(dir.Write("data/paths.dat", ""));
  ASSERT_TRUE(cache.Write());
  PathCache back;
  ASSERT_TRUE(back.Read());
  ASSERT_EQ(back.Count(), 1u);
  EXPECT_EQ(back.Get(0).points, cache.Get(0).points);
  EXPECT_FALSE(back.Read("data\\missing.dat"));
  // A missing file empties the cache as a bad one does: the route read above is gone.
  EXPECT_EQ(back.Count(), 0u);
  // Counted after a write, a good read and a failed read, so none of them may leave a file open.
  EXPECT_EQ(platform.OpenFileCount(), 0);
}
