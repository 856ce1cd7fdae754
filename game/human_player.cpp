/*
 * Keeps the player's balance and today's totals on top of the shelf stock. Sale income and daily
 * charges go through AddMoney, which also books them as income or outgoings, while applying a
 * finance option overwrites the balance outright. While the shop interior exists, the unit the
 * pharmacist carries counts as stock too.
 */
#include "game/human_player.h"

#include "game/game_services.h"
#include "game/recipe_database.h"
#include "game/zadodor_interior.h"

HumanPlayer* g_humanPlayer = nullptr;

HumanPlayer::HumanPlayer() {
  // Reset leaves the charges alone, so they are set separately below.
  HumanPlayer::Reset();
  // These hold until a finance option is applied.
  charges_[0] = 1500;
  charges_[1] = 1000;
}

void HumanPlayer::ClearStock() {
  StockList::Clear();
  if (g_zadodorInterior != nullptr) g_zadodorInterior->GetZadodor()->DropCarried();
}

uint32_t HumanPlayer::GetCount(int32_t product) const {
  uint32_t count = StockList::GetCount(product);
  if (IsProduct(product) && g_zadodorInterior != nullptr && g_zadodorInterior->GetZadodor()->GetCarried() == product)
    ++count;
  return count;
}

void HumanPlayer::Reset() {
  money_ = 10000;
  for (int32_t p = 0; p < kProductCount; ++p) {
    // The next multiple of 50 strictly above the recipe cost; a product the
    // database lacks costs 0.
    const uint32_t cost = g_recipieDatabase != nullptr ? g_recipieDatabase->GetOutputCost(p) : 0;
    // Cost 120 gives 2 + 1 = 3 steps, so 150; cost 100 also gives 150. The 64-bit sum cannot wrap
    // for a cost near the top of the range.
    const uint64_t price = (uint64_t(cost) / 50 + 1) * 50;
    price_[p] = price > INT32_MAX ? uint32_t(INT32_MAX) : uint32_t(price);
    sold_[p] = 0;
    lost_[p] = 0;
    made_[p] = 0;
  }
  StockList::Reset();
  campaigns_.Reset();
  marketing_ = 0;
  income_ = 0;
  outgoings_ = 0;
}

void HumanPlayer::SetName(const char* name) {
  name_ = name != nullptr ? name : "";
  hasName_ = true;
}

void HumanPlayer::AddMoney(int32_t amount) {
  if (amount >= 0)
    income_ = MoneySum(income_, static_cast<uint32_t>(amount));
  else
    outgoings_ = MoneySum(outgoings_, static_cast<uint32_t>(-int64_t(amount)));
  money_ = MoneyAdd(money_, amount);
}

int32_t HumanPlayer::GetFinanceTerms(uint32_t* rent, uint32_t* repayment) const {
  struct Terms {
    uint32_t rent, repayment;
    int32_t money;
  };
  static const Terms kTerms[] = {{1500, 0, 10000}, {1500, 400, 20000}, {1500, 800, 30000}, {0, 0, 10000}};
  const Terms terms = option_ < 4 ? kTerms[option_] : Terms{1500, 0, 0};
  if (rent != nullptr) *rent = terms.rent;
  if (repayment != nullptr) *repayment = terms.repayment;
  return terms.money;
}

void HumanPlayer::SetFinanceOption(uint32_t option) {
  option_ = option;
  ApplyFinanceOption();
}

// Replaces the balance and both charges together; today's totals are not touched.
void HumanPlayer::ApplyFinanceOption() { money_ = GetFinanceTerms(&charges_[0], &charges_[1]); }

void HumanPlayer::EndOfDay() {
  // Told before the totals are cleared, so the watch can still read the finished day's figures.
  if (g_gameServices.watch != nullptr) g_gameServices.watch->BeforeEndOfDay();
  marketing_ = 0;
  income_ = 0;
  outgoings_ = 0;
  // Charged after the clearing, so rent and repayment count as the new day's outgoings.
  AddMoney(MoneyDebit(charges_[0]));
  AddMoney(MoneyDebit(charges_[1]));
}

void HumanPlayer::SetPercentage(int32_t percentage) {
  percentage_ = percentage < 0 ? 0 : (percentage > 100 ? 100 : percentage);
}
