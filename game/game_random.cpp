/*
 * Advances one process-wide 32-bit state, so a draw by one caller shifts the sequence for the
 * others.
 */
#include "game/game_random.h"

namespace {
uint32_t g_state = 1;
}

void GameSrand(uint32_t seed) { g_state = seed; }

int32_t GameRand() {
  g_state = g_state * 214013u + 2531011u;
  return static_cast<int32_t>((g_state >> 16) & 0x7FFFu);
}

uint32_t GameRandState() { return g_state; }
