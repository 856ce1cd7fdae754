// HumanPlayer: the player's shop business on top of its stock: name, money
// (hundredths, may go negative), finance option with the daily rent and
// loan repayment, the sale prices, per-product sold, lost and made counts,
// today's marketing, income and outgoings, the advert campaigns and the
// percentage shown by the game information panel. One object for the run
// (g_humanPlayer, and g_stockList is the same object).
#pragma once

#include <cstdint>
#include <string>

#include "game/advertising.h"
#include "game/money.h"
#include "game/stock_list.h"

class HumanPlayer : public StockList {
 public:
  HumanPlayer();
  ~HumanPlayer() override = default;

  // Empties the shelves and drops what the pharmacist carries.
  void Clear() override { ClearStock(); }
  void ClearStock();
  // The shelf count plus the unit the pharmacist carries.
  uint32_t GetCount(int32_t product) const override;
  // A new game: money 10000, default prices, counts and campaigns cleared,
  // shelves emptied (the carried unit stays). Option, charges and name stay.
  void Reset() override;

  void SetName(const char* name);
  // Null before the first SetName.
  const char* GetName() const { return hasName_ ? name_.c_str() : nullptr; }

  int32_t GetMoney() const { return money_; }
  // Saturates at the ends of the 32-bit range, as do today's totals.
  void AddMoney(int32_t amount);
  void AddSaleIncome(int32_t product) { AddMoney(MoneyCredit(GetPrice(product))); }

  uint32_t GetPrice(int32_t product) const { return IsProduct(product) ? price_[product] : 0; }
  void SetPrice(int32_t product, uint32_t price) {
    if (IsProduct(product)) price_[product] = price;
  }

  void CountSold(int32_t product) { Count(sold_, product); }
  void CountLost(int32_t product) { Count(lost_, product); }
  void CountMade(int32_t product) { Count(made_, product); }
  uint32_t GetSoldCount(int32_t product) const { return IsProduct(product) ? sold_[product] : 0; }
  uint32_t GetLostCount(int32_t product) const { return IsProduct(product) ? lost_[product] : 0; }
  uint32_t GetMadeCount(int32_t product) const { return IsProduct(product) ? made_[product] : 0; }
  uint32_t GetTotalSold() const { return Sum(sold_); }
  uint32_t GetTotalLost() const { return Sum(lost_); }
  float GetSoldShare(int32_t product) const { return Share(sold_, product); }
  float GetLostShare(int32_t product) const { return Share(lost_, product); }

  void AddMarketing(uint32_t amount) { marketing_ = MoneySum(marketing_, amount); }
  uint32_t GetMarketing() const { return marketing_; }
  uint32_t GetIncome() const { return income_; }
  uint32_t GetOutgoings() const { return outgoings_; }

  // Options 0 to 3 (see GetFinanceTerms); an option above 3 keeps rent
  // 1500, repayment 0 and starting money 0.
  void SetFinanceOption(uint32_t option);
  uint32_t GetFinanceOption() const { return option_; }
  // The starting money of the current option; rent and repayment where
  // asked.
  int32_t GetFinanceTerms(uint32_t* rent, uint32_t* repayment) const;
  int32_t GetProfit() const { return MoneyAdd(money_, -GetFinanceTerms(nullptr, nullptr)); }
  uint32_t GetRent() const { return charges_[0]; }
  uint32_t GetRepayment() const { return charges_[1]; }

  // The start of a new trading day: the business watch told first, then
  // today's totals cleared, then rent and repayment charged.
  void EndOfDay();
  void UpdateAdverts() { campaigns_.Expire(); }
  AdvertCampaigns* GetCampaigns() { return &campaigns_; }
  const AdvertCampaigns* GetCampaigns() const { return &campaigns_; }

  void SetPercentage(int32_t percentage);
  int32_t GetPercentage() const { return percentage_; }

 private:
  void ApplyFinanceOption();
  static void Count(uint32_t* table, int32_t product) {
    if (IsProduct(product)) ++table[product];
  }
  static uint32_t Sum(const uint32_t* table) {
    uint32_t total = 0;
    for (int32_t p = 0; p < kProductCount; ++p) total += table[p];
    return total;
  }
  static float Share(const uint32_t* table, int32_t product) {
    const uint32_t total = Sum(table);
    return (IsProduct(product) && total != 0) ? float(table[product]) / float(total) : 0.0f;
  }

  uint32_t option_ = 0;
  int32_t money_ = 0;
  std::string name_;
  bool hasName_ = false;
  uint32_t price_[kProductCount] = {};
  uint32_t sold_[kProductCount] = {};
  uint32_t lost_[kProductCount] = {};
  uint32_t made_[kProductCount] = {};
  uint32_t charges_[2] = {};
  uint32_t marketing_ = 0;
  uint32_t income_ = 0;
  uint32_t outgoings_ = 0;
  AdvertCampaigns campaigns_{this};
  int32_t percentage_ = 0;
};

extern HumanPlayer* g_humanPlayer;
