// CMenuSubPage ("SUBPAGE"): shows one page of the loaded program inside
// another page. The script chooses the page by number (custom value 0); the
// sub-page opens, steps, draws (clipped to its own rectangle unless custom
// value 1 is 0) and hit-tests it as part of itself. The page it hosted
// before stays on screen as the closing page until the exit effects of its
// objects have ended. The game's business sub-page derives from it.
#pragma once

#include <cstdint>

#include "frontend/menu_object.h"

class CMenuPage;

class CMenuSubPage : public CMenuObject {
 public:
  CMenuSubPage();
  ~CMenuSubPage() override;

  bool FireEvent(uint32_t n) override;
  void SetProperty(uint32_t id, float value) override;
  float GetProperty(uint32_t id) override;
  void CallMethod(int32_t n) override;
  bool ContainsObject(CMenuObject* object) override;
  CMenuObject* HitTest(float x, float y, CMenuItem** owner) override;
  bool IsMouseTarget() override { return false; }
  CMenuPage* GetPage() override { return hosted_; }

  int32_t GetHostedIndex() const { return hostedIndex_; }
  CMenuPage* GetClosingPage() const { return closing_; }
  bool ClipsToItself() const { return clip_ != 0; }

 protected:
  // Hosts page index (none below 0, and none for an index beyond the
  // program's pages; the index is kept either way).
  virtual void ChangePage(int32_t index);
  // The frame step: the closing page is dropped once its objects' effects
  // have ended; the hosted page gets its frame step.
  virtual void StepPages();
  virtual bool Draw();

  CMenuPage* hosted_ = nullptr;
  int32_t hostedIndex_ = -1;
  uint8_t clip_ = 1;
  CMenuPage* closing_ = nullptr;
};

// The "SUBPAGE" factory.
CMenuItem* CreateSubPage();
