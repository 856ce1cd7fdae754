// FormatMoney: the money text of the whole game. Amounts are hundredths;
// language 0 puts the currency text before the number ("$12.34"), every
// other language after it ("12.34E"). With hideMinusOne, -1 (the "unknown"
// value) reads "???". The magnitude is taken in 64 bits, so the most
// negative amount prints correctly, and the text never passes the
// caller's buffer (size includes the terminating NUL).
#pragma once

#include <cstddef>
#include <cstdint>

const char* FormatMoney(char* out, size_t size, const char* currency, int32_t amount, bool hideMinusOne,
                        int32_t languageFlag);

// The longest text: sign, 10 digits, point, 2 digits, plus the currency.
constexpr size_t kMoneyTextDigits = 15;
