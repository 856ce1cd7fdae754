// Shared test kit of the game rules: recorders behind the game's seams, a
// fixed clock, the small recipe fixture, and a fixture that installs the
// globals and clears them again.
#pragma once

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/advertising.h"
#include "game/game_random.h"
#include "game/game_services.h"
#include "game/human_player.h"
#include "game/recipe_database.h"
#include "game/xml_read.h"
#include "game/zadodor_interior.h"
#include "base/random.h"

struct LessonRecorder : ILessonEvents {
  std::vector<int32_t> codes;
  void RaiseEvent(int32_t code) override { codes.push_back(code); }
  int Count(int32_t code) const {
    int n = 0;
    for (int32_t c : codes) n += c == code ? 1 : 0;
    return n;
  }
};

struct SoundRecorder : IGameSounds {
  std::vector<std::string> started;
  int stops = 0;
  bool effectPlaying = false;
  bool handlerPlaying = false;
  void SoundEffectControl(const char* name, int32_t, int32_t, bool) override {
    started.push_back(name);
    effectPlaying = true;
  }
  void SoundEffectQuery(const char*) override {
    ++stops;
    effectPlaying = handlerPlaying = false;
  }
  bool SoundEffectIsPlaying(const char*) override { return effectPlaying; }
  bool IsPlaying(const char*) override { return handlerPlaying; }
};

struct BillboardRecorder : IBillboards {
  int applies = 0, restores = 0;
  void Apply() override { ++applies; }
  void Restore() override { ++restores; }
  void AddClump(Clump*) override {}
  void Clear() override {}
};

struct MovieRecorder : IGameScripts {
  std::vector<std::string> movies;
  std::map<std::string, std::string> texts;  // the string table
  void PlayMovie(const char* name) override { movies.push_back(name); }
  const char* LookUpText(const char* key) override {
    const auto it = texts.find(key);
    return it != texts.end() ? it->second.c_str() : nullptr;
  }
};

struct FixedClock : IGameClock {
  int32_t hour = 8, minute = 0, day = 0;
  void GetClock(int32_t* h, int32_t* m) const override {
    *h = hour;
    *m = minute;
  }
  int32_t GetDayNumber() const override { return day; }
  void SetAbsolute(uint32_t minutes) {
    day = int32_t(minutes / 1440);
    hour = int32_t(minutes % 1440 / 60);
    minute = int32_t(minutes % 60);
  }
};

// Parses a fixture text and hands back its root (the document stays alive
// with the returned holder).
struct XmlFixture {
  TiXmlDocument document;
  const TiXmlElement* root = nullptr;
  explicit XmlFixture(const std::string& text) {
    if (XmlParseText(&document, text.c_str())) root = XmlRoot(document);
  }
};

// Seeds the game's and the shell's generators and points g_gameServices at
// the given stand-ins (no front end).
void InstallGameServices(uint32_t gameSeed, uint32_t randomSeed, LessonRecorder& lessons, SoundRecorder& sounds,
                         BillboardRecorder& billboards, MovieRecorder& movies, IGameClock& clock,
                         AdvertisingData& advertising);

std::string ReadTestFile(const std::string& path);
// A fixture of tests/game/data, or a file of the game's sample data.
std::string FixturePath(const char* file);
std::string SamplePath(const char* file);

// Installs the player, the recipe database, the services and fixed seeds;
// the interior only when a test asks for it.
class GameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads the recipe fixture of tests/game/data.
  void LoadRecipes(const char* file = "recipies.xml");
  // Loads the shop floor: rails and polygons from the sample data, demands
  // from the given file (full paths); false when it fails.
  bool LoadInterior(const std::string& demands = FixturePath("CustomerDemands.xml"),
                    const std::string& rails = SamplePath("ZadodorWayPoints.xml"),
                    const std::string& polygons = SamplePath("ZadodorPolygonList.xml"));

  LessonRecorder lessons;
  SoundRecorder sounds;
  BillboardRecorder billboards;
  MovieRecorder movies;
  FixedClock clock;
  AdvertisingData advertising;
  std::unique_ptr<RecipieDatabase> recipes;
  std::unique_ptr<HumanPlayer> player;
  std::unique_ptr<ZadodorInterior> interior;
};
