// DayClock: the town's day clock and the trading-day rules that hang on
// it. Time is float minutes of the day, running at the clock rate
// (simulated minutes per real second, 17.5 by default, so the day from
// 8:00 to 18:15 lasts about 35 seconds). The first step at or past 18:15
// raises lesson event 11 and marks the day over; the next step with a
// running clock ends the day (event 9, day + 1, back to 8:00) and charges
// the player's rent and repayment; a rate of 0 holds the day open. Hour and
// minute are those of the last step, and a step that changes the hour
// raises event 0 once. The Town holds one DayClock and delegates its clock
// to it.
#pragma once

#include <cstdint>

#include "game/game_services.h"

// The opening hour; the trading day opens at its minute.
constexpr int32_t ReturnEight() { return 8; }

class DayClock : public IGameClock {
 public:
  static constexpr float kOpeningMinutes = ReturnEight() * 60;
  static constexpr float kClosingMinutes = 1095;
  static constexpr float kDefaultRate = 17.5f;
  // A day in one minute of real time at 60 frames a second is far past any
  // use; the bound keeps the minutes a finite, countable number.
  static constexpr float kMaxRate = 100000.0f;
  static constexpr float kLastMinute = 1439.0f;

  void Advance(float dt);
  // Event 9, day + 1, time 8:00.
  void EndDay();
  // 8:00 of day 0, the day-over flag cleared, the store opened and the
  // player's business reset, then the business watch told. Hour and
  // minute follow at the next step.
  void StartDay();

  void GetClock(int32_t* hour, int32_t* minute) const override {
    if (hour != nullptr) *hour = hour_;
    if (minute != nullptr) *minute = minute_;
  }
  int32_t GetDayNumber() const override { return day_; }
  float GetClockRate() const { return rate_; }
  // A rate that is not a number or is negative stops the clock (0).
  void SetClockRate(float rate);
  float GetTimeOfDay() const { return time_; }
  // Minutes since midnight, held within 0..1439; hour and minute follow at
  // the next step.
  void SetTimeOfDay(float minutes);
  bool IsDayOver() const { return dayOver_; }

 private:
  float rate_ = kDefaultRate;
  float time_ = 0.0f;
  int32_t hour_ = 0;
  int32_t minute_ = 0;
  int32_t day_ = 0;
  bool dayOver_ = false;
};
