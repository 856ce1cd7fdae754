// The rolling credits widget: choosing a document by name, the scroll
// counted per frame update, and the clipped drawing.
#include "frontend/menu_scrolling_library_item.h"

#include <new>

#include "frontend/library_doc.h"
#include "frontend/menu_draw_seam.h"
#include "script_vm/menu_interpreter.h"
#include "script_vm/menu_variable.h"
#include "base/float_convert.h"
#include "frontend/widget_methods.h"

// Shows one library document rising through a clipped rectangle, at a speed counted per update.
// CallMethod finds the document by name and stores its index with its height at the current width.
// Update adds to the scroll and FireEvent draws the page at the offset that results. HasRunThrough
// compares the same scroll with the stored height plus the widget's own, which decides when a loop
// starts again.
CMenuScrollingLibraryItem::CMenuScrollingLibraryItem() = default;

CMenuScrollingLibraryItem::~CMenuScrollingLibraryItem() = default;

CMenuItem* CreateScrollingLibraryItem() { return new (std::nothrow) CMenuScrollingLibraryItem(); }

void CMenuScrollingLibraryItem::CallMethod(int32_t n) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr) return;
  switch (n) {
    case SCROLLINGLIBRARYITEM_SET_DOCUMENT: {
      const char* name = nullptr;
      int32_t pool = -1;
      vm->GetRegisterStringIndex(0, &pool);
      // An index still at -1 means no pool text, so the register is then read as a variable and
      // element.
      if (pool != -1) {
        name = vm->GetString(static_cast<uint32_t>(pool));
      } else {
        CMenuVariable* variable = nullptr;
        int32_t element = 0;
        vm->GetVariableRegister(0, &variable, &element);
        if (variable != nullptr) name = variable->GetText(static_cast<uint32_t>(element));
      }
      if (name == nullptr) break;  // neither a pool text nor a variable
      document_ = LibraryDocList::Find(name);
      MenuLibraryDoc* document = LibraryDocList::At(document_);
      // Measured once, at the width of this moment: a later change of width_ does not reach
      // HasRunThrough until a document is set again.
      documentHeight_ = document != nullptr ? document->GetHeight(width_) : 0.0f;
      break;
    }
    case SCROLLINGLIBRARYITEM_RESTART: scroll_ = 0.0f; break;
    case SCROLLINGLIBRARYITEM_SET_SPEED: speed_ = vm->GetRegister(1); break;
    case SCROLLINGLIBRARYITEM_HAS_RUN_THROUGH: vm->SetRegister(1, HasRunThrough() ? 1.0f : 0.0f); break;
    case SCROLLINGLIBRARYITEM_SET_LOOP: loop_ = vm->GetRegister(1) == 1.0f ? 1 : 0; break;
    default: break;
  }
}

bool CMenuScrollingLibraryItem::Update(float seconds) {
  // Per update, whatever the time step.
  scroll_ += speed_;
  // With a document 600 high, a widget 200 high and the default speed of 0.75, the scroll first
  // exceeds 800 on update 1067, at 800.25.
  if (HasRunThrough() && loop_ != 0) scroll_ = 0.0f;
  return CMenuObject::Update(seconds);
}

bool CMenuScrollingLibraryItem::FireEvent(uint32_t n) {
  if (n != kEventDraw) return CMenuObject::FireEvent(n);
  MenuLibraryDoc* document = LibraryDocList::At(document_);
  if (!IsVisible() || document == nullptr) return true;
  MenuDrawSeam* seam = GetMenuDrawSeam();
  seam->SetClipRect(renderX_, renderY_, renderX_ + width_, renderY_ + height_);
  // Clamped before the cast because a byte would wrap: a render alpha of 1.5 gives 382, which
  // would turn into 126 instead of 255.
  const int32_t alpha = TruncateToInt32(renderAlpha_ * 255.0f);
  // At scroll 0 the page starts on the bottom edge, outside the clip, and each unit of scroll
  // lifts it by one.
  document->DrawPage(0, renderX_, renderY_ + height_ - scroll_, width_, height_,
                     static_cast<uint8_t>(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha));
  // The whole target, not the rectangle in force before.
  seam->SetClipRect(0.0f, 0.0f, 1024.0f, 768.0f);
  return true;
}
