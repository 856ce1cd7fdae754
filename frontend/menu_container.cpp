// Containers, pages and dialogs: events, the frame step with its idle and
// overlap rules, hit searches, focus, dialogs opening and closing, and the
// descent into hosted pages (bounded, so a page that hosts itself stops).
#include "frontend/menu_container.h"

#include <cstring>
#include <utility>

#include "frontend/menu_current_object.h"
#include "frontend/menu_draw_seam.h"
#include "frontend/menu_run.h"
#include "script_vm/menu_interpreter.h"
#include "base/platform.h"

namespace {

// How deep the descent into hosted pages is; a page hosting itself would
// otherwise never stop.
int g_hostingDepth = 0;
// Keeps the message to one per outermost descent: it is cleared when the depth goes from 0 to 1,
// so a page that hosts itself and is drawn each frame reports once per descent, not once per
// refused call.
bool g_depthReported = false;

// Counts the nested guards alive, whichever functions hold them, so the limit is on guards and not
// on pages: a page's FindObjectAt holds one while the base FindInSubPagesAt it calls takes
// another. Depth 16 is still allowed, 17 is refused. The constructor counts even a refused level,
// because the destructor takes one off in every case.
class HostingDepth {
 public:
  HostingDepth() {
    ++g_hostingDepth;
    if (g_hostingDepth == 1) g_depthReported = false;
  }
  ~HostingDepth() { --g_hostingDepth; }
  HostingDepth(const HostingDepth&) = delete;
  HostingDepth& operator=(const HostingDepth&) = delete;
  // False (with one line of diagnostics per descent) beyond the limit.
  bool Allowed() const {
    if (g_hostingDepth <= CMenuContainer::kMaxHostingDepth) return true;
    if (!g_depthReported) {
      g_depthReported = true;
      PlatformDebugPrintf(g_platform, "Page descent stopped at depth %d: a page hosts itself, or its handlers re-enter it\n", CMenuContainer::kMaxHostingDepth);
    }
    return false;
  }
};

// An index of -1 means no handler is set; any other value goes to the script runner as it is.
bool RunContainerHandler(int32_t index) {
  if (index == -1) return false;
  MenuRunScript(index);
  return true;
}

}  // namespace

// The kind decides the downcast, which holds because the CMenuPage and CMenuDialog constructors
// set these two kinds. Another class using either kind would break the static_cast here and in the
// two functions below.
CMenuContainer* AsMenuContainer(CMenuItem* item) {
  if (item == nullptr) return nullptr;
  const CMenuItem::Kind kind = item->GetKind();
  return kind == CMenuItem::Kind::kPage || kind == CMenuItem::Kind::kDialog ? static_cast<CMenuContainer*>(item) : nullptr;
}
CMenuPage* AsMenuPage(CMenuItem* item) {
  return item != nullptr && item->GetKind() == CMenuItem::Kind::kPage ? static_cast<CMenuPage*>(item) : nullptr;
}
CMenuDialog* AsMenuDialog(CMenuItem* item) {
  return item != nullptr && item->GetKind() == CMenuItem::Kind::kDialog ? static_cast<CMenuDialog*>(item) : nullptr;
}

CMenuContainer::CMenuContainer() {
  for (int32_t& h : handlers_) h = -1;
}

// The children are not owned, so only the list goes. The focus pointer refers to one of them and
// must go with it.
void CMenuContainer::FreeChildren() {
  children_.clear();
  children_.shrink_to_fit();
  focus_ = nullptr;
}

// A rejected entry keeps its slot as null, so child indices still match the positions in the given
// table.
void CMenuContainer::SetChildren(CMenuItem* const* children, uint32_t count) {
  children_.assign(count, nullptr);
  for (uint32_t i = 0; i < count; ++i) children_[i] = AsMenuObject(children[i]);
}

void CMenuContainer::LoadHandlers(const std::vector<uint8_t>& record) {
  for (int i = 0; i < kHandlerCount; ++i) {
    int32_t v = -1;
    // Handler i lies at byte 4 + 4 * i, so the last one (13) needs a record of at least 60 bytes.
    // Handlers beyond the end of a shorter record stay -1, and memcpy avoids an unaligned read.
    if (record.size() >= 4 + 4 * (i + 1u)) std::memcpy(&v, record.data() + 4 + 4 * i, 4);
    handlers_[i] = v;
  }
}

// ---- events and the frame ----

bool CMenuContainer::FireContainerEvent(uint32_t n) {
  MenuCurrentObjectScope scope(this);
  bool result = false;
  // Opening clears both the idle bit and the closing flag, so a container that is opened again can
  // report idle once more and runs its frame handler again.
  if (n == kContainerOpen) {
    for (CMenuObject* child : children_)
      if (child != nullptr) child->PlayEnterEffect();
    state_ = 0;
  } else if (n == kContainerClose) {
    // The old focus hears of its loss while focus_ still names it, and before the exit effects
    // start.
    if (focus_ != nullptr) {
      CMenuObject* old = focus_;
      old->FireEvent(kEventFocusLost);
      focus_ = nullptr;
    }
    for (CMenuObject* child : children_)
      if (child != nullptr) child->PlayExitEffect();
    state_ |= kClosing;
  }
  // Closing also steps the children once, after the closing flag is set. The result is whether a
  // child was busy in that step; other events answer false.
  if (n == kContainerClose || n == kContainerFrame) result = Update(0.02f);
  // While the container closes, its children still step but its frame handler stays silent. The
  // range check comes first and keeps numbers such as kContainerNone (14) from reading past the
  // table.
  if (n < kHandlerCount && !(n == kContainerFrame && IsClosing())) RunContainerHandler(handlers_[n]);
  return result;
}

bool CMenuContainer::Update(float /*seconds*/) {
  // A script run from this step may step this container again (a frame
  // handler that opens its own page): the inner step does nothing, or
  // every child's handlers would run again at every nesting level.
  if (updating_) return false;
  // Every path from here must reach the line that clears this flag; a return added in between
  // would stop the container from stepping for good.
  updating_ = true;
  MenuCurrentObjectScope scope(this);
  // In the loop below the event call stands left of the ||, so children after a busy one are
  // stepped too.
  bool busy = false;
  // Children may be replaced by script code run from an event: walk by index.
  for (size_t i = 0; i < children_.size(); ++i)
    if (CMenuObject* child = children_[i]) busy = child->FireEvent(kEventFrame) || busy;
  OverlapTest();
  // Idle is reported once per opening, in the first step where no child is busy. The bit is set
  // before the handler runs, so if that script opens this container again, the cleared state
  // survives and idle can be reported anew.
  if (!busy && (state_ & 0x0F) == 0) {
    state_ |= 1;
    RunContainerHandler(handlers_[kContainerIdle]);
  }
  updating_ = false;
  return busy;
}

void CMenuContainer::OverlapTest() {
  // Most containers have no two children taking part: nothing to pair.
  size_t flagged = 0;
  for (CMenuObject* child : children_) flagged += child != nullptr && child->TakesOverlapTest();
  if (flagged < 2) return;
  // All pairs are gathered before any handler runs, because a handler's script may replace
  // children_ during the walk.
  std::vector<std::pair<CMenuObject*, CMenuObject*>> pairs;
  for (size_t i = 0; i < children_.size(); ++i) {
    CMenuObject* a = children_[i];
    if (a == nullptr || !a->TakesOverlapTest()) continue;
    for (size_t j = i + 1; j < children_.size(); ++j) {
      CMenuObject* b = children_[j];
      if (b == nullptr || !b->TakesOverlapTest()) continue;
      // n participants make n * (n - 1) / 2 pairs: 45 give 990 and are tested, 46 would give 1035
      // and drop the whole test, before any handler has run.
      if (pairs.size() == kMaxOverlapPairs) return;  // too many: no test this step
      pairs.emplace_back(a, b);
    }
  }
  if (pairs.empty()) return;
  CMenuInterpreter* vm = g_currentInterpreter;
  for (const auto& pair : pairs) {
    CMenuObject* a = pair.first;
    CMenuObject* b = pair.second;
    const float ax = a->GetX(), ay = a->GetY(), aw = a->GetWidth(), ah = a->GetHeight();
    const float bx = b->GetX(), by = b->GetY(), bw = b->GetWidth(), bh = b->GetHeight();
    // The comparisons include the edges, so rectangles that only touch count: with a at x 0 and
    // width 10, b at x 10 overlaps when the vertical ranges meet too.
    if (!(by <= ay + ah && by + bh >= ay && bx <= ax + aw && bx + bw >= ax)) continue;
    if (vm != nullptr) {
      // The script learns the pair from these two variables, which must be set before the handler
      // runs and are overwritten by the next overlapping pair. The handler runs again in each step
      // while the overlap lasts.
      if (CMenuVariable* v = vm->FindVariable("TEMP_I1")) v->SetFloat(static_cast<float>(a->GetIndex()), 0);
      if (CMenuVariable* v = vm->FindVariable("TEMP_I2")) v->SetFloat(static_cast<float>(b->GetIndex()), 0);
    }
    RunContainerHandler(handlers_[kContainerOverlap]);
  }
}

bool CMenuContainer::RenderChildren() {
  MenuCurrentObjectScope scope(this);
  // Children draw in list order, and the hit searches walk the list backwards, so the child drawn
  // last is asked first.
  for (size_t i = 0; i < children_.size(); ++i)
    if (CMenuObject* child = children_[i]) child->FireEvent(kEventDraw);
  return true;
}

bool CMenuContainer::RenderSubPages() {
  HostingDepth depth;
  // The answer at the limit is true, since false would also end the descent for the remaining
  // siblings.
  if (!depth.Allowed()) return true;
  for (CMenuObject* child : children_) {
    CMenuPage* page = child != nullptr ? child->GetPage() : nullptr;
    if (page != nullptr && !page->RenderSubPages()) return false;
  }
  return true;
}

// ---- hits ----

CMenuObject* CMenuContainer::FindObjectAt(float x, float y, CMenuItem** owner) {
  if (CMenuObject* hit = FindInSubPagesAt(x, y, owner)) return hit;
  return FindChildAt(x, y, owner);
}

CMenuObject* CMenuContainer::FindChildAt(float x, float y, CMenuItem** owner) {
  if (children_.empty()) return nullptr;
  if (owner != nullptr) *owner = this;
  for (size_t i = children_.size(); i-- > 0;) {
    CMenuObject* child = children_[i];
    if (child == nullptr || !child->IsVisible()) continue;
    if (CMenuObject* hit = child->HitTest(x, y, owner)) {
      // A child that hosts a page may have named a deeper owner in its hit test, and that one is
      // kept; for a plain child the owner is this container.
      if (child->GetPage() == nullptr && owner != nullptr) *owner = this;
      return hit;
    }
  }
  return nullptr;
}

// Plain children are not tested here: a hit comes from a hosted page that has an open dialog. The
// owner is written after the recursion, so if A hosts B and B hosts C, a search from A that hits
// in C names B.
CMenuObject* CMenuContainer::FindInSubPagesAt(float x, float y, CMenuItem** owner) {
  HostingDepth depth;
  if (!depth.Allowed()) return nullptr;
  for (size_t i = children_.size(); i-- > 0;) {
    CMenuObject* child = children_[i];
    if (child == nullptr || !child->IsVisible()) continue;
    CMenuPage* page = child->GetPage();
    if (page == nullptr) continue;
    CMenuObject* hit = page->FindInSubPagesAt(x, y, owner);
    if (owner != nullptr) *owner = page;
    if (hit != nullptr) return hit;
  }
  return nullptr;
}

bool CMenuContainer::ContainsObject(CMenuObject* object) {
  for (CMenuObject* child : children_)
    if (child != nullptr && (child == object || child->ContainsObject(object))) return true;
  return false;
}

CMenuObject* CMenuContainer::FindChildByNumber(uint32_t number) {
  CMenuObject* object = g_currentInterpreter != nullptr ? AsMenuObject(g_currentInterpreter->GetObject(number)) : nullptr;
  // The number is looked up in the whole program, so the containment check is what limits the
  // answer to this container.
  return object != nullptr && ContainsObject(object) ? object : nullptr;
}

// ---- focus ----

bool CMenuContainer::SendToFocus(uint32_t n) {
  if (focus_ == nullptr) return false;
  MenuCurrentObjectScope scope(this);
  return focus_->FireEvent(n);
}

void CMenuContainer::SetFocus(CMenuObject* object) {
  HostingDepth depth;
  if (!depth.Allowed()) return;
  MenuCurrentObjectScope scope(this);
  // The old focus is told before the new one. For an object inside a hosted page, focus_ is the
  // hosting child and differs from the object, so that child loses and regains focus even when the
  // object stays the same.
  if (focus_ != nullptr && focus_ != object) focus_->FireEvent(kEventFocusLost);
  for (size_t i = 0; i < children_.size(); ++i) {
    CMenuObject* child = children_[i];
    if (child != nullptr && child == object) {
      focus_ = child;
      child->FireEvent(kEventFocusGained);
    }
  }
  for (size_t i = 0; i < children_.size(); ++i) {
    CMenuObject* child = children_[i];
    if (child == nullptr || !child->ContainsObject(object)) continue;
    // Each level remembers only its own hosting child; the page below records the next step
    // towards the object. The page is set first, so its focus is in place when the hosting child
    // gets its event.
    focus_ = child;
    if (CMenuPage* page = child->GetPage()) page->SetFocus(object);
    child->FireEvent(kEventFocusGained);
  }
}

void CMenuContainer::NotifyChildrenLoaded() {
  for (CMenuObject* child : children_)
    if (child != nullptr) child->OnProgramLoaded();
}

void CMenuContainer::NotifyChildrenUnloaded() {
  for (CMenuObject* child : children_)
    if (child != nullptr) child->OnProgramUnloaded();
}

void CMenuContainer::SetChildrenOrigin(float x, float y) {
  for (CMenuObject* child : children_)
    if (child != nullptr) child->SetOrigin(x, y);
}

void CMenuContainer::SetPosition(float x, float y) {
  MenuCurrentObjectScope scope(this);
  for (size_t i = 0; i < children_.size(); ++i) {
    if (CMenuObject* child = children_[i]) {
      child->SetOrigin(x, y);
      child->FireEvent(kEventFrame);
    }
  }
}

// ---- pages ----

void CMenuPage::LoadFromRecord(const MeexImage::Container& record) {
  LoadHandlers(record.record);
  // The page's own handler follows the 14 container handlers directly: 4 + 14 * 4 = 60.
  if (record.record.size() >= 64) std::memcpy(&pageHandler_, record.record.data() + 60, 4);
}

bool CMenuPage::FireEvent(uint32_t n) {
  if (n == kContainerFrame) {
    if (openDialog_ != nullptr) openDialog_->FireEvent(kContainerFrame);
    if (closingDialog_ != nullptr) {
      closingDialog_->FireEvent(kContainerFrame);
      // Tested for null again because the frame event can run a script that changes the slot. The
      // dialog stays here, stepped and drawn, until its last effect ends.
      if (closingDialog_ != nullptr && !closingDialog_->AnyEffectRunning()) closingDialog_ = nullptr;
    }
  }
  return FireContainerEvent(n);
}

bool CMenuPage::RenderSubPages() {
  if (!CMenuContainer::RenderSubPages()) return false;
  if (openDialog_ != nullptr) openDialog_->RenderChildren();
  if (closingDialog_ != nullptr) closingDialog_->RenderChildren();
  return true;
}

CMenuObject* CMenuPage::FindInSubPagesAt(float x, float y, CMenuItem** owner) {
  if (owner != nullptr) *owner = this;
  // An open dialog takes the whole search: a miss in it returns null without trying the hosted
  // pages.
  if (openDialog_ != nullptr) return openDialog_->FindObjectAt(x, y, owner);
  return CMenuContainer::FindInSubPagesAt(x, y, owner);
}

CMenuObject* CMenuPage::FindObjectAt(float x, float y, CMenuItem** owner) {
  // Hosting widgets answer their hit test through their page's search.
  HostingDepth depth;
  if (!depth.Allowed()) return nullptr;
  if (CMenuObject* hit = FindInSubPagesAt(x, y, owner)) return hit;
  // A dialog open here or in a hosted page hides this page's own children, so a miss must not fall
  // through to them.
  if (HasOpenDialog()) return nullptr;
  return FindChildAt(x, y, owner);
}

bool CMenuPage::HasOpenDialog() {
  HostingDepth depth;
  if (!depth.Allowed()) return false;
  if (openDialog_ != nullptr) return true;
  for (CMenuObject* child : children_) {
    CMenuPage* page = child != nullptr ? child->GetPage() : nullptr;
    if (page != nullptr && page->HasOpenDialog()) return true;
  }
  return false;
}

bool CMenuPage::SendToFocus(uint32_t n) {
  // The open dialog takes the event even if nothing in it has focus; the page's own focus is not
  // tried then.
  if (openDialog_ != nullptr) return openDialog_->SendToFocus(n);
  return CMenuContainer::SendToFocus(n);
}

bool CMenuPage::OpenDialog(CMenuDialog* dialog, float x, float y) {
  MenuCurrentObjectScope scope(this);
  // The previous dialog is closed first, with its close event. A null dialog therefore just closes
  // the open one and answers false. Position and owner are set before the open event, so its
  // handler can rely on both.
  if (openDialog_ != nullptr) CloseDialog(true);
  openDialog_ = dialog;
  if (dialog == nullptr) return false;
  dialog->SetPosition(x, y);
  dialog->SetOwnerPage(this);
  dialog->FireEvent(kContainerOpen);
  return true;
}

void CMenuPage::CloseDialog(bool notify) {
  HostingDepth depth;
  if (!depth.Allowed()) return;
  MenuCurrentObjectScope scope(this);
  if (openDialog_ != nullptr) {
    CMenuDialog* dialog = openDialog_;
    if (notify) dialog->FireEvent(kContainerClose);
    // Moving the dialog to the closing slot keeps it stepped and drawn during its exit effects.
    // The page handler runs after both slots change, so its script no longer finds the dialog
    // open.
    closingDialog_ = dialog;
    openDialog_ = nullptr;
    RunContainerHandler(pageHandler_);
    return;
  }
  for (CMenuObject* child : children_) {
    CMenuPage* page = child != nullptr ? child->GetPage() : nullptr;
    if (page != nullptr) page->CloseDialog(notify);
  }
}

void CMenuPage::CloseDialogsRecursive(bool notify) {
  HostingDepth depth;
  if (!depth.Allowed()) return;
  for (CMenuObject* child : children_) {
    CMenuPage* page = child != nullptr ? child->GetPage() : nullptr;
    if (page != nullptr) page->CloseDialogsRecursive(notify);
  }
  // Hosted pages were closed above. Without this test, CloseDialog would descend into them a
  // second time when this page has no dialog of its own.
  if (openDialog_ != nullptr) CloseDialog(notify);
}

CMenuDialog* CMenuPage::FindFocusedObject() {
  HostingDepth depth;
  if (!depth.Allowed()) return nullptr;
  // The result is an open dialog, not a widget: this page's own first, else the first found depth
  // first in hosted pages.
  if (openDialog_ != nullptr) return openDialog_;
  for (CMenuObject* child : children_) {
    CMenuPage* page = child != nullptr ? child->GetPage() : nullptr;
    if (page == nullptr) continue;
    if (CMenuDialog* dialog = page->FindFocusedObject()) return dialog;
  }
  return nullptr;
}

CMenuDialog* CMenuPage::FindClosingDialog() {
  HostingDepth depth;
  if (!depth.Allowed()) return nullptr;
  if (closingDialog_ != nullptr) return closingDialog_;
  for (CMenuObject* child : children_) {
    CMenuPage* page = child != nullptr ? child->GetPage() : nullptr;
    if (page == nullptr) continue;
    if (CMenuDialog* dialog = page->FindClosingDialog()) return dialog;
  }
  return nullptr;
}

// ---- dialogs ----

void CMenuDialog::LoadFromRecord(const MeexImage::Container& record) { LoadHandlers(record.record); }

bool CMenuDialog::FireEvent(uint32_t n) {
  if (n == kContainerOpen) {
    CMenuContainer::Update(1.0f);
    return FireContainerEvent(kContainerOpen);
  }
  if (n == kContainerClose) {
    FireContainerEvent(kContainerClose);
    return FireContainerEvent(kContainerClose);
  }
  return FireContainerEvent(n);
}

void CMenuDialog::SetPosition(float x, float y) {
  // Kept because Centre reuses the stored coordinate for an axis it is told not to centre.
  positionX_ = x;
  positionY_ = y;
  CMenuContainer::SetPosition(x, y);
}

bool CMenuDialog::AnyEffectRunning() {
  for (CMenuObject* child : children_)
    if (child != nullptr && child->IsEffectRunning()) return true;
  return false;
}

void CMenuDialog::Centre(CMenuObject* object, bool centreX, bool centreY) {
  float left, top, right, bottom;
  if (object != nullptr) {
    left = object->GetX();
    top = object->GetY();
    right = left + object->GetWidth();
    bottom = top + object->GetHeight();
  } else {
    bool any = false;
    left = top = right = bottom = 0.0f;
    for (CMenuObject* child : children_) {
      if (child == nullptr) continue;
      const float l = child->GetX(), t = child->GetY();
      const float r = l + child->GetWidth(), b = t + child->GetHeight();
      // The first child seeds the box; starting from the zeros would stretch it to include the
      // point (0, 0).
      if (!any) {
        left = l, top = t, right = r, bottom = b;
        any = true;
        continue;
      }
      if (l < left) left = l;
      if (t < top) top = t;
      if (r > right) right = r;
      if (b > bottom) bottom = b;
    }
    if (!any) return;
  }
  int32_t width = 0, height = 0;
  GetMenuDrawSeam()->GetTargetSize(&width, &height);
  // Subtracting left makes up for a box that does not start at the origin. With a target 1024 wide
  // and a box from 100 to 500, x is (1024 - 400) / 2 - 100 = 212, which puts the box at 312 with
  // 312 free on either side.
  const float x = centreX ? (static_cast<float>(width) - (right - left)) / 2.0f - left : positionX_;
  const float y = centreY ? (static_cast<float>(height) - (bottom - top)) / 2.0f - top : positionY_;
  SetPosition(x, y);
}

int32_t MenuEventToOrdinal(int32_t event) { return event >= 7 && event <= 13 ? event - 6 : 0; }

// Not the inverse of the function above: ordinal 1 gives event 8, and event 8 gives ordinal 2.
uint32_t MenuOrdinalToEvent(uint32_t ordinal) { return ordinal <= 8 ? ordinal + 7 : ordinal; }
