/*
 * Chooses an occupation text: types 7 and 8 get a fixed one, while for types 1 to 6
 * OccupationWeights fills ten weights and PickOccupation finds where a random number falls among
 * their shares.
 */
#include "town/sim/occupation.h"

#include "base/random.h"

const char* const kOccupationNames[kOccupationCount] = {
    "Accountant", "IT technician", "Doctor",  "Shopworker", "Tradesperson",
    "Secretary",  "Taxi driver",   "Dentist", "Housewife",  "Unemployed"};

bool OccupationWeights(int32_t type, int32_t age, int32_t minutes, float weights[kOccupationCount]) {
  static const float kWomen[8] = {10, 5, 10, 15, 7, 20, 7, 10};
  static const float kMen[8] = {10, 15, 10, 10, 15, 5, 17, 10};
  if (type < 1 || type > 6) return false;
  const bool woman = type <= 3;
  const float h = IsOutsideWorkingHours(minutes) ? 0.1f : 15.1f;
  for (int32_t i = 0; i < 8; ++i) weights[i] = woman ? kWomen[i] : kMen[i];
  weights[8] = woman ? h : 0.0f;
  // In working hours the weights of a woman over 25 sum to 84 + 30.2 = 114.2, so Housewife has a
  // share of about 13%; outside them it is 0.1 of 84.2.
  weights[9] = h;
  if (age < 22) weights[1] = weights[2] = weights[6] = weights[7] = 0.0f;
  if (age >= 22 && age <= 25) weights[2] = weights[7] = 0.0f;
  return true;
}

int32_t PickOccupation(const float weights[kOccupationCount], double r) {
  float sum = 0.0f;
  for (int32_t i = 0; i < kOccupationCount; ++i) sum += weights[i];
  // A sum of zero or NaN is refused before the division.
  if (!(sum > 0.0f)) return -1;
  float running = 0.0f;
  for (int32_t i = 0; i < kOccupationCount; ++i) {
    running += weights[i] / sum;
    // With r at 0 or above, the strict test never picks a zero weight, because running has not
    // grown since the last failed test.
    if (double(running) > r) return i;
  }
  return -1;
}

const char* ChooseOccupation(int32_t type, uint8_t* employed, int32_t age, int32_t minutes) {
  if (type == 7) return "SchoolGirl";
  if (type == 8) return "SchoolBoy";
  float weights[kOccupationCount];
  if (!OccupationWeights(type, age, minutes, weights)) return "";
  const int32_t i = PickOccupation(weights, Random::FloatClosed());
  if (i < 0) return "";
  if (employed != nullptr) *employed = i < 8 ? 1 : 0;
  return kOccupationNames[i];
}
