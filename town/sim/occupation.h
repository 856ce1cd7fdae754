// Occupations: what a townsperson does, drawn afresh each time the person
// sets out, from weights by sex, age and the time of day (housewives and
// the unemployed are out mostly during working hours).
#pragma once

#include <cstdint>

constexpr int32_t kOccupationCount = 10;
extern const char* const kOccupationNames[kOccupationCount];

// True outside 9:00..17:00 (minutes below 540 or above 1020).
inline bool IsOutsideWorkingHours(int32_t minutes) { return minutes < 540 || minutes > 1020; }
// The ten weights of an adult (types 1..6); false for every other type.
bool OccupationWeights(int32_t type, int32_t age, int32_t minutes, float weights[kOccupationCount]);
// The first occupation whose running share of the weights exceeds r; -1
// when none does.
int32_t PickOccupation(const float weights[kOccupationCount], double r);
// The occupation's text: "SchoolGirl" and "SchoolBoy" for types 7 and 8,
// "" for a type outside 1..8 or a draw past every share; for adults one
// Random::FloatClosed draw. employed is set only when an adult's draw
// picks an occupation (the first eight employ, the last two do not).
const char* ChooseOccupation(int32_t type, uint8_t* employed, int32_t age, int32_t minutes);
