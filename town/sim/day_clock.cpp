/*
 * Steps time_ and derives hour and minute from it, so EndDay, StartDay and SetTimeOfDay leave
 * those two to the next Advance.
 */
#include "town/sim/day_clock.h"

#include <cmath>

#include "game/human_player.h"
#include "game/zadodor_interior.h"

void DayClock::Advance(float dt) {
  const int32_t oldHour = hour_;
  time_ += rate_ * dt;
  if (time_ >= kClosingMinutes && rate_ != 0.0f) {
    if (dayOver_) {
      EndDay();
      // EndDay has already run, so this call comes with the day number raised and the time back at
      // 480.
      if (g_humanPlayer != nullptr) g_humanPlayer->EndOfDay();
      dayOver_ = false;
    } else {
      RaiseLessonEvent(11);
      dayOver_ = true;
    }
  }
  // Derived after any day end, so 1095 (18:15) reset to 480 gives 8:00 and raises event 0 as well.
  hour_ = static_cast<int32_t>(time_ / 60.0f);
  minute_ = static_cast<int32_t>(time_ - float(hour_) * 60.0f);
  if (hour_ != oldHour) RaiseLessonEvent(0);
}

void DayClock::EndDay() {
  RaiseLessonEvent(9);
  ++day_;
  time_ = kOpeningMinutes;
}

void DayClock::StartDay() {
  time_ = kOpeningMinutes;
  day_ = 0;
  dayOver_ = false;
  if (g_zadodorInterior != nullptr) g_zadodorInterior->OpenStore();
  if (g_humanPlayer != nullptr) g_humanPlayer->Reset();
  if (g_gameServices.watch != nullptr) g_gameServices.watch->AfterNewGame();
}

void DayClock::SetClockRate(float rate) {
  if (!(rate >= 0.0f)) rate = 0.0f;  // NaN and negative rates stop the clock
  rate_ = rate > kMaxRate ? kMaxRate : rate;
}

void DayClock::SetTimeOfDay(float minutes) {
  if (!(minutes >= 0.0f)) minutes = 0.0f;
  time_ = minutes > kLastMinute ? kLastMinute : minutes;
}
