// CMenuContainer, CMenuPage and CMenuDialog: the loaded program's screens.
// A container is an ordered list of child objects (not owned) with 14
// container event handlers, a focus object and an idle/closing state. A
// page is what the host shows; a dialog opens over a page at a position,
// closes with its children's exit effects and hides the page's own
// children from the mouse while it is open. Pages may be hosted inside
// objects (sub-pages), so hit tests, focus, drawing and dialog closing
// descend into hosted pages, at most 16 deep.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/menu_object.h"
#include "script_vm/meex_image.h"
#include "script_vm/menu_item.h"

class CMenuPage;
class CMenuDialog;

enum MenuContainerEvent : uint32_t {
  kContainerOpen = 0,
  kContainerIdle = 1,
  kContainerClose = 2,
  kContainerFrame = 3,
  kContainerOverlap = 5,
  kContainerNone = 14,
};

class CMenuContainer : public CMenuItem {
 public:
  static constexpr int kHandlerCount = 14;
  static constexpr uint32_t kMaxOverlapPairs = 1024;
  static constexpr int kMaxHostingDepth = 16;

  CMenuContainer();
  ~CMenuContainer() override = default;

  virtual bool IsDialog() const = 0;
  virtual void FreeChildren();
  virtual void Unload() { FreeChildren(); }
  virtual bool RenderChildren();
  virtual bool RenderSubPages();
  virtual CMenuObject* FindObjectAt(float x, float y, CMenuItem** owner);
  virtual CMenuObject* FindChildAt(float x, float y, CMenuItem** owner);
  virtual CMenuObject* FindInSubPagesAt(float x, float y, CMenuItem** owner);
  virtual bool ContainsObject(CMenuObject* object);
  virtual CMenuObject* GetFocus() { return focus_; }
  virtual bool SendToFocus(uint32_t n);
  virtual void NotifyChildrenLoaded();
  virtual void NotifyChildrenUnloaded();
  virtual float GetOffsetX() { return 0.0f; }
  virtual float GetOffsetY() { return 0.0f; }
  virtual CMenuPage* AsPage() { return nullptr; }
  virtual CMenuDialog* AsDialog() { return nullptr; }
  virtual bool Update(float seconds);
  virtual void SetPosition(float x, float y);

  bool FireContainerEvent(uint32_t n);
  void SetFocus(CMenuObject* object);
  void SetChildrenOrigin(float x, float y);

  // Children are object-table entries; entries that are not menu objects
  // (objects of unregistered classes) stay null and are skipped everywhere.
  void SetChildren(CMenuItem* const* children, uint32_t count);
  uint32_t GetChildCount() const { return static_cast<uint32_t>(children_.size()); }
  CMenuObject* GetChild(uint32_t i) const { return i < children_.size() ? children_[i] : nullptr; }
  // The loaded program's object of that number when this container holds
  // it (directly or in a hosted page); null otherwise.
  CMenuObject* FindChildByNumber(uint32_t number);
  int32_t GetHandler(uint32_t n) const { return n < kHandlerCount ? handlers_[n] : -1; }
  bool IsClosing() const { return (state_ & kClosing) != 0; }
  bool HasBecomeIdle() const { return (state_ & 0x0F) != 0; }

 protected:
  static constexpr uint8_t kClosing = 1u << 4;
  void LoadHandlers(const std::vector<uint8_t>& record);
  void OverlapTest();

  std::vector<CMenuObject*> children_;
  CMenuObject* focus_ = nullptr;
  int32_t handlers_[kHandlerCount];
  uint8_t state_ = 0;
  bool updating_ = false;
};

class CMenuPage : public CMenuContainer {
 public:
  CMenuPage() { SetKind(Kind::kPage); }
  bool IsDialog() const override { return false; }
  bool RenderSubPages() override;
  CMenuObject* FindObjectAt(float x, float y, CMenuItem** owner) override;
  CMenuObject* FindInSubPagesAt(float x, float y, CMenuItem** owner) override;
  bool SendToFocus(uint32_t n) override;
  CMenuPage* AsPage() override { return this; }

  void LoadFromRecord(const MeexImage::Container& record);
  // Page events (the host's and the sub-page widget's).
  bool FireEvent(uint32_t n);
  bool OpenDialog(CMenuDialog* dialog, float x, float y);
  void CloseDialog(bool notify);
  void CloseDialogsRecursive(bool notify);
  CMenuDialog* FindFocusedObject();
  // The page's closing dialog; else, depth first over the children, the
  // first closing dialog of a hosted page; null when none.
  CMenuDialog* FindClosingDialog();
  // Whether this page or a page hosted in it has an open dialog.
  bool HasOpenDialog();
  CMenuDialog* GetOpenDialog() const { return openDialog_; }
  CMenuDialog* GetClosingDialog() const { return closingDialog_; }
  CMenuPage* GetLink(int n) const { return n == 1 ? link1_ : (n == 2 ? link2_ : nullptr); }
  void SetLink(int n, CMenuPage* page) {
    if (n == 1) link1_ = page;
    else if (n == 2) link2_ = page;
  }
  int32_t GetPageHandler() const { return pageHandler_; }
  // Forgets every dialog and link (the program goes away).
  void ForgetProgramItems() {
    openDialog_ = closingDialog_ = nullptr;
    link1_ = link2_ = nullptr;
  }

 private:
  CMenuDialog* openDialog_ = nullptr;
  CMenuDialog* closingDialog_ = nullptr;
  CMenuPage* link1_ = nullptr;
  CMenuPage* link2_ = nullptr;
  int32_t pageHandler_ = -1;
};

class CMenuDialog : public CMenuContainer {
 public:
  CMenuDialog() { SetKind(Kind::kDialog); }
  bool IsDialog() const override { return true; }
  CMenuDialog* AsDialog() override { return this; }
  void SetPosition(float x, float y) override;

  void LoadFromRecord(const MeexImage::Container& record);
  bool FireEvent(uint32_t n);
  void Centre(CMenuObject* object, bool centreX, bool centreY);
  CMenuPage* GetOwnerPage() const { return owner_; }
  void SetOwnerPage(CMenuPage* page) { owner_ = page; }
  float GetPositionX() const { return positionX_; }
  float GetPositionY() const { return positionY_; }
  // Whether any child still runs an enter or exit effect.
  bool AnyEffectRunning();

 private:
  CMenuPage* owner_ = nullptr;
  float positionX_ = 0.0f, positionY_ = 0.0f;
};

// The item as a container, page or dialog; null for other kinds.
CMenuContainer* AsMenuContainer(CMenuItem* item);
CMenuPage* AsMenuPage(CMenuItem* item);
CMenuDialog* AsMenuDialog(CMenuItem* item);

// Two event-number mappings beside the containers (the game calls
// neither): events 7 to 13 as 1 to 7, any other number 0; and 0 to 8 as
// events 7 to 15, larger numbers as they are.
int32_t MenuEventToOrdinal(int32_t event);
uint32_t MenuOrdinalToEvent(uint32_t ordinal);
