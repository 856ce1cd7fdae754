// The movie player widget on the real host: its script methods, its frame
// step in seconds, the conversion into its texture's engine raster before
// the base draw, and the "FLICPLAYER" library.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/test_support/current_folder.h"
#include "base/test_support/temp_directory.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/core/raster.h"
#include "frontend/flic_preload.h"
#include "frontend/flic_writer.h"
#include "frontend/menu_flic_player.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "base/data_report.h"
#include "base/engine_platform_seam.h"
#include "tests/frontend/file_engine.h"

namespace {

const char* const kProgram = R"(
.string 1 "FLICPLAYER"
.string 2 "clip"
.string 3 "movies/Clip.FLC"
.string 4 "missing"
.texture 1 "MOVIETEX"
.object "M" class="FLICPLAYER" texture=1 width=2 height=1 events=3/draw
.page "P" child=M
STOP
draw:
  INT_OBJ 2, 0, M
  RET
)";

Raster* g_movieRaster = nullptr;
CPlatformTexture* g_movieTexture = nullptr;

class FlicPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    dir_ = temp_.Path();
    ASSERT_NO_FATAL_FAILURE(frontendtest::StartFileEngine(dir_));
    std::filesystem::create_directory("movies");
    // 2 x 1 pixels, 50 frames: frame k is "k, 255 - k"; colour i is (i, 0, 0).
    uint8_t palette[768] = {};
    for (int i = 0; i < 256; ++i) palette[3 * i] = uint8_t(i);
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < 50; ++k) frames.push_back({uint8_t(k), uint8_t(255 - k)});
    const std::vector<uint8_t> bytes = FlicEncodeMovie(2, 1, palette, frames);
    FILE* f = std::fopen("movies/clip.flc", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    g_movieTexture = h.platform.AddTexture("MOVIETEX", 2, 1);
    g_movieRaster = RasterCreate(2, 1, 32, kRasterTexture | 0x500);
    ASSERT_NE(g_movieRaster, nullptr);
    g_enginePlatformSeam.engineRaster = [](CPlatformTexture* t) { return t == g_movieTexture ? g_movieRaster : nullptr; };
    h.host().RegisterLibrary("FLICPLAYER", CreateFlicPlayer, FlicPlayerFunctions);
    ASSERT_EQ(h.Load(kProgram), 0) << h.lastError;
    player = static_cast<CMenuFlicPlayer*>(h.Object("M"));
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override {
    h.Unload();
    g_enginePlatformSeam.engineRaster = nullptr;
    RasterDestroy(g_movieRaster);
    FlicFreePreloadedMovies();
    frontendtest::StopFileEngine();
  }
  float Method(int32_t n, float r1 = 0.0f, int32_t text = -1) {
    h.vm().SetRegister(1, r1);
    h.vm().SetRegisterStringIndex(0, text);
    player->CallMethod(n);
    return h.vm().GetRegister(1);
  }
  std::vector<uint8_t> RasterBytes() {
    uint8_t* p = RasterLock(g_movieRaster, 0, kRasterLockRead);
    std::vector<uint8_t> out(p, p + 8);
    RasterUnlock(g_movieRaster);
    return out;
  }

  FrontEndHarness h;
  CMenuFlicPlayer* player = nullptr;
  TempDirectory temp_;
  // A movie's trouble is reported by its name in the data tree, the
  // game's data folder.
  CurrentFolder in_{temp_.Path()};
  std::string dir_;
};

TEST_F(FlicPlayerTest, MethodsOpenPlayPauseAndStopByTheFrameTimeInSeconds) {
  Method(1, 0, 2);  // "movies\clip.flc"
  EXPECT_EQ(Method(7), 50.0f);
  EXPECT_EQ(Method(8), 0.0f);
  g_menuFrameTime = 0.1f;
  player->FireEvent(kEventFrame);
  EXPECT_EQ(Method(8), 0.0f) << "a movie starts paused";
  Method(3, 0);  // play once
  player->FireEvent(kEventFrame);
  EXPECT_EQ(Method(8), 3.0f) << "1/30 s a frame: three in 0.1 s";
  Method(4);
  player->FireEvent(kEventFrame);
  EXPECT_EQ(Method(8), 3.0f);
  Method(5);
  for (int i = 0; i < 30; ++i) player->FireEvent(kEventFrame);
  EXPECT_EQ(Method(8), 50.0f) << "the end without loop stops there";
  EXPECT_EQ(player->GetMovie().GetFrame()[0], 49);
  Method(6);
  EXPECT_EQ(Method(8), 0.0f);
  EXPECT_TRUE(player->GetMovie().IsPaused());

  // The same name again only rewinds; a path of its own with a period of
  // 0 or less gets 1/30 s; a missing movie keeps the one that is open.
  Method(1, 0, 2);
  EXPECT_EQ(player->GetMovie().GetCurrentFrame(), 0);
  Method(2, 0.5f, 3);
  EXPECT_FLOAT_EQ(player->GetMovie().GetPeriod(), 0.5f);
  Method(2, -1.0f, 4);
  EXPECT_FLOAT_EQ(player->GetMovie().GetPeriod(), 0.5f);
  EXPECT_EQ(Method(7), 50.0f);
  g_menuFrameTime = 0.0f;
}

// The movies the script opens by name are named on standard error when
// they fail, as the preloaded movies are, with one reason for each cause;
// one that ends before its frame count is named when it gets there, and
// still stops when its page is closed.
TEST_F(FlicPlayerTest, DamagedMoviesAreNamedWithTheirReason) {
  const std::vector<uint8_t> whole = [] {
    FILE* f = std::fopen("movies/clip.flc", "rb");
    std::vector<uint8_t> bytes(1 << 16);
    bytes.resize(f != nullptr ? std::fread(bytes.data(), 1, bytes.size(), f) : 0);
    if (f != nullptr) std::fclose(f);
    return bytes;
  }();
  ASSERT_GT(whole.size(), 256u);
  struct Row {
    const char* damage;
    std::function<void()> make;  // turns movies/clip.flc into the damaged file
    const char* line;
    bool plays;
  };
  const auto write = [](const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen("movies/clip.flc", "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  const Row rows[] = {
      {"missing", [] { std::filesystem::remove("movies/clip.flc"); }, "pillwick: movies/clip.flc: missing; ", false},
      {"empty", [&] { write({}); }, "pillwick: movies/clip.flc: cut short (empty); ", false},
      {"a folder", [] { std::filesystem::remove("movies/clip.flc"); std::filesystem::create_directory("movies/clip.flc"); },
       "pillwick: movies/clip.flc: cannot be read; ", false},
      {"a loop of links", [] { std::filesystem::remove("movies/clip.flc"); std::filesystem::create_symlink("clip.flc", "movies/clip.flc"); },
       "pillwick: movies/clip.flc: cannot be read; ", false},
      {"zeroed", [&] { write(std::vector<uint8_t>(whole.size(), 0)); },
       "pillwick: movies/clip.flc: damaged, not the expected format (not a FLIC movie); ", false},
      {"shorter than a header", [&] { write(std::vector<uint8_t>(whole.begin(), whole.begin() + 64)); },
       "pillwick: movies/clip.flc: cut short (shorter than its header); ", false},
      {"cut at half", [&] { write(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2))); },
       "pillwick: movies/clip.flc: cut short (it ends before its last frame); ", true},
  };
  g_menuFrameTime = 0.1f;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.damage);
    ForgetReportedDataProblems();
    std::filesystem::remove_all("movies/clip.flc");
    row.make();
    testing::internal::CaptureStderr();
    Method(1, 0, 2);  // "movies\clip.flc"
    Method(3, 0);     // play once
    for (int i = 0; i < 30; ++i) player->FireEvent(kEventFrame);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind(row.line, 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(player->GetMovie().IsOpen(), row.plays);
    if (row.plays) {
      EXPECT_EQ(Method(8), 50.0f) << "it runs to its count, on the last frame it holds";
      Method(6);  // what the page's close does
      EXPECT_EQ(Method(8), 0.0f);
      EXPECT_TRUE(player->GetMovie().IsPaused());
    }
    player->GetMovie().Open(nullptr, 0.0f);
    std::filesystem::remove_all("movies/clip.flc");
  }
  g_menuFrameTime = 0.0f;
  ForgetReportedDataProblems();
}

TEST_F(FlicPlayerTest, DrawConvertsIntoTheTextureRasterThenRunsTheBaseDraw) {
  Method(1, 0, 2);
  ASSERT_TRUE(player->FireEvent(kEventDraw));
  // Frame 0 is (0, 255): blue, green, red, alpha per pixel.
  EXPECT_EQ(RasterBytes(), (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 255, 255}));
  ASSERT_EQ(h.seam.quads.size(), 1u);
  EXPECT_EQ(h.seam.quads[0].texture, g_movieTexture);
  EXPECT_FALSE(player->GetMovie().HasChanged());
  // The conversion runs on every draw.
  player->GetMovie().Step();
  player->FireEvent(kEventDraw);
  EXPECT_EQ(RasterBytes(), (std::vector<uint8_t>{0, 0, 1, 255, 0, 0, 254, 255}));
  // A texture that is not engine-backed draws without a conversion.
  g_enginePlatformSeam.engineRaster = nullptr;
  player->GetMovie().Step();
  h.seam.quads.clear();
  player->FireEvent(kEventDraw);
  EXPECT_EQ(RasterBytes(), (std::vector<uint8_t>{0, 0, 1, 255, 0, 0, 254, 255}));
  EXPECT_EQ(h.seam.quads.size(), 1u);
}

TEST_F(FlicPlayerTest, LibraryFunctionOnePreloadsTheMovies) {
  FILE* f = std::fopen("movies/cough.flc", "wb");
  std::fputs("xy", f);
  std::fclose(f);
  EXPECT_EQ(FlicPlayerFunctions(h.vm(), 2), 1);
  EXPECT_EQ(FlicGetPreloadedMovie(0, nullptr), nullptr);
  EXPECT_EQ(FlicPlayerFunctions(h.vm(), 1), 1);
  size_t size = 0;
  EXPECT_NE(FlicGetPreloadedMovie(0, &size), nullptr);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(FlicGetPreloadedMovie(1, &size), nullptr);
}

}  // namespace
