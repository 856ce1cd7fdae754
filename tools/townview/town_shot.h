// townview's drawing commands: the town over a data tree at 1024 x 768.
#pragma once

#include <cstdint>
#include <string>

struct ShotOptions {
  std::string root;
  std::string out;
  int frames = 120;
  int select = -1;
  uint32_t gameSeed = 1, randomSeed = 5489;
  bool fps = false;
  int people = -1, cars = -1;  // the town's own numbers when negative
};

// shot: saves the last of N frames as a PNG and prints the counts; fps:
// times N frames after 60 unmeasured ones, each presented as the game
// presents its frames. 0 done, 1 start-up failed.
int TownShot(const ShotOptions& options);
