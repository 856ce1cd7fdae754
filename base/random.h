// Random: the one MT19937 generator of the game (the 2002 reference
// algorithm with its improved seeding). A generator never seeded draws as
// if seeded with 5489.
#pragma once

#include <cstdint>

class Random {
 public:
  static void Seed(uint32_t value);
  static uint32_t Next();
  // Next() / 4294967295: uniform in [0, 1].
  static double FloatClosed();
  // Next() / 4294967296: uniform in [0, 1).
  static double FloatHalfOpen();

 private:
  static constexpr int kWords = 624;
  // Every member has its value in the declaration, so the one state is
  // constant-initialised: a draw from another file's static constructor
  // still sees "never seeded", never an index of 0 over zero words.
  struct State {
    uint32_t words[kWords] = {};
    int index = kWords + 1;  // kWords + 1: never seeded
  };
  static State state_;
  static void Regenerate();
};
