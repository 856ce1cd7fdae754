// The shop floor: the pharmacist's trips on the rails, fetching and
// serving, the customers' moods and accounting, click polygons, and what a
// broken data file leaves behind.
#include <cmath>

#include "game/mixing_machine.h"
#include "game_fixture.h"
#include "base/strings.h"

namespace {

class InteriorTest : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    LoadRecipes();
    ASSERT_TRUE(LoadInterior());
    interior->OpenStore();
    for (int32_t p = 0; p < kProductCount; ++p) player->SetPrice(p, 0);
  }
  // Steps the pharmacist until he stands still at his station; false when
  // he has not arrived within the time bound.
  bool Walk(float seconds = 30.0f, float dt = 0.05f) {
    ZadodorZadodor* z = interior->GetZadodor();
    for (float t = 0.0f; t < seconds; t += dt) {
      z->Update(dt);
      if (!OnTheFloorPlan(z->GetX(), z->GetZ())) return false;
      if (z->GetWalkState() == ZadodorZadodor::kArrived && z->AtTarget()) return true;
    }
    return false;
  }
  // Every position lies on a rail or between an end point and its rail.
  bool OnTheFloorPlan(float x, float z) const {
    const ZadodorRailList& rails = interior->GetRails();
    for (int32_t r = 0; r < rails.GetRailCount(); ++r) {
      const ZadodorRailList::Rail& rail = rails.GetRail(r);
      if ((rail.vertical ? x : z) == rail.coordinate) return true;
    }
    for (int32_t e = 0; e < rails.GetEndpointCount(); ++e) {
      const ZadodorRailList::Endpoint& end = rails.GetEndpoint(e);
      const ZadodorRailList::Rail& rail = rails.GetRail(end.rail);
      if (rail.vertical ? (z == end.z) : (x == end.x)) return true;
    }
    return false;
  }
  void ExpectAtStation(uint32_t station) {
    const ZadodorRailList::Endpoint& end = interior->GetRails().GetEndpoint(interior->GetStationEndpoint(station));
    EXPECT_EQ(interior->GetZadodor()->GetX(), end.x);
    EXPECT_EQ(interior->GetZadodor()->GetZ(), end.z);
    EXPECT_EQ(interior->GetZadodor()->GetStation(), station);
  }
  // A customer waiting at a place for a product.
  ZadodorCustomer* Waiting(int32_t place, int32_t product, float roll = 0.5f) {
    ZadodorCustomer* c = interior->GetCustomer(place);
    c->Arrive(1, product, roll);
    while (c->GetState() == ZadodorCustomer::kWalkingIn) c->Update(0.05f);
    return c;
  }
};

}  // namespace

TEST_F(InteriorTest, ThePharmacistReachesEveryStationFromEveryStation) {
  ZadodorZadodor* z = interior->GetZadodor();
  for (uint32_t from = 0; from < kStationCount; ++from) {
    for (uint32_t to = 0; to < kStationCount; ++to) {
      SCOPED_TRACE(::testing::Message() << from << " -> " << to);
      z->Reset();
      ASSERT_TRUE(z->GoTo(from));
      ASSERT_TRUE(Walk());
      z->DropCarried();
      ASSERT_TRUE(z->GoTo(to));
      ASSERT_TRUE(Walk());
      ExpectAtStation(to);
      z->DropCarried();
    }
  }
}

TEST_F(InteriorTest, ARetargetMidTripStillArrives) {
  ZadodorZadodor* z = interior->GetZadodor();
  uint32_t lcg = 77;
  for (int trip = 0; trip < 300; ++trip) {
    lcg = lcg * 1103515245u + 12345u;
    const uint32_t first = (lcg >> 16) % kStationCount;
    const uint32_t second = (lcg >> 8) % kStationCount;
    const int steps = int((lcg >> 4) % 60);
    SCOPED_TRACE(::testing::Message() << first << " then " << second << " after " << steps);
    z->Reset();
    z->GoTo(first);
    for (int i = 0; i < steps; ++i) z->Update(0.05f);
    z->DropCarried();
    z->GoTo(second);
    ASSERT_TRUE(Walk());
    ExpectAtStation(second);
  }
}

TEST_F(InteriorTest, RefusesStationsOutsideTheShop) {
  ZadodorZadodor* z = interior->GetZadodor();
  EXPECT_FALSE(z->GoTo(17));
  EXPECT_FALSE(z->GoTo(0xFFFFFFFFu));
  EXPECT_EQ(z->GetWalkState(), uint32_t(ZadodorZadodor::kArrived));
}

TEST_F(InteriorTest, FetchingAndServing) {
  ZadodorZadodor* z = interior->GetZadodor();
  // An empty shelf gives nothing.
  z->GoTo(3);
  ASSERT_TRUE(Walk());
  EXPECT_EQ(z->GetCarried(), -1);
  // Take one, serve the right customer.
  player->AddUnit(3);
  player->AddUnit(5);
  z->GoTo(4);
  Walk();
  z->GoTo(3);
  ASSERT_TRUE(Walk());
  EXPECT_EQ(z->GetCarried(), 3);
  EXPECT_EQ(player->StockList::GetCount(3), 0u);
  ZadodorCustomer* wrong = Waiting(2, 6);
  ZadodorCustomer* right = Waiting(4, 3);
  z->GoTo(kStationFirstCustomer + 2);  // wants 6: nothing happens
  ASSERT_TRUE(Walk());
  EXPECT_TRUE(wrong->IsWaiting());
  EXPECT_EQ(z->GetCarried(), 3);
  z->GoTo(kStationFirstCustomer + 4);
  ASSERT_TRUE(Walk());
  EXPECT_EQ(right->GetState(), uint32_t(ZadodorCustomer::kLeavingServed));
  EXPECT_EQ(z->GetCarried(), -1);
  EXPECT_EQ(player->GetSoldCount(3), 1u);
  EXPECT_EQ(player->GetIncome(), 0u);  // price 0
  EXPECT_EQ(lessons.Count(8), 1);

  // Carrying 5 and sent to shelf 3: to shelf 5 first, put back, then 3.
  player->AddUnit(3);
  z->GoTo(5);
  Walk();
  EXPECT_EQ(z->GetCarried(), 5);
  z->GoTo(kStationTill);
  Walk();
  z->GoTo(3);
  EXPECT_EQ(z->GetStation(), 5u);
  EXPECT_EQ(z->GetNextStation(), 3u);
  ASSERT_TRUE(Walk());  // via shelf 5, where he puts the unit back
  ExpectAtStation(3);
  EXPECT_EQ(z->GetCarried(), 3);
  EXPECT_EQ(player->StockList::GetCount(5), 1u);
}

TEST_F(InteriorTest, ACustomerTurnedAwayByANewPriceIsLost) {
  ZadodorZadodor* z = interior->GetZadodor();
  player->AddUnit(1);
  z->GoTo(1);
  Walk();
  ZadodorCustomer* c = Waiting(0, 1, 0.5f);
  player->SetPrice(1, 100000);
  z->GoTo(kStationFirstCustomer);
  Walk();
  EXPECT_EQ(c->GetState(), uint32_t(ZadodorCustomer::kGone));
  EXPECT_EQ(player->GetLostCount(1), 1u);
  EXPECT_EQ(z->GetCarried(), 1);  // he keeps the unit
}

TEST_F(InteriorTest, ReturningToTheShelfOfTheCarriedProductTakesNoSecondUnit) {
  ZadodorZadodor* z = interior->GetZadodor();
  for (int i = 0; i < 3; ++i) player->AddUnit(2);
  z->GoTo(2);
  Walk();
  Waiting(5, 7);
  z->GoTo(kStationFirstCustomer + 5);  // a detour to a customer who wants 7
  Walk();
  z->GoTo(2);
  ASSERT_TRUE(Walk());
  EXPECT_EQ(z->GetCarried(), 2);
  EXPECT_EQ(player->StockList::GetCount(2), 2u);  // stock + carried still 3
  EXPECT_EQ(player->GetCount(2), 3u);
}

TEST_F(InteriorTest, MoodByWaitingTime) {
  struct Row {
    float waited;
    uint32_t state;
    bool lost;
  } rows[] = {
      {19.99f, ZadodorCustomer::kWaiting, false},      {20.0f, ZadodorCustomer::kImpatient, false},
      {22.99f, ZadodorCustomer::kImpatient, false},    {23.0f, ZadodorCustomer::kWaiting, false},
      {40.0f, ZadodorCustomer::kImpatient, false},     {43.0f, ZadodorCustomer::kWaiting, false},
      {60.0f, ZadodorCustomer::kVeryImpatient, false}, {62.99f, ZadodorCustomer::kVeryImpatient, false},
      {63.0f, ZadodorCustomer::kGone, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.waited);
    player->Reset();
    ZadodorCustomer* c = Waiting(3, 6);
    c->SetWaitingTime(row.waited);
    c->UpdateMood();
    EXPECT_EQ(c->GetState(), row.state);
    EXPECT_EQ(player->GetLostCount(6), row.lost ? 1u : 0u);
    c->Reset();
  }
  ZadodorCustomer* c = Waiting(3, 6);
  c->SetWaitingTime(20.6f);
  c->UpdateMood();
  EXPECT_EQ(c->GetIcon(), 9u);  // blinking
  c->SetWaitingTime(20.2f);
  c->UpdateMood();
  EXPECT_EQ(c->GetIcon(), 6u);
  c->SetWaitingTime(61.7f);
  c->UpdateMood();
  EXPECT_EQ(c->GetIcon(), 8u);
}

TEST_F(InteriorTest, ClosingTimeLosesOnlyTheCustomersStillWaiting) {
  FixedClock evening;
  g_gameServices.clock = &evening;
  ZadodorZadodor* z = interior->GetZadodor();
  for (int32_t place = 0; place < 3; ++place) {
    player->AddUnit(0);
    z->GoTo(0);
    Walk();
    Waiting(place, 0);
    z->GoTo(kStationFirstCustomer + uint32_t(place));
    Walk();
  }
  Waiting(6, 4);
  interior->GetCustomer(1)->Update(100.0f);  // one of the buyers is already out
  evening.hour = 18;
  evening.minute = 1;
  for (int i = 0; i < 5; ++i) interior->Update(0.05f);
  EXPECT_EQ(player->GetTotalSold(), 3u);
  EXPECT_EQ(player->GetTotalLost(), 1u);
  EXPECT_EQ(player->GetLostCount(4), 1u);
}

TEST_F(InteriorTest, ArrivalsFillFreePlacesAndDropTheNinth) {
  for (int i = 0; i < 9; ++i) interior->AddCustomer(4, 0.1f);
  int active = 0;
  for (int32_t place = 0; place < 8; ++place) {
    ZadodorCustomer* c = interior->GetCustomerAt(place);
    ASSERT_NE(c, nullptr);
    EXPECT_GE(c->GetSheet(), 1u);
    EXPECT_LE(c->GetSheet(), 3u);
    ++active;
  }
  EXPECT_EQ(active, 8);
  EXPECT_EQ(player->GetTotalLost(), 0u);
  EXPECT_EQ(interior->GetCustomerAt(8), nullptr);
  EXPECT_EQ(interior->GetCustomerAt(-1), nullptr);
}

// Customers still to come when the hour turns: the old hour's stragglers
// come in then (a fast clock or a long frame loses nobody), but a new game
// opens the shop with nobody on the way from the game before.
TEST_F(InteriorTest, TheHoursStragglersComeButANewGameInheritsNone) {
  auto activeCustomers = [&] {
    int active = 0;
    for (int32_t place = 0; place < 8; ++place) active += interior->GetCustomerAt(place) != nullptr ? 1 : 0;
    return active;
  };
  struct Row {
    const char* what;
    bool newGame;
    int sent;  // customers the first frame of the next hour sends
  };
  // "standard1" brings 2 customers an hour; at 10:00 both are still due.
  const Row rows[] = {{"the clock turns to 11:00", false, 2}, {"a new game opens the shop at 8:00", true, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    interior->OpenStore();
    interior->GetDemandManager()->SetProfileByName("standard1");
    clock.hour = 10;
    clock.minute = 0;
    interior->Update(0.0f);  // draws the hour's two arrivals, sends nobody yet
    ASSERT_EQ(activeCustomers(), 0);
    if (row.newGame) {
      interior->OpenStore();
      clock.hour = 8;
    } else {
      clock.hour = 11;
    }
    interior->Update(0.0f);
    EXPECT_EQ(activeCustomers(), row.sent);
  }
}

TEST_F(InteriorTest, PolygonsAndClicks) {
  const PolygonList& polygons = interior->GetPolygons();
  // Templates disabled; the shelf clones' first vertices on their anchors.
  EXPECT_FALSE(polygons.FindByName("ShelvesTemplate")->IsEnabled());
  EXPECT_FALSE(polygons.FindByName("adulttemplate")->IsEnabled());
  // The sample template is shelf unit 0 seen whole, first vertex (247,
  // 333), then (247, 291) (304, 263) (328, 275) (328, 406) ...: each clone
  // is that shape moved onto its shelf's anchor.
  struct ShelfRow {
    float x, y;
  } anchors[8] = {{247, 333}, {306, 310}, {364, 280}, {422, 250}, {381, 403}, {439, 373}, {495, 347}, {554, 315}};
  int seen[8] = {};
  for (size_t i = 0; i < polygons.GetCount(); ++i) {
    const PolygonList::ClosedPolygon* p = polygons.Get(i);
    if (StrCompareI(p->GetName(), "ShelvesTemplate") != 0 || !p->IsEnabled()) continue;
    const uint32_t id = p->GetId();
    SCOPED_TRACE(id);
    ASSERT_LT(id, 8u);
    ++seen[id];
    EXPECT_EQ(p->GetX(0), anchors[id].x);
    EXPECT_EQ(p->GetY(0), anchors[id].y);
    EXPECT_EQ(p->GetX(2), anchors[id].x + 57);
    EXPECT_EQ(p->GetY(2), anchors[id].y - 70);
    EXPECT_EQ(p->GetX(4), anchors[id].x + 81);
    EXPECT_EQ(p->GetY(4), anchors[id].y + 73);
  }
  for (int id = 0; id < 8; ++id) EXPECT_EQ(seen[id], 1) << "shelf " << id;
  EXPECT_FALSE(polygons.FindByName("ChildCustomerPoly3")->IsEnabled());
  EXPECT_EQ(polygons.FindByName("AdultCustomerPoly3")->GetId(), kStationFirstCustomer + 3);
  const PolygonList::ClosedPolygon* hit = polygons.FindAt(247 + 40, 333 + 10);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->GetId(), 0u);
  // Place 2's copy of the 42 x 110 template: x 667 to 709, y 473 to 583.
  hit = polygons.FindAt(579 + 44 * 2 + 20, 617 - 22 * 2 - 40);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->GetId(), kStationFirstCustomer + 2);
  EXPECT_EQ(polygons.FindAt(5, 5), nullptr);

  // Hover and clicks through the front end.
  struct FrontEnd : IShopFrontEnd {
    float x = 0, y = 0, functions[8] = {};
    std::vector<std::string> clicks;
    bool GetPointerPosition(float* px, float* py) override {
      *px = x;
      *py = y;
      return true;
    }
    float GetAvailableFunction(int32_t i) override { return functions[i]; }
    void FireMainMenuClick(const char* name) override { clicks.push_back(name); }
  } frontEnd;
  g_gameServices.frontEnd = &frontEnd;
  frontEnd.x = 541;
  frontEnd.y = 226;  // the mixing machine, not yet open to this lesson
  interior->Update(0.01f);
  EXPECT_FALSE(interior->HasHover());
  frontEnd.functions[2] = 1.0f;
  interior->Update(0.01f);
  ASSERT_TRUE(interior->HasHover());
  interior->OnClick();
  frontEnd.x = 796;
  frontEnd.y = 309;  // the door
  frontEnd.functions[0] = 1.0f;
  interior->Update(0.01f);
  interior->OnClick();
  EXPECT_EQ(frontEnd.clicks, (std::vector<std::string>{"LABVIEWCLICKAREA", "TOWNVIEWCLICKAREA"}));
  frontEnd.x = 364 + 39;  // shelf 2's front, clear of shelf 1's copy
  frontEnd.y = 280 - 3;
  interior->Update(0.01f);
  interior->OnClick();
  EXPECT_EQ(interior->GetZadodor()->GetStation(), 2u);
}

TEST(PolygonTest, EvenOddWithConcaveShapesAndVertices) {
  PolygonList::ClosedPolygon l;  // an L: the notch is the top right
  const float xs[] = {0, 10, 10, 4, 4, 0};
  const float ys[] = {0, 0, 4, 4, 10, 10};
  for (int i = 0; i < 6; ++i) l.AddVertex(xs[i], ys[i]);
  struct Row {
    float x, y;
    bool inside;
  } rows[] = {{2, 2, true},  {8, 2, true},  {2, 8, true},  {8, 8, false}, {5, 5, false},
              {-1, 2, false}, {11, 2, false}, {2, 4, true}, {-1, 4, false}, {-1, 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.x << "," << row.y);
    EXPECT_EQ(l.Contains(row.x, row.y), row.inside);
  }
  l.SetEnabled(false);
  EXPECT_FALSE(l.Contains(2, 2));
  PolygonList::ClosedPolygon empty;
  EXPECT_FALSE(empty.Contains(0, 0));
}

TEST_F(GameTest, BrokenShopDataLeavesAClosedShop) {
  struct Row {
    const char* what;
    std::string rails, polygons;
  } rows[] = {
      {"no till", "<w><Hrail name='BackShelvesRail' z='1'/><Hrail name='FrontShelvesRail' z='2'/><Vrail name='MainVRail' x='3'/></w>",
       ReadTestFile(SamplePath("ZadodorPolygonList.xml"))},
      {"unknown parent rail",
       [] {
         std::string s = ReadTestFile(SamplePath("ZadodorWayPoints.xml"));
         const size_t at = s.find("\"Till\" x=\"6.9\" z=\"-4.3\" parentRail=\"FrontShelvesRail\"");
         return s.replace(at, 54, "\"Till\" x=\"6.9\" z=\"-4.3\" parentRail=\"Nowhere\"");
       }(),
       ReadTestFile(SamplePath("ZadodorPolygonList.xml"))},
      {"template without vertices", ReadTestFile(SamplePath("ZadodorWayPoints.xml")),
       "<p><Polygon name='ShelvesTemplate' x='1,2,3' z=''/><Polygon name='AdultTemplate' x='0,1' z='0,1'/>"
       "<Polygon name='ChildTemplate' x='0' z='0'/></p>"},
      {"unparsable", "<w", ReadTestFile(SamplePath("ZadodorPolygonList.xml"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    XmlFixture r(row.rails), p(row.polygons), d(ReadTestFile(FixturePath("CustomerDemands.xml")));
    ZadodorInterior shop;
    g_zadodorInterior = &shop;
    EXPECT_FALSE(shop.LoadXml(r.root, p.root, d.root));
    shop.OpenStore();
    shop.AddCustomer(1, 0.0f);
    shop.Update(0.1f);
    shop.OnClick();
    EXPECT_FALSE(shop.GetZadodor()->GoTo(3));
    EXPECT_EQ(shop.GetCustomerAt(0), nullptr);
    player->Clear();
    g_zadodorInterior = nullptr;
  }
}

TEST_F(InteriorTest, FootstepsStopWhicheverListReportsThem) {
  ZadodorZadodor* z = interior->GetZadodor();
  z->GoTo(0);
  z->Update(0.05f);
  z->Update(0.05f);
  EXPECT_EQ(sounds.started, std::vector<std::string>{ZadodorZadodor::kFootsteps});  // started once
  // Loaded into the effect list only: the handler's own list never reports
  // it, and it still stops on arrival.
  sounds.handlerPlaying = false;
  ASSERT_TRUE(Walk());
  z->Update(0.05f);
  EXPECT_EQ(sounds.stops, 1);
  EXPECT_FALSE(sounds.effectPlaying);
}
