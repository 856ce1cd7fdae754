// The sample game data: it loads, and it keeps the rules the code relies on
// but cannot check for itself (recipe order, one recipe per ingredient set,
// thresholds above the default price, the required names, station rails
// that agree with the end points' parent rails).
#include <set>

#include "game/demand_manager.h"
#include "game_fixture.h"
#include "base/strings.h"

// Checks each product of the sample file against the lookup and the price rules, so that a
// careless edit of the data fails here and not in the game.
TEST(SampleData, RecipesAreWellFormed) {
  XmlFixture xml(ReadTestFile(SamplePath("recipies.xml")));
  RecipieDatabase recipes;
  ASSERT_TRUE(recipes.LoadXml(xml.root));
  ASSERT_EQ(recipes.GetOutputCount(), kProductCount);
  ASSERT_LE(recipes.GetIngredientCount(), 8);
  std::set<std::vector<int32_t>> sets;
  std::set<int32_t> used;
  for (int32_t p = 0; p < kProductCount; ++p) {
    SCOPED_TRACE(p);
    const RecipieDatabase::OutputEntry* o = recipes.GetOutput(p);
    std::vector<int32_t> in;
    for (int i = 0; i < 3; ++i)
      if (o->ingredients[i] != RecipieDatabase::kNoIngredient) in.push_back(o->ingredients[i]);
    ASSERT_FALSE(in.empty());
    // The ingredients are passed in file order and then reversed. The lookup sorts its arguments,
    // so a recipe listed in descending order would not be found.
    EXPECT_EQ(recipes.FindOutput(in[0], in.size() > 1 ? in[1] : -1, in.size() > 2 ? in[2] : -1), p);
    // Any order of choosing finds the same product.
    EXPECT_EQ(recipes.FindOutput(in.size() > 2 ? in[2] : -1, in.size() > 1 ? in[1] : -1, in[0]), p);
    // A second product with the same ingredients could not be told apart by the lookup, so
    // inserting its list must succeed.
    EXPECT_TRUE(sets.insert(in).second);
    used.insert(in.begin(), in.end());
    // The default price is the next multiple of 50 above the cost: 120 gives 150, and 100 also
    // gives 150. It must lie below the first threshold, where the response is still 1.
    const uint32_t defaultPrice = (recipes.GetOutputCost(p) / 50 + 1) * 50;
    EXPECT_LT(defaultPrice, o->threshold[0]);
    EXPECT_LT(o->threshold[0], o->threshold[1]);
    EXPECT_LT(o->threshold[1], o->threshold[2]);
    EXPECT_GT(o->time, 0.0f);
  }
  // Every ingredient must appear in some recipe, or the player could buy one that is good for
  // nothing.
  EXPECT_EQ(int32_t(used.size()), recipes.GetIngredientCount());
}

TEST(SampleData, DemandsAdvertsRailsAndPolygons) {
  XmlFixture demands(ReadTestFile(SamplePath("CustomerDemands.xml")));
  DemandManager demand;
  ASSERT_TRUE(demand.LoadXml(demands.root));
  ASSERT_NE(demand.FindProfile("standard1"), nullptr);
  ASSERT_NE(demand.FindProfile("StoreOpens"), nullptr);
  for (int32_t i = 0; i < demand.GetProfileCount(); ++i) {
    const DemandManager::Profile* profile = demand.GetProfile(i);
    SCOPED_TRACE(profile->name);
    EXPECT_FLOAT_EQ(profile->total, 1.0f);
    int32_t customers = 0;
    // Adds the customers for the hours 8 to 17, the same ten hours the shop simulation counts.
    for (int32_t h = 8; h < 18; ++h) customers += profile->GetCustomers(h);
    EXPECT_GE(customers, 10);
    EXPECT_LE(customers, 30);
  }

  XmlFixture ads(ReadTestFile(SamplePath("advertisingData.xml")));
  AdvertisingData advertising;
  ASSERT_TRUE(advertising.LoadXml(ads.root));
  for (int32_t t = 0; t < kCampaignTypes; ++t) {
    EXPECT_GT(advertising.GetCost(t), 0u);
    EXPECT_GT(advertising.GetCustomerIncrease(t), 0.0f);
    EXPECT_GT(advertising.GetDuration(t), 0u);
  }

  XmlFixture rails(ReadTestFile(SamplePath("ZadodorWayPoints.xml")));
  XmlFixture polygons(ReadTestFile(SamplePath("ZadodorPolygonList.xml")));
  ZadodorInterior shop;
  ASSERT_TRUE(shop.LoadXml(rails.root, polygons.root, demands.root));
  for (uint32_t station = 0; station < kStationCount; ++station) {
    SCOPED_TRACE(station);
    // A station names both an end point and a rail. They must agree, since the two are stored
    // separately.
    const ZadodorRailList::Endpoint& end = shop.GetRails().GetEndpoint(shop.GetStationEndpoint(station));
    EXPECT_EQ(end.rail, shop.GetStationRail(station));
  }
  // Exactly the five named polygons, so no click goes to shelf 0 by accident.
  PolygonList list;
  ASSERT_TRUE(list.LoadXml(polygons.root));
  ASSERT_EQ(list.GetCount(), 5u);
  const char* names[] = {"ShelvesTemplate", "AdultTemplate", "ChildTemplate", "MIXINGMACHINE", "DOOR"};
  for (const char* name : names) EXPECT_NE(list.FindByName(name), nullptr) << name;
  // No clickable area overlaps another.
  for (size_t a = 0; a < shop.GetPolygons().GetCount(); ++a) {
    const PolygonList::ClosedPolygon* p = shop.GetPolygons().Get(a);
    if (!p->IsEnabled()) continue;
    // The centre is the mean of the corners, so a rectangle from (0, 0) to (10, 4) is tried at (5,
    // 2).
    float cx = 0, cy = 0;
    for (uint32_t v = 0; v < p->GetVertexCount(); ++v) {
      cx += p->GetX(v) / float(p->GetVertexCount());
      cy += p->GetY(v) / float(p->GetVertexCount());
    }
    // FindAt must return this very polygon; getting another one means that a click in the middle
    // of this area would go elsewhere.
    EXPECT_EQ(shop.GetPolygons().FindAt(cx, cy), p) << p->GetName() << " " << p->GetId();
  }
}
