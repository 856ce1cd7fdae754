/*
 * Reads test data from disk and puts the game's globals up and down around each test. SetUp seeds
 * both generators, points the services at the fixture's recorders and makes a new recipe database
 * and player. Recipes and shop floor stay unloaded until a test asks for them, and LoadRecipes
 * needs the objects that SetUp made.
 */
#include "game_fixture.h"

#include <fstream>
#include <sstream>

// A file that cannot be opened gives an empty string, not an error.
std::string ReadTestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string FixturePath(const char* file) { return std::string(PILLWICK_TEST_DATA) + "/" + file; }
std::string SamplePath(const char* file) { return std::string(PILLWICK_TEST_DATA) + "/../../../assets/data/" + file; }

void InstallGameServices(uint32_t gameSeed, uint32_t randomSeed, LessonRecorder& lessons, SoundRecorder& sounds,
                         BillboardRecorder& billboards, MovieRecorder& movies, IGameClock& clock,
                         AdvertisingData& advertising) {
  GameSrand(gameSeed);
  Random::Seed(randomSeed);
  g_gameServices = GameServices{};
  g_gameServices.lessons = &lessons;
  g_gameServices.sounds = &sounds;
  g_gameServices.billboards = &billboards;
  g_gameServices.scripts = &movies;
  g_gameServices.clock = &clock;
  g_gameServices.advertising = &advertising;
}

void GameTest::SetUp() {
  InstallGameServices(1, 5489, lessons, sounds, billboards, movies, clock, advertising);
  recipes = std::make_unique<RecipieDatabase>();
  g_recipieDatabase = recipes.get();
  player = std::make_unique<HumanPlayer>();
  g_humanPlayer = player.get();
  g_stockList = player.get();
}

void GameTest::TearDown() {
  // The globals are cleared before the objects go, so none of them is left dangling.
  g_zadodorInterior = nullptr;
  g_humanPlayer = nullptr;
  g_stockList = nullptr;
  g_recipieDatabase = nullptr;
  g_gameServices = GameServices{};
  interior.reset();
  player.reset();
  recipes.reset();
}

void GameTest::LoadRecipes(const char* file) {
  XmlFixture xml(ReadTestFile(FixturePath(file)));
  // A failed ASSERT leaves only this function; the calling test runs on.
  ASSERT_NE(xml.root, nullptr);
  ASSERT_TRUE(recipes->LoadXml(xml.root));
  player->Reset();
}

bool GameTest::LoadInterior(const std::string& demands, const std::string& rails, const std::string& polygons) {
  XmlFixture r(ReadTestFile(rails)), p(ReadTestFile(polygons)), d(ReadTestFile(demands));
  interior = std::make_unique<ZadodorInterior>();
  // The global is set before loading, so it points at the new interior even when this returns
  // false.
  g_zadodorInterior = interior.get();
  return interior->LoadXml(r.root, p.root, d.root);
}
