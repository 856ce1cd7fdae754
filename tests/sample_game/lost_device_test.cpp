// The display device lost and reset again while the sample game runs (on
// a movie page, in the shop, in the town), played by
// assets/play/lost_device.play: the game goes on while nothing can be
// shown, and after each recovery its books and its pictures are those of
// the same play without the loss.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine_core/png_read.h"
#include "tests/sample_game/ledger_checks.h"
#include "tests/shell/pillwick_run.h"

namespace {

struct PlayLine {
  long long line;
  std::string verb;
  std::string file;  // of a shot
};

std::vector<PlayLine> Lines(const std::string& play) {
  std::vector<PlayLine> lines;
  std::istringstream in(play);
  std::string text;
  for (long long n = 1; std::getline(in, text); ++n) {
    std::istringstream words(text);
    std::string frame, verb, file;
    if (!(words >> frame >> verb) || frame[0] == '#') continue;
    words >> file;
    lines.push_back(PlayLine{n, verb, file});
  }
  return lines;
}

// The play without its lose and restore lines (blank lines keep the
// others' numbers).
std::string Undisturbed(const std::string& play) {
  std::istringstream in(play);
  std::string out, text;
  while (std::getline(in, text)) {
    std::istringstream words(text);
    std::string frame, verb;
    const bool device = (words >> frame >> verb) && frame[0] != '#' && (verb == "lose" || verb == "restore");
    out += (device ? std::string() : text) + "\n";
  }
  return out;
}

// Runs both plays at once, each in a folder of its own under the build;
// their exit statuses.
std::vector<int> RunBoth(const std::vector<std::pair<std::string, std::string>>& folderAndPlay) {
  std::string script;
  for (const auto& run : folderAndPlay) {
    std::filesystem::remove_all(run.first);
    std::filesystem::create_directories(run.first + "/play");
    std::ofstream(run.first + "/game.play", std::ios::binary) << run.second;
    script += "(cd '" + run.first + "' && env -u DISPLAY -u WAYLAND_DISPLAY '" PILLWICK_PROGRAM "' --headless --root '" +
              std::string(GAMEDATA_DIR) + "' --fixed-step " TRADING_DAYS_STEP
              " --play game.play --ledger ledger.txt >out.txt 2>err.txt; echo $? >status.txt) & ";
  }
  script += "wait";
  std::system(script.c_str());
  std::vector<int> statuses;
  for (const auto& run : folderAndPlay) {
    const std::string status = Slurp(run.first + "/status.txt");
    statuses.push_back(status.empty() ? -1 : std::atoi(status.c_str()));
  }
  return statuses;
}

std::vector<uint8_t> Pixels(const std::string& path) {
  std::vector<uint8_t> pixels;
  if (!testkit::ReadPng(path, PNG_FORMAT_RGB, &pixels)) return {};
  return pixels;
}

TEST(LostDevice, TheGameRecoversWithTheBooksAndPicturesOfAnUndisturbedRun) {
  const std::string play = Slurp(ASSETS_DIR "/play/lost_device.play");
  ASSERT_FALSE(play.empty());
  const std::string lost = std::string(BUILD_DIR) + "/lost_device/lost";
  const std::string calm = std::string(BUILD_DIR) + "/lost_device/calm";
  ASSERT_EQ(RunBoth({{lost, play}, {calm, Undisturbed(play)}}), (std::vector<int>{0, 0}))
      << Slurp(lost + "/err.txt") << Slurp(calm + "/err.txt");

  // The same books, line for line, and kept as they should be.
  const std::string ledger = Slurp(lost + "/ledger.txt");
  EXPECT_EQ(ledger, Slurp(calm + "/ledger.txt"));
  std::vector<LedgerLine> lines;
  std::string error;
  ASSERT_TRUE(ParseLedger(ledger, &lines, &error)) << error;
  for (const std::string& broken : CheckLedger(lines)) ADD_FAILURE() << broken;

  // Each shot is taken unless the device is lost at that moment; after a
  // recovery it is the undisturbed run's picture.
  const std::string err = Slurp(lost + "/err.txt");
  bool isLost = false;
  int compared = 0, leftOut = 0;
  for (const PlayLine& line : Lines(play)) {
    if (line.verb == "lose" || line.verb == "restore") isLost = line.verb == "lose";
    if (line.verb != "shot") continue;
    SCOPED_TRACE(line.file);
    const std::string said = "pillwick: game.play:" + std::to_string(line.line) +
                             ": the device is lost: no screenshot written to " + lost + "/" + line.file + "\n";
    if (isLost) {
      ++leftOut;
      EXPECT_TRUE(Contains(err, said)) << err;
      EXPECT_FALSE(std::filesystem::exists(lost + "/" + line.file));
      EXPECT_TRUE(std::filesystem::exists(calm + "/" + line.file));
      continue;
    }
    ++compared;
    EXPECT_FALSE(Contains(err, said)) << err;
    const std::vector<uint8_t> picture = Pixels(lost + "/" + line.file);
    ASSERT_FALSE(picture.empty());
    EXPECT_TRUE(picture == Pixels(calm + "/" + line.file)) << "differs from the undisturbed run's";
  }
  EXPECT_EQ(leftOut, 2);
  EXPECT_EQ(compared, 5);
}

}  // namespace
