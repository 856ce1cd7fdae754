// CMenuMixingMachine ("MIXINGMACHINE"): the lab screen's view and
// controller of the shop's MixingMachine. The machine itself (slots, cost,
// timer, delivery) is the game rules'; the widget registers it with the
// shop interior (which runs its timer every frame), lays out and refreshes
// the screen's named objects, reads the shortcut keys while the screen is
// shown, and draws the chosen ingredients, the lights, the stock and the
// finished product. Objects of the screen are found by name in the
// widget's own page or dialog; a missing one is left out.
#pragma once

#include <cstdint>

#include "frontend/menu_object.h"
#include "game/mixing_machine.h"

class CMenuMixingMachine : public CMenuObject {
 public:
  CMenuMixingMachine();
  ~CMenuMixingMachine() override;

  bool FireEvent(uint32_t n) override;
  void CallMethod(int32_t n) override;

  MixingMachine& Machine() { return machine_; }
  // The three machine input places kept by the layout.
  float GetSlotX(int i) const { return slotX_[i]; }
  float GetSlotY(int i) const { return slotY_[i]; }

  // Icon cell of a product in "producticons" (28 x 40 pixels).
  static void IconCell(int32_t product, float* u, float* v);

 private:
  CMenuObject* Named(const char* name);
  void FireClick(CMenuObject* object);
  void Layout();
  void Refresh();
  void ReadKeys();
  void Draw();
  void DrawFinishedProduct();
  void SyncFinishedObject();
  int32_t IngredientFunction(int32_t ingredient);

  MixingMachine machine_;
  CMenuObject carrier_;
  float slotX_[3] = {325.0f, 433.0f, 548.0f};
  float slotY_[3] = {110.0f, 110.0f, 110.0f};
  // Looked up in the program of that serial number, kept for its run.
  int32_t functions_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint64_t functionsSerial_ = 0;
};

CMenuItem* CreateMixingMachine();
