// The shop's money arithmetic. Amounts are hundredths in 32 bits, and
// costs and prices come from data files and scripts, so sums stop at the
// ends of their range instead of wrapping, and a cost is never negated past
// the most negative amount.
#pragma once

#include <cstdint>

// An unsigned total (a cost, today's income), stopping at the top.
inline uint32_t MoneySum(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

// The change of money when a cost is paid: -cost, at most INT32_MAX down.
inline int32_t MoneyDebit(uint32_t cost) { return cost > INT32_MAX ? -INT32_MAX : -static_cast<int32_t>(cost); }

// The change of money when an amount is received, at most INT32_MAX up.
inline int32_t MoneyCredit(uint32_t amount) { return amount > INT32_MAX ? INT32_MAX : static_cast<int32_t>(amount); }

// money + change, held within the 32-bit range.
inline int32_t MoneyAdd(int32_t money, int32_t change) {
  const int64_t sum = int64_t(money) + change;
  return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}
