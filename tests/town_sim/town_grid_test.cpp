// The grid's rules (walkable codes, the nine fixed cells, reads and writes
// off the grid) and the code-map text that makes grids by hand.
#include <gtest/gtest.h>

#include <string>

#include "town/sim/code_map.h"
#include "town/sim/town_grid.h"

// Walkability follows from the code alone at a cell that is not one of the nine fixed ones: 8 to
// 12 and 20 to 22, with both ends of each range included.
TEST(TownGridTest, ExactlyTheCrossingAndPavementCodesAreWalkable) {
  TownGrid grid;
  for (int32_t code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    grid.SetCode(5, 5, code);
    const bool walkable = (code >= 8 && code <= 12) || (code >= 20 && code <= 22);
    EXPECT_EQ(grid.IsWalkable(5, 5), walkable);
    EXPECT_EQ(grid.Code(5, 5), code);
  }
  // Codes outside 0..255 are stored as 255, no ground, and not cut to a byte: 300 would otherwise
  // become 44 and -2 would become 254.
  const struct {
    int32_t code;
    uint8_t stored;
  } outside[] = {{-1, 255}, {255, 255}, {300, 255}, {-2, 255}};
  for (const auto& row : outside) {
    SCOPED_TRACE(row.code);
    grid.SetCode(6, 6, row.code);
    EXPECT_EQ(grid.Code(6, 6), row.stored);
    EXPECT_FALSE(grid.IsWalkable(6, 6));
  }
}

TEST(TownGridTest, OffTheGridReadsAsNoGroundAndWritesDoNothing) {
  TownGrid grid;
  // Walkable ground everywhere, so a 255 read below comes from the range check and not from a cell
  // that was never set.
  for (int32_t z = 0; z < TownGrid::kSize; ++z)
    for (int32_t x = 0; x < TownGrid::kSize; ++x) grid.SetCode(x, z, 20);
  const struct {
    int32_t x, z;
  } cells[] = {{-1, 0}, {200, 5}, {0, -1}, {5, 200}, {-2, -2}, {INT32_MIN, 3}};
  for (const auto& c : cells) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.z);
    EXPECT_EQ(grid.Code(c.x, c.z), 255);
    EXPECT_FALSE(grid.IsWalkable(c.x, c.z));
    // Marking a cell off the grid is ignored, so asking about it afterwards still gives false.
    grid.SetOccupied(c.x, c.z);
    EXPECT_FALSE(grid.IsOccupied(c.x, c.z));
    grid.SetCode(c.x, c.z, 8);
  }
  // The writes off the grid changed nothing on it.
  EXPECT_EQ(grid.Code(199, 0), 20);
  EXPECT_EQ(grid.Code(0, 199), 20);
  EXPECT_FALSE(grid.IsOccupied(199, 0));
  grid.SetOccupied(199, 199);
  EXPECT_TRUE(grid.IsOccupied(199, 199));
  grid.ClearOccupancy();
  EXPECT_FALSE(grid.IsOccupied(199, 199));
}

TEST(CodeMapTest, RowsLegendsAndTheNineFixedCells) {
  TownGrid grid;
  std::string error;
  const std::string text =
      "# a comment\n"
      "legend q=21\n"
      "legend .=13\n"
      "gvLjpxq1\r\n"
      "\n"
      "7#\n";  // '#' is no map character
  EXPECT_FALSE(ParseCodeMap(text, &grid, &error));
  EXPECT_NE(error.find("line 6"), std::string::npos) << error;

  // Comments and legends take no map row but an empty line does, so the 7 lands at z = 2. A
  // comment may also follow the rows.
  ASSERT_TRUE(ParseCodeMap("# a comment\nlegend q=21\nlegend .=13\ngvLjpxq1\r\n\n7.\n# the end\n", &grid, &error))
      << error;
  const struct {
    int32_t x, z;
    uint8_t code;
    bool walkable;
  } rows[] = {
      {0, 0, 13, false}, {1, 0, 14, false}, {2, 0, 15, false}, {3, 0, 16, false}, {4, 0, 20, true},
      {5, 0, 8, true},   {6, 0, 21, true},  {7, 0, 1, false},  {8, 0, 255, false},  // past the row's end
      {0, 1, 255, false},                                                          // the empty line
      {0, 2, 7, false},  {1, 2, 13, false},                                        // '.' overridden
      {0, 3, 255, false},                                                          // past the last row
      // The nine fixed cells walk whatever lies there, even no ground.
      {50, 47, 255, true}, {48, 54, 255, true}, {47, 55, 255, true}, {30, 52, 255, true}, {35, 52, 255, true},
      {36, 52, 255, false}, {29, 52, 255, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.x << "," << row.z);
    EXPECT_EQ(grid.Code(row.x, row.z), row.code);
    // The fixed cells keep the code 255 and still walk, so the mark is held apart from the code.
    // The run at z = 52 goes from x = 30 to 35; 29 and 36 check its ends.
    EXPECT_EQ(grid.IsWalkable(row.x, row.z), row.walkable);
  }
}

// Limits are 200 cells in a row and 200 rows, so the texts with 201 are just over. Legends must
// come before the first row, and their values must fit 0..255.
TEST(CodeMapTest, TextThatBreaksTheFormatIsRefusedAndLeavesNoGround) {
  const std::string longRow(201, 'g');
  std::string manyRows;
  for (int i = 0; i < 201; ++i) manyRows += "g\n";
  const struct {
    const char* what;
    std::string text;
  } rows[] = {
      {"unknown character", "ggg\ngZg\n"},
      {"digit 8 has no built-in code", "8\n"},
      {"legend over 255", "legend q=256\nq\n"},
      {"legend without a number", "legend q=\nq\n"},
      {"legend of '#'", "legend #=3\n"},
      {"legend after the rows", "g\nlegend q=3\n"},
      {"row of 201 cells", longRow + "\n"},
      {"201 rows", manyRows},
      {"a NUL byte", std::string("g\0g\n", 4)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    TownGrid grid;
    // Ground set beforehand shows that a refused text clears the grid instead of leaving old cells
    // in place.
    grid.SetCode(0, 0, 20);
    std::string error;
    EXPECT_FALSE(ParseCodeMap(row.text, &grid, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(grid.Code(0, 0), 255);
  }
}

TEST(CodeMapTest, AWrittenGridReadsBackTheSame) {
  TownGrid grid;
  grid.SetCode(0, 0, 20);
  // Code 99 can only be written through a legend line, so this cell makes WriteCodeMap produce one
  // that ParseCodeMap accepts.
  grid.SetCode(3, 1, 99);  // no built-in character
  // The far corner forces all 200 rows, the last of them at full length.
  grid.SetCode(199, 199, 5);
  grid.SetCode(10, 4, 0);
  // ParseCodeMap marks the nine fixed cells in the grid it fills, so this grid needs the same
  // marks before the two are compared cell by cell.
  grid.MarkFixedWalkableCells();
  TownGrid back;
  std::string error;
  ASSERT_TRUE(ParseCodeMap(WriteCodeMap(grid), &back, &error)) << error;
  for (int32_t z = 0; z < TownGrid::kSize; ++z)
    for (int32_t x = 0; x < TownGrid::kSize; ++x) ASSERT_EQ(back.Cell(x, z), grid.Cell(x, z)) << x << "," << z;
}
