// The game's pictures as the build makes them into the game tree: the
// common dictionary with its three textures read back the way the engine
// reads it (every cell where the screens look for it), the poster, the
// title page's sign, the MOVIE page's frame, the shop floor's tile, and
// every movie decoded frame by frame by the game's decoder.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "base/test_support/temp_directory.h"
#include "frontend/flic_movie.h"
#include "tests/engine_core/png_read.h"
#include "tests/engine_core/program_run.h"

namespace {

struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  uint32_t At(int x, int y) const {
    const uint8_t* c = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
  }
};

bool ReadPng(const std::string& path, Png* out) {
  return testkit::ReadPng(path, PNG_FORMAT_RGBA, &out->rgba, &out->width, &out->height);
}

int RunTool(const std::string& command, std::string* out) { return testkit::RunCommand(command + " 2>&1", out); }

class GamePictures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
  }
  TempDirectory temp_;
  std::string dir_;
};

TEST_F(GamePictures, TheCommonDictionaryHoldsItsThreeTextures) {
  std::string out;
  ASSERT_EQ(0, RunTool(std::string(TDBTOOL_PROGRAM) + " list " + GAMEDATA_DIR + "/common.tdb", &out));
  EXPECT_EQ(
      "textures=3 layout=1\n"
      "name=producticons mask= width=128 height=128 depth=32 levels=1 filter=1 address=0x11\n"
      "name=page1 mask= width=256 height=256 depth=32 levels=1 filter=1 address=0x11\n"
      "name=page2 mask= width=512 height=512 depth=32 levels=1 filter=1 address=0x11\n",
      out);
}

TEST_F(GamePictures, EveryCellIsWhereTheScreensLookForIt) {
  std::string out;
  ASSERT_EQ(0, RunTool(std::string(TDBTOOL_PROGRAM) + " extract " + GAMEDATA_DIR + "/common.tdb " + dir_, &out)) << out;
  const struct {
    const char* texture;
    int x, y;
    uint32_t rgba;
    const char* what;
  } rows[] = {
      // the box fronts at their cells (28 x 40): each cell's first and
      // last pixel is its box's edge colour
      {"producticons", 28, 0, 0x5e1a14ff, "0 cough syrup"},
      {"producticons", 55, 39, 0x5e1a14ff, "0 cough syrup"},
      {"producticons", 0, 80, 0x1d4a72ff, "1 toothpaste"},
      {"producticons", 27, 119, 0x1d4a72ff, "1 toothpaste"},
      {"producticons", 28, 40, 0x43286aff, "2 hair care"},
      {"producticons", 28, 80, 0x174a2cff, "3 lice lotion"},
      {"producticons", 84, 40, 0x7a2352ff, "4 perfume"},
      {"producticons", 111, 79, 0x7a2352ff, "4 perfume"},
      {"producticons", 0, 0, 0x8a4608ff, "5 sun cream"},
      {"producticons", 56, 0, 0x7a6210ff, "6 vitamins"},
      {"producticons", 84, 0, 0x125e5eff, "7 soothing gel"},
      {"producticons", 111, 39, 0x125e5eff, "7 soothing gel"},
      {"producticons", 0, 40, 0xa99b82ff, "the top face"},
      {"producticons", 56, 40, 0x9a8c74ff, "the side face"},
      {"producticons", 56, 80, 0x00000000, "a free cell"},
      {"producticons", 127, 127, 0x00000000, "a free cell"},
      // the credits' bullet, white to take its tint, alone in its cell
      {"page1", 248, 24, 0xffffffff, "the bullet's middle"},
      {"page1", 240, 16, 0x00000000, "the bullet cell's corner"},
      {"page1", 255, 31, 0x00000000, "the bullet cell's corner"},
      // the tab bar's pieces: border outside, panel colour where the frame
      // stretches its inside
      {"page2", 463, 0, 0x2f4f7fff, "the top edge's border"},
      {"page2", 463, 20, 0xf3f6fbff, "the top edge's inside"},
      {"page2", 440, 23, 0x2f4f7fff, "the left edge's border"},
      {"page2", 458, 15, 0xf3f6fbff, "the selected tab's inside"},
      {"page2", 487, 0, 0x2f4f7fff, "the tab's top edge"},
      {"page2", 511, 0, 0xf3f6fbff, "the panel's inside"},
      {"page2", 511, 23, 0x2f4f7fff, "the bottom edge's border"},
      // the customers' icons: each product's box in its bubble (icons 0
      // to 6 on the row from 162, 7 on the row from 216), then the angry,
      // impatient and content faces
      {"page2", 23, 170, 0xb8352bff, "icon 0"},
      {"page2", 88, 170, 0x3a86c8ff, "icon 1"},
      {"page2", 153, 170, 0x7b4bb0ff, "icon 2"},
      {"page2", 218, 170, 0x2e8b57ff, "icon 3"},
      {"page2", 283, 170, 0xd9569aff, "icon 4"},
      {"page2", 348, 170, 0xf08a1cff, "icon 5"},
      {"page2", 413, 170, 0xe0b92aff, "icon 6"},
      {"page2", 23, 224, 0x29a3a3ff, "icon 7"},
      {"page2", 91, 244, 0xe0402fff, "icon 8"},
      {"page2", 156, 244, 0xffffffff, "icon 9"},
      {"page2", 221, 244, 0x48b848ff, "icon 10"},
      // the town view's direction pad (89 x 68 from (0, 280)) and rotate
      // button (68 x 50 from (96, 280)): border, face, an arrow
      {"page2", 1, 314, 0x16464aff, "the pad's border"},
      {"page2", 30, 292, 0x26806cff, "the pad's face"},
      {"page2", 49, 292, 0xecf3eeff, "the pad's up arrow"},
      {"page2", 89, 314, 0x00000000, "right of the pad"},
      {"page2", 97, 305, 0x16464aff, "the rotate button's border"},
      {"page2", 130, 305, 0x26806cff, "the rotate button's face"},
      {"page2", 143, 305, 0xecf3eeff, "the rotate button's arrow"},
      {"page2", 164, 305, 0x00000000, "right of the rotate button"},
      {"page2", 300, 400, 0x00000000, "unused"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.texture) + " " + row.what);
    Png png;
    ASSERT_TRUE(ReadPng(dir_ + "/" + row.texture + ".png", &png));
    EXPECT_EQ(row.rgba, png.At(row.x, row.y)) << std::hex << png.At(row.x, row.y);
  }
}

TEST_F(GamePictures, ThePosterIsUnderTheFrontEndsPath) {
  Png png;
  ASSERT_TRUE(ReadPng(std::string(GAMEDATA_DIR) + "/frontend/billboard03.png", &png));
  EXPECT_EQ(256, png.width);
  EXPECT_EQ(128, png.height);
  // the green bands along its top and bottom
  const struct {
    int x, y;
  } bands[] = {{0, 0}, {255, 5}, {128, 127}};
  for (const auto& p : bands) {
    SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(0x1f9d4affu, png.At(p.x, p.y));
  }
}

TEST_F(GamePictures, TheSignTheMovieFrameAndTheFloorTileArePainted) {
  // The title page's sign and the MOVIE page's frame under frontend/, and
  // the shop floor's tile beside the scene that names it.
  const std::string frontend = std::string(GAMEDATA_DIR) + "/frontend/";
  const std::string shop = SHOP_WORK_DIR;
  const struct {
    std::string file;
    int width, height;
    int x, y;
    uint32_t rgba;
    const char* what;
  } rows[] = {
      {frontend + "pillwick.png", 64, 64, 0, 0, 0x1e3ca0ff, "the frame's corner"},
      {frontend + "pillwick.png", 64, 64, 3, 40, 0x1e3ca0ff, "the frame's inner edge"},
      {frontend + "pillwick.png", 64, 64, 4, 40, 0xfafafaff, "the board's edge"},
      {frontend + "pillwick.png", 64, 64, 23, 10, 0xfafafaff, "left of the upright"},
      {frontend + "pillwick.png", 64, 64, 24, 10, 0x149646ff, "the upright's top left"},
      {frontend + "pillwick.png", 64, 64, 39, 53, 0x149646ff, "the upright's bottom right"},
      {frontend + "pillwick.png", 64, 64, 32, 54, 0xfafafaff, "below the upright"},
      {frontend + "pillwick.png", 64, 64, 10, 24, 0x149646ff, "the bar's left end"},
      {frontend + "pillwick.png", 64, 64, 9, 24, 0xfafafaff, "left of the bar"},
      {frontend + "pillwick.png", 64, 64, 12, 12, 0xfafafaff, "between the arms"},
      {frontend + "pillwick.png", 64, 64, 63, 63, 0x1e3ca0ff, "the frame's far corner"},
      {frontend + "movieframe.png", 256, 256, 0, 0, 0x101010ff, "a corner"},
      {frontend + "movieframe.png", 256, 256, 128, 128, 0x101010ff, "the middle"},
      {frontend + "movieframe.png", 256, 256, 255, 255, 0x101010ff, "the far corner"},
      {shop + "/floor_tile.png", 64, 64, 0, 0, 0x967864ff, "the grout at the corner"},
      {shop + "/floor_tile.png", 64, 64, 1, 1, 0xc8825aff, "the light square"},
      {shop + "/floor_tile.png", 64, 64, 30, 30, 0xc8825aff, "the light square's far corner"},
      {shop + "/floor_tile.png", 64, 64, 31, 10, 0x967864ff, "the grout between squares"},
      {shop + "/floor_tile.png", 64, 64, 32, 10, 0x967864ff, "the grout between squares"},
      {shop + "/floor_tile.png", 64, 64, 33, 10, 0xb26240ff, "the dark square right"},
      {shop + "/floor_tile.png", 64, 64, 10, 62, 0xb26240ff, "the dark square below"},
      {shop + "/floor_tile.png", 64, 64, 62, 62, 0xc8825aff, "the light square across"},
      {shop + "/floor_tile.png", 64, 64, 63, 40, 0x967864ff, "the grout at the right edge"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file + " " + row.what);
    Png png;
    ASSERT_TRUE(ReadPng(row.file, &png));
    EXPECT_EQ(row.width, png.width);
    EXPECT_EQ(row.height, png.height);
    EXPECT_EQ(row.rgba, png.At(row.x, row.y)) << std::hex << png.At(row.x, row.y);
  }
}

TEST_F(GamePictures, EveryMovieDecodesAndMoves) {
  // The eight the town's screens preload and the campaigns' four: 24
  // pictures of 256 x 192, each shown for 3 frames.
  const char* const movies[] = {"cough",    "dentist", "hair",     "headlice", "holidays", "proms",
                                "storeopen", "summer", "posterad", "paperad",  "radioad",  "tellyad"};
  for (const char* name : movies) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(GAMEDATA_DIR) + "/movies/" + name + ".flc", std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    FlicMovie movie;
    ASSERT_TRUE(movie.OpenFromMemory(bytes.data(), bytes.size(), FlicMovie::kDefaultPeriod));
    EXPECT_EQ(256, movie.GetWidth());
    EXPECT_EQ(192, movie.GetHeight());
    ASSERT_EQ(72, movie.GetFrameCount());
    const size_t pixels = 256 * 192;
    std::set<std::string> pictures;
    for (int k = 0; k < 72; ++k) {
      if (k > 0) movie.Step();
      pictures.insert(std::string(reinterpret_cast<const char*>(movie.GetFrame()), pixels));
    }
    // it ends on a picture, not a flat colour
    bool used[256] = {};
    int colours = 0;
    for (size_t i = 0; i < pixels; ++i)
      if (!used[movie.GetFrame()[i]]) {
        used[movie.GetFrame()[i]] = true;
        ++colours;
      }
    EXPECT_GT(colours, 8);
    // the animation moves: at most 24 different pictures, and more than
    // a few of them
    EXPECT_LE(pictures.size(), 24u);
    EXPECT_GE(pictures.size(), 6u);
  }
}

TEST_F(GamePictures, TheSameDescriptionsGiveTheSameBytes) {
  // Painted again from the sources, a picture, the dictionary packed from
  // the build's pictures and a movie made from the build's frames come out
  // byte for byte as the build made them.
  auto bytes = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string work = std::string(PICTURES_WORK_DIR);
  std::string frames;
  for (int k = 1; k <= 24; ++k) frames += " " + work + "/movies/radioad-" + (k < 10 ? "0" : "") + std::to_string(k) + ".png";
  const struct {
    std::string command;
    std::string built;
  } rows[] = {
      {std::string(IMGPAINT_PROGRAM) + " " + ASSETS_DIR + "/pictures/page2.txt -o " + dir_ + "/out.png --font " +
           DEJAVU_SANS + " --bold-font " + DEJAVU_SANS_BOLD,
       work + "/page2.png"},
      {std::string(IMGPAINT_PROGRAM) + " " + ASSETS_DIR + "/pictures/billboard03.txt -o " + dir_ + "/out.png --font " +
           DEJAVU_SANS + " --bold-font " + DEJAVU_SANS_BOLD,
       std::string(GAMEDATA_DIR) + "/frontend/billboard03.png"},
      {std::string(TDBTOOL_PROGRAM) + " write " + dir_ + "/out.png " + work + "/producticons.png " + work + "/page1.png " +
           work + "/page2.png",
       std::string(GAMEDATA_DIR) + "/common.tdb"},
      {std::string(FLICTOOL_PROGRAM) + " make " + dir_ + "/out.png --images" + frames + " --hold 3",
       std::string(GAMEDATA_DIR) + "/movies/radioad.flc"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.built);
    std::string out;
    std::filesystem::remove(dir_ + "/out.png");  // one name for every output
    ASSERT_EQ(0, RunTool(row.command, &out)) << out;
    const std::vector<uint8_t> built = bytes(row.built);
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(built == bytes(dir_ + "/out.png"));
  }
}

}  // namespace
