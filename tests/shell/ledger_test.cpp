// The run's ledger: its line form, the state read from the game's own
// objects (shelves apart from the pharmacist's unit), and when lines are
// written: after a frame that changed something, after a new game's reset
// and just before a day's end is booked.
#include "shell/ledger.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game/game_services.h"
#include "game/human_player.h"
#include "base/test_support/temp_directory.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST(LedgerLine, EveryFieldInItsPlace) {
  LedgerState busy;
  busy.day = 2;
  busy.minutes = 9 * 60 + 5;
  busy.money = -1234;
  busy.income = 300;
  busy.outgoings = 2500;
  busy.marketing = 900;
  busy.option = 3;
  for (int p = 0; p < kProductCount; ++p) {
    busy.price[p] = 50u * uint32_t(p + 1);
    busy.stock[p] = uint32_t(12 - p);
    busy.sold[p] = uint32_t(p);
    busy.lost[p] = p == 7 ? 4u : 0u;
    busy.made[p] = p == 0 ? 10u : 0u;
  }
  busy.carried = 5;
  busy.campaigns = 0x5;  // poster and radio
  busy.profile = "HeadLice";
  busy.player = "Anna_Maria";
  LedgerState late;
  late.day = 0;
  late.minutes = 18 * 60 + 15;
  late.campaigns = 0x8;
  const struct {
    const char* what;
    uint64_t frame;
    const char* why;
    LedgerState state;
    const char* line;
  } rows[] = {
      {"no town, no player", 0, "start", LedgerState{},
       "frame=0 why=start day=-1 time=--:-- money=0 income=0 outgoings=0 marketing=0 option=0 "
       "price=0,0,0,0,0,0,0,0 stock=0,0,0,0,0,0,0,0 carried=-1 sold=0,0,0,0,0,0,0,0 lost=0,0,0,0,0,0,0,0 "
       "made=0,0,0,0,0,0,0,0 campaigns= profile= player="},
      {"a busy day", 1234, "change", busy,
       "frame=1234 why=change day=2 time=09:05 money=-1234 income=300 outgoings=2500 marketing=900 option=3 "
       "price=50,100,150,200,250,300,350,400 stock=12,11,10,9,8,7,6,5 carried=5 sold=0,1,2,3,4,5,6,7 "
       "lost=0,0,0,0,0,0,0,4 made=10,0,0,0,0,0,0,0 campaigns=0,2 profile=HeadLice player=Anna_Maria"},
      {"closing time", 77, "endofday", late,
       "frame=77 why=endofday day=0 time=18:15 money=0 income=0 outgoings=0 marketing=0 option=0 "
       "price=0,0,0,0,0,0,0,0 stock=0,0,0,0,0,0,0,0 carried=-1 sold=0,0,0,0,0,0,0,0 lost=0,0,0,0,0,0,0,0 "
       "made=0,0,0,0,0,0,0,0 campaigns=3 profile= player="},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(FormatLedgerLine(row.frame, row.why, row.state), row.line);
  }
}

// A player with no recipe database: every price is 50 (the next multiple
// of 50 above a cost of 0), money 10000, rent 1500 and repayment 1000
// until an option is chosen.
class LedgerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = new HumanPlayer;
    g_humanPlayer = player_;
    ASSERT_TRUE(ledger_.Open(dir_.Path() + "/ledger.txt"));
    g_gameServices.watch = &ledger_;
  }
  void TearDown() override {
    g_gameServices.watch = nullptr;
    g_humanPlayer = nullptr;
    delete player_;
  }
  std::vector<std::string> Written() {
    EXPECT_TRUE(ledger_.Close());
    return Lines(dir_.Path() + "/ledger.txt");
  }
  TempDirectory dir_;
  Ledger ledger_;
  HumanPlayer* player_ = nullptr;
};

const char* const kPrices = " price=50,50,50,50,50,50,50,50";
const char* const kZeros = "0,0,0,0,0,0,0,0";

std::string Line(const char* head, const char* money, const char* stock, const char* sold) {
  return std::string(head) + " day=-1 time=--:-- " + money + " marketing=0 option=0" + kPrices + " stock=" + stock +
         " carried=-1 sold=" + sold + " lost=" + kZeros + " made=" + kZeros + " campaigns= profile= player=";
}

TEST_F(LedgerRun, FramesThatChangeNothingWriteNothing) {
  ledger_.Begin();
  ledger_.AfterFrame(1);
  ledger_.AfterFrame(2);
  player_->AddMoney(-300);  // the till's money goes out
  ledger_.AfterFrame(3);
  ledger_.AfterFrame(4);
  player_->AddUnit(2);
  player_->AddUnit(2);
  player_->RemoveUnit(6);  // an empty shelf: nothing moves
  ledger_.AfterFrame(5);
  player_->AddSaleIncome(2);
  player_->CountSold(2);
  player_->RemoveUnit(2);
  ledger_.AfterFrame(6);
  const std::vector<std::string> expected = {
      Line("frame=3 why=change", "money=9700 income=0 outgoings=300", kZeros, kZeros),
      Line("frame=5 why=change", "money=9700 income=0 outgoings=300", "0,0,2,0,0,0,0,0", kZeros),
      Line("frame=6 why=change", "money=9750 income=50 outgoings=300", "0,0,1,0,0,0,0,0", "0,0,1,0,0,0,0,0"),
  };
  EXPECT_EQ(Written(), expected);
}

TEST_F(LedgerRun, TheDaysEndIsWrittenBeforeItIsBookedAndMeasuredAfter) {
  ledger_.Begin();
  player_->AddSaleIncome(0);
  ledger_.AfterFrame(1);
  // The day ends inside frame 2: the line shows the day's totals, and the
  // frame's own line the booked rent and repayment.
  ledger_.SetFrame(2);
  player_->EndOfDay();
  ledger_.AfterFrame(2);
  // A frame of no change after the booking writes nothing.
  ledger_.SetFrame(3);
  ledger_.AfterFrame(3);
  const std::vector<std::string> expected = {
      Line("frame=1 why=change", "money=10050 income=50 outgoings=0", kZeros, kZeros),
      Line("frame=2 why=endofday", "money=10050 income=50 outgoings=0", kZeros, kZeros),
      Line("frame=2 why=change", "money=7550 income=0 outgoings=2500", kZeros, kZeros),
  };
  EXPECT_EQ(Written(), expected);
}

TEST_F(LedgerRun, ANewGameIsALineOfItsOwnAndTheFirstFrameIsMeasuredFromIt) {
  player_->AddMoney(-5000);
  player_->AddUnit(4);
  // Before the first frame: the new game's reset writes its line, and a
  // first frame that changes nothing after it writes none.
  ledger_.AfterNewGame();
  ledger_.Begin();
  ledger_.SetFrame(1);
  ledger_.AfterFrame(1);
  player_->SetFinanceOption(2);
  ledger_.AfterFrame(2);
  const std::vector<std::string> expected = {
      Line("frame=0 why=start", "money=5000 income=0 outgoings=5000", "0,0,0,0,1,0,0,0", kZeros),
      std::string("frame=2 why=change day=-1 time=--:-- money=30000 income=0 outgoings=5000 marketing=0 option=2") +
          kPrices + " stock=0,0,0,0,1,0,0,0 carried=-1 sold=" + kZeros + " lost=" + kZeros + " made=" + kZeros +
          " campaigns= profile= player=",
  };
  EXPECT_EQ(Written(), expected);
}

// The name as a Linux user reads it: blanks as '_', the game's code page
// in UTF-8.
TEST_F(LedgerRun, NamingThePlayerIsAChangeAndBlanksInTheNameAreUnderscores) {
  struct Row {
    const char* name;
    const char* written;
  };
  const Row rows[] = {{"Anna Maria", "profile= player=Anna_Maria"},
                      {"Jos\xe9 Pe\xf1" "a \x8a", "profile= player=Jos\xc3\xa9_Pe\xc3\xb1" "a_\xc5\xa0"}};
  uint64_t frame = 0;
  ledger_.Begin();
  for (const Row& row : rows) {
    player_->SetName(row.name);
    ledger_.AfterFrame(++frame);
    ledger_.AfterFrame(++frame);
  }
  const std::vector<std::string> written = Written();
  ASSERT_EQ(written.size(), std::size(rows)) << "one change a name";
  for (size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const std::string& line = written[i];
    const std::string start = "frame=" + std::to_string(2 * i + 1) + " why=change";
    EXPECT_EQ(line.compare(0, start.size(), start), 0) << line;
    const std::string end = rows[i].written;
    ASSERT_GE(line.size(), end.size());
    EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
  }
}

TEST(LedgerFile, AFileThatCannotBeMadeIsRefused) {
  Ledger ledger;
  EXPECT_FALSE(ledger.Open("/nonexistent/folder/ledger.txt"));
  // Nothing open: frames and moments write nothing and fail nothing.
  ledger.AfterFrame(1);
  ledger.AfterNewGame();
  EXPECT_TRUE(ledger.Close());
}

}  // namespace

namespace {

// The ledger replaces its file only when the run's whole ledger is
// written: until then, and after a failed write, the old file stays.
TEST(LedgerFile, TheOldFileStaysUntilTheWholeLedgerIsWritten) {
  TempDirectory dir;
  ASSERT_TRUE(dir.Write("ledger.txt", "old run\n"));
  const std::string path = dir.Path() + "/ledger.txt";
  Ledger ledger;
  ASSERT_TRUE(ledger.Open(path));
  ledger.AfterNewGame();
  EXPECT_EQ(Lines(path), std::vector<std::string>{"old run"});
  EXPECT_TRUE(ledger.Close());
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].compare(0, 20, "frame=0 why=start da"), 0) << lines[0];

  // A device that fails every write is written in place, reported, and
  // never removed.
  Ledger full;
  if (!full.Open("/dev/full")) return;
  full.AfterNewGame();
  EXPECT_FALSE(full.Close());
  std::ifstream device("/dev/full");
  EXPECT_TRUE(device.good());
}

}  // namespace
