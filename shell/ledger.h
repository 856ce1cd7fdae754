// The ledger of a run (pillwick --ledger FILE): the player's business, the
// day clock and the shop's stock, one line of key=value fields each time
// one of them moves, so that a played game can be checked afterwards
// without reading the screen. A line reads
//
//   frame=F why=W day=D time=HH:MM money=M income=I outgoings=O marketing=K
//   option=P price=... stock=... carried=C sold=... lost=... made=...
//   campaigns=... profile=NAME player=NAME
//
// (on one line), lists comma-joined: the eight products' prices, shelf
// counts (the unit the pharmacist carries is not on a shelf; carried is its
// product, -1 for none), sold, lost and made counts, and the running
// campaign types (empty when none). profile is the name of the customers'
// demand profile in force and player the player's name (each empty when
// there is none; a blank in a name is written as '_', and the name in
// UTF-8). W is "change" after a frame that
// changed a field, "start" after a new game's reset and "endofday" just
// before a day's end is booked. Without a town the clock reads day=-1
// time=--:--.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "game/game_services.h"
#include "game/stock_list.h"
#include "platform/files/file_replacement.h"

struct LedgerState {
  int32_t day = -1;
  int32_t minutes = -1;  // of the day, -1 without a clock
  int32_t money = 0;
  uint32_t income = 0;
  uint32_t outgoings = 0;
  uint32_t marketing = 0;
  uint32_t option = 0;
  uint32_t price[kProductCount] = {};
  uint32_t stock[kProductCount] = {};
  int32_t carried = -1;
  uint32_t sold[kProductCount] = {};
  uint32_t lost[kProductCount] = {};
  uint32_t made[kProductCount] = {};
  uint32_t campaigns = 0;  // bit t: campaign type t runs
  std::string profile;
  std::string player;

  bool operator==(const LedgerState& other) const;
  bool operator!=(const LedgerState& other) const { return !(*this == other); }
};

// The state as the game holds it now: g_humanPlayer (all zero without
// one), the pharmacist of g_zadodorInterior, and the town's clock.
LedgerState ReadLedgerState();
// One line, without its line break.
std::string FormatLedgerLine(uint64_t frame, const char* why, const LedgerState& state);

class Ledger : public IBusinessWatch {
 public:
  ~Ledger() override;
  // Starts a new file; false when it cannot be written. The old file at
  // `path` stays as it was until Close replaces it with the whole new one.
  bool Open(const std::string& path);
  // The frame that runs now (0 before the first), for the lines the game's
  // moments write.
  void SetFrame(uint64_t frame) { frame_ = frame; }
  // The state before the first frame, which the first change is measured
  // against when no line came before it.
  void Begin();
  // After each frame: a change line when the state differs from the last
  // line written.
  void AfterFrame(uint64_t frame);
  // Replaces the file with what was written; false (the old file kept)
  // when a write failed.
  bool Close();
  // Drops what was written: the old file stays as it was.
  void Abandon();
  // True when another writer was replacing the same file when this one
  // opened it.
  bool HeldElsewhere() const { return replacement_ != nullptr && replacement_->HeldElsewhere(); }

  void AfterNewGame() override { Write("start", ReadLedgerState()); }
  void BeforeEndOfDay() override { Write("endofday", ReadLedgerState()); }

 private:
  void Write(const char* why, const LedgerState& state);

  std::unique_ptr<platform::FileReplacement> replacement_;
  FILE* file_ = nullptr;
  bool failed_ = false;
  bool haveLast_ = false;
  LedgerState last_;
  uint64_t frame_ = 0;
};
