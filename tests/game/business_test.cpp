// The player's business: the two generators, the stock and its shelf
// masks, money texts, the ledger and finance options, prices, and the
// advert campaigns.
#include <bitset>

#include "game/money_text.h"
#include "game_fixture.h"

// Checks the business rules from the smallest parts up: random numbers, shelf stock and money text
// stand alone, then the player's ledger, prices and adverts run on the shared game fixture. Many
// tests are tables whose rows run in order on one player, so a row can depend on what the rows
// before it left. Advert tests load the cost table first, then set the clock, start a campaign and
// call UpdateAdverts, which is where a campaign is seen to end.
TEST(GameRand, MatchesTheSmallChoiceGeneratorOfTheOriginalLibrary) {
  GameSrand(1);
  // These are the first values of the Windows C runtime's rand after srand(1): 1 * 214013 +
  // 2531011 = 2745024, which shifted down 16 bits is 41.
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169};
  for (int32_t value : expected) EXPECT_EQ(GameRand(), value);
  GameSrand(1);
  for (int i = 0; i < 100000; ++i) {
    const int32_t v = GameRand();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, kGameRandMax);
  }
}

TEST(StockListTest, RandomAddsAndRemovesKeepCountsAndMasksInStep) {
  GameSrand(7);
  StockList stock;
  // The test draws from its own generator, so the order of adds and removes does not depend on how
  // often GameRand is called.
  uint32_t lcg = 12345;
  for (int i = 0; i < 10000; ++i) {
    lcg = lcg * 1103515245u + 12345u;
    const int32_t product = int32_t((lcg >> 16) % 10) - 1;  // includes -1 and 8
    const uint32_t before = stock.GetCount(product);
    if ((lcg >> 8) & 1)
      stock.AddUnit(product);
    else
      stock.RemoveUnit(product);
    for (int32_t p = 0; p < kProductCount; ++p) {
      ASSERT_LE(stock.GetCount(p), kShelfSlots);
      // A set bit in the mask stands for a unit on the shelf, so the bits must add up to the
      // count, and only the low 12 may be used.
      ASSERT_EQ(std::bitset<16>(stock.GetShelfMask(p)).count(), stock.GetCount(p));
      ASSERT_EQ(stock.GetShelfMask(p) & ~0xFFFu, 0u);
    }
    if (!IsProduct(product)) {
      ASSERT_EQ(stock.GetCount(product), 0u);
    } else {
      const uint32_t after = stock.GetCount(product);
      // One call moves the count by one at most. It may stay put only at the ends: a remove at 0
      // or an add at 12.
      ASSERT_TRUE(after == before + 1 || after + 1 == before || (after == before && (before == 0 || before == 12)));
    }
  }
  // Twenty calls overshoot the 12 slots in both directions; the surplus adds and removes must be
  // ignored.
  for (int i = 0; i < 20; ++i) stock.AddUnit(3);
  EXPECT_EQ(stock.GetCount(3), 12u);
  EXPECT_EQ(stock.GetShelfMask(3), 0xFFF);
  EXPECT_FALSE(stock.HasRoom(3));
  for (int i = 0; i < 20; ++i) stock.RemoveUnit(3);
  EXPECT_EQ(stock.GetCount(3), 0u);
  EXPECT_EQ(stock.GetShelfMask(3), 0);
}

// Amounts are in hundredths. The rows for languages 2 and 4 put the currency behind the number,
// and a hidden negative amount becomes question marks. INT32_MIN has no positive int32
// counterpart, so negating it in 32 bits would overflow before its digits were made.
TEST(FormatMoneyTest, Table) {
  struct Row {
    int32_t amount;
    const char* currency;
    bool hide;
    int32_t language;
    const char* text;
  } rows[] = {
      {1234, "$", false, 0, "$12.34"},
      {-5, "$", false, 0, "-$0.05"},
      {0, "$", false, 0, "$0.00"},
      {5, "E", false, 2, "0.05E"},
      {-1, "$", true, 0, "???"},
      {-1, "$", false, 0, "-$0.01"},
      {100000, "\xA3", false, 0, "\xA3" "1000.00"},
      {INT32_MIN, "\x80", false, 4, "-21474836.48\x80"},
      {INT32_MAX, "", false, 0, "21474836.47"},
      {-250, nullptr, false, 1, "-2.50"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    char out[32];
    EXPECT_STREQ(FormatMoney(out, sizeof out, row.currency, row.amount, row.hide, row.language), row.text);
  }
  // A short buffer is never passed.
  char small[6] = "xxxxx";
  // A size of 4 holds three characters and the terminator, so $1234.56 is cut to $12.
  FormatMoney(small, 4, "$", 123456, false, 0);
  EXPECT_STREQ(small, "$12");
  EXPECT_EQ(small[5], '\0');
}

using PlayerTest = GameTest;

TEST_F(PlayerTest, LedgerAndFinanceOptions) {
  EXPECT_EQ(player->GetMoney(), 10000);
  EXPECT_EQ(player->GetRent(), 1500u);
  EXPECT_EQ(player->GetRepayment(), 1000u);  // until an option is chosen
  player->AddMoney(0);
  EXPECT_EQ(player->GetIncome(), 0u);
  EXPECT_EQ(player->GetOutgoings(), 0u);
  // A negative amount is booked as a positive outgoing: 300 here, with the money down from 10000
  // to 9700.
  player->AddMoney(-300);
  EXPECT_EQ(player->GetOutgoings(), 300u);
  EXPECT_EQ(player->GetMoney(), 9700);

  // Option 7 stands for an unknown option: it still owes the rent but starts with no money.
  struct Row {
    uint32_t option;
    uint32_t rent, repayment;
    int32_t money;
  } rows[] = {{0, 1500, 0, 10000}, {1, 1500, 400, 20000}, {2, 1500, 800, 30000}, {3, 0, 0, 10000}, {7, 1500, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.option);
    // Choosing an option starts the books afresh, or the charges of the row before would show in
    // the totals below.
    player->SetFinanceOption(row.option);
    EXPECT_EQ(player->GetMoney(), row.money);
    EXPECT_EQ(player->GetRent(), row.rent);
    EXPECT_EQ(player->GetRepayment(), row.repayment);
    // The option's money is the starting point that profit is measured from, so borrowed money is
    // not profit.
    EXPECT_EQ(player->GetProfit(), 0);
    player->EndOfDay();
    // Option 1 pays 1500 + 400 at the end of the day, so the profit is -1900.
    EXPECT_EQ(player->GetProfit(), -int32_t(row.rent + row.repayment));
    EXPECT_EQ(player->GetOutgoings(), row.rent + row.repayment);
    EXPECT_EQ(player->GetIncome(), 0u);
  }
  // Reset puts the money back to 10000 whatever the option, and keeps it.
  player->SetFinanceOption(2);
  player->Reset();
  EXPECT_EQ(player->GetMoney(), 10000);
  EXPECT_EQ(player->GetFinanceOption(), 2u);
  EXPECT_EQ(player->GetRepayment(), 800u);
}

TEST_F(PlayerTest, PricesAreTheNextMultipleOfFiftyAboveTheCost) {
  LoadRecipes();
  const uint32_t expected[kProductCount] = {50, 150, 150, 150, 200, 50, 50, 50};
  for (int32_t p = 0; p < kProductCount; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(player->GetPrice(p), expected[p]);
  }
  // Without a database every product costs nothing.
  g_recipieDatabase = nullptr;
  player->Reset();
  // Reset sets the prices again, and a cost of 0 still gives 50 because the multiple must lie
  // above the cost.
  EXPECT_EQ(player->GetPrice(0), 50u);
}

TEST_F(PlayerTest, BadProductIndexesReadZeroAndChangeNothing) {
  // The values lie just outside the valid 0 to 7 on both sides, and far outside.
  for (int32_t bad : {-1, 8, 1000, INT32_MIN}) {
    SCOPED_TRACE(bad);
    player->SetPrice(bad, 999);
    player->CountSold(bad);
    player->CountLost(bad);
    player->CountMade(bad);
    player->AddUnit(bad);
    EXPECT_EQ(player->GetPrice(bad), 0u);
    EXPECT_EQ(player->GetSoldCount(bad), 0u);
    EXPECT_EQ(player->GetCount(bad), 0u);
  }
  EXPECT_EQ(player->GetTotalSold(), 0u);
  EXPECT_EQ(player->GetTotalLost(), 0u);
  // Percentages are held within 0 to 100.
  player->SetPercentage(-5);
  EXPECT_EQ(player->GetPercentage(), 0);
  player->SetPercentage(250);
  EXPECT_EQ(player->GetPercentage(), 100);
  EXPECT_EQ(player->GetName(), nullptr);
  player->SetName("Ann");
  EXPECT_STREQ(player->GetName(), "Ann");
  // Nothing has been sold, so the share would be 0 / 0; it must read 0 and not NaN, which would
  // fail this comparison.
  EXPECT_EQ(player->GetSoldShare(0), 0.0f);
}

TEST_F(PlayerTest, TheCarriedUnitCountsAsStockUntilDropped) {
  ASSERT_TRUE(LoadInterior());
  player->AddUnit(2);
  ZadodorZadodor* z = interior->GetZadodor();
  z->TakeUnit(2);
  EXPECT_EQ(z->GetCarried(), 2);
  // The qualified call counts the shelves alone, where the unit is gone; the player's own GetCount
  // adds the one being carried.
  EXPECT_EQ(player->StockList::GetCount(2), 0u);
  EXPECT_EQ(player->GetCount(2), 1u);
  player->Reset();  // keeps the carried unit
  EXPECT_EQ(player->GetCount(2), 1u);
  player->Clear();  // drops it
  EXPECT_EQ(z->GetCarried(), -1);
  EXPECT_EQ(player->GetCount(2), 0u);
}

TEST_F(PlayerTest, MoneyAndTodaysTotalsStopAtTheEndsOfTheirRange) {
  // The steps build on each other without a reset. The second brings income to 2 * 2147483647 =
  // 4294967294, so 2 more would wrap to 0 and is held at 4294967295 instead. The fourth takes
  // INT32_MIN from INT32_MAX, which leaves -1.
  struct Step {
    const char* what;
    int32_t amount;       // AddMoney, or a sale at price 0xFFFFFFFF when 0
    int32_t money;
    uint32_t income, outgoings;
  } steps[] = {
      {"the most income", INT32_MAX, INT32_MAX, 2147483647u, 0u},
      {"again: money stays at the top", INT32_MAX, INT32_MAX, 4294967294u, 0u},
      {"income stops at the top", 2, INT32_MAX, 4294967295u, 0u},
      {"the most outgoings", INT32_MIN, -1, 4294967295u, 2147483648u},
      {"money stops at the bottom", INT32_MIN, INT32_MIN, 4294967295u, 4294967295u},
      {"a sale at a price past the range is income, never a loss", 0, -1, 4294967295u, 4294967295u},
  };
  player->SetPrice(0, 0xFFFFFFFFu);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The sale adds no more than INT32_MAX to the money: from INT32_MIN that gives -1. The price
    // taken as a signed number would be -1, a loss.
    if (step.amount != 0) player->AddMoney(step.amount);
    else player->AddSaleIncome(0);
    EXPECT_EQ(player->GetMoney(), step.money);
    EXPECT_EQ(player->GetIncome(), step.income);
    EXPECT_EQ(player->GetOutgoings(), step.outgoings);
  }
  player->AddMarketing(0xFFFFFFF0u);
  // Without the stop, this sum would wrap round to 0x10.
  player->AddMarketing(0x20u);
  EXPECT_EQ(player->GetMarketing(), 0xFFFFFFFFu);

  // The profit of money at its lowest, against a starting 30000, stops there too.
  player->SetFinanceOption(2);
  EXPECT_EQ(player->GetProfit(), 0);
  player->AddMoney(INT32_MIN);
  EXPECT_EQ(player->GetMoney(), 30000 - 2147483647 - 1);
  // The money is now 30000 - 2147483648, so subtracting the starting 30000 still just fits in an
  // int32.
  EXPECT_EQ(player->GetProfit(), -2147483647 - 1);  // exactly the lowest
  player->AddMoney(INT32_MIN);
  EXPECT_EQ(player->GetMoney(), INT32_MIN);
  // With the money itself at the lowest value, taking off 30000 would overflow, so the profit is
  // held there.
  EXPECT_EQ(player->GetProfit(), INT32_MIN);
}

using CampaignTest = GameTest;

// The campaign types are 0 poster, 1 newspaper, 2 radio and 3 TV, and increases are written in
// percent but read as fractions, 35 as 0.35.
TEST_F(CampaignTest, TableLoadsByNameAndSkipsUnknownTypes) {
  XmlFixture xml(ReadTestFile(FixturePath("advertisingData.xml")));
  ASSERT_TRUE(advertising.LoadXml(xml.root));
  EXPECT_EQ(advertising.GetCost(0), 1000u);  // "poster": case ignored
  EXPECT_FLOAT_EQ(advertising.GetCustomerIncrease(2), 0.35f);
  EXPECT_EQ(advertising.GetCost(3), 12000u);  // the later TV wins
  EXPECT_EQ(advertising.GetDuration(3), 2880u);
  EXPECT_EQ(advertising.GetCost(4), 0u);
  EXPECT_EQ(advertising.GetCost(-1), 0u);
  EXPECT_FALSE(advertising.LoadXml(nullptr));
}

TEST_F(CampaignTest, NegativeCostsAndTimesAreSkipped) {
  XmlFixture xml(
      "<r><Advertising name='Poster' cost='1000' customerIncrease='10' time='1440'/>"
      "<Advertising name='Poster' cost='-2147483648' customerIncrease='90' time='10'/>"
      "<Advertising name='Radio' cost='5000' customerIncrease='35' time='-1'/>"
      "<Advertising name='TV' cost='0' customerIncrease='60' time='0'/>"
      "<Advertising name='Newspaper' cost='2147483647' customerIncrease='20' time='2147483647'/></r>");
  // Skipped entries do not fail the load. An entry is dropped whole, so the bad poster's increase
  // of 90 does not replace the earlier 10.
  ASSERT_TRUE(advertising.LoadXml(xml.root));
  struct Row {
    int32_t type;
    uint32_t cost, duration;
    float increase;
  } rows[] = {
      {0, 1000, 1440, 0.10f},  // the earlier poster stays
      {2, 0, 0, 0.0f},         // no radio was read
      {3, 0, 0, 0.60f},        // 0 is a cost and a time
      {1, 2147483647u, 2147483647u, 0.20f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(advertising.GetCost(row.type), row.cost);
    EXPECT_EQ(advertising.GetDuration(row.type), row.duration);
    EXPECT_FLOAT_EQ(advertising.GetCustomerIncrease(row.type), row.increase);
  }
  // The largest cost and time: charged in full, and the end is told
  // without wrapping (480 + 2147483647 minutes is day 1491308, shown as
  // day 108 of the byte, at minute 607).
  AdvertCampaigns* campaigns = player->GetCampaigns();
  clock.SetAbsolute(480);
  campaigns->Start(1);
  EXPECT_EQ(player->GetMoney(), 10000 - 2147483647);
  uint8_t day = 0;
  uint16_t minute = 0;
  campaigns->GetEndTime(1, &day, &minute);
  EXPECT_EQ(day, 108);
  EXPECT_EQ(minute, 607);
  // Some 69 days on, the campaign must still run; an end time that had wrapped would already have
  // passed.
  clock.SetAbsolute(480 + 100000);
  player->UpdateAdverts();
  EXPECT_TRUE(campaigns->IsRunning(1));
}

TEST_F(CampaignTest, RunsUntilTheFirstMinuteAfterItsDuration) {
  XmlFixture xml(ReadTestFile(FixturePath("advertisingData.xml")));
  ASSERT_TRUE(advertising.LoadXml(xml.root));
  AdvertCampaigns* campaigns = player->GetCampaigns();
  clock.SetAbsolute(480);
  campaigns->Start(1);  // 1000 minutes
  EXPECT_EQ(campaigns->GetStart(1), 480u);
  // Started at 480 for 1000 minutes, the campaign still runs at 1480, its last minute, and is over
  // at 1481.
  struct Row {
    uint32_t now;
    bool running;
  } rows[] = {{480, true}, {1000, true}, {1480, true}, {1481, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.now);
    clock.SetAbsolute(row.now);
    // Setting the clock comes first, since the update compares the campaign with the time it finds
    // there.
    player->UpdateAdverts();
    EXPECT_EQ(campaigns->IsRunning(1), row.running);
  }
  EXPECT_EQ(campaigns->CountFinished(), 1);
  EXPECT_FALSE(campaigns->AllFinished());

  uint8_t day = 0;
  uint16_t minute = 0;
  clock.SetAbsolute(480);
  campaigns->Start(2);  // 2000 minutes: day 1 at 16:20
  campaigns->GetEndTime(2, &day, &minute);
  EXPECT_EQ(day, 1);
  EXPECT_EQ(minute, 2480 - 1440);
  // The finished newspaper campaign no longer counts, which leaves the radio's 0.35; the TV then
  // adds 0.60.
  EXPECT_FLOAT_EQ(campaigns->TotalCustomerIncrease(), 0.35f);
  campaigns->Start(3);
  EXPECT_FLOAT_EQ(campaigns->TotalCustomerIncrease(), 0.95f);
  EXPECT_EQ(campaigns->CountRunning(), 2);
  // Starting a campaign plays its movie, so the names follow the order of the starts.
  EXPECT_EQ(movies.movies, (std::vector<std::string>{"paperad", "radioad", "tellyad"}));
}

TEST_F(CampaignTest, PosterTwiceChargesTwiceAndRestoresOnce) {
  XmlFixture xml(ReadTestFile(FixturePath("advertisingData.xml")));
  ASSERT_TRUE(advertising.LoadXml(xml.root));
  AdvertCampaigns* campaigns = player->GetCampaigns();
  // Only the difference is tested, so restores made during setup do not matter.
  const int restoresBefore = billboards.restores;
  campaigns->Start(0);
  clock.SetAbsolute(600);
  // A second start while the first still runs costs another 1000 and moves the start to 600, so
  // the duration counts from there.
  campaigns->Start(0);
  EXPECT_EQ(player->GetMarketing(), 2000u);
  EXPECT_EQ(player->GetOutgoings(), 2000u);
  EXPECT_EQ(player->GetMoney(), 8000);
  EXPECT_EQ(campaigns->GetStart(0), 600u);
  clock.SetAbsolute(600 + 1441);
  player->UpdateAdverts();
  EXPECT_FALSE(campaigns->IsRunning(0));
  EXPECT_EQ(billboards.restores - restoresBefore, 1);
  // A further update finds the poster already over and must not restore the billboards again.
  player->UpdateAdverts();
  EXPECT_EQ(billboards.restores - restoresBefore, 1);
  player->Reset();
  EXPECT_EQ(campaigns->CountFinished(), 0);
}

TEST_F(CampaignTest, NoTownOrBadTypeStartsNothing) {
  AdvertCampaigns* campaigns = player->GetCampaigns();
  for (int32_t bad : {-1, 4, INT32_MIN}) {
    campaigns->Start(bad);
    EXPECT_FALSE(campaigns->IsRunning(bad));
  }
  // A campaign needs the clock for its start time, so without one it must not begin.
  g_gameServices.clock = nullptr;
  campaigns->Start(1);
  EXPECT_FALSE(campaigns->IsRunning(1));
  EXPECT_EQ(player->GetMoney(), 10000);
  g_gameServices.advertising = nullptr;
  EXPECT_EQ(campaigns->GetCost(1), 0u);
  // None of the refused starts may play a movie.
  EXPECT_TRUE(movies.movies.empty());
}
