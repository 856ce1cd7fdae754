// One trading day of the shop floor with all eight customer places kept
// busy, the pharmacist fetching and serving, the mixing machine running and
// the demand drawing arrivals: the shop's whole per-frame update, reported
// as simulated frames per second. The anchor is the bare movement of the
// nine people toward their targets, the least any shop-floor update does.
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <fstream>
#include <utility>
#include <sstream>
#include <string>

#include "game/advertising.h"
#include "game/game_random.h"
#include "game/game_services.h"
#include "game/human_player.h"
#include "game/mixing_machine.h"
#include "game/recipe_database.h"
#include "game/xml_read.h"
#include "game/zadodor_interior.h"
#include "base/random.h"
#include "town/sim/day_clock.h"

namespace {

// A file that cannot be opened yields an empty string rather than an error, so a wrong sample path
// shows up only later, in what the loaders make of empty text.
std::string ReadSample(const char* file) {
  std::ifstream in(std::string(PILLWICK_SAMPLE_DATA) + "/" + file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Owns the whole simulation and publishes it through the game's globals, so only one Shop may
// exist at a time.
struct Shop {
  RecipieDatabase recipes;
  AdvertisingData advertising;
  HumanPlayer* player = nullptr;
  ZadodorInterior* interior = nullptr;
  MixingMachine machine;
  DayClock clock;

  Shop() {
    // These documents die when the constructor returns, so nothing loaded from them may keep
    // pointers into their nodes.
    TiXmlDocument r, a, w, p, d;
    XmlParseText(&r, ReadSample("recipies.xml").c_str());
    XmlParseText(&a, ReadSample("advertisingData.xml").c_str());
    XmlParseText(&w, ReadSample("ZadodorWayPoints.xml").c_str());
    XmlParseText(&p, ReadSample("ZadodorPolygonList.xml").c_str());
    XmlParseText(&d, ReadSample("CustomerDemands.xml").c_str());
    recipes.LoadXml(XmlRoot(r));
    advertising.LoadXml(XmlRoot(a));
    g_recipieDatabase = &recipes;
    g_gameServices.clock = &clock;
    g_gameServices.advertising = &advertising;
    // The player is created once the recipes, clock and advertising are reachable through the
    // globals, and the interior once the player is too; keep this order. The one player object
    // also serves as the stock list.
    player = new HumanPlayer;
    g_humanPlayer = player;
    g_stockList = player;
    interior = new ZadodorInterior;
    g_zadodorInterior = interior;
    interior->LoadXml(XmlRoot(w), XmlRoot(p), XmlRoot(d));
    // The interior gets the address of a member, which is destroyed after the destructor body and
    // so outlives it.
    interior->SetMixingMachine(&machine);
  }
  ~Shop() {
    // The globals are cleared before the deletes, so the destructors of the interior and the
    // player run with them already null.
    g_zadodorInterior = nullptr;
    g_humanPlayer = nullptr;
    g_stockList = nullptr;
    g_recipieDatabase = nullptr;
    g_gameServices = GameServices{};
    delete interior;
    delete player;
  }

  // The player's side of a frame: keep the places full and the pharmacist
  // and the machine busy.
  void Player() {
    for (int32_t place = 0; place < ZadodorInterior::kCustomerCount; ++place)
      if (interior->GetCustomerAt(place) == nullptr) interior->AddCustomer((place * 3) % kProductCount, 0.0f);
    // Adds at most one unit per product per call, so a product down to 1 needs three frames to get
    // back to 4.
    for (int32_t p = 0; p < kProductCount; ++p)
      if (player->StockList::GetCount(p) < 4) player->AddUnit(p);
    ZadodorZadodor* z = interior->GetZadodor();
    // A new order is given only on arrival, and the break below limits it to the first waiting
    // customer in place order. If place 2 wants product 6 and something else is carried, the walk
    // goes to station 6, as product numbers double as station numbers; with 6 in hand it goes to
    // kStationFirstCustomer + 2.
    if (z->GetWalkState() == ZadodorZadodor::kArrived) {
      const int32_t carried = z->GetCarried();
      for (int32_t place = 0; place < ZadodorInterior::kCustomerCount; ++place) {
        ZadodorCustomer* c = interior->GetCustomerAt(place);
        if (c == nullptr || !c->IsWaiting()) continue;
        z->GoTo(c->GetProduct() == carried ? kStationFirstCustomer + uint32_t(place) : uint32_t(c->GetProduct()));
        break;
      }
    }
    // Collecting precedes the idle test, so a machine that Collect leaves idle is restarted in the
    // same frame.
    if (machine.IsFinishedVisible()) machine.Collect();
    if (machine.IsIdle()) {
      machine.ToggleIngredient(1);
      machine.ToggleIngredient(6);
      machine.Start();
    }
  }
};

constexpr float kDt = 1.0f / 60.0f;

void BM_ShopFloorDay(benchmark::State& state) {
  Shop shop;
  // Fixed seeds make the random draws repeatable from run to run.
  GameSrand(1);
  Random::Seed(5489);
  int64_t frames = 0;
  uint64_t sold = 0;
  for (auto _ : state) {
    shop.clock.StartDay();
    // Read after StartDay, so the loop ends only when a later step changes the day number.
    const int32_t day = shop.clock.GetDayNumber();
    while (shop.clock.GetDayNumber() == day) {
      shop.Player();
      shop.interior->Update(kDt);
      shop.clock.Advance(kDt);
      shop.player->UpdateAdverts();
      ++frames;
    }
    sold += shop.player->GetTotalSold();
    benchmark::DoNotOptimize(shop.player->GetMoney());
  }
  state.counters["sold/day"] = benchmark::Counter(double(sold), benchmark::Counter::kAvgIterations);
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  // Inverting the rate gives seconds per frame: 50,000 frames/s reads as 20 microseconds.
  state.counters["s/frame"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShopFloorDay)->Unit(benchmark::kMillisecond);

// Anchor: nine people stepped toward their targets, x then z, per frame.
void BM_BareMovementDay(benchmark::State& state) {
  struct Walker {
    float x, z, tx, tz;
  } walkers[9];
  for (int i = 0; i < 9; ++i) walkers[i] = {float(i), 3.3f, float(i), -2.35f};
  // Truncating and adding one covers the last partial frame: 615 / 17.5 is about 35.14 s, or
  // 2108.57 frames, giving 2109.
  const int64_t framesPerDay = int64_t(615.0f / 17.5f / kDt) + 1;
  int64_t frames = 0;
  for (auto _ : state) {
    for (int64_t f = 0; f < framesPerDay; ++f) {
      for (Walker& w : walkers) {
        const float step = 4.0f * kDt;
        // A move that would reach or pass the target assigns the target itself, so the position
        // never overshoots.
        if (w.x < w.tx) w.x = w.x + step < w.tx ? w.x + step : w.tx;
        if (w.z > w.tz) w.z = w.z - step > w.tz ? w.z - step : w.tz;
        if (w.z == w.tz) std::swap(w.z, w.tz);
      }
      // Forces the positions to be written out each frame, so the compiler cannot drop or merge
      // the steps.
      benchmark::DoNotOptimize(walkers);
      ++frames;
    }
  }
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["s/frame"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareMovementDay)->Unit(benchmark::kMillisecond);

}  // namespace
