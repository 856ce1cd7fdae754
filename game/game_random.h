// GameRand/GameSrand: the game's small-choice generator (shelf slots,
// arrival minutes, shop places, sprite sheets, the machine's lights, the
// seeded person demand). It is the linear congruential generator
// state = state * 214013 + 2531011 with bits 16 to 30 as the result, written
// here because the C library's rand differs on this platform. One state
// for the process; the shell seeds it from the calendar time, tests with a
// fixed value. MT19937 draws (product choice, purchase roll) use Random.
#pragma once

#include <cstdint>

constexpr int32_t kGameRandMax = 0x7FFF;

void GameSrand(uint32_t seed);
// 0 to 32767.
int32_t GameRand();
// The raw state, for tests that check how many values were drawn.
uint32_t GameRandState();
