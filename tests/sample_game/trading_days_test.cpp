// Three trading days played through the sample game's screens by
// assets/play/trading_days.play, headless on the fixed step, with the
// run's ledger checked (ledger_checks.h) and every page's screenshot in
// the build's play/ folder.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine_core/png_read.h"
#include "tests/sample_game/ledger_checks.h"
#include "tests/shell/pillwick_run.h"

namespace {

// A PNG's RGB pixels; empty when it cannot be read.
std::vector<uint8_t> Pixels(const std::string& path) {
  std::vector<uint8_t> pixels;
  if (!testkit::ReadPng(path, PNG_FORMAT_RGB, &pixels)) return {};
  return pixels;
}

// The files the play's "shot" lines name.
std::vector<std::string> Shots(const std::string& play) {
  std::vector<std::string> shots;
  std::istringstream in(play);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string frame, verb, file;
    if (words >> frame >> verb >> file && verb == "shot") shots.push_back(file);
  }
  return shots;
}

TEST(TradingDays, ThreeDaysPlayedThroughTheScreensKeepTheBooks) {
  const std::string play = Slurp(ASSETS_DIR "/play/trading_days.play");
  ASSERT_FALSE(play.empty());
  // The shots land in the build's play/ folder, made afresh.
  const std::string build = BUILD_DIR;
  std::filesystem::remove_all(build + "/play");
  std::filesystem::create_directories(build + "/play");
  const std::string command = "cd '" + build + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" PILLWICK_PROGRAM
                              "' --headless --fixed-step " TRADING_DAYS_STEP " --play '" ASSETS_DIR
                              "/play/trading_days.play' --ledger play/ledger.txt >play/out.txt 2>play/err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << Slurp(build + "/play/err.txt");

  std::vector<LedgerLine> lines;
  std::string error;
  ASSERT_TRUE(ParseLedger(Slurp(build + "/play/ledger.txt"), &lines, &error)) << error;
  for (const std::string& broken : CheckLedger(lines)) ADD_FAILURE() << broken;
  // A new game, then three days that each ended.
  size_t starts = 0;
  for (const LedgerLine& line : lines) starts += line.why == "start" ? 1 : 0;
  EXPECT_GE(starts, 2u) << "the town's first day and the player's new game";
  EXPECT_EQ(EndedDays(lines), (std::vector<long long>{0, 1, 2}));

  const std::vector<std::string> shots = Shots(play);
  ASSERT_FALSE(shots.empty());
  std::map<std::string, std::vector<uint8_t>> pictures;
  for (const std::string& shot : shots) {
    SCOPED_TRACE(shot);
    const std::vector<uint8_t> pixels = Pixels(build + "/" + shot);
    ASSERT_FALSE(pixels.empty()) << "the shot was written";
    bool uniform = true;
    for (size_t i = 3; i < pixels.size() && uniform; i += 3)
      uniform = pixels[i] == pixels[0] && pixels[i + 1] == pixels[1] && pixels[i + 2] == pixels[2];
    EXPECT_FALSE(uniform);
    for (const auto& earlier : pictures) EXPECT_NE(earlier.second, pixels) << "the same picture as " << earlier.first;
    pictures[shot] = pixels;
  }
}

}  // namespace
