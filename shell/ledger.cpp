// The run's ledger: the game's state read through its own accessors, and
// the lines written when it moves.
#include "shell/ledger.h"

#include <cstring>

#include "base/strings.h"
#include "game/demand_manager.h"
#include "game/human_player.h"
#include "game/zadodor_interior.h"
#include "shell/app_town.h"
#include "town/sim/town.h"

namespace {

// Turns the game's state into text lines and writes one when the state has moved since the last
// line. ReadLedgerState takes a snapshot, FormatLedgerLine renders it through the small append
// helpers, and Ledger keeps the last snapshot to compare with after a frame. Open has to come
// first for lines to reach a file; without one, Write only remembers the state. Output collects in
// a replacement file that Close commits, while Abandon and the destructor drop it.
void AppendList(std::string* line, const char* key, const uint32_t (&values)[kProductCount]) {
  *line += ' ';
  *line += key;
  *line += '=';
  for (int32_t p = 0; p < kProductCount; ++p) {
    if (p != 0) *line += ',';
    *line += std::to_string(values[p]);
  }
}

void AppendField(std::string* line, const char* key, long long value) {
  *line += ' ';
  *line += key;
  *line += '=';
  *line += std::to_string(value);
}

// A name as one word in UTF-8: blanks become '_'.
std::string Word(const char* text) {
  std::string word = text != nullptr ? text : "";
  for (char& c : word)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') c = '_';
  // The blanks are replaced before the conversion, while a character is still one byte, so the
  // loop cannot touch part of a longer UTF-8 sequence.
  return Windows1252ToUtf8(word.data(), word.size());
}

}  // namespace

// A field left out here could change without a line being written, so a new LedgerState field has
// to be added here as well as to the reader and the formatter.
bool LedgerState::operator==(const LedgerState& o) const {
  return day == o.day && minutes == o.minutes && money == o.money && income == o.income &&
         outgoings == o.outgoings && marketing == o.marketing && option == o.option &&
         std::memcmp(price, o.price, sizeof price) == 0 && std::memcmp(stock, o.stock, sizeof stock) == 0 &&
         carried == o.carried && std::memcmp(sold, o.sold, sizeof sold) == 0 &&
         std::memcmp(lost, o.lost, sizeof lost) == 0 && std::memcmp(made, o.made, sizeof made) == 0 &&
         campaigns == o.campaigns && profile == o.profile && player == o.player;
}

LedgerState ReadLedgerState() {
  LedgerState state;
  if (AppTown() != nullptr) {
    state.day = AppTown()->GetDayNumber();
    // The clock's own minutes, not the hour and minute of its last step,
    // which a new game leaves behind until the next one.
    const float time = AppTown()->GetTimeOfDay();
    // The fraction is cut off: 754.9 gives 754, printed as 12:34. A time outside the day, or NaN,
    // fails the comparisons and gives -1, which prints as --:--.
    state.minutes = time >= 0.0f && time < 1440.0f ? static_cast<int32_t>(time) : -1;
  }
  if (const HumanPlayer* player = g_humanPlayer) {
    state.money = player->GetMoney();
    state.income = player->GetIncome();
    state.outgoings = player->GetOutgoings();
    state.marketing = player->GetMarketing();
    state.option = player->GetFinanceOption();
    for (int32_t p = 0; p < kProductCount; ++p) {
      state.price[p] = player->GetPrice(p);
      // The shelves alone: the player's count adds the carried unit.
      state.stock[p] = player->StockList::GetCount(p);
      state.sold[p] = player->GetSoldCount(p);
      state.lost[p] = player->GetLostCount(p);
      state.made[p] = player->GetMadeCount(p);
    }
    // One bit for each running type: types 0 and 2 give 5, which FormatLedgerLine prints as "0,2".
    for (int32_t t = 0; t < kCampaignTypes; ++t)
      if (player->GetCampaigns()->IsRunning(t)) state.campaigns |= 1u << t;
    state.player = Word(player->GetName());
  }
  if (g_zadodorInterior != nullptr) {
    state.carried = g_zadodorInterior->GetZadodor()->GetCarried();
    const DemandManager::Profile* profile = g_zadodorInterior->GetDemandManager()->GetCurrentProfile();
    if (profile != nullptr) state.profile = Word(profile->name.c_str());
  }
  return state;
}

std::string FormatLedgerLine(uint64_t frame, const char* why, const LedgerState& state) {
  std::string line = "frame=" + std::to_string(frame) + " why=" + why;
  AppendField(&line, "day", state.day);
  if (state.minutes >= 0) {
    char time[32];
    std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(state.minutes / 60),
                  static_cast<int>(state.minutes % 60));
    line += " time=";
    line += time;
  } else {
    line += " time=--:--";
  }
  AppendField(&line, "money", state.money);
  AppendField(&line, "income", state.income);
  AppendField(&line, "outgoings", state.outgoings);
  AppendField(&line, "marketing", state.marketing);
  AppendField(&line, "option", state.option);
  AppendList(&line, "price", state.price);
  AppendList(&line, "stock", state.stock);
  AppendField(&line, "carried", state.carried);
  AppendList(&line, "sold", state.sold);
  AppendList(&line, "lost", state.lost);
  AppendList(&line, "made", state.made);
  line += " campaigns=";
  bool first = true;
  for (int32_t t = 0; t < kCampaignTypes; ++t) {
    if ((state.campaigns & (1u << t)) == 0) continue;
    if (!first) line += ',';
    line += std::to_string(t);
    first = false;
  }
  line += " profile=" + state.profile;
  line += " player=" + state.player;
  return line;
}

// Only Close commits: a run that stops early leaves the old file alone.
Ledger::~Ledger() { Abandon(); }

// Closing first commits a file still open from an earlier Open. The flags are then reset, so an
// old failure or baseline does not carry over to the new file.
bool Ledger::Open(const std::string& path) {
  Close();
  replacement_ = std::make_unique<platform::FileReplacement>(path);
  file_ = replacement_->file();
  if (file_ == nullptr) replacement_.reset();
  failed_ = false;
  haveLast_ = false;
  frame_ = 0;
  return file_ != nullptr;
}

void Ledger::Begin() {
  // A line already written, such as "start", has set the baseline. Reading again would hide
  // whatever moved since that line.
  if (haveLast_) return;
  last_ = ReadLedgerState();
  haveLast_ = true;
}

void Ledger::AfterFrame(uint64_t frame) {
  frame_ = frame;
  const LedgerState state = ReadLedgerState();
  // Without a baseline from Begin or an earlier line, the first frame writes a line whatever the
  // state is.
  if (!haveLast_ || state != last_) Write("change", state);
}

void Ledger::Write(const char* why, const LedgerState& state) {
  // "start" and "endofday" lines move the baseline too, so AfterFrame does not repeat the same
  // state as a change.
  last_ = state;
  haveLast_ = true;
  if (file_ == nullptr) return;
  const std::string line = FormatLedgerLine(frame_, why, state) + "\n";
  // A short write marks the whole run as failed; later good writes do not clear the mark, and
  // Close then keeps the old file.
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size()) failed_ = true;
}

bool Ledger::Close() {
  // With nothing open, a repeated Close answers as the last one did.
  if (replacement_ == nullptr) return !failed_;
  // Buffered bytes may fail only when flushed, so this has to come before Commit is told whether
  // the writing succeeded.
  if (file_ != nullptr && std::fflush(file_) != 0) failed_ = true;
  if (!replacement_->Commit(failed_ || file_ == nullptr)) failed_ = true;
  replacement_.reset();
  file_ = nullptr;
  return !failed_;
}

void Ledger::Abandon() {
  if (replacement_ != nullptr) replacement_->Abandon();
  replacement_.reset();
  file_ = nullptr;
}
