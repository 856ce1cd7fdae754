// The action map: default bindings per device kind, the per-frame fold
// of bindings into action states, and the queries over them.
#include "media/input_map.h"

#include <cstring>

#include "media/input.h"

namespace {

// Turns keys and controller controls into numbered actions with a down flag, a consumed flag and a
// value. Configure fills the binding slots from a default table, Update folds the slots into one
// state per action, and the queries read those states, optionally through a layout that renumbers
// actions. Input::Update has to run before Update in a frame, because the bindings are read from
// its tables. The consumed flag links queries and updates: a query sets it to report a press once,
// and an update clears it on release or for a repeat.
struct DefaultBinding {
  uint8_t action;
  uint8_t slot;
  uint8_t repeat;
  uint32_t code;
};

constexpr DefaultBinding kKeyboardDefaults[] = {
    {0, 0, 0, 203}, {1, 0, 0, 205}, {2, 0, 0, 200}, {3, 0, 0, 208}, {4, 0, 0, 59},
    {5, 0, 0, 28},  {5, 1, 0, 57},  {5, 2, 0, 30},  {6, 0, 0, 14},  {6, 1, 0, 48},
    {7, 0, 0, 37},  {7, 1, 0, 46},  {8, 0, 0, 38},  {9, 0, 0, 15},  {13, 0, 0, 1},
    {21, 0, 0, 31}, {22, 0, 0, 33}, {23, 0, 0, 18}, {24, 0, 0, 32}, {25, 0, 0, 203},
    {26, 0, 0, 205}, {27, 0, 0, 200}, {28, 0, 0, 208},
};

constexpr DefaultBinding kControllerDefaults[] = {
    {0, 0, 0, 0},   {0, 1, 1, 36},  {1, 0, 0, 1},   {1, 1, 1, 37},  {2, 0, 0, 2},   {2, 1, 1, 38},
    {3, 0, 0, 3},   {3, 1, 1, 39},  {5, 0, 0, 16},  {6, 0, 0, 17},  {7, 0, 0, 18},  {8, 0, 0, 20},
    {9, 0, 0, 21},  {10, 0, 0, 25}, {12, 0, 0, 23}, {13, 0, 0, 22}, {14, 0, 0, 24}, {21, 0, 0, 36},
    {22, 0, 0, 37}, {23, 0, 0, 38}, {24, 0, 0, 39}, {25, 0, 0, 46}, {26, 0, 0, 47}, {27, 0, 0, 48},
    {28, 0, 0, 49},
};

// The order in which any-action asks: up and down before left and right,
// and the axis pairs with the vertical ones first.
constexpr uint8_t kAnyActionOrder[] = {2,  3,  0,  1,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                       15, 16, 17, 18, 19, 20, 23, 24, 21, 22, 27, 28, 25, 26};

bool ValidAction(int action) { return action >= 0 && action < CInputMap::kActions; }

}  // namespace

CInputMap::CInputMap() {
  // Every layout starts by mapping an action to itself, except that 20 and those from 29 up lead
  // to action 0.
  for (auto& layout : layouts_) {
    for (int a = 0; a < kActions; ++a) layout[a] = (a == 20 || a >= 29) ? 0 : uint32_t(a);
  }
}

// Loads the defaults for one device kind. An absent controller gives false, so
// Joystick::EnumerateAll must have run first; a kind that is neither keyboard nor controller gives
// true without adding bindings. Slots not named in the table keep what they held.
bool CInputMap::Configure(uint32_t kind, uint32_t owner) {
  owner_ = owner;
  enabled_ = 0;
  configured_ = 0;
  const DefaultBinding* table = nullptr;
  size_t count = 0;
  if (kind == kKindKeyboard) {
    table = kKeyboardDefaults;
    count = sizeof(kKeyboardDefaults) / sizeof(kKeyboardDefaults[0]);
  } else if (kind >= kKindController0 && kind < kKindController0 + 8) {
    if (!Joystick::IsPresent(int(kind - kKindController0))) return false;
    table = kControllerDefaults;
    count = sizeof(kControllerDefaults) / sizeof(kControllerDefaults[0]);
  } else {
    return true;
  }
  for (size_t i = 0; i < count; ++i) AddBinding(table[i].action, kind, table[i].repeat != 0, table[i].code, table[i].slot);
  configured_ = 1;
  enabled_ = 1;
  return true;
}

void CInputMap::AddBinding(int action, uint32_t kind, bool repeat, uint32_t code, int slot) {
  if (!ValidAction(action) || slot < 0 || slot >= kBindings) return;
  Binding& b = bindings_[action][slot];
  b.kind = kind;
  b.code = code;
  b.repeat = repeat ? 1 : 0;
  b.holdCounter = 0;
}

// Folds all slots of an action into one state. The last slot that gave input is remembered as
// active, and only it may release the action; otherwise an idle second key would cancel the one
// being held.
void CInputMap::UpdateAction(int action) {
  ActionState& state = states_[action];
  for (uint32_t slot = 0; slot < kBindings; ++slot) {
    Binding& b = bindings_[action][slot];
    if (b.kind == kKindNone) continue;
    const bool active = state.activeBinding == slot;
    if (b.kind == kKindKeyboard) {
      if (Keyboard::IsKeyDown(int(b.code))) {
        state.flags |= kDown;
        state.value = 1.0f;
        state.activeBinding = slot;
      } else if (active) {
        state.flags &= uint8_t(~(kDown | kConsumed));
        state.value = 0.0f;
      }
      continue;
    }
    if (b.kind < kKindController0) continue;
    const int32_t v = Joystick::GetControl(int(b.kind - kKindController0), int(b.code));
    // Down is set above 400 but cleared only at 0. A stick going 500, 300, 0 is down, still down
    // with value 0.3, then up. A latched POV reads -1, matches neither branch and so leaves the
    // action held.
    if (v >= 1) {
      state.value = float(v) / 1000.0f;
      state.activeBinding = slot;
      if (v > 400) {
        state.flags |= kDown;
        ++b.holdCounter;
        // Lets a held control fire again: on the 16th update above 400 the consumed flag is
        // dropped and counting restarts, so a consuming query succeeds once more. The pace is in
        // updates, not seconds.
        if (b.repeat && (state.flags & kConsumed) && b.holdCounter > 15) {
          b.holdCounter = 0;
          state.flags &= uint8_t(~kConsumed);
        }
      }
    } else if (v == 0 && active) {
      state.flags &= uint8_t(~(kDown | kConsumed));
      state.value = 0.0f;
      b.holdCounter = 0;
    }
  }
}

void CInputMap::Update(float) {
  for (int a = 0; a < kActions; ++a) UpdateAction(a);
}

// Gives the action to look up, or -1 when either the request or the layout's entry is out of
// range.
int CInputMap::Remap(int action, bool throughLayout) const {
  if (!ValidAction(action)) return -1;
  if (!throughLayout) return action;
  const uint32_t mapped = layouts_[layout_][action];
  return mapped < uint32_t(kActions) ? int(mapped) : -1;
}

// With consume, a press answers true once and then false until it is released or repeats. Without
// it, the consumed flag is neither tested nor set.
bool CInputMap::IsActionDown(int action, bool consume, bool throughLayout) {
  const int a = Remap(action, throughLayout);
  if (a < 0) return false;
  ActionState& state = states_[a];
  if (consume) {
    if (state.flags & kConsumed) return false;
    if (state.flags & kDown) {
      state.pressStamp = 0;
      state.flags |= kConsumed;
    }
  }
  return (state.flags & kDown) != 0;
}

float CInputMap::GetValue(int action, bool throughLayout) const {
  const int a = Remap(action, throughLayout);
  return a < 0 ? 0.0f : states_[a].value;
}

// The negative side wins when both are down. A light deflection that never passed the down
// threshold gives 0, even though its action already has a value.
float CInputMap::Axis(int negative, int positive) {
  if (IsActionDown(negative, false, true)) return -GetValue(negative, true);
  if (IsActionDown(positive, false, true)) return GetValue(positive, true);
  return 0.0f;
}

float CInputMap::GetAxis0() { return Axis(21, 22); }
float CInputMap::GetAxis1() { return Axis(23, 24); }
float CInputMap::GetAxis2() { return Axis(25, 26); }
float CInputMap::GetAxis3() { return Axis(27, 28); }

bool CInputMap::IsAnyActionDown(bool consume) {
  for (uint8_t a : kAnyActionOrder)
    if (IsActionDown(a, consume, true)) return true;
  return false;
}

void CInputMap::SetLayout(int32_t layout) { layout_ = layout < 0 ? 0 : (layout > 3 ? 3 : layout); }

void CInputMap::SetLayoutEntry(int layout, int entry, uint32_t action) {
  if (layout < 0 || layout >= kLayouts || !ValidAction(entry)) return;
  // The target is not checked here, but Remap turns an out-of-range one into -1, which makes the
  // entry read as up.
  layouts_[layout][entry] = action;
}

// There is a single saved copy, so a second push replaces the first. A null argument saves the
// states and leaves them current; otherwise the argument must cover all actions.
void CInputMap::PushActionStates(const ActionState* states) {
  std::memcpy(savedStates_, states_, sizeof(states_));
  if (states != nullptr) std::memcpy(states_, states, sizeof(states_));
}

void CInputMap::PopActionStates() { std::memcpy(states_, savedStates_, sizeof(states_)); }

void CInputMap::SetMotor(int i, float level, int32_t amount) {
  if (i < 0 || i > 1) return;
  motorFloats_[i] = level;
  // Motor 0 is limited to 0..1 and motor 1 to 0..255, so an amount of 300 is stored as 1 or 255.
  // The values are only recorded here.
  const int32_t top = i == 0 ? 1 : 255;
  motorLevels_[i] = uint32_t(amount < 0 ? 0 : (amount > top ? top : amount));
}

bool CInputMap::IsMotorOn(int i) const { return i >= 0 && i < 2 && motorFloats_[i] > 0.0f; }

void CInputMap::SetForce(int a, int b, float level) {
  motorFloats_[0] = level;
  motorFloats_[1] = level;
  // The force goes to controller 0, on the scale where 50 means none; level is only what IsMotorOn
  // tests.
  Joystick::ForceFeedback(0, 1, a, b);
}

void CInputMap::ResetMotors() {
  std::memset(motorLevels_, 0, sizeof(motorLevels_));
  std::memset(motorFloats_, 0, sizeof(motorFloats_));
  std::memset(motorBytes_, 0, sizeof(motorBytes_));
}
