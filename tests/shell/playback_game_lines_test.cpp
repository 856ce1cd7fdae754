// The playback lines that click in the game (shelf, place, person, serve)
// over a scripted game: where their pointer goes and when their button
// goes down and up, what they say when the game cannot give a point, and
// a serve's two waits with their 20-second bounds, beside lines that keep
// their own frames.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/playback.h"

namespace {

// A game whose shop and town answer from tables, by the frame being fed.
class ScriptedGame : public PlaybackGame {
 public:
  uint64_t frame = 0;
  uint64_t waitingFrom = UINT64_MAX;  // a customer waits from this frame
  uint32_t waitingPlace = 0;
  int32_t wish = -1;
  uint64_t carriedFrom = UINT64_MAX;  // the pharmacist carries `carried` from here
  int32_t carried = -1;
  std::string shelfFailure;  // when set, every shelf point fails so
  bool person = true;

  bool ShelfPoint(uint32_t id, int32_t* x, int32_t* y, std::string* reason) override {
    if (!shelfFailure.empty()) {
      *reason = shelfFailure;
      return false;
    }
    if (id > 7) {
      *reason = "the shop has no shop polygon " + std::to_string(id);
      return false;
    }
    *x = 100 + int32_t(id);
    *y = 200;
    return true;
  }
  bool PlacePoint(uint32_t place, int32_t* x, int32_t* y, std::string* reason) override {
    if (place > 7) {
      *reason = "the shop has no AdultCustomerPoly" + std::to_string(place);
      return false;
    }
    *x = 300 + int32_t(place);
    *y = 400;
    return true;
  }
  bool WaitingCustomer(uint32_t* place, int32_t* product) override {
    if (frame < waitingFrom) return false;
    *place = waitingPlace;
    *product = wish;
    return true;
  }
  int32_t CarriedProduct() override { return frame >= carriedFrom ? carried : -1; }
  bool PersonPoint(int32_t* x, int32_t* y, int32_t* who, std::string* reason) override {
    if (!person) {
      *reason = "no town view is shown";
      return false;
    }
    *x = 640;
    *y = 320;
    *who = 17;
    return true;
  }
  // Person 17 walks 10 pixels right and down from frame `walksFrom`, and
  // leaves the screen from frame `leavesFrom`.
  bool PersonPointOf(int32_t who, int32_t* x, int32_t* y) override {
    if (who != 17 || frame >= leavesFrom) return false;
    *x = frame >= walksFrom ? 650 : 640;
    *y = frame >= walksFrom ? 330 : 320;
    return true;
  }
  uint64_t walksFrom = UINT64_MAX;
  uint64_t leavesFrom = UINT64_MAX;
};

struct Played {
  std::vector<std::string> events;  // "F move X Y", "F down", "F up"
  std::string error;                // "" when every frame was carried out
  uint64_t failedAt = 0;
};

// Feeds frames 1..last at `step` seconds a frame (the time before frame F
// is (F - 1) x step), recording the mouse's events by frame.
Played Play(const std::string& file, ScriptedGame* game, uint64_t last, double step = 0.25) {
  std::vector<PlaybackEvent> events;
  std::string error;
  EXPECT_TRUE(ParsePlayback(file, &events, &error)) << error;
  PlaybackFeeder feeder(events, game);
  Played played;
  uint64_t frame = 0;
  feeder.SetEventSink([&](const SDL_Event& e) {
    const std::string f = std::to_string(frame) + " ";
    if (e.type == SDL_MOUSEMOTION) {
      played.events.push_back(f + "move " + std::to_string(e.motion.x) + " " + std::to_string(e.motion.y));
    } else if (e.type == SDL_MOUSEBUTTONDOWN) {
      played.events.push_back(f + "down");
    } else if (e.type == SDL_MOUSEBUTTONUP) {
      played.events.push_back(f + "up");
    }
  });
  for (frame = 1; frame <= last; ++frame) {
    game->frame = frame;
    if (!feeder.FeedFrame(frame, double(frame - 1) * step, &played.error)) {
      played.failedAt = frame;
      break;
    }
  }
  return played;
}

TEST(GameLines, ShelfPlaceAndPersonPointThenPressLater) {
  const struct {
    const char* file;
    std::vector<std::string> events;
    const char* error;
    uint64_t failedAt;
  } rows[] = {
      {"3 shelf 5\n", {"3 move 105 200", "5 down", "6 up"}, "", 0},
      {"3 place 2\n", {"3 move 302 400", "5 down", "6 up"}, "", 0},
      // The town view wants two frames.
      {"3 person\n", {"3 move 640 320", "6 down", "7 up"}, "", 0},
      // Two lines in a row keep their own frames.
      {"2 shelf 0\n6 place 7\n", {"2 move 100 200", "4 down", "5 up", "6 move 307 400", "8 down", "9 up"}, "", 0},
      {"1 move 5 5\n4 shelf 8\n", {"1 move 5 5"}, "2: the shop has no shop polygon 8", 4},
      {"4 place 8\n", {}, "1: the shop has no AdultCustomerPoly8", 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    ScriptedGame game;
    const Played played = Play(row.file, &game, 10);
    EXPECT_EQ(played.events, row.events);
    EXPECT_EQ(played.error, row.error);
    EXPECT_EQ(played.failedAt, row.failedAt);
  }
  // The pointer follows the person to where they stand before the press,
  // and stays when they have left the screen.
  const struct {
    const char* what;
    uint64_t walksFrom, leavesFrom;
    std::vector<std::string> events;
  } walks[] = {
      {"walked on", 5, UINT64_MAX, {"3 move 640 320", "6 move 650 330", "6 down", "7 up"}},
      {"gone", 4, 5, {"3 move 640 320", "6 down", "7 up"}},
  };
  for (const auto& walk : walks) {
    SCOPED_TRACE(walk.what);
    ScriptedGame game;
    game.walksFrom = walk.walksFrom;
    game.leavesFrom = walk.leavesFrom;
    EXPECT_EQ(Play("3 person\n", &game, 10).events, walk.events);
  }
  ScriptedGame noTown;
  noTown.person = false;
  const Played played = Play("# the town\n7 person\n", &noTown, 10);
  EXPECT_EQ(played.error, "2: no town view is shown");
  EXPECT_EQ(played.failedAt, 7u);
}

// Frames at 0.25 s: before frame F the game's time is (F - 1) / 4 s, so a
// wait that starts at frame F gives up at frame F + 80.
TEST(GameLines, AServeClicksTheWishedShelfThenThePlaceOnceItIsCarried) {
  struct Row {
    const char* what;
    const char* file;
    uint64_t waitingFrom, carriedFrom;
    int32_t carried;
    std::vector<std::string> events;
    const char* error;
    uint64_t failedAt;
  };
  // The customer at place 4 wants product 6: shelf (106, 200), place
  // (304, 400).
  const Row rows[] = {
      {"waiting already, carried later", "5 serve\n", 1, 12, 6,
       {"5 move 106 200", "7 down", "8 up", "12 move 304 400", "14 down", "15 up"}, "", 0},
      {"the customer comes later", "5 serve\n", 9, 10, 6,
       // carried before the shelf's press is let go: the place waits for it
       {"9 move 106 200", "11 down", "12 up", "12 move 304 400", "14 down", "15 up"}, "", 0},
      {"lines after a serve keep their frames", "5 serve\n6 move 10 20\n30 shelf 1\n", 1, 40, 6,
       {"5 move 106 200", "6 move 10 20", "7 down", "8 up", "30 move 101 200", "32 down", "33 up", "40 move 304 400",
        "42 down", "43 up"},
       "", 0},
      {"a shelf's press is let go before the serve points", "5 shelf 2\n5 serve\n", 1, 30, 6,
       {"5 move 102 200", "7 down", "8 up", "8 move 106 200", "10 down", "11 up", "30 move 304 400", "32 down",
        "33 up"},
       "", 0},
      {"a second serve starts when the first is done", "5 serve\n6 serve\n", 1, 12, 6,
       {"5 move 106 200", "7 down", "8 up", "12 move 304 400", "14 down", "15 up", "15 move 106 200", "17 down",
        "18 up", "18 move 304 400", "20 down", "21 up"},
       "", 0},
      {"nobody comes within 20 s", "# wait\n5 serve\n", UINT64_MAX, UINT64_MAX, -1, {},
       "2: no customer waited within 20 s", 85},
      {"the wish is never carried", "5 serve\n", 1, UINT64_MAX, -1, {"5 move 106 200", "7 down", "8 up"},
       "1: the pharmacist did not carry product 6 within 20 s", 85},
      {"another product is carried", "5 serve\n", 1, 6, 3, {"5 move 106 200", "7 down", "8 up"},
       "1: the pharmacist did not carry product 6 within 20 s", 85},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedGame game;
    game.waitingFrom = row.waitingFrom;
    game.waitingPlace = 4;
    game.wish = 6;
    game.carriedFrom = row.carriedFrom;
    game.carried = row.carried;
    const Played played = Play(row.file, &game, 120);
    EXPECT_EQ(played.events, row.events);
    EXPECT_EQ(played.error, row.error);
    EXPECT_EQ(played.failedAt, row.failedAt);
  }
}

TEST(GameLines, AServeWhoseShelfCannotBeClickedFailsAtItsLine) {
  ScriptedGame game;
  game.waitingFrom = 3;
  game.wish = 1;
  game.shelfFailure = "no shop view is shown at (101, 200)";
  const Played played = Play("1 move 0 0\n2 serve\n", &game, 10);
  EXPECT_EQ(played.error, "2: no shop view is shown at (101, 200)");
  EXPECT_EQ(played.failedAt, 3u);
}

TEST(GameLines, WithoutAGameTheLinesFail) {
  const struct {
    const char* file;
    const char* error;
  } rows[] = {
      {"1 shelf 0\n", "1: there is no game to click in"},
      {"1 person\n", "1: there is no game to click in"},
      {"1 serve\n", "1: there is no game to serve in"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    std::vector<PlaybackEvent> events;
    std::string error;
    ASSERT_TRUE(ParsePlayback(row.file, &events, &error)) << error;
    PlaybackFeeder feeder(events);
    feeder.SetEventSink([](const SDL_Event&) {});
    EXPECT_FALSE(feeder.FeedFrame(1, 0.0, &error));
    EXPECT_EQ(error, row.error);
  }
}

}  // namespace
