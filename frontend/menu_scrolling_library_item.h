// CMenuScrollingLibraryItem ("SCROLLINGLIBRARYITEM"): rolling credits. It
// shows one document of LibraryDocList rising from its bottom edge by a
// fixed amount every frame update, clipped to its rectangle, and starts
// again once the document has passed its top edge.
#pragma once

#include <cstdint>

#include "frontend/menu_object.h"

class CMenuScrollingLibraryItem : public CMenuObject {
 public:
  CMenuScrollingLibraryItem();
  ~CMenuScrollingLibraryItem() override;

  bool FireEvent(uint32_t n) override;
  bool Update(float seconds) override;
  void CallMethod(int32_t n) override;

  int32_t GetDocumentIndex() const { return document_; }
  float GetScroll() const { return scroll_; }
  float GetDocumentHeight() const { return documentHeight_; }
  bool HasRunThrough() const { return scroll_ > documentHeight_ + height_; }

 private:
  int32_t document_ = -1;
  float scroll_ = 0.0f;
  float documentHeight_ = 0.0f;
  float speed_ = 0.75f;
  uint8_t loop_ = 1;
};

// The "SCROLLINGLIBRARYITEM" factory.
CMenuItem* CreateScrollingLibraryItem();
