// MT19937.
#include "base/random.h"

Random::State Random::state_;

void Random::Seed(uint32_t value) {
  uint32_t* w = state_.words;
  w[0] = value;
  for (int i = 1; i < kWords; ++i) w[i] = 1812433253u * (w[i - 1] ^ (w[i - 1] >> 30)) + static_cast<uint32_t>(i);
  // Marks the words as used up, so the next draw regenerates them first.
  state_.index = kWords;
}

void Random::Regenerate() {
  constexpr int kShift = 397;
  constexpr uint32_t kMatrix = 0x9908B0DFu;
  constexpr uint32_t kUpper = 0x80000000u;
  constexpr uint32_t kLower = 0x7FFFFFFFu;
  // Seed leaves the index at kWords, so this cannot repeat.
  if (state_.index == kWords + 1) Seed(5489);
  uint32_t* w = state_.words;
  int i = 0;
  // Works in place, split in two so no index needs a modulo: up to word 226 the partner 397 ahead
  // is still old, after that it is the new word 227 back.
  for (; i < kWords - kShift; ++i) {
    const uint32_t y = (w[i] & kUpper) | (w[i + 1] & kLower);
    w[i] = w[i + kShift] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
  }
  for (; i < kWords - 1; ++i) {
    const uint32_t y = (w[i] & kUpper) | (w[i + 1] & kLower);
    w[i] = w[i + (kShift - kWords)] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
  }
  const uint32_t y = (w[kWords - 1] & kUpper) | (w[0] & kLower);
  w[kWords - 1] = w[kShift - 1] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
  state_.index = 0;
}

uint32_t Random::Next() {
  // Catches both 624 (used up) and 625 (never seeded).
  if (state_.index >= kWords) Regenerate();
  uint32_t y = state_.words[state_.index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

// The largest draw, 4294967295, gives 1 here but just under 1 in FloatHalfOpen.
double Random::FloatClosed() { return Next() * (1.0 / 4294967295.0); }
double Random::FloatHalfOpen() { return Next() * (1.0 / 4294967296.0); }
