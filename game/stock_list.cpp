/*
 * Keeps each product's unit count and shelf mask in step, changing both in the same call and
 * drawing the slot at random.
 */
#include "game/stock_list.h"

#include "game/game_random.h"

StockList* g_stockList = nullptr;

void StockList::Clear() {
  for (int32_t p = 0; p < kProductCount; ++p) {
    count_[p] = 0;
    mask_[p] = 0;
  }
}

void StockList::Reset() { StockList::Clear(); }

uint32_t StockList::GetCount(int32_t product) const { return IsProduct(product) ? count_[product] : 0; }

bool StockList::HasRoom(int32_t product) const { return IsProduct(product) && count_[product] != kShelfSlots; }

void StockList::AddUnit(int32_t product) {
  if (!HasRoom(product)) return;
  ++count_[product];
  // HasRoom guaranteed a clear bit, so redrawing ends. With slots 0 and 2 taken, a draw of 2 is
  // repeated.
  for (;;) {
    const uint16_t bit = static_cast<uint16_t>(1u << (GameRand() % kShelfSlots));
    if ((mask_[product] & bit) == 0) {
      mask_[product] |= bit;
      return;
    }
  }
}

void StockList::RemoveUnit(int32_t product) {
  if (!IsProduct(product) || count_[product] == 0) return;
  --count_[product];
  // The count was above zero, so a set bit exists to be found.
  for (;;) {
    const uint16_t bit = static_cast<uint16_t>(1u << (GameRand() % kShelfSlots));
    if ((mask_[product] & bit) != 0) {
      mask_[product] &= static_cast<uint16_t>(~bit);
      return;
    }
  }
}
