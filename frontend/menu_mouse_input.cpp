// Mouse input to script events, once per frame after the host's update.
#include "frontend/menu_mouse_input.h"

#include "frontend/menu_container.h"
#include "frontend/menu_current_object.h"
#include "frontend/menu_script_handler.h"
#include "script_vm/menu_variable.h"
#include "base/float_convert.h"
#include "media/input.h"
#include "media/pointer.h"

namespace {

// Polls the pointer, the left button and the keyboard and hands what it finds to the loaded
// program as variables and named events. The statics carry the button's held frames, the hover
// object and the cached variables from frame to frame; the program serial tells when they belong
// to another program and must be dropped. Within a frame the pointer variables are written first,
// then a click is sent, and a hover change comes last, so handlers read the current position. An
// event name the interpreter has no id for sends nothing.
uint32_t g_mouseHeldFrames = 0;
CMenuObject* g_mousePressedObject = nullptr;
CMenuObject* g_mouseHoverObject = nullptr;
CMenuVariable* g_relativeClickVariable = nullptr;
// "MOUSEX", "MOUSEY", "MOUSERELX", "MOUSERELY" of the program of that
// serial number.
CMenuVariable* g_pointerVariables[4] = {};
uint64_t g_pointerSerial = UINT64_MAX;

void SendNamedEvent(CMenuInterpreter* vm, CMenuObject* object, const char* name) {
  const int32_t event = vm->GetObjectEventId(name);
  if (event != kEventNone) object->FireEvent(static_cast<uint32_t>(event));
}

}  // namespace

void MenuMouseInputReset() {
  g_mouseHeldFrames = 0;
  g_mousePressedObject = nullptr;
  g_mouseHoverObject = nullptr;
  g_relativeClickVariable = nullptr;
  // Forces a mismatch with the next program's serial. The pointer variables are not cleared here;
  // they are looked up again before their next use because of this value.
  g_pointerSerial = UINT64_MAX;
}

CMenuObject* GetMenuHoverObject() { return g_mouseHoverObject; }

void MenuMouseInput() {
  CMenuScriptHandler* host = g_menuScriptHandler;
  CMenuInterpreter* vm = host != nullptr ? host->GetInterpreter() : nullptr;
  if (vm == nullptr) return;
  int32_t x = 0, y = 0;
  g_pointer.GetPosition(&x, &y);
  // Must come before the variables are written, since the cached pointers belong to the program
  // they were looked up in.
  if (g_pointerSerial != vm->GetProgramSerial()) {
    // Another program: nothing of the old one is kept.
    MenuMouseInputReset();
    const char* const names[4] = {"MOUSEX", "MOUSEY", "MOUSERELX", "MOUSERELY"};
    for (int i = 0; i < 4; ++i) g_pointerVariables[i] = host->FindVariable(names[i]);
    g_relativeClickVariable = host->FindVariable("RELATIVEMOUSECLICKPOSITION");
    g_pointerSerial = vm->GetProgramSerial();
  }
  const float values[4] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(g_pointer.motionX),
                           static_cast<float>(g_pointer.motionY)};
  for (int i = 0; i < 4; ++i)
    if (g_pointerVariables[i] != nullptr) g_pointerVariables[i]->SetFloat(values[i], 0);
  const float fx = static_cast<float>(x), fy = static_cast<float>(y);

  if (Mouse::ButtonPressed(0)) {
    // Only the first frame of a press sends the click; the counter then stays above zero until the
    // button is released.
    if (g_mouseHeldFrames == 0) {
      CMenuItem* owner = nullptr;
      CMenuObject* hit = host->HitTest(fx, fy, &owner);
      g_mousePressedObject = hit;
      // Element 0 receives x and element 1 y. With origin 100 and object x 20, a pointer at 130
      // gives 10.
      if (g_relativeClickVariable != nullptr && hit != nullptr) {
        // Inside the object, without effect or bounce offsets.
        g_relativeClickVariable->SetFloat(fx - (hit->GetOriginX() + hit->GetX()), 0);
        g_relativeClickVariable->SetFloat(fy - (hit->GetOriginY() + hit->GetY()), 1);
      }
      if (hit != nullptr) owner = hit->ResolveByName();
      CMenuItem* before = GetMenuCurrentObject();
      // The clicked object's page or dialog is current only while its own handler runs. The
      // earlier one is put back before the container event, which goes to that earlier one.
      SetMenuCurrentObject(owner);
      if (hit != nullptr) SendNamedEvent(vm, hit, "ONCLICK");
      SetMenuCurrentObject(before);
      const int32_t containerEvent = vm->GetContainerEventId("ONCLICK");
      if (containerEvent != kContainerNone)
        if (CMenuContainer* container = AsMenuContainer(before))
          container->FireContainerEvent(static_cast<uint32_t>(containerEvent));
      // Runs for every press, even one that hits no object.
      vm->RunByName("ONCLICK");
      g_mousePressedObject = nullptr;
    }
    ++g_mouseHeldFrames;
  } else {
    g_mouseHeldFrames = 0;
  }

  CMenuPage* page = host->GetCurrentPage();
  CMenuItem* owner = nullptr;
  CMenuObject* over = page != nullptr ? page->FindObjectAt(fx, fy, &owner) : nullptr;
  if (over != g_mouseHoverObject) {
    CMenuObject* previous = g_mouseHoverObject;
    // Stored before the events go out, so a handler that asks for the hover object gets the new
    // one, or null when the pointer left for empty space.
    g_mouseHoverObject = over;
    if (previous != nullptr) SendNamedEvent(vm, previous, "ONMOUSEEXIT");
    if (over != nullptr) SendNamedEvent(vm, over, "ONMOUSEENTER");
  }
}

namespace {
bool g_menuKeyboardInput = true;
}  // namespace

void SetMenuKeyboardInput(bool on) { g_menuKeyboardInput = on; }

void MenuKeyboardInput() {
  CMenuScriptHandler* host = g_menuScriptHandler;
  CMenuInterpreter* vm = host != nullptr ? host->GetInterpreter() : nullptr;
  CMenuPage* page = host != nullptr ? host->GetCurrentPage() : nullptr;
  if (!g_menuKeyboardInput || vm == nullptr || page == nullptr) return;
  // Keyboard scan codes.
  static const struct {
    int key;
    const char* event;
  } kKeys[] = {{0xC8, "ONUP"},   {0xD0, "ONDOWN"},  {0xCB, "ONLEFT"}, {0xCD, "ONRIGHT"}, {0x1C, "ONENTER"},
               {0x39, "ONSPACE"}, {0x02, "ONBUT1"}, {0x03, "ONBUT2"}, {0x04, "ONBUT3"},  {0x05, "ONBUT4"},
               {0x06, "ONBUT5"},  {0x07, "ONBUT6"}, {0x08, "ONBUT7"}, {0x09, "ONBUT8"},  {0x0A, "ONBUT9"},
               {0x0B, "ONBUT0"}};
  for (const auto& k : kKeys) {
    if (!Keyboard::KeyPressed(k.key)) continue;
    const int32_t event = vm->GetObjectEventId(k.event);
    // A handler may change the page.
    page = host->GetCurrentPage();
    // The qualified name calls the container's own SendToFocus, not an override in a derived
    // class.
    if (event != kEventNone && page != nullptr) page->CMenuContainer::SendToFocus(static_cast<uint32_t>(event));
  }
}

bool MenuDebugIsOff() {
  CMenuVariable* debug = g_menuScriptHandler != nullptr ? g_menuScriptHandler->FindVariable("DEBUG") : nullptr;
  if (debug == nullptr || debug->IsText()) return true;
  // The fraction is cut off first, so 1.9 counts as 1 and gives false.
  return TruncateToInt32(debug->GetValue(0)) != 1;
}
