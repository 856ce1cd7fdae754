/*
 * Formats an amount in hundredths into the caller's buffer and returns that same buffer.
 */
#include "game/money_text.h"

#include <cinttypes>
#include <cstdio>

const char* FormatMoney(char* out, size_t size, const char* currency, int32_t amount, bool hideMinusOne,
                        int32_t languageFlag) {
  if (out == nullptr || size == 0) return out;
  if (currency == nullptr) currency = "";
  // Without the flag, -1 is an ordinary amount and prints as minus 0.01.
  if (hideMinusOne && amount == -1) {
    std::snprintf(out, size, "???");
    return out;
  }
  const bool negative = amount < 0;
  const int64_t magnitude = negative ? -int64_t(amount) : int64_t(amount);
  // The sign is kept apart from the units because -5 has 0 units, and its minus would otherwise be
  // lost in "-0.05".
  const char* sign = negative ? "-" : "";
  const int64_t units = magnitude / 100;
  const int64_t hundredths = magnitude % 100;
  if (languageFlag == 0)
    std::snprintf(out, size, "%s%s%" PRId64 ".%02" PRId64, sign, currency, units, hundredths);
  else
    std::snprintf(out, size, "%s%" PRId64 ".%02" PRId64 "%s", sign, units, hundredths, currency);
  return out;
}
