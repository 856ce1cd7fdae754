// The ledger's checks, line by line.
#include "tests/sample_game/ledger_checks.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace {

// Turns ledger text into records and tests how each record follows from the one before it.
// ParseLedger splits a line into key=value words and refuses the whole text at the first bad line,
// so CheckLedger can index eight products in each list without checking sizes. CheckLedger then
// walks the records once, in order, carrying the money balance and the sold total from line to
// line. EndedDays reads the same records and needs no check to have passed.
bool Number(const std::string& text, long long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  *out = std::strtoll(text.c_str(), &end, 10);
  return end != nullptr && *end == '\0';
}

// An empty text gives no items and an empty item fails in Number, so both are refused, as is a
// list that does not hold eight values.
bool List(const std::string& text, std::vector<long long>* out) {
  out->clear();
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    long long value = 0;
    if (!Number(item, &value)) return false;
    out->push_back(value);
  }
  return out->size() == 8;
}

long long Total(const std::vector<long long>& values) {
  long long total = 0;
  for (long long v : values) total += v;
  return total;
}

std::string At(const LedgerLine& line) { return "line " + std::to_string(line.number) + ": "; }

}  // namespace

bool ParseLedger(const std::string& text, std::vector<LedgerLine>* lines, std::string* error) {
  lines->clear();
  std::istringstream in(text);
  std::string raw;
  size_t number = 0;
  while (std::getline(in, raw)) {
    ++number;
    std::map<std::string, std::string> fields;
    std::istringstream words(raw);
    std::string word;
    while (words >> word) {
      const size_t equals = word.find('=');
      if (equals == std::string::npos) {
        *error = "line " + std::to_string(number) + ": not key=value: " + word;
        return false;
      }
      // The split is at the first equals sign, so a value may hold more of them; a key given twice
      // keeps its last value.
      fields[word.substr(0, equals)] = word.substr(equals + 1);
    }
    LedgerLine line;
    line.number = number;
    line.why = fields["why"];
    // Looking up an absent key yields an empty text, which Number and List refuse. The text fields
    // may rightly be empty, as in "campaigns=", so they are tested by count instead. A blank line
    // has no fields and is refused too.
    const bool ok = Number(fields["frame"], &line.frame) && Number(fields["day"], &line.day) &&
                    Number(fields["money"], &line.money) && Number(fields["income"], &line.income) &&
                    Number(fields["outgoings"], &line.outgoings) && Number(fields["marketing"], &line.marketing) &&
                    Number(fields["option"], &line.option) && Number(fields["carried"], &line.carried) &&
                    List(fields["price"], &line.price) && List(fields["stock"], &line.stock) &&
                    List(fields["sold"], &line.sold) && List(fields["lost"], &line.lost) &&
                    List(fields["made"], &line.made) && fields.count("time") == 1 && fields.count("campaigns") == 1 &&
                    fields.count("profile") == 1 && fields.count("player") == 1 &&
                    (line.why == "change" || line.why == "start" || line.why == "endofday");
    if (!ok) {
      *error = "line " + std::to_string(number) + ": a field is missing or malformed";
      return false;
    }
    line.profile = fields["profile"];
    line.player = fields["player"];
    lines->push_back(line);
  }
  return true;
}

std::vector<std::string> CheckLedger(const std::vector<LedgerLine>& lines) {
  std::vector<std::string> broken;
  auto once = [&](const std::string& reason) {
    const std::string key = reason.substr(reason.find(": ") + 2);
    for (const std::string& b : broken)
      if (b.substr(b.find(": ") + 2) == key) return;
    broken.push_back(reason);
  };
  // money - income + outgoings, within a day and an option.
  long long kept = 0;
  long long soldAtMark = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const LedgerLine& line = lines[i];
    const LedgerLine* before = i > 0 ? &lines[i - 1] : nullptr;
    // A sale raises money and income alike and a purchase lowers money as outgoings rise, so this
    // stays put: 19700 - 0 + 300 and 19800 - 100 + 300 are both 20000.
    const long long k = line.money - line.income + line.outgoings;
    const bool newStretch = before == nullptr || line.why == "start" || before->why == "endofday" ||
                            line.option != before->option;
    if (!newStretch && k != kept) once(At(line) + "money - income + outgoings moved within a day and option");
    kept = k;
    if (before != nullptr && before->why == "endofday" &&
        line.money != before->money + line.income - line.outgoings) {
      once(At(line) + "the day's end booked more than its charges");
    }
    for (long long s : line.stock)
      if (s < 0 || s > 12) once(At(line) + "a shelf holds less than 0 or more than 12 units");
    if (line.why == "start") soldAtMark = Total(line.sold);
    // Counts may drop at a start, so that line is not compared with the one before it.
    if (before == nullptr || line.why == "start") continue;
    long long sales = 0;
    for (size_t p = 0; p < 8; ++p) {
      if (line.sold[p] < before->sold[p] || line.lost[p] < before->lost[p] || line.made[p] < before->made[p]) {
        once(At(line) + "a sold, lost or made count fell");
      }
      sales += (line.sold[p] - before->sold[p]) * line.price[p];
    }
    // Income begins again after a day's end, so the first line of a new day is left out here.
    if (before->why != "endofday" && line.income - before->income != sales) {
      once(At(line) + "income did not grow by the prices of the sales");
    }
    if (line.why == "endofday") {
      if (Total(line.sold) <= soldAtMark) once(At(line) + "a day ended without a sale");
      // The mark moves to the total at this day's end, so the next day needs a sale of its own.
      soldAtMark = Total(line.sold);
    }
  }
  return broken;
}

std::vector<long long> EndedDays(const std::vector<LedgerLine>& lines) {
  std::vector<long long> days;
  // The clock turns to the next day before the day's end is booked.
  for (const LedgerLine& line : lines)
    if (line.why == "endofday") days.push_back(line.day - 1);
  return days;
}
