// The mixing machine's screen.
#include "game_ui/mixing_machine_widget.h"

#include <cstdio>
#include <new>

#include "frontend/menu_container.h"
#include "frontend/menu_draw_seam.h"
#include "frontend/menu_script_handler.h"
#include "game/human_player.h"
#include "game/money_text.h"
#include "game/recipe_database.h"
#include "engine/core/render_state.h"
#include "game/zadodor_interior.h"
#include "script_vm/menu_interpreter.h"
#include "app_state/this_app_data.h"
#include "base/float_convert.h"
#include "base/platform.h"
#include "game_ui/game_widget_methods.h"

namespace {

// These corners serve both Layout, which places the named objects, and Draw, which adds the
// widget's render position to them, so a panel moved here takes its lights and stock along. The
// header's starting slot places repeat the sums (260 + 65 = 325) and must follow a change of the
// machine corner.
constexpr float kMachineX = 260.0f, kMachineY = 100.0f;
constexpr float kStockX = 260.0f, kStockY = 400.0f;
constexpr float kIngredientsX = 750.0f, kIngredientsY = 100.0f;
// Shelf p stands in column p % 4 and row p / 4: product 6 is at (240, 125) from the stock corner.
// The step of 115 is a panel of 105 and a gap of 10.
constexpr float kShelfColumns[4] = {10.0f, 125.0f, 240.0f, 355.0f};
constexpr float kShelfRows[2] = {10.0f, 125.0f};
// Twelve icons fill a shelf as three rows of four; the last ends 95 across and 97 down, inside the
// 105 x 105 panel.
constexpr int32_t kMostUnits = 12;

CMenuInterpreter* Interpreter() {
  return g_menuScriptHandler != nullptr ? g_menuScriptHandler->GetInterpreter() : nullptr;
}

// Texture coordinates are fractions of the texture; the lights pass no texture and leave them at
// 0.
void Quad(CPlatformTexture* texture, float x, float y, float w, float h, uint8_t r, uint8_t g, uint8_t b,
          float u1 = 0, float v1 = 0, float u2 = 0, float v2 = 0) {
  MenuQuadRequest q;
  q.texture = texture;
  q.x = x;
  q.y = y;
  q.width = w;
  q.height = h;
  q.u1 = u1;
  q.v1 = v1;
  q.u2 = u2;
  q.v2 = v2;
  q.red = r;
  q.green = g;
  q.blue = b;
  GetMenuDrawSeam()->DrawQuad(q);
}

// A null object is ignored, so the result of Named can be passed straight in. A negative width or
// height keeps the object's own size.
void Place(CMenuObject* object, float x, float y, float w = -1.0f, float h = -1.0f) {
  if (object == nullptr) return;
  object->SetX(x);
  object->SetY(y);
  if (w >= 0.0f) object->SetWidth(w);
  if (h >= 0.0f) object->SetHeight(h);
  object->UpdateRenderPosition();
}

}  // namespace

CMenuMixingMachine::CMenuMixingMachine() = default;

// The interior must not keep a machine that goes with its screen.
CMenuMixingMachine::~CMenuMixingMachine() {
  if (g_zadodorInterior != nullptr && g_zadodorInterior->GetMixingMachine() == &machine_)
    g_zadodorInterior->SetMixingMachine(nullptr);
}

// Gives the cell's top left corner in texels; the callers divide by 128. Product 3 is at (28, 80),
// so it spans u 0.21875 to 0.4375 and v 0.625 to 0.9375. A number outside 0 to 7 gets the cell of
// product 0.
void CMenuMixingMachine::IconCell(int32_t product, float* u, float* v) {
  static const float kCells[8][2] = {{28, 0}, {0, 80}, {28, 40}, {28, 80}, {84, 40}, {0, 0}, {56, 0}, {84, 0}};
  const int32_t p = product >= 0 && product < 8 ? product : 0;
  *u = kCells[p][0];
  *v = kCells[p][1];
}

// Looks the object up afresh on each call, so no pointer is kept to an object that the screen may
// drop. Null without an interpreter, and callers must expect it.
CMenuObject* CMenuMixingMachine::Named(const char* name) {
  CMenuInterpreter* vm = Interpreter();
  return vm != nullptr ? AsMenuObject(vm->FindObject(name, ResolveByName())) : nullptr;
}

// The event's number comes from the interpreter by name; when it knows no such event, nothing is
// fired.
void CMenuMixingMachine::FireClick(CMenuObject* object) {
  CMenuInterpreter* vm = Interpreter();
  if (object == nullptr || vm == nullptr) return;
  const int32_t click = vm->GetObjectEventId("ONCLICK");
  if (click != kEventNone) object->FireEvent(static_cast<uint32_t>(click));
}

// Event 3 draws and ends here, without reaching the base class. Event 5 does the widget's own work
// and then goes on to the base, like the remaining events.
bool CMenuMixingMachine::FireEvent(uint32_t n) {
  if (n == 3) {
    Draw();
    return true;
  }
  // Registering on each event 5 also reaches an interior that was made after the widget. The
  // finished object is brought up to date before the keys are read, because Enter tests its
  // visibility.
  if (n == 5) {
    if (g_zadodorInterior != nullptr) g_zadodorInterior->SetMixingMachine(&machine_);
    SyncFinishedObject();
    ReadKeys();
  }
  return CMenuObject::FireEvent(n);
}

// The script's argument is read from register 1 for each call, though just the toggle and the
// single slot use it. Changes to the chosen ingredients need Refresh, since button states and the
// cost text derive from them; starting and collecting bear on the finished product instead.
void CMenuMixingMachine::CallMethod(int32_t n) {
  CMenuInterpreter* vm = Interpreter();
  const int32_t argument = vm != nullptr ? TruncateToInt32(vm->GetRegister(1)) : 0;
  switch (n) {
    case MIXINGMACHINE_LAYOUT:
      Layout();
      break;
    case MIXINGMACHINE_TOGGLE_INGREDIENT:
      machine_.ToggleIngredient(argument);
      Refresh();
      break;
    case MIXINGMACHINE_EMPTY_SLOT:
      machine_.EmptySlot(argument);
      Refresh();
      break;
    case MIXINGMACHINE_EMPTY_ALL:
      machine_.EmptyAll();
      Refresh();
      break;
    case MIXINGMACHINE_START:
      machine_.Start();
      SyncFinishedObject();
      break;
    case MIXINGMACHINE_DRAW_PRODUCT:
      DrawFinishedProduct();
      break;
    case MIXINGMACHINE_COLLECT:
      machine_.Collect();
      SyncFinishedObject();
      break;
    default:
      break;
  }
}

// The finished product can be clicked only while the machine shows it.
void CMenuMixingMachine::SyncFinishedObject() {
  if (CMenuObject* finished = Named("FINISHEDPRODUCTCLICKAREA")) finished->SetFlags(kFlagVisible, machine_.IsFinishedVisible());
}

void CMenuMixingMachine::Layout() {
  char name[32];
  const float ix = kIngredientsX, iy = kIngredientsY;
  Place(Named("inputIngPanel"), ix, iy + 15.0f, 250.0f, 515.0f);
  // Without a database the count is 0, which also keeps the loop from using the null pointer.
  // Object names count from 1 and ingredients from 0: ingredient 0 is "inputing1".
  const int32_t count = g_recipieDatabase != nullptr ? g_recipieDatabase->GetIngredientCount() : 0;
  for (int32_t i = 0; i < count && i < 8; ++i) {
    std::snprintf(name, sizeof name, "inputing%d", i + 1);
    CMenuObject* button = Named(name);
    Place(button, ix + 20.0f, iy + 35.0f + 55.0f * float(i));
    if (button != nullptr) {
      const char* text = g_recipieDatabase->GetIngredientText(i);
      button->SetText(text != nullptr ? text : "");
    }
  }
  const float mx = kMachineX, my = kMachineY;
  Place(Named("machinePanel"), mx, my + 15.0f, 430.0f, 275.0f);
  static const float kInputs[3] = {65.0f, 173.0f, 288.0f};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(name, sizeof name, "input%d", i + 1);
    Place(Named(name), mx + kInputs[i], my + 25.0f, 80.0f, 80.0f);
    // Draw puts each picture 15 right and 30 below this place. For the first slot that is (340,
    // 140), 15 inside the input object's corner at (325, 125).
    slotX_[i] = mx + kInputs[i];
    slotY_[i] = my + 10.0f;
  }
  Place(Named("mixingArrows"), mx + 100.0f, my + 105.0f);
  Place(Named("machineGraphic"), mx + 20.0f, my + 120.0f);
  Place(Named("button"), mx + 270.0f, my + 195.0f);
  const float sx = kStockX, sy = kStockY;
  Place(Named("stockPanel"), sx, sy, 470.0f, 240.0f);
  // Shelf panels are numbered from 0, unlike the inputs.
  for (int32_t p = 0; p < 8; ++p) {
    std::snprintf(name, sizeof name, "shelfpanel%d", p);
    Place(Named(name), sx + kShelfColumns[p % 4], sy + kShelfRows[p / 4], 105.0f, 105.0f);
  }
  Place(Named("leftrightarrow"), 233.0f, sy - 170.0f, 60.0f, 300.0f);
}

// Derives the state of the objects from the machine alone, so it can run after any change.
// ReadKeys tests the same mouse flags, which makes the shortcuts obey what is set here.
void CMenuMixingMachine::Refresh() {
  char name[32];
  const bool busy = machine_.IsBusy();
  for (int32_t i = 0; i < 8; ++i) {
    std::snprintf(name, sizeof name, "inputing%d", i + 1);
    CMenuObject* button = Named(name);
    if (button == nullptr) continue;
    const bool on = !busy && !machine_.IsChosen(i);
    button->SetFlags(kFlagEnabled, on);
    button->SetMouseEnabled(on);
  }
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    const bool filled = machine_.GetSlot(i) >= 0;
    any = any || filled;
    std::snprintf(name, sizeof name, "input%d", i + 1);
    if (CMenuObject* slot = Named(name)) slot->SetMouseEnabled(filled);
  }
  if (CMenuObject* button = Named("button")) {
    button->SetMouseEnabled(any);
    button->SetFlags(kFlagEnabled, any);
  }
  if (CMenuObject* graphic = Named("machineGraphic")) {
    // The 8 characters beyond the digits leave room for the currency symbol and the terminator.
    char text[kMoneyTextDigits + 8];
    const uint32_t cost = machine_.GetChosenCost();
    // The cost is unsigned and the formatter is given a signed number: 3000000000 is held at
    // 2147483647 instead of turning negative.
    graphic->SetText(FormatMoney(text, sizeof text, GetCurrencySymbol(), cost > INT32_MAX ? INT32_MAX : int32_t(cost),
                                 false, g_languageFlag));
  }
}

// Shortcuts act only while the screen is shown: the widget visible on the
// current page, and no object or dialog holding the keys.
void CMenuMixingMachine::ReadKeys() {
  CMenuScriptHandler* host = g_menuScriptHandler;
  if (host == nullptr || g_app == nullptr || !IsVisible()) return;
  CMenuItem* owner = ResolveByName();
  if (owner == nullptr || owner != host->GetCurrentPage() || host->GetFocusedObject() != nullptr) return;
  // The page has a focus of its own besides the host's focused object, and either one keeps the
  // keys.
  if (CMenuContainer* page = AsMenuContainer(owner)) {
    if (page->GetFocus() != nullptr) return;
  }
  char name[32];
  // Objects and flags are looked up again for each key, because a click can run script that
  // changes them. If the first "1" of two disables its button, the second does nothing.
  for (const uint8_t* key = g_app->GetTypedKeys(); *key != 0; ++key) {
    if (*key >= '1' && *key <= '8') {
      std::snprintf(name, sizeof name, "inputing%c", *key);
      CMenuObject* button = Named(name);
      if (button != nullptr && button->IsMouseEnabled()) FireClick(button);
    } else if (*key == '\r') {
      CMenuObject* finished = Named("FINISHEDPRODUCTCLICKAREA");
      CMenuObject* button = Named("button");
      // Enter takes a finished product first and presses the machine's button only when there is
      // none to click, so one key never does both.
      if (finished != nullptr && finished->IsVisible() && finished->IsMouseEnabled()) {
        FireClick(finished);
      } else if (button != nullptr && button->IsMouseEnabled()) {
        FireClick(button);
      }
    }
  }
}

// An empty slot arrives as a negative number and gives -1, which Draw skips.
int32_t CMenuMixingMachine::IngredientFunction(int32_t ingredient) {
  CMenuInterpreter* vm = Interpreter();
  if (vm == nullptr || ingredient < 0 || ingredient >= 8) return -1;
  // Function numbers hold for one program only; after another is loaded, all eight are looked up
  // again, or an old number could run an unrelated function.
  if (functionsSerial_ != vm->GetProgramSerial()) {
    char name[32];
    for (int i = 0; i < 8; ++i) {
      std::snprintf(name, sizeof name, "ingredient%d", i + 1);
      functions_[i] = vm->FindFunction(name);
    }
    functionsSerial_ = vm->GetProgramSerial();
  }
  return functions_[ingredient];
}

void CMenuMixingMachine::Draw() {
  CMenuInterpreter* vm = Interpreter();
  const float rx = GetRenderX(), ry = GetRenderY();
  // The chosen ingredients: each ingredient's script function draws its
  // picture on the carrier, which stands in register 7.
  for (int i = 0; i < 3 && vm != nullptr; ++i) {
    const int32_t function = IngredientFunction(machine_.GetSlot(i));
    if (function < 0) continue;
    // The script function of the previous slot had the carrier in hand and may have changed these,
    // so they are set again for each picture.
    for (uint32_t p = 11; p <= 14; ++p) carrier_.SetProperty(p, 255.0f);
    carrier_.SetOrigin(GetOriginX(), GetOriginY());
    carrier_.SetX(slotX_[i] + 15.0f);
    carrier_.SetY(slotY_[i] + 30.0f);
    carrier_.UpdateRenderPosition();
    vm->SetObjectRegister(7, &carrier_);
    vm->Run(static_cast<uint32_t>(function));
  }
  if (vm != nullptr) {
    // A function may have left another object in the register, and that one stays. The carrier is
    // a member of this widget, so a register still pointing to it would outlive it.
    CMenuItem* held = nullptr;
    vm->GetObjectRegister(7, &held);
    if (held == &carrier_) vm->SetObjectRegister(7, nullptr);  // the carrier is ours alone
  }
  if (machine_.GetTime() > 0.0f) {
    const uint16_t lights = machine_.GetLightPattern();
    // Bit i lights lamp i, counted downwards in steps of 9; the first five are red, the others
    // green. Pattern 0x21 lights lamp 0 at y 274 and lamp 5 at y 319, before the render offset.
    for (int i = 0; i < 10; ++i) {
      if ((lights >> i & 1u) == 0) continue;
      const bool red = i < 5;
      Quad(nullptr, rx + kMachineX + 117.0f, ry + kMachineY + 174.0f + 9.0f * float(i), 11.0f, 6.0f, red ? 255 : 63,
           red ? 41 : 255, 39);
    }
  }
  // The stock, the pharmacist's carried unit included.
  EngineRenderStateSet(kEngineStateTextureFilter, kRenderFilterLinear);
  CPlatformTexture* icons = g_platform != nullptr ? g_platform->FindTexture("producticons", -1) : nullptr;
  // Without a stock list the ingredients and lights above are still drawn.
  if (g_stockList == nullptr) return;
  for (int32_t p = 0; p < 8; ++p) {
    uint32_t count = g_stockList->GetCount(p);
    if (count > uint32_t(kMostUnits)) count = kMostUnits;
    float u = 0, v = 0;
    IconCell(p, &u, &v);
    // Unit 6 of product 5 goes to column 2, row 1 of its shelf: x 260 + 125 + 10 + 44 = 439, y 400
    // + 125 + 10 + 30 = 565, before the render offset.
    for (uint32_t s = 0; s < count; ++s) {
      Quad(icons, rx + kStockX + kShelfColumns[p % 4] + 10.0f + 22.0f * float(s % 4),
           ry + kStockY + kShelfRows[p / 4] + 10.0f + 30.0f * float(s / 4), 19.0f, 27.0f, 255, 255, 255, u / 128.0f,
           v / 128.0f, (u + 28.0f) / 128.0f, (v + 40.0f) / 128.0f);
    }
  }
}

// Runs when the script calls for it, apart from Draw, so the script decides what the product is
// drawn over.
void CMenuMixingMachine::DrawFinishedProduct() {
  const int32_t output = machine_.GetOutput();
  if (output < 0) return;
  CMenuObject* finished = Named("FINISHEDPRODUCTCLICKAREA");
  // Either condition is enough: a time above -10, or a visible click area however long ago the
  // time ran out.
  if (!(machine_.GetTime() > -10.0f) && !(finished != nullptr && finished->IsVisible())) return;
  CPlatformTexture* icons = g_platform != nullptr ? g_platform->FindTexture("producticons", -1) : nullptr;
  float u = 0, v = 0;
  IconCell(output, &u, &v);
  // The slide offset moves the icon left from 400: an offset of 100 puts it at 300 from the
  // origin.
  Quad(icons, GetOriginX() + 400.0f - machine_.GetSlideOffset(), 310.0f, 28.0f, 40.0f, 255, 255, 255, u / 128.0f,
       v / 128.0f, (u + 28.0f) / 128.0f, (v + 40.0f) / 128.0f);
}

// Gives null when the allocation fails; otherwise the caller owns the widget.
CMenuItem* CreateMixingMachine() { return new (std::nothrow) CMenuMixingMachine; }
