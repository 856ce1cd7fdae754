/*
 * Plays the shop frame by frame and keeps a second set of books beside the game's own. The
 * constructor loads the sample data, points the game's globals at its members and starts a new
 * game; Run then repeats Frame until enough days are recorded. In a frame the bot acts and books
 * what it spends, the interior update brings customers and sales, the sales are booked, and the
 * clock moves. CheckFrame comes last and compares both sets of books, so whatever changes money or
 * stock must be booked before it.
 */
#include "shop_sim.h"

#include <bitset>

// AddUnit returns nothing, so the count before and after tells whether the shelf took the unit.
// The qualified GetCount reads the shelf without virtual dispatch. A number that is no product is
// passed on uncounted, because the arrays have no place for it.
void LedgerPlayer::AddUnit(int32_t product) {
  if (!IsProduct(product)) return HumanPlayer::AddUnit(product);
  ++addCalls[size_t(product)];
  const uint32_t before = StockList::GetCount(product);
  HumanPlayer::AddUnit(product);
  (StockList::GetCount(product) != before ? added : refused)[size_t(product)]++;
}

// A removal counts only when the shelf really lost a unit, so a call on an empty shelf leaves the
// books alone.
void LedgerPlayer::RemoveUnit(int32_t product) {
  const uint32_t before = StockList::GetCount(product);
  HumanPlayer::RemoveUnit(product);
  if (IsProduct(product) && StockList::GetCount(product) != before) ++removed[size_t(product)];
}

// Sets the globals as the objects behind them are made, then opens the books from the state the
// new game starts with.
ShopSim::ShopSim(const SimScenario& scenario) : s_(scenario) {
  InstallGameServices(s_.gameSeed, s_.randomSeed, lessons_, sounds_, billboards_, movies_, clock_, advertising_);

  XmlFixture recipes(ReadTestFile(SamplePath("recipies.xml")));
  XmlFixture ads(ReadTestFile(SamplePath("advertisingData.xml")));
  XmlFixture rails(ReadTestFile(SamplePath("ZadodorWayPoints.xml")));
  XmlFixture polygons(ReadTestFile(SamplePath("ZadodorPolygonList.xml")));
  XmlFixture demands(ReadTestFile(SamplePath("CustomerDemands.xml")));
  EXPECT_TRUE(recipes_.LoadXml(recipes.root));
  EXPECT_TRUE(advertising_.LoadXml(ads.root));
  g_recipieDatabase = &recipes_;
  player_ = std::make_unique<LedgerPlayer>();
  g_humanPlayer = player_.get();
  g_stockList = player_.get();
  interior_ = std::make_unique<ZadodorInterior>();
  g_zadodorInterior = interior_.get();
  EXPECT_TRUE(interior_->LoadXml(rails.root, polygons.root, demands.root));
  interior_->SetMixingMachine(&machine_);
  // Customers sent by the demand go through AddCustomer here first, which counts them and passes
  // them to the interior.
  interior_->GetDemandManager()->SetCustomerSink(this);

  // A new game, as the scripts start one: the days, the finance option,
  // then the shelves.
  clock_.SetClockRate(s_.rate);
  clock_.StartDay();
  player_->SetFinanceOption(s_.option);
  player_->Clear();
  for (int32_t round = 0; round < s_.fillRounds; ++round)
    for (int32_t p = 0; p < kProductCount; ++p) player_->AddUnit(p);
  // Records what the shelves hold, not what was offered, because rounds beyond a full shelf add
  // nothing.
  for (int32_t p = 0; p < kProductCount; ++p) fills_[size_t(p)] = int32_t(player_->StockList::GetCount(p));
  // The filling went through the counting AddUnit. Without this reset, six starting units would
  // count twice, once in fills_ and once in added.
  player_->addCalls = player_->added = player_->refused = player_->removed = {};
  // Read after the finance option is set, so the ledger starts at 0 whatever the option does to
  // the money.
  startMoney_ = player_->GetMoney();
  for (uint32_t& start : campaignStart_) start = kNotRunning;
}

// The body runs before the members are destroyed, so no global still points at the player or the
// interior while they go away.
ShopSim::~ShopSim() {
  g_zadodorInterior = nullptr;
  g_humanPlayer = nullptr;
  g_stockList = nullptr;
  g_recipieDatabase = nullptr;
  g_gameServices = GameServices{};
}

// The bot has its own generator, so its choices do not use up the game's random numbers. The
// lowest bit of such a sequence just alternates, which is why the low eight bits are dropped.
uint32_t ShopSim::BotRand() {
  botState_ = botState_ * 1664525u + 1013904223u;
  return botState_ >> 8;
}

void ShopSim::AddCustomer(int32_t product, float roll) {
  ++totals_.sent;
  ++daySent_;
  ++totals_.sentFor[size_t(product)];
  // Looks for a free place before the interior gets the customer, since afterwards the newcomer
  // may hold the last one. A customer sent to a full shop is still passed on, but counts as
  // dropped.
  bool full = true;
  for (int32_t place = 0; place < ZadodorInterior::kCustomerCount; ++place)
    full = full && interior_->GetCustomerAt(place) != nullptr;
  if (full) {
    ++totals_.dropped;
    ++dayDropped_;
  }
  interior_->AddCustomer(product, roll);
}

// Gives the first place where someone waits for this product, or -1.
int32_t ShopSim::WaitingFor(int32_t product) const {
  for (int32_t place = 0; place < ZadodorInterior::kCustomerCount; ++place) {
    ZadodorCustomer* c = interior_->GetCustomerAt(place);
    if (c != nullptr && c->IsWaiting() && c->GetProduct() == product) return place;
  }
  return -1;
}

void ShopSim::SetPrices() {
  for (int32_t p = 0; p < kProductCount; ++p) {
    const RecipieDatabase::OutputEntry* o = recipes_.GetOutput(p);
    switch (s_.prices) {
      case PriceMode::kDefault:
        break;
      // One below the first threshold is the highest price with a full response. Halfway between
      // thresholds of 200 and 300 would be 250.
      case PriceMode::kBelowT1:
        player_->SetPrice(p, o->threshold[0] - 1);
        break;
      case PriceMode::kHalfway:
        player_->SetPrice(p, (o->threshold[0] + o->threshold[1]) / 2);
        break;
      case PriceMode::kProduct3AtT3:
        // At the third threshold the response is 0, so product 3 should find no buyers while the
        // others keep their default price.
        if (p == 3) player_->SetPrice(p, o->threshold[2]);
        break;
    }
  }
}

// Gives at most one order per call, and only when he has arrived. A pause comes first, then the
// detour, then delivering what he carries, then fetching for the first waiting customer.
void ShopSim::BotPharmacist() {
  if (botIdle_ > 0.0f) {
    botIdle_ -= s_.dt;
    return;
  }
  ZadodorZadodor* z = interior_->GetZadodor();
  if (z->GetWalkState() != ZadodorZadodor::kArrived) return;
  // A chance of 0.01 lets the draws 0 to 99 out of 10000 through. With a chance of 0 no number is
  // drawn.
  if (s_.idleChance > 0.0 && double(BotRand() % 10000) < s_.idleChance * 10000.0) {
    botIdle_ = 1.0f;
    return;
  }
  const int32_t carried = z->GetCarried();
  // The detour waits at step 0 until he carries something and another customer wants something
  // else; until then the normal rules below apply. Each later step begins when he has arrived from
  // the one before.
  if (s_.detour && !detourDone_) {
    if (detourStep_ == 0 && carried != -1) {
      for (int32_t place = 0; place < ZadodorInterior::kCustomerCount; ++place) {
        ZadodorCustomer* c = interior_->GetCustomerAt(place);
        if (c != nullptr && c->IsWaiting() && c->GetProduct() != carried) {
          z->GoTo(kStationFirstCustomer + uint32_t(place));  // the wrong customer
          detourStep_ = 1;
          return;
        }
      }
    } else if (detourStep_ == 1) {
      // Shelf stations have the same numbers as their products.
      z->GoTo(uint32_t(carried));  // back to the shelf of what he holds
      detourStep_ = 2;
      return;
    } else if (detourStep_ == 2) {
      detourDone_ = true;
      detourStep_ = 0;
    }
  }
  if (carried != -1) {
    const int32_t place = WaitingFor(carried);
    if (place >= 0) {
      z->GoTo(kStationFirstCustomer + uint32_t(place));
      return;
    }
  }
  for (int32_t place = 0; place < ZadodorInterior::kCustomerCount; ++place) {
    ZadodorCustomer* c = interior_->GetCustomerAt(place);
    if (c == nullptr || !c->IsWaiting() || c->GetProduct() == carried) continue;
    // An empty shelf is passed over, so a customer further on can be served while this product is
    // being mixed.
    if (player_->StockList::GetCount(c->GetProduct()) == 0) continue;
    z->GoTo(uint32_t(c->GetProduct()));
    return;
  }
}

void ShopSim::BotMachine() {
  // Must be noted at once: a new batch can start further down in this same call, and the machine
  // would then look busy all along to the check in Frame.
  if (machine_.IsFinishedVisible() && collectByHand_) {
    machine_.Collect();
    NoteMachine();
  }
  if (!machine_.IsIdle()) return;
  int32_t product = -1;
  if (s_.capacity) {
    product = 0;
  } else {
    // Only products with fewer than 7 units are mixed. The strict comparison gives a tie to the
    // lower number, so counts of 6, 5, 5 pick product 1, and the machine rests when all have 7 or
    // more.
    uint32_t lowest = 7;
    for (int32_t p = 0; p < kProductCount; ++p) {
      const uint32_t count = player_->GetCount(p);
      if (count < lowest) {
        lowest = count;
        product = p;
      }
    }
  }
  if (product < 0) return;
  for (int32_t in : recipes_.GetOutput(product)->ingredients)
    if (in != RecipieDatabase::kNoIngredient) machine_.ToggleIngredient(in);
  // Read before Start, which empties the slots.
  const uint32_t cost = machine_.GetChosenCost();
  EXPECT_TRUE(machine_.Start());
  EXPECT_EQ(machine_.GetOutput(), product);
  batchProduct_ = machine_.GetOutput();
  machineBusy_ = true;
  ledger_ -= cost;
  dayIngredients_ += cost;
}

void ShopSim::Bot() {
  if (!priceSetToday_) {
    // The rest of this block runs once a day; OnNewDay clears the flag. Even days collect by hand
    // and odd days leave it to the machine, so both ways are covered.
    priceSetToday_ = true;
    detourDone_ = false;
    detourStep_ = 0;
    collectByHand_ = clock_.GetDayNumber() % 2 == 0;
    SetPrices();
    for (const auto& campaign : s_.campaigns) {
      if (campaign.first != clock_.GetDayNumber()) continue;
      const int32_t type = campaign.second;
      // Kept so that CheckFrame can work out by itself when the campaign must end.
      campaignStart_[size_t(type)] = clock_.GetAbsoluteMinutes();
      const uint32_t cost = advertising_.GetCost(type);
      player_->GetCampaigns()->Start(type);
      ledger_ -= cost;
      dayCampaigns_ += cost;
      totals_.campaignSpend += cost;
    }
  }
  BotPharmacist();
  BotMachine();
}

// Runs just after the clock has turned the day. The rent and repayment open the new day's
// outgoings, so they are kept while the other totals go back to 0.
void ShopSim::OnNewDay() {
  priceSetToday_ = false;
  const int64_t charges = int64_t(player_->GetRent()) + int64_t(player_->GetRepayment());
  ledger_ -= charges;
  dayCharges_ = charges;
  daySales_ = dayIngredients_ = dayCampaigns_ = 0;
}

// An ASSERT leaves only this function, so Run asks afterwards whether one has failed.
void ShopSim::CheckFrame() {
  // I1 stock bounds and shelf masks; I2 units conserved on the shelves and
  // in the pharmacist's hands.
  const int32_t carried = interior_->GetZadodor()->GetCarried();
  for (int32_t p = 0; p < kProductCount; ++p) {
    const size_t i = size_t(p);
    const uint32_t shelf = player_->StockList::GetCount(p);
    ASSERT_LE(shelf, kShelfSlots);
    ASSERT_EQ(std::bitset<16>(player_->GetShelfMask(p)).count(), shelf);
    ASSERT_EQ(int32_t(shelf), fills_[i] + player_->added[i] - player_->removed[i]) << "product " << p;
    // Each batch made calls AddUnit once, so calls beyond the made count are units he put back: 3
    // calls with 2 made leave 1.
    const int32_t putBacks = player_->addCalls[i] - int32_t(player_->GetMadeCount(p));
    // With 5 removed, 3 sold and 1 put back, 1 is in his hands. Put-backs are counted by calls,
    // since a unit refused by a full shelf has left his hands too.
    const int32_t inHand = player_->removed[i] - int32_t(player_->GetSoldCount(p)) - putBacks;
    ASSERT_EQ(inHand, carried == p ? 1 : 0) << "product " << p << ": a unit appeared or vanished";
  }
  // I3 customers.
  int32_t active = 0;
  for (int32_t place = 0; place < ZadodorInterior::kCustomerCount; ++place) {
    ZadodorCustomer* c = interior_->GetCustomer(place);
    if (!c->IsActive()) continue;
    ++active;
    ASSERT_LE(c->GetState(), uint32_t(ZadodorCustomer::kGone));
    ASSERT_TRUE(IsProduct(c->GetProduct()));
  }
  ASSERT_LE(active, ZadodorInterior::kCustomerCount);
  // I4 money; I5 today's totals; I8 profit.
  ASSERT_EQ(int64_t(player_->GetMoney()), startMoney_ + ledger_);
  ASSERT_EQ(int64_t(player_->GetIncome()), daySales_);
  ASSERT_EQ(int64_t(player_->GetOutgoings()), dayIngredients_ + dayCampaigns_ + dayCharges_);
  ASSERT_EQ(int64_t(player_->GetMarketing()), dayCampaigns_);
  ASSERT_EQ(int64_t(player_->GetProfit()), int64_t(player_->GetMoney()) - startMoney_);
  // I10 campaigns run exactly from their start to start + duration.
  const uint32_t now = clock_.GetAbsoluteMinutes();
  float increase = 0.0f;
  for (int32_t t = 0; t < kCampaignTypes; ++t) {
    const uint32_t start = campaignStart_[size_t(t)];
    // The last minute is included: a start at 600 with a duration of 100 runs through 700 and is
    // over at 701.
    const bool running = start != kNotRunning && now <= start + advertising_.GetDuration(t);
    ASSERT_EQ(player_->GetCampaigns()->IsRunning(t), running) << "campaign " << t << " at " << now;
    if (running) increase += advertising_.GetCustomerIncrease(t);
  }
  ASSERT_FLOAT_EQ(player_->GetCampaigns()->TotalCustomerIncrease(), increase);
  // I7 made and the lesson events.
  uint32_t made = 0, sold = 0;
  for (int32_t p = 0; p < kProductCount; ++p) {
    made += player_->GetMadeCount(p);
    sold += player_->GetSoldCount(p);
  }
  ASSERT_EQ(lessons_.Count(7), int(made));
  ASSERT_EQ(lessons_.Count(8), int(sold));
}

// A batch that came out (by hand or automatically) counts as made once.
void ShopSim::NoteMachine() {
  // Counts the change from busy to idle. The flag is updated below, so a second call in the same
  // frame adds nothing, and a failed mix with output -1 is left out.
  if (machineBusy_ && machine_.IsIdle() && batchProduct_ != -1) {
    ++totals_.batches;
    ++lastMade_[size_t(batchProduct_)];
  }
  machineBusy_ = !machine_.IsIdle();
}

void ShopSim::Frame() {
  Bot();
  interior_->Update(s_.dt);
  NoteMachine();

  // Sales at this frame's prices.
  for (int32_t p = 0; p < kProductCount; ++p) {
    // Sales are the growth of the sold count since the last frame. Two more units at 150 add 300.
    // The bot sets prices before the update, so this is the price they were sold at.
    const uint32_t sold = player_->GetSoldCount(p);
    const int64_t amount = int64_t(sold - lastSold_[size_t(p)]) * player_->GetPrice(p);
    ledger_ += amount;
    daySales_ += amount;
    lastSold_[size_t(p)] = sold;
  }
  for (int32_t p = 0; p < kProductCount; ++p) ASSERT_EQ(player_->GetMadeCount(p), lastMade_[size_t(p)]) << p;

  // Taken before the clock moves, because a new day starts the totals again. It is kept only if
  // this frame turns out to be the last of its day.
  DayRecord record;
  record.day = clock_.GetDayNumber();
  record.money = player_->GetMoney();
  record.income = player_->GetIncome();
  record.outgoings = player_->GetOutgoings();
  record.marketing = player_->GetMarketing();
  for (int32_t p = 0; p < kProductCount; ++p) {
    record.sold[size_t(p)] = player_->GetSoldCount(p);
    record.lost[size_t(p)] = player_->GetLostCount(p);
    record.made[size_t(p)] = player_->GetMadeCount(p);
    record.stock[size_t(p)] = player_->GetCount(p);
  }
  record.sent = daySent_;
  record.dropped = dayDropped_;

  const int32_t day = clock_.GetDayNumber();
  clock_.Advance(s_.dt);
  if (clock_.GetDayNumber() != day) {
    // I6: by closing time every customer who came in bought or was lost.
    const uint32_t soldDay = player_->GetTotalSold() - dayStartSold_;
    const uint32_t lostDay = player_->GetTotalLost() - dayStartLost_;
    // With 30 sent and 2 dropped, sold and lost together must make 28.
    EXPECT_EQ(daySent_ - dayDropped_, int32_t(soldDay + lostDay)) << "day " << day;
    dayStartSold_ = player_->GetTotalSold();
    dayStartLost_ = player_->GetTotalLost();
    daySent_ = dayDropped_ = 0;
    days_.push_back(record);
    OnNewDay();
  }
  // The adverts follow the clock, so a campaign that has just run out is already off when
  // CheckFrame compares it with the new time.
  player_->UpdateAdverts();
  CheckFrame();
}

void ShopSim::Run() {
  int32_t drawnPerDay = 0;
  const DemandManager::Profile* opens = interior_->GetDemandManager()->FindProfile("StoreOpens");
  for (int32_t h = 8; h < 18; ++h) drawnPerDay += opens->GetCustomers(h);
  // A limit for a clock that never turns the day. At a rate of 1 and steps of 0.05 it allows about
  // 14010 frames a day, with one day to spare. The last check below reports the days that are
  // missing.
  const int64_t maxFrames = int64_t(s_.days + 1) * int64_t(700.0f / (s_.rate * s_.dt) + 10.0f);
  for (int64_t frame = 0; frame < maxFrames && int32_t(days_.size()) < s_.days; ++frame) {
    Frame();
    if (::testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << s_.name << ": invariant broken on day " << clock_.GetDayNumber() << " at minute "
                    << clock_.GetTimeOfDay();
      return;
    }
  }
  totals_.drawnExpected = drawnPerDay * int32_t(days_.size());
  // Units that AddUnit refused because their shelf had no room.
  for (int32_t p = 0; p < kProductCount; ++p) totals_.discarded += player_->refused[size_t(p)];
  EXPECT_EQ(int32_t(days_.size()), s_.days);
}
