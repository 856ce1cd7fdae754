// The town view's input over the shell: the pointer, the keyboard and the
// mouse of the frame, the 2D renderer's viewport scale, and the script
// host's interpreter for the view's entry points.
#pragma once

#include "town/town_view.h"

class ShellTownViewInput : public TownViewInput {
 public:
  void UpdatePointer(float dt, bool move) override;
  void ResetPointer() override;
  void GetPointer(int32_t* x, int32_t* y) override;
  float ViewportWidth() override;
  float ViewportHeight() override;
  bool IsKeyDown(int code) override;
  bool IsButtonDown(int button) override;
  bool ButtonPressed(int button) override;
  void SetRegister(uint32_t index, float value) override;
  void RunByName(const char* name) override;
};
