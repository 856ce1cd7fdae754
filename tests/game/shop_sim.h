// ShopSim: whole trading days of the real game rules, headless, in the
// town's per-frame order (the bot acts as the front end would, then the
// shop floor, then the clock, then the campaigns), with fixed seeds and a
// deterministic bot. It checks the invariants of the business every frame
// and every day, and keeps a daily ledger for determinism checks.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "game/mixing_machine.h"
#include "game_fixture.h"
#include "town/sim/day_clock.h"

enum class PriceMode { kDefault, kBelowT1, kHalfway, kProduct3AtT3 };

struct SimScenario {
  const char* name = "";
  uint32_t option = 0;
  PriceMode prices = PriceMode::kDefault;
  std::vector<std::pair<int32_t, int32_t>> campaigns;  // (day, type)
  float dt = 0.05f;
  float rate = DayClock::kDefaultRate;
  double idleChance = 0.0;  // the bot's chance to ignore the shop for a second
  bool capacity = false;    // keep mixing product 0 on full shelves
  bool detour = false;      // a detour with a carried unit each day
  int32_t days = 20;
  uint32_t gameSeed = 1;
  uint32_t randomSeed = 5489;
  int32_t fillRounds = 6;
};

struct DayRecord {
  int32_t day = 0;
  int32_t money = 0;
  uint32_t income = 0, outgoings = 0, marketing = 0;
  std::array<uint32_t, kProductCount> sold{}, lost{}, made{}, stock{};
  int32_t sent = 0, dropped = 0;
  bool operator==(const DayRecord& o) const {
    return day == o.day && money == o.money && income == o.income && outgoings == o.outgoings &&
           marketing == o.marketing && sold == o.sold && lost == o.lost && made == o.made && stock == o.stock &&
           sent == o.sent && dropped == o.dropped;
  }
};

struct SimTotals {
  int32_t sent = 0;          // customers sent in by the demand
  int32_t drawnExpected = 0; // the profile's customers over the days run
  int32_t dropped = 0;       // sent while all 8 places were busy
  std::array<int32_t, kProductCount> sentFor{};
  int32_t batches = 0;
  int32_t discarded = 0;
  int64_t campaignSpend = 0;
  int32_t sentInCampaign = 0, drawnInCampaign = 0;
};

class ShopSim;

// Counts every unit the stock takes or refuses, through the same virtual
// table the game uses.
class LedgerPlayer : public HumanPlayer {
 public:
  void AddUnit(int32_t product) override;
  void RemoveUnit(int32_t product) override;
  std::array<int32_t, kProductCount> addCalls{}, added{}, refused{}, removed{};
};

class ShopSim : public ICustomerSink {
 public:
  explicit ShopSim(const SimScenario& scenario);
  ~ShopSim() override;
  // Runs the scenario, checking invariants with gtest; false on the first
  // broken invariant.
  void Run();
  const std::vector<DayRecord>& Days() const { return days_; }
  const SimTotals& Totals() const { return totals_; }
  LedgerPlayer& Player() { return *player_; }
  const RecipieDatabase& Recipes() const { return recipes_; }
  const LessonRecorder& Lessons() const { return lessons_; }

  void AddCustomer(int32_t product, float roll) override;

 private:
  void Frame();
  void Bot();
  void BotPharmacist();
  void BotMachine();
  void SetPrices();
  void CheckFrame();
  void NoteMachine();
  void OnNewDay();
  uint32_t BotRand();
  int32_t WaitingFor(int32_t product) const;

  SimScenario s_;
  LessonRecorder lessons_;
  SoundRecorder sounds_;
  BillboardRecorder billboards_;
  MovieRecorder movies_;
  AdvertisingData advertising_;
  RecipieDatabase recipes_;
  std::unique_ptr<LedgerPlayer> player_;
  std::unique_ptr<ZadodorInterior> interior_;
  MixingMachine machine_;
  DayClock clock_;

  std::vector<DayRecord> days_;
  SimTotals totals_;
  uint32_t botState_ = 0x1234567u;
  float botIdle_ = 0.0f;
  int32_t lastDay_ = -1;
  bool priceSetToday_ = false;
  bool detourDone_ = false;
  int32_t detourStep_ = 0;
  int32_t batchProduct_ = -1;
  bool collectByHand_ = true;
  bool machineBusy_ = false;

  // The money ledger.
  int64_t startMoney_ = 0;
  int64_t ledger_ = 0;
  int64_t daySales_ = 0, dayIngredients_ = 0, dayCampaigns_ = 0, dayCharges_ = 0;
  std::array<uint32_t, kProductCount> lastSold_{}, lastMade_{};
  // Units in the pharmacist's hands.
  std::array<int32_t, kProductCount> handIn_{}, handOut_{}, fills_{}, dropped_{};
  int32_t daySent_ = 0, dayDropped_ = 0;
  uint32_t dayStartSold_ = 0, dayStartLost_ = 0;
  std::array<uint32_t, kCampaignTypes> campaignStart_{};
};
