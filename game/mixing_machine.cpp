/*
 * Runs one batch at a time from chosen ingredients to a product on the shelf. Start pays, looks up
 * the recipe and sets the time, which UpdateTimer counts down through zero into negative values
 * that mark the later phases. Collect or the overdue phase then hands the output to Deliver. The
 * slots can be changed only while the machine is idle.
 */
#include "game/mixing_machine.h"

#include <cmath>

#include "game/game_random.h"
#include "game/game_services.h"
#include "game/human_player.h"
#include "game/money.h"
#include "game/recipe_database.h"

void MixingMachine::ResetRecord() {
  lightTimer_ = 0.0f;
  time_ = kIdle;
  finishedVisible_ = false;
  for (uint8_t& s : slots_) s = kEmptySlot;
}

bool MixingMachine::IsChosen(int32_t ingredient) const {
  for (int i = 0; i < 3; ++i)
    if (slots_[i] != kEmptySlot && slots_[i] == ingredient) return true;
  return false;
}

uint32_t MixingMachine::GetChosenCost() const {
  uint32_t cost = 0;
  for (int i = 0; i < 3; ++i)
    if (slots_[i] != kEmptySlot && g_recipieDatabase != nullptr) cost = MoneySum(cost, g_recipieDatabase->GetIngredientCost(slots_[i]));
  return cost;
}

void MixingMachine::ToggleIngredient(int32_t ingredient) {
  const int32_t count = g_recipieDatabase != nullptr ? g_recipieDatabase->GetIngredientCount() : 0;
  // Index 255 is refused even if the database has it, since a slot holding it would read as empty.
  if (ingredient < 0 || ingredient >= count || ingredient >= kEmptySlot || !IsIdle()) return;
  if (IsChosen(ingredient)) {
    int out = 0;
    // Removing closes the gap: taking 7 out of 4, 7, 9 leaves 4, 9, empty. The write index never
    // passes the read index, so no unread slot is overwritten.
    for (int i = 0; i < 3; ++i)
      if (slots_[i] != ingredient) slots_[out++] = slots_[i];
    for (; out < 3; ++out) slots_[out] = kEmptySlot;
    return;
  }
  // With all three slots taken the loop finds no room and the choice is ignored.
  for (int i = 0; i < 3; ++i) {
    if (slots_[i] == kEmptySlot) {
      slots_[i] = static_cast<uint8_t>(ingredient);
      return;
    }
  }
}

void MixingMachine::EmptySlot(int32_t slot) {
  if (slot < 0 || slot > 2 || !IsIdle()) return;
  for (int i = slot; i < 2; ++i) slots_[i] = slots_[i + 1];
  slots_[2] = kEmptySlot;
}

void MixingMachine::EmptyAll() {
  if (!IsIdle()) return;
  for (uint8_t& s : slots_) s = kEmptySlot;
}

bool MixingMachine::Start() {
  if (!IsIdle()) return false;
  // The cost and the recipe are both read from the slots, so this must come before they are
  // emptied below.
  if (g_humanPlayer != nullptr) g_humanPlayer->AddMoney(MoneyDebit(GetChosenCost()));
  output_ = g_recipieDatabase != nullptr ? g_recipieDatabase->FindOutput(GetSlot(0), GetSlot(1), GetSlot(2)) : -1;
  // An output other than -1 can only have come from the database, so the pointer is not null here.
  time_ = output_ != -1 ? g_recipieDatabase->GetOutputTime(output_) : 3.0f;
  // A making time that is not a finite number of seconds from the file
  // would leave the machine stuck; it comes straight out instead.
  if (!std::isfinite(time_) || time_ < 0.0f) time_ = 0.0f;
  for (uint8_t& s : slots_) s = kEmptySlot;
  slide_ = 0.0f;
  if (g_gameServices.sounds != nullptr) g_gameServices.sounds->SoundEffectControl(kSoundName, 1, -1, false);
  return true;
}

void MixingMachine::Deliver() {
  // Output -1 means no recipe matched or the batch was already delivered; clearing it at the end
  // prevents a second delivery.
  if (output_ == -1) return;
  if (g_stockList != nullptr) g_stockList->AddUnit(output_);
  if (g_humanPlayer != nullptr) g_humanPlayer->CountMade(output_);
  RaiseLessonEvent(7);
  output_ = -1;
}

void MixingMachine::UpdateTimer(float dt) {
  if (time_ > 0.0f) {
    lightTimer_ -= dt;
    if (lightTimer_ < 0.0f) {
      lightTimer_ = 0.06f;
      // Keeps the low 11 bits, one random on or off state for each of 11 lights.
      lights_ = static_cast<uint16_t>(GameRand() & 0x7FF);
    }
    finishedVisible_ = false;
    time_ -= dt;
  } else if (time_ > -1.0f) {
    // Time is negative here, so the offset grows from 0 towards 65; at -0.5 it is 32.5.
    slide_ = -time_ * 65.0f;
    finishedVisible_ = false;
    time_ -= dt;
  } else if (time_ > -3.0f) {
    finishedVisible_ = true;
    time_ -= dt;
  } else if (time_ > kIdle) {
    // Reached by the first update that finds the time at -3 or below, so an unclicked product is
    // delivered once.
    Deliver();
    for (uint8_t& s : slots_) s = kEmptySlot;
    time_ = kIdle;
    finishedVisible_ = false;
    time_ -= dt;
  } else {
    finishedVisible_ = false;
  }
}

bool MixingMachine::Collect() {
  if (!(time_ <= 0.0f && time_ > kIdle)) return false;
  Deliver();
  time_ = kIdle;
  finishedVisible_ = false;
  return true;
}
