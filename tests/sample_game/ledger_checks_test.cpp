// The checks of a played game's ledger (ledger_checks.h) against small
// ledgers written by hand: a good one, and one for each rule it breaks.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/sample_game/ledger_checks.h"

namespace {

// A ledger line with every product at price 100 and the given lists'
// first entries (the rest 0), stock 5 everywhere but the first.
std::string Line(const char* why, int day, long long money, long long income, long long outgoings, int option,
                 int stock0, int sold0, int lost0 = 0) {
  std::ostringstream out;
  // Holds every key ParseLedger asks for, so a row can fail only by its numbers. Just the first
  // product ever sells, at 100, so each step of sold0 has to come with 100 more income.
  out << "frame=1 why=" << why << " day=" << day << " time=09:00 money=" << money << " income=" << income
      << " outgoings=" << outgoings << " marketing=0 option=" << option
      << " price=100,100,100,100,100,100,100,100 stock=" << stock0 << ",5,5,5,5,5,5,5 carried=-1 sold=" << sold0
      << ",0,0,0,0,0,0,0 lost=" << lost0 << ",0,0,0,0,0,0,0 made=0,0,0,0,0,0,0,0 campaigns= profile=Cough player=Anna\n";
  return out.str();
}

// Every row but the first breaks a rule on its last line. In the good ledger the balance is 20000
// through the first day under option 1, and after the day's end money goes from 19900 to 19900 + 0
// - 1900 = 18000, which then holds a balance of 19900.
TEST(LedgerChecks, EachRuleCatchesItsFault) {
  // A good day: a start, an option chosen, a purchase of 300, two sales, the
  // day's end with rent 1500 and repayment 400, a sale the next day.
  const std::string good = Line("start", 0, 10000, 0, 0, 0, 0, 0) + Line("change", 0, 20000, 0, 0, 1, 0, 0) +
                           Line("change", 0, 19700, 0, 300, 1, 3, 0) + Line("change", 0, 19800, 100, 300, 1, 2, 1) +
                           Line("change", 0, 19900, 200, 300, 1, 1, 2) + Line("endofday", 1, 19900, 200, 300, 1, 1, 2) +
                           Line("change", 1, 18000, 0, 1900, 1, 1, 2) + Line("change", 1, 18100, 100, 1900, 1, 0, 3) +
                           Line("endofday", 2, 18100, 100, 1900, 1, 0, 3);
  const struct {
    const char* what;
    std::string ledger;
    // The start of the first reason reported, line number included. Later reasons are not
    // compared: the sale taken back also leaves income 100 above what its sales explain, but the
    // fallen count is found first.
    std::string broken;  // "" when every rule holds
  } rows[] = {
      {"a good ledger", good, ""},
      {"money from nowhere", Line("start", 0, 10000, 0, 0, 0, 0, 0) + Line("change", 0, 10050, 0, 0, 0, 0, 0),
       "line 2: money - income + outgoings moved within a day and option"},
      {"a day's end that books too much",
       Line("start", 0, 10000, 0, 0, 0, 0, 0) + Line("change", 0, 10100, 100, 0, 0, 0, 1) +
           Line("endofday", 1, 10100, 100, 0, 0, 0, 1) + Line("change", 1, 8000, 0, 1900, 0, 0, 1),
       "line 4: the day's end booked more than its charges"},
      {"a shelf over full", Line("start", 0, 10000, 0, 0, 0, 13, 0), "line 1: a shelf holds less than 0 or more"},
      {"a sale taken back",
       Line("start", 0, 10000, 0, 0, 0, 0, 0) + Line("change", 0, 10100, 100, 0, 0, 0, 1) +
           Line("change", 0, 10100, 100, 0, 0, 0, 0),
       "line 3: a sold, lost or made count fell"},
      {"a lost customer found again",
       Line("start", 0, 10000, 0, 0, 0, 0, 0) + Line("change", 0, 10000, 0, 0, 0, 0, 0, 2) +
           Line("change", 0, 10000, 0, 0, 0, 0, 0, 1),
       "line 3: a sold, lost or made count fell"},
      {"a sale at the wrong price",
       Line("start", 0, 10000, 0, 0, 0, 0, 0) + Line("change", 0, 10150, 150, 0, 0, 0, 1),
       "line 2: income did not grow by the prices of the sales"},
      {"a day without a sale",
       Line("start", 0, 10000, 0, 0, 0, 0, 0) + Line("endofday", 1, 10000, 0, 0, 0, 0, 0),
       "line 2: a day ended without a sale"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<LedgerLine> lines;
    std::string error;
    // A row that does not parse stops the test here, so a typing slip in a ledger is not taken for
    // a broken rule.
    ASSERT_TRUE(ParseLedger(row.ledger, &lines, &error)) << error;
    const std::vector<std::string> broken = CheckLedger(lines);
    if (row.broken.empty()) {
      // The message is built only when the expectation fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(broken.empty()) << broken.front();
    } else {
      // Has to stop the test when nothing was reported, since the next line reads the first
      // reason.
      ASSERT_FALSE(broken.empty());
      // Compares only as many characters as the row gives, which lets the shelf row leave off the
      // end of its reason.
      EXPECT_EQ(broken.front().compare(0, row.broken.size(), row.broken), 0) << broken.front();
    }
  }
}

// The two rows fail at different steps: the first splits cleanly into keys and values but lacks
// most fields, while the second has a word with no equals sign and stops before any field is
// looked at.
TEST(LedgerChecks, LinesThatAreNotLedgerLinesAreRefused) {
  const struct {
    const char* text;
    const char* error;
  } rows[] = {
      {"frame=1 why=change\n", "line 1: a field is missing or malformed"},
      {"garbage\n", "line 1: not key=value: garbage"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    std::vector<LedgerLine> lines;
    std::string error;
    EXPECT_FALSE(ParseLedger(row.text, &lines, &error));
    // The whole message is compared here, not just its start.
    EXPECT_EQ(error, row.error);
  }
}

}  // namespace
