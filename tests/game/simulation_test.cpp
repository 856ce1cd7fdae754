// Whole trading days of the real rules (see shop_sim.h): a table of
// scenarios, each checked every frame and every day, plus the checks that
// belong to each scenario.
#include <cmath>

#include "shop_sim.h"

namespace {

int32_t SumSold(const DayRecord& d) {
  int32_t n = 0;
  for (uint32_t v : d.sold) n += int32_t(v);
  return n;
}

}  // namespace

TEST(TradingDays, Baseline) {
  SimScenario s;
  s.name = "baseline";
  ShopSim sim(s);
  sim.Run();
  // Default prices are below every first threshold: everybody drawn comes.
  for (const DayRecord& d : sim.Days()) EXPECT_EQ(d.sent, sim.Totals().drawnExpected / s.days) << d.day;
  EXPECT_GT(SumSold(sim.Days().back()), 3 * s.days);
  EXPECT_GT(sim.Totals().batches, 0);
  // A careless shop (prices left at cost plus a little) loses money.
  EXPECT_LT(sim.Player().GetProfit(), 0);
}

TEST(TradingDays, CarefulPricingProfits) {
  SimScenario s;
  s.name = "careful";
  s.prices = PriceMode::kBelowT1;
  ShopSim sim(s);
  sim.Run();
  EXPECT_GT(sim.Player().GetProfit(), 0);
  for (const DayRecord& d : sim.Days()) EXPECT_EQ(d.sent, sim.Totals().drawnExpected / s.days) << d.day;
}

TEST(TradingDays, PricedOutProductSellsNothing) {
  SimScenario s;
  s.name = "priced out";
  s.prices = PriceMode::kProduct3AtT3;
  s.campaigns = {{1, 3}, {4, 2}};  // campaigns never lift a zero response
  ShopSim sim(s);
  sim.Run();
  EXPECT_EQ(sim.Player().GetSoldCount(3), 0u);
  EXPECT_EQ(sim.Player().GetLostCount(3), 0u);
  EXPECT_EQ(sim.Totals().sentFor[3], 0);
  EXPECT_GT(sim.Player().GetTotalSold(), 0u);
}

TEST(TradingDays, HalfwayPricesSendThreeQuarters) {
  SimScenario s;
  s.name = "halfway";
  s.prices = PriceMode::kHalfway;
  s.days = 30;
  ShopSim sim(s);
  sim.Run();
  const double n = sim.Totals().drawnExpected;
  const double share = sim.Totals().sent / n;
  EXPECT_NEAR(share, 0.75, 4 * std::sqrt(0.75 * 0.25 / n));
}

TEST(TradingDays, CampaignsBringCustomersAndAreBooked) {
  SimScenario s;
  s.name = "campaigns";
  s.prices = PriceMode::kHalfway;
  s.campaigns = {{2, 0}, {5, 3}};
  ShopSim sim(s);
  sim.Run();
  // TV (+60 %) lifts the halfway probability of 0.75 past 1 for two whole
  // days: every customer drawn comes.
  const int32_t perDay = sim.Totals().drawnExpected / s.days;
  EXPECT_EQ(sim.Days()[5].sent, perDay);
  EXPECT_EQ(sim.Days()[6].sent, perDay);
  EXPECT_EQ(sim.Days()[2].marketing, 1000u);
  EXPECT_EQ(sim.Days()[5].marketing, 12000u);
  EXPECT_EQ(sim.Days()[3].marketing, 0u);
  EXPECT_EQ(sim.Totals().campaignSpend, 13000);
}

TEST(TradingDays, FinanceOptions) {
  struct Row {
    uint32_t option;
    uint32_t charges;
    int32_t start;
  } rows[] = {{0, 1500, 10000}, {1, 1900, 20000}, {2, 2300, 30000}, {3, 0, 10000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    SimScenario s;
    s.name = "finance";
    s.option = row.option;
    s.days = 8;
    ShopSim sim(s);
    sim.Run();
    // Each new day's outgoings open with that day's rent and repayment.
    for (size_t i = 1; i < sim.Days().size(); ++i) EXPECT_GE(sim.Days()[i].outgoings, row.charges);
    EXPECT_EQ(sim.Player().GetProfit(), sim.Player().GetMoney() - row.start);
  }
}

TEST(TradingDays, FullShelvesStillCountWhatIsMade) {
  SimScenario s;
  s.name = "capacity";
  s.capacity = true;
  s.fillRounds = 12;
  s.days = 5;
  ShopSim sim(s);
  sim.Run();
  EXPECT_GT(sim.Player().GetMadeCount(0), 10u);
  EXPECT_GT(sim.Totals().discarded, 0);
  EXPECT_LE(sim.Player().GetCount(0), 12u);
}

TEST(TradingDays, EveryArrivalComesWhateverTheFrameStep) {
  struct Row {
    float dt, rate;
  } rows[] = {{0.02f, 17.5f}, {0.1f, 17.5f}, {0.3f, 17.5f}, {0.05f, 100.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "dt " << row.dt << " rate " << row.rate);
    SimScenario s;
    s.name = "step";
    s.dt = row.dt;
    s.rate = row.rate;
    s.days = 6;
    ShopSim sim(s);
    sim.Run();
    for (const DayRecord& d : sim.Days()) EXPECT_EQ(d.sent, sim.Totals().drawnExpected / s.days) << d.day;
  }
}

TEST(TradingDays, SlowServiceLosesOnlyTheUnserved) {
  SimScenario s;
  s.name = "slow";
  s.idleChance = 0.3;
  ShopSim sim(s);
  sim.Run();  // the daily accounting check: sent = dropped + sold + lost
  EXPECT_GT(sim.Player().GetTotalLost(), 0u);
}

TEST(TradingDays, DetoursWithACarriedUnitLoseNoStock) {
  SimScenario s;
  s.name = "detour";
  s.detour = true;
  ShopSim sim(s);
  sim.Run();  // the hand and shelf conservation checks run every frame
  EXPECT_GT(sim.Player().GetTotalSold(), 0u);
}

TEST(TradingDays, SameSeedsSameLedgerOtherSeedsAnother) {
  SimScenario s;
  s.name = "determinism";
  s.prices = PriceMode::kHalfway;
  s.campaigns = {{1, 2}};
  s.days = 10;
  std::vector<DayRecord> first, second, third;
  {
    ShopSim sim(s);
    sim.Run();
    first = sim.Days();
  }
  {
    ShopSim sim(s);
    sim.Run();
    second = sim.Days();
  }
  s.randomSeed = 77;
  {
    ShopSim sim(s);
    sim.Run();
    third = sim.Days();
  }
  EXPECT_TRUE(first == second);
  EXPECT_FALSE(first == third);
}
