// Customer demand: the profile loader, arrivals per hour, the product
// choice, the price gate and the seeded person demand.
#include <cmath>

#include "game/demand_manager.h"
#include "game_fixture.h"

namespace {

// Takes every arrival it is handed and keeps product and roll in order. It turns nobody away
// itself, so its list shows what the demand manager let through, after the price gate.
struct ArrivalRecorder : ICustomerSink {
  std::vector<std::pair<int32_t, float>> arrivals;
  void AddCustomer(int32_t product, float roll) override { arrivals.emplace_back(product, roll); }
};

class DemandTest : public GameTest {
 protected:
  // The sink belongs to the fixture, next to the manager that reports to it, so each test starts
  // with an empty arrival list.
  void SetUp() override {
    GameTest::SetUp();
    LoadRecipes();
    XmlFixture xml(ReadTestFile(FixturePath("CustomerDemands.xml")));
    ASSERT_TRUE(demand.LoadXml(xml.root));
    demand.SetCustomerSink(&sink);
  }
  // Runs the clock from 8:00 to 18:15 in steps of the given minutes.
  void RunDay(float minutesPerStep) {
    for (float t = 480.0f; t < 1095.0f; t += minutesPerStep) {
      // At t = 541 this gives hour 9, minute 1. The minute is cut to a whole number, so steps of
      // 0.35 report 8:00 three times (480, 480.35, 480.7) before 8:01.
      const int32_t hour = int32_t(t / 60.0f);
      demand.Update(hour, int32_t(t - float(hour) * 60.0f));
    }
    // The day has to end past 18:00: arrivals still due from the hour of 17 come in when the hour
    // turns, however coarse the steps were.
    demand.Update(18, 15);
  }
  DemandManager demand;
  ArrivalRecorder sink;
};

}  // namespace

TEST_F(DemandTest, LoaderNormalisesAndBoundsWhatTheFileSays) {
  ASSERT_EQ(demand.GetProfileCount(), 7);
  // The profile's name is "standard1"; asking in capitals shows that the lookup ignores case.
  const DemandManager::Profile* ones = demand.FindProfile("STANDARD1");
  const DemandManager::Profile* tens = demand.FindProfile("tens");
  ASSERT_NE(ones, nullptr);
  ASSERT_NE(tens, nullptr);
  for (int32_t p = 0; p < kProductCount; ++p) {
    // Shares are weights divided by their sum, so equal weights come out as 1/8 for each of the 8
    // products, whatever scale they were written in.
    EXPECT_FLOAT_EQ(ones->percentages[p], 0.125f);
    EXPECT_FLOAT_EQ(ones->percentages[p], tens->percentages[p]);
  }
  EXPECT_FLOAT_EQ(ones->total, 1.0f);
  EXPECT_EQ(tens->GetCustomers(8), 1);
  EXPECT_EQ(tens->GetCustomers(9), 0);  // missing values are 0
  // Hours 7 and 18 lie just outside the range 8 to 17 and must answer 0.
  EXPECT_EQ(tens->GetCustomers(7), 0);
  EXPECT_EQ(tens->GetCustomers(18), 0);

  const DemandManager::Profile* crowd = demand.FindProfile("Crowd");
  EXPECT_EQ(crowd->GetCustomers(8), 50);  // 60 held at the 50 slots
  EXPECT_EQ(crowd->GetCustomers(9), 0);   // negative
  EXPECT_EQ(crowd->GetCustomers(17), 1);  // values past 10 ignored
  // The weights 1 to 8 add up to 36, so the last product's share is 8/36, about 0.222.
  EXPECT_NEAR(crowd->percentages[7], 8.0f / 36.0f, 1e-6);

  const DemandManager::Profile* nothing = demand.FindProfile("Nothing");
  EXPECT_FLOAT_EQ(nothing->total, 0.0f);
  const DemandManager::Profile* negative = demand.FindProfile("Negative");
  // A negative weight counts as 0 before the shares are worked out, which leaves the whole share
  // to product 1.
  EXPECT_FLOAT_EQ(negative->percentages[0], 0.0f);
  EXPECT_FLOAT_EQ(negative->percentages[1], 1.0f);
  EXPECT_NE(demand.GetProfile(6), nullptr);  // a profile without a name loads too
  EXPECT_EQ(demand.FindProfile(nullptr), nullptr);
  EXPECT_FALSE(demand.LoadXml(nullptr));
}

TEST_F(DemandTest, EveryDrawnArrivalComesWhateverTheStepSize) {
  const DemandManager::Profile* profile = demand.FindProfile("StoreOpens");
  int32_t expected = 0;
  for (int32_t h = 8; h < 18; ++h) expected += profile->GetCustomers(h);
  // The steps run from below a minute to above an hour. With 61 minutes the clock reads 8:00,
  // 9:01, 10:02 and so on, so each hour gets a single update and its arrivals must still all come.
  struct Row {
    float minutesPerStep;
  } rows[] = {{0.35f}, {1.75f}, {5.25f}, {29.0f}, {61.0f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.minutesPerStep);
    sink.arrivals.clear();
    // Customers still due from the row before would be added to this row's count.
    demand.ResetPending();
    demand.SetProfile(profile);
    RunDay(row.minutesPerStep);
    // Prices are below threshold 1, so the probability is 1 and nobody is
    // turned away.
    EXPECT_EQ(int32_t(sink.arrivals.size()), expected);
    for (const auto& a : sink.arrivals) {
      EXPECT_TRUE(a.first == 1 || a.first == 3 || a.first == 5) << a.first;  // 0 % never chosen
      EXPECT_LT(a.second, 1.0f);
    }
  }
}

TEST_F(DemandTest, NoProfileSendsNobody) {
  // This manager never loads a file or gets a profile, so it tests the state before the first
  // choice.
  DemandManager none;
  none.SetCustomerSink(&sink);
  for (int32_t h = 8; h < 18; ++h)
    for (int32_t m = 0; m < 60; m += 5) none.Update(h, m);
  EXPECT_TRUE(sink.arrivals.empty());
  none.PlayProfileMovie();
  EXPECT_TRUE(movies.movies.empty());
  EXPECT_EQ(none.GetProfileTextKey(), nullptr);
}

TEST_F(DemandTest, ProductChoiceFollowsTheShares) {
  demand.SetProfileByName("StoreOpens");
  const int kDraws = 20000;
  int counts[kProductCount] = {};
  for (int i = 0; i < kDraws; ++i) ++counts[demand.ChooseProduct()];
  const DemandManager::Profile* profile = demand.GetCurrentProfile();
  for (int32_t p = 0; p < kProductCount; ++p) {
    SCOPED_TRACE(p);
    const double share = profile->percentages[p];
    // A count of n draws with share p has mean n * p and deviation sqrt(n * p * (1 - p)). For a
    // share of 0.25 that is 5000 and about 61, so the count may be off by about 245. For a share
    // of 0 only the 0.5 is left, so the count must be exactly 0.
    const double sigma = std::sqrt(kDraws * share * (1 - share));
    EXPECT_NEAR(counts[p], kDraws * share, 4 * sigma + 0.5);
  }
  demand.SetProfileByName("Nothing");  // all zero: everything falls to 0
  EXPECT_EQ(demand.ChooseProduct(), 0);
}

TEST_F(DemandTest, ThePriceGatesTheArrivals) {
  demand.SetProfileByName("standard1");
  struct Row {
    uint32_t price;
    int32_t campaign;
    double share;
  } rows[] = {
      {500, -1, 0.0},   // at threshold 3: nobody
      {500, 3, 0.0},    // whatever campaign runs
      {250, -1, 0.75},  // halfway between 1 and 2
      {100, -1, 1.0},
  };
  XmlFixture ads(ReadTestFile(FixturePath("advertisingData.xml")));
  // The services have pointed at this object since SetUp, so filling it here is enough for the
  // campaign row.
  ASSERT_TRUE(advertising.LoadXml(ads.root));
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.price << " campaign " << row.campaign);
    player->Reset();
    // All prices go to 0 first and product 1 gets its own afterwards; the other way round the loop
    // would wipe it out.
    for (int32_t p = 0; p < kProductCount; ++p) player->SetPrice(p, 0);
    player->SetPrice(1, row.price);
    if (row.campaign >= 0) player->GetCampaigns()->Start(row.campaign);
    // The other seven products are free, so every one drawn comes: they
    // measure how many of product 1 were drawn.
    int sentOne = 0, sentOthers = 0;
    for (int day = 0; day < 100; ++day) {
      const size_t before = sink.arrivals.size();
      demand.ResetPending();
      RunDay(1.0f);
      // The sink is not cleared between days, so only entries from this day's start onwards are
      // counted.
      for (size_t i = before; i < sink.arrivals.size(); ++i) (sink.arrivals[i].first == 1 ? sentOne : sentOthers)++;
    }
    if (row.share == 0.0) {
      EXPECT_EQ(sentOne, 0);
    } else {
      // All shares are 1/8, so a seventh of the others estimates how often product 1 was drawn:
      // with 1400 others and 150 of product 1, 150 / 200 = 0.75. The tolerance of 0.12 still keeps
      // 0.75 and 1.0 apart.
      EXPECT_NEAR(sentOne / (sentOthers / 7.0), row.share, 0.12);
    }
  }
}

TEST_F(DemandTest, PersonDemandIsSeededByThePersonAndLeavesTheGeneratorAsAfterOneDraw) {
  demand.SetProfileByName("standard1");
  GameSrand(99);
  float a[kProductCount], b[kProductCount];
  demand.GetPersonDemand(0.1f, a, 17);
  const uint32_t after = GameRandState();
  GameSrand(99);
  const int32_t first = GameRand();
  GameSrand(uint32_t(first));
  EXPECT_EQ(after, GameRandState());  // re-seeded with the value drawn
  // The generator now stands elsewhere than before the first call, yet the same person must get
  // the same shares.
  demand.GetPersonDemand(0.1f, b, 17);
  float sum = 0.0f;
  for (int32_t p = 0; p < kProductCount; ++p) {
    EXPECT_FLOAT_EQ(a[p], b[p]);
    EXPECT_GE(a[p], 0.0f);
    sum += a[p];
  }
  EXPECT_NEAR(sum, 1.0f, 1e-5);
  demand.GetPersonDemand(0.1f, b, 18);
  bool differs = false;
  for (int32_t p = 0; p < kProductCount; ++p) differs = differs || a[p] != b[p];
  EXPECT_TRUE(differs);

  // Spread near 1: the profile itself.
  demand.GetPersonDemand(0.999f, b, 3);
  for (int32_t p = 0; p < kProductCount; ++p) EXPECT_NEAR(b[p], 0.125f, 0.001f);

  // The town with spread 0, or nobody to ask: all zero after one draw.
  GameSrand(5);
  const int32_t people[3] = {4, 9, 30};
  demand.GetPersonDemand(0.0f, a, -1, people, 3);
  for (float v : a) EXPECT_EQ(v, 0.0f);
  // The expected state comes from one plain draw, without the re-seeding that the single person's
  // case above ends with.
  GameSrand(5);
  GameRand();
  const uint32_t oneDraw = GameRandState();
  GameSrand(5);
  demand.GetPersonDemand(0.5f, a, -1, nullptr, 0);
  EXPECT_EQ(GameRandState(), oneDraw);
  demand.GetPersonDemand(0.5f, a, -1, people, 3);
  sum = 0.0f;
  for (float v : a) sum += v;
  EXPECT_NEAR(sum, 1.0f, 1e-5);

  // All-zero shares and no noise left: zeros, never a division by zero.
  demand.SetProfileByName("Nothing");
  demand.GetPersonDemand(1.0f, a, 2);
  for (float v : a) EXPECT_EQ(v, 0.0f);
}

TEST_F(DemandTest, TheProfileTextComesFromTheStringTable) {
  movies.texts = {{"KEY_OPEN", "Good morning!"}};
  EXPECT_EQ(demand.GetProfileText(), nullptr);  // no profile yet
  struct Row {
    const char* profile;
    const char* text;
  } rows[] = {{"StoreOpens", "Good morning!"}, {"standard1", nullptr}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.profile);
    demand.SetProfileByName(row.profile);
    if (row.text == nullptr) EXPECT_EQ(demand.GetProfileText(), nullptr);
    else EXPECT_STREQ(demand.GetProfileText(), row.text);
  }
  // a key the table lacks, and no script host: no text
  demand.SetProfileByName("StoreOpens");
  movies.texts.clear();
  EXPECT_EQ(demand.GetProfileText(), nullptr);
  movies.texts = {{"KEY_OPEN", "Good morning!"}};
  // TearDown resets the services, so the missing host does not reach the next test.
  g_gameServices.scripts = nullptr;
  EXPECT_EQ(demand.GetProfileText(), nullptr);
}

TEST_F(DemandTest, TheProfileMovieIsOfferedOncePerChange) {
  demand.SetProfileByName("StoreOpens");
  EXPECT_STREQ(demand.GetProfileTextKey(), "KEY_OPEN");
  demand.PlayProfileMovie();
  demand.PlayProfileMovie();
  EXPECT_EQ(movies.movies, std::vector<std::string>{"storeopen"});
  demand.SetProfileByName("standard1");
  demand.PlayProfileMovie();
  // "standard1" adds no movie, yet the flag reads true after the offer, so the flag alone does not
  // tell that a movie ran.
  EXPECT_TRUE(demand.WasMoviePlayed());
  EXPECT_EQ(movies.movies.size(), 1u);
  EXPECT_EQ(demand.GetProfileTextKey(), nullptr);
  // An unknown name leaves the current profile in place.
  demand.SetProfileByName("no such profile");
  EXPECT_STREQ(demand.GetCurrentProfile()->name.c_str(), "standard1");
}
