// CInputMap: 32 numbered player actions, each fed by up to 3 bindings of
// a keyboard key or a controller control, folded once per frame into a
// down flag, a consumed flag and a value 0..1. Four layouts remap action
// numbers for the queries that go through the layout.
#pragma once

#include <cstdint>

// Declares a fixed-size table of input state, with bindings_, states_ and layouts_ sized by the
// constants at the top. Most callers read actions through generated wrappers: Action0 to Action28
// forward to IsActionDown, and ActionValue21 to ActionValue28 forward to GetValue, both passing
// throughLayout as true. IsActionDown is not const and takes a consume argument, whereas GetValue
// is const and leaves the map's members unchanged.
class CInputMap {
 public:
  static constexpr int kActions = 32;
  static constexpr int kBindings = 3;
  static constexpr int kLayouts = 4;
  static constexpr uint32_t kNoCode = 0x0FFFFFFF;
  // Device kinds of a binding.
  static constexpr uint32_t kKindNone = 0;
  static constexpr uint32_t kKindKeyboard = 2;
  // The controller index is kind minus 4, so kind 6 means controller 2.
  static constexpr uint32_t kKindController0 = 4;  // 4..11: controllers 0..7

  // The defaults pair kKindNone with kNoCode, so a default-constructed binding names no device and
  // no control.
  struct Binding {
    uint32_t kind = kKindNone;
    uint32_t code = kNoCode;
    uint8_t repeat = 0;
    uint32_t holdCounter = 0;
  };
  struct ActionState {
    uint8_t flags = 0;  // bit 0 consumed, bit 1 down
    uint32_t pressStamp = 0;
    uint32_t activeBinding = 0;
    float value = 0.0f;
  };
  // The two masks combine: flags of 0x02 is down and unconsumed, 0x03 is down and already
  // consumed.
  static constexpr uint8_t kConsumed = 0x01;
  static constexpr uint8_t kDown = 0x02;

  CInputMap();

  bool Configure(uint32_t kind, uint32_t owner);
  void AddBinding(int action, uint32_t kind, bool repeat, uint32_t code, int slot);
  void Update(float step);
  bool IsActionDown(int action, bool consume, bool throughLayout);
  float GetValue(int action, bool throughLayout) const;
  float GetAxis0();
  float GetAxis1();
  float GetAxis2();
  float GetAxis3();
  bool IsAnyActionDown(bool consume);
  bool GetStatusFlag() const { return configured_ != 0; }
  bool IsEnabled() const { return enabled_ != 0; }
  uint32_t GetOwner() const { return owner_; }
  // A second per-slot query that always answers false.
  bool GetSecondaryStatus() const { return false; }

// Pastes n into the method name, so PILLWICK_ACTION(5) defines Action5(consume), which returns
// IsActionDown(5, consume, true). Actions 29 to 31 get no wrapper.
#define PILLWICK_ACTION(n) \
  bool Action##n(bool consume) { return IsActionDown(n, consume, true); }
  PILLWICK_ACTION(0) PILLWICK_ACTION(1) PILLWICK_ACTION(2) PILLWICK_ACTION(3) PILLWICK_ACTION(4)
  PILLWICK_ACTION(5) PILLWICK_ACTION(6) PILLWICK_ACTION(7) PILLWICK_ACTION(8) PILLWICK_ACTION(9)
  PILLWICK_ACTION(10) PILLWICK_ACTION(11) PILLWICK_ACTION(12) PILLWICK_ACTION(13) PILLWICK_ACTION(14)
  PILLWICK_ACTION(15) PILLWICK_ACTION(16) PILLWICK_ACTION(17) PILLWICK_ACTION(18) PILLWICK_ACTION(19)
  PILLWICK_ACTION(20) PILLWICK_ACTION(21) PILLWICK_ACTION(22) PILLWICK_ACTION(23) PILLWICK_ACTION(24)
  PILLWICK_ACTION(25) PILLWICK_ACTION(26) PILLWICK_ACTION(27) PILLWICK_ACTION(28)
#undef PILLWICK_ACTION
#define PILLWICK_ACTION_VALUE(n) \
  float ActionValue##n() const { return GetValue(n, true); }
  PILLWICK_ACTION_VALUE(21) PILLWICK_ACTION_VALUE(22) PILLWICK_ACTION_VALUE(23) PILLWICK_ACTION_VALUE(24)
  PILLWICK_ACTION_VALUE(25) PILLWICK_ACTION_VALUE(26) PILLWICK_ACTION_VALUE(27) PILLWICK_ACTION_VALUE(28)
#undef PILLWICK_ACTION_VALUE

  // Operations the game never calls.
  void Enable() { enabled_ = 1; }
  void Disable() { enabled_ = 0; }
  int32_t GetLayout() const { return layout_; }
  void SetLayout(int32_t layout);
  void SetLayoutEntry(int layout, int entry, uint32_t action);
  void PushActionStates(const ActionState* states);
  void PopActionStates();
  void SetMotor(int i, float level, int32_t amount);
  bool IsMotorOn(int i) const;
  void SetForce(int a, int b, float level);
  void ResetMotors();
  uint8_t GetFlag() const { return flag_; }
  void SetFlag(uint8_t flag) { flag_ = flag; }

  // Indexes the array directly, so action must be 0..31 and slot 0..2. The reference points into
  // the map and shows later changes.
  const Binding& GetBinding(int action, int slot) const { return bindings_[action][slot]; }
  const ActionState& GetActionState(int action) const { return states_[action]; }

 private:
  void UpdateAction(int action);
  float Axis(int negative, int positive);
  int Remap(int action, bool throughLayout) const;

  uint32_t owner_ = 0;
  // Enable and Disable write this byte alone; bindings and states keep their contents.
  uint8_t enabled_ = 1;
  uint8_t configured_ = 0;
  uint8_t flag_ = 0;
  uint32_t motorLevels_[2] = {};
  float motorFloats_[2] = {};
  uint8_t motorBytes_[2] = {};
  int32_t layout_ = 0;
  // One row per layout, one entry per action number. The zero fill is itself a valid action
  // number, so 0 does not mark an entry as unset.
  uint32_t layouts_[kLayouts][kActions] = {};
  Binding bindings_[kActions][kBindings];
  ActionState states_[kActions];
  // Same shape as states_ and a single copy, so there is room for one saved set.
  ActionState savedStates_[kActions];
};
