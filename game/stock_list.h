// StockList: the shop's stock: how many units of each of the 8 products
// stand on the shelves (0 to 12) and which of that product's 12 shelf slots
// hold them (a 12-bit mask whose set bits always number the count). Slots
// are drawn with the game's small-choice generator. Product indexes come
// from scripts and data files, so every index outside 0..7 reads as 0 and
// changes nothing.
#pragma once

#include <cstdint>

constexpr int32_t kProductCount = 8;
constexpr uint32_t kShelfSlots = 12;

inline bool IsProduct(int32_t product) { return product >= 0 && product < kProductCount; }

class StockList {
 public:
  StockList() { StockList::Clear(); }
  virtual ~StockList() = default;

  virtual void Clear();
  virtual uint32_t GetCount(int32_t product) const;
  // A count of exactly 12 is full (an inequality, so a count can never
  // pass 12 through AddUnit).
  virtual bool HasRoom(int32_t product) const;
  virtual void AddUnit(int32_t product);
  virtual void RemoveUnit(int32_t product);
  virtual void Reset();

  uint16_t GetShelfMask(int32_t product) const { return IsProduct(product) ? mask_[product] : 0; }

 private:
  uint32_t count_[kProductCount] = {};
  uint16_t mask_[kProductCount] = {};
};

extern StockList* g_stockList;
