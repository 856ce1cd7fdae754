// The sub-page widget: page changes, the frame step, clipped drawing and
// the hit and containment tests that go through the hosted page.
#include "frontend/menu_sub_page.h"

#include <new>

#include "frontend/menu_container.h"
#include "frontend/menu_draw_seam.h"
#include "script_vm/menu_interpreter.h"
#include "base/float_convert.h"

namespace {

// A sub-page may host a page that holds it (or another sub-page hosting
// back): stepping and drawing stop at this depth instead of recursing
// without end.
constexpr int kMaxNesting = 16;
int g_nesting = 0;

struct Nesting {
  Nesting() { ++g_nesting; }
  ~Nesting() { --g_nesting; }
  bool Allowed() const { return g_nesting <= kMaxNesting; }
};

}  // namespace

CMenuSubPage::CMenuSubPage() = default;

CMenuSubPage::~CMenuSubPage() = default;

CMenuItem* CreateSubPage() { return new (std::nothrow) CMenuSubPage(); }

bool CMenuSubPage::FireEvent(uint32_t n) {
  if (n == kEventDraw) return Draw();
  if (n == kEventFrame) StepPages();
  return CMenuObject::FireEvent(n);
}

void CMenuSubPage::SetProperty(uint32_t id, float value) {
  if (id == PROPERTY_CUSTOM0) {
    const int32_t index = TruncateToInt32(value);
    if (index != hostedIndex_) ChangePage(index);
    return;
  }
  if (id == PROPERTY_CUSTOM1) {
    // Not passed on: CUSTOM1 reads back the base's custom value.
    clip_ = value != 0.0f ? 1 : 0;
    return;
  }
  CMenuObject::SetProperty(id, value);
}

float CMenuSubPage::GetProperty(uint32_t id) {
  if (id == PROPERTY_CUSTOM0) return static_cast<float>(hostedIndex_);
  return CMenuObject::GetProperty(id);
}

void CMenuSubPage::CallMethod(int32_t) {}

bool CMenuSubPage::ContainsObject(CMenuObject* object) {
  return hosted_ != nullptr && hosted_->ContainsObject(object);
}

CMenuObject* CMenuSubPage::HitTest(float x, float y, CMenuItem** owner) {
  if (hosted_ == nullptr) return nullptr;
  if (CMenuObject* hit = hosted_->FindObjectAt(x, y, owner)) return hit;
  return CMenuObject::HitTest(x, y, owner);
}

void CMenuSubPage::ChangePage(int32_t index) {
  hostedIndex_ = index;
  if (closing_ != nullptr) closing_->SetChildrenOrigin(0.0f, 0.0f);
  closing_ = hosted_;
  if (closing_ != nullptr) closing_->FireEvent(kContainerClose);
  CMenuInterpreter* vm = g_currentInterpreter;
  hosted_ = index >= 0 && vm != nullptr ? AsMenuPage(vm->GetPage(static_cast<uint32_t>(index))) : nullptr;
  if (hosted_ == nullptr) return;
  Nesting nesting;
  if (!nesting.Allowed()) return;
  // The objects are placed now, and only now: moving the sub-page later
  // does not move them.
  const float x = GetX() + originX_, y = GetY() + originY_;
  hosted_->FireEvent(kContainerOpen);
  hosted_->SetChildrenOrigin(x, y);
  hosted_->FireEvent(kContainerFrame);
  hosted_->SetChildrenOrigin(x, y);
}

void CMenuSubPage::StepPages() {
  Nesting nesting;
  if (!nesting.Allowed()) return;
  if (closing_ != nullptr) {
    // The closing page's objects are stepped too (a closing page runs no
    // frame handler), or their exit effects would never end and the page
    // would stay on screen for good.
    closing_->FireEvent(kContainerFrame);
    bool running = false;
    for (uint32_t i = 0; i < closing_->GetChildCount() && !running; ++i) {
      CMenuObject* child = closing_->GetChild(i);
      running = child != nullptr && child->IsEffectRunning();
    }
    if (!running) closing_ = nullptr;
  }
  if (hosted_ != nullptr) hosted_->FireEvent(kContainerFrame);
}

bool CMenuSubPage::Draw() {
  Nesting nesting;
  if (!IsVisible() || !nesting.Allowed()) return true;
  MenuDrawSeam* seam = GetMenuDrawSeam();
  float saved[4] = {};
  if (clip_ != 0) {
    seam->GetClipRect(&saved[0], &saved[1], &saved[2], &saved[3]);
    // Its own position, not its render position.
    seam->SetClipRect(x_, y_, x_ + width_, y_ + height_);
  }
  if (hosted_ != nullptr) hosted_->RenderChildren();
  if (closing_ != nullptr) closing_->RenderChildren();
  if (clip_ != 0) seam->SetClipRect(saved[0], saved[1], saved[2], saved[3]);
  return true;
}
