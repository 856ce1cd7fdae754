// The checks a played game's ledger must pass (the lines pillwick's
// --ledger writes): money moves only with the day's income and outgoings,
// a day's end books exactly its charges, shelves hold 0 to 12 units, the
// sold, lost and made counts never fall, income grows by the price of each
// sale, and every day that ended had a sale. Each check names the first
// line that breaks it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LedgerLine {
  size_t number = 0;  // in the file, from 1
  std::string why;
  long long frame = 0, day = 0, money = 0, income = 0, outgoings = 0, marketing = 0, option = 0, carried = 0;
  std::vector<long long> price, stock, sold, lost, made;
  std::string profile, player;  // the demand profile in force, the player's name
};

// False with the reason when a line is not a ledger line.
bool ParseLedger(const std::string& text, std::vector<LedgerLine>* lines, std::string* error);

// Empty when every check holds, else one reason per broken check.
std::vector<std::string> CheckLedger(const std::vector<LedgerLine>& lines);
// The days (by number) that ended in the ledger, in order.
std::vector<long long> EndedDays(const std::vector<LedgerLine>& lines);
