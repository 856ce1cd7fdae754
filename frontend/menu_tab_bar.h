// CMenuTabBar ("TABBAR"): a framed panel with a row of tabs along its top
// edge; each tab has a title and one page of the program, shown in the
// panel while the tab is selected. Scripts add tabs and change the
// selection through its methods; the frame is drawn from pieces of the
// texture "page2". It draws whether or not it is visible, and never closes
// a page it has shown.
#pragma once

#include <cstdint>
#include <vector>

#include "frontend/menu_object.h"

class CMenuPage;
class CPlatform;
class CPlatformTexture;

class CMenuTabBar : public CMenuObject {
 public:
  struct TabTitle {
    char* text;      // owned, may be null
    int32_t textId;  // string-table id, -1 for a text given directly
  };

  CMenuTabBar();
  ~CMenuTabBar() override;

  bool FireEvent(uint32_t n) override;
  void CallMethod(int32_t n) override;
  bool PlayEnterEffect() override;
  bool ContainsObject(CMenuObject* object) override;
  CMenuObject* HitTest(float x, float y, CMenuItem** owner) override;
  bool IsMouseTarget() override;
  void RefreshText() override;

  uint16_t GetSelected() const { return selected_; }
  uint32_t GetTabCount() const { return static_cast<uint32_t>(titles_.size()); }
  const char* GetTitle(uint32_t i) const { return i < titles_.size() ? titles_[i].text : nullptr; }
  CMenuPage* GetTabPage(uint32_t i) const { return i < pages_.size() ? pages_[i] : nullptr; }
  float GetTabWidth() const { return tabWidth_; }
  float GetTabHeight() const { return tabHeight_; }

 private:
  // The selected tab's page, or null (no tab, or a tab without a page).
  CMenuPage* SelectedPage() const;
  // Opens and places the selected tab's page.
  void Select();
  void SelectAtPointer();
  void AddTab();
  void Draw();
  void DrawFrame();

  uint8_t tabCountHint_ = 1;
  uint8_t reselectPending_ = 0;
  uint16_t selected_ = 0;
  float tabWidth_ = 120.0f;
  float tabHeight_ = 60.0f;
  // "page2", and the platform and its texture changes it was found at.
  CPlatformTexture* page2_ = nullptr;
  CPlatform* page2Platform_ = nullptr;
  uint32_t page2Changes_ = 0;
  std::vector<TabTitle> titles_;
  std::vector<CMenuPage*> pages_;
  int32_t selectedFontId_ = -1;
  uint8_t titleColour_[3] = {};
  uint8_t secondTitleColour_[3] = {};
};

// The "TABBAR" factory.
CMenuItem* CreateTabBar();
