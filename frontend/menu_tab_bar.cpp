// The tab bar widget: its script methods, selection (by number and at the
// pointer), the frame drawn from "page2" in texel rectangles, the titles,
// and the selected page's objects.
#include "frontend/menu_tab_bar.h"

#include <cmath>
#include <cstring>
#include <new>

#include "frontend/menu_container.h"
#include "frontend/menu_draw_seam.h"
#include "frontend/menu_font.h"
#include "script_vm/menu_interpreter.h"
#include "base/float_convert.h"
#include "base/memory.h"
#include "base/platform.h"
#include "media/pointer.h"
#include "frontend/widget_methods.h"

namespace {

// Runs a panel whose tabs are kept in two parallel lists, titles_ and pages_, both indexed by
// selected_. Tabs are added and selected through CallMethod, or selected from the pointer
// position; either way Select opens the page and places its objects below the tab row. An enter
// effect only sets a flag, and the next frame event does the reselection. Drawing goes from the
// frame to the titles to the selected page's objects, while hit tests ask that page before the bar
// itself.
uint8_t ToByte(float value) { return static_cast<uint8_t>(TruncateToInt32(value)); }

// The caller owns the copy and releases it with SafeFree. A null text gives null, which the
// drawing code skips.
char* NewCopy(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(SafeMalloc(n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

CMenuTabBar::CMenuTabBar() {
  // Room only: both lists stay empty until AddTab runs.
  titles_.reserve(50);
  pages_.reserve(50);
}

CMenuTabBar::~CMenuTabBar() {
  // Only the title texts are owned. The pages were looked up in the interpreter and are left
  // alone.
  for (TabTitle& t : titles_) SafeFree(t.text);
}

CMenuItem* CreateTabBar() { return new (std::nothrow) CMenuTabBar(); }

// The range check also covers a bar without tabs, where selected_ is 0 and pages_ is empty.
CMenuPage* CMenuTabBar::SelectedPage() const { return selected_ < pages_.size() ? pages_[selected_] : nullptr; }

void CMenuTabBar::CallMethod(int32_t n) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr) return;
  switch (n) {
    case TABBAR_SET_TAB_COUNT:
      tabCountHint_ = ToByte(vm->GetRegister(1));
      titles_.reserve(tabCountHint_);
      pages_.reserve(tabCountHint_);
      break;
    case TABBAR_SELECT: {
      // A selection outside the tabs is ignored.
      const uint16_t tab = ToByte(vm->GetRegister(1));
      if (tab >= titles_.size()) break;
      selected_ = tab;
      // Runs even when the tab is already selected, so a script can reopen the current page;
      // SelectAtPointer does not do that.
      Select();
      break;
    }
    case TABBAR_SET_TAB_WIDTH: tabWidth_ = vm->GetRegister(1); break;
    case TABBAR_SELECT_AT_POINTER: SelectAtPointer(); break;
    case TABBAR_GET_SELECTED: vm->SetRegister(1, static_cast<float>(selected_)); break;
    case TABBAR_ADD_TAB: AddTab(); break;
    case TABBAR_SET_TAB_HEIGHT: tabHeight_ = vm->GetRegister(1); break;
    case TABBAR_SET_SELECTED_FONT:
      // A font that is not found leaves the earlier id in place.
      if (CMenuItem* font = vm->FindFont(vm->GetOperandText(0))) selectedFontId_ = static_cast<int32_t>(font->GetIndex());
      break;
    case TABBAR_SET_TITLE_COLOUR:
    case TABBAR_SET_SECOND_TITLE_COLOUR: {
      uint8_t* colour = n == TABBAR_SET_TITLE_COLOUR ? titleColour_ : secondTitleColour_;
      for (int i = 0; i < 3; ++i) colour[i] = ToByte(vm->GetRegister(static_cast<uint32_t>(1 + i)));
      break;
    }
    default: break;
  }
}

void CMenuTabBar::AddTab() {
  CMenuInterpreter* vm = g_currentInterpreter;
  int32_t textId = -1;
  // The id is kept beside the copied text so that RefreshText can fetch the title again.
  vm->GetRegisterTextId(0, &textId);
  titles_.push_back(TabTitle{NewCopy(vm->GetOperandText(0)), textId});
  // Pushed even when it is null, so that a title and its page keep the same index.
  pages_.push_back(AsMenuPage(vm->FindPage(vm->GetOperandText(1))));
  // selected_ starts at 0, so the first tab is already the selected one and its page has to be
  // opened here.
  if (titles_.size() == 1) Select();
}

void CMenuTabBar::Select() {
  CMenuPage* page = SelectedPage();
  if (page == nullptr) return;  // a tab without a page is empty
  const float x = GetX() + originX_ + 10.0f;
  // The page sits 10 units inside the panel and below the tabs: a bar at (100, 50) with no origin
  // offset and a tab height of 60 places it at (110, 120).
  const float y = GetY() + originY_ + tabHeight_ + 10.0f;
  page->FireEvent(kContainerOpen);
  page->SetChildrenOrigin(x, y);
  page->FireEvent(kContainerFrame);
  // Set again after the frame event, so that x and y are the origin in force whatever that step
  // did.
  page->SetChildrenOrigin(x, y);
}

void CMenuTabBar::SelectAtPointer() {
  int32_t px = 0, py = 0;
  g_pointer.GetPosition(&px, &py);
  const int32_t localX = px - TruncateToInt32(renderX_);
  const int32_t localY = py - TruncateToInt32(renderY_);
  // Only a point on an existing tab of the row selects.
  if (localX < 0 || localY < 0 || static_cast<float>(localY) >= tabHeight_ || !(tabWidth_ > 0.0f)) return;
  // The check above keeps the width over 0 for this division. At localX 250 and a width of 120 the
  // quotient is 2.08, which is tab 2.
  const int32_t tab = TruncateToInt32(static_cast<float>(localX) / tabWidth_);
  if (tab < 0 || static_cast<uint32_t>(tab) >= titles_.size()) return;
  const uint16_t before = selected_;
  selected_ = static_cast<uint16_t>(tab);
  // A point on the current tab does not reopen its page.
  if (selected_ != before) Select();
}

bool CMenuTabBar::PlayEnterEffect() {
  // The page is not reopened here; the next frame event calls Select once and clears the flag.
  reselectPending_ = 1;
  return false;
}

bool CMenuTabBar::FireEvent(uint32_t n) {
  if (n == kEventDraw) {
    Draw();
    return true;
  }
  if (n == kEventFrame) {
    if (reselectPending_ != 0) {
      Select();
      reselectPending_ = 0;
    }
    // Busy only while its own effects run: a bar that always answered
    // busy would keep its page from ever going idle, and a page left
    // behind would go on being drawn over the next one.
    return CMenuObject::FireEvent(n);
  }
  return CMenuObject::FireEvent(n);
}

// The page's objects lie over the panel, so they are asked first and the bar answers only when
// none of them is hit.
CMenuObject* CMenuTabBar::HitTest(float x, float y, CMenuItem** owner) {
  if (CMenuPage* page = SelectedPage())
    if (CMenuObject* hit = page->FindObjectAt(x, y, owner)) return hit;
  return CMenuObject::HitTest(x, y, owner);
}

// Narrows the base test to the tab row: with the pointer lower down, over the page area, the bar
// is no mouse target.
bool CMenuTabBar::IsMouseTarget() {
  if (!CMenuObject::IsMouseTarget()) return false;
  int32_t px = 0, py = 0;
  g_pointer.GetPosition(&px, &py);
  return static_cast<float>(py) - renderY_ < tabHeight_;
}

bool CMenuTabBar::ContainsObject(CMenuObject* object) {
  CMenuPage* page = SelectedPage();
  return page != nullptr && page->ContainsObject(object);
}

void CMenuTabBar::RefreshText() {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr) return;
  for (TabTitle& t : titles_) {
    if (t.textId == -1) continue;
    // Frees the old copy before replacing it, so a pointer taken earlier from GetTitle must not be
    // kept across this call.
    SafeFree(t.text);
    t.text = NewCopy(vm->GetStringTableText(static_cast<uint32_t>(t.textId)));
  }
}

void CMenuTabBar::DrawFrame() {
  CPlatformTexture* page2 = g_platform != nullptr ? g_platform->FindTexture("page2", -1) : nullptr;
  // Without "page2" the frame is left out; titles and page still draw.
  if (page2 == nullptr || page2->GetWidth() <= 0 || page2->GetHeight() <= 0) return;
  const float X = renderX_, Y = renderY_, W = width_, H = height_;
  const float TW = tabWidth_, TH = tabHeight_;
  const float S = static_cast<float>(selected_);
  // Texels to texture coordinates, as the renderer's texel form does.
  const float us = page2->GetUScale() / static_cast<float>(page2->GetWidth());
  const float vs = page2->GetVScale() / static_cast<float>(page2->GetHeight());
  MenuDrawSeam* seam = GetMenuDrawSeam();
  MenuQuadRequest quad;
  quad.texture = page2;
  // One piece: a rectangle and the texels of "page2" it shows (u1 > u2
  // mirrors the piece).
  auto piece = [&](float x, float y, float w, float h, float u1, float v1, float u2, float v2) {
    quad.x = x;
    quad.y = y;
    quad.width = w;
    quad.height = h;
    quad.u1 = u1 * us;
    quad.v1 = v1 * vs;
    quad.u2 = u2 * us;
    quad.v2 = v2 * vs;
    seam->DrawQuad(quad);
  };
  // The first tab shares the panel's left edge, so one side piece serves both. Any other tab
  // stands on a complete top edge.
  if (selected_ == 0) {
    piece(X, Y, 24, 24, 441, 0, 464, 24);
    // Equal v1 and v2 stretch a single row of texels along the side, so it fits any height. The 48
    // leaves room for a 24-unit corner at each end.
    piece(X, Y + 24, 24, H - 48, 441, 23, 464, 23);
    piece(X + 24, Y, TW - 48, 24, 463, 0, 463, 24);
    piece(X + TW - 24, Y, 24, 24, 487.5f, 0, 464, 24);
    piece(X + 24, Y + TH + 3, TW - 24, 21, 463, 23, 463, 23);
    piece(X + TW - 24, Y + 24, 24, TH - 24 + 3, 488, 23, 464, 23);
    piece(X + 24, Y + 24, TW - 48, TH - 24 + 3, 463, 23, 463, 23);
    // The top edge begins where the tab ends: with W 600 and TW 120 it is 456 long and meets the
    // corner at 576.
    piece(X + TW, Y + TH, W - TW - 24, 24, 463, 0, 463, 24);
    piece(X + W - 24, Y + TH, 24, 24, 463.5f, 0, 440, 24);
  } else {
    // With X 100, TW 120 and tab 2 selected, L is 340 and R is 460.
    const float L = X + S * TW, R = X + (S + 1.0f) * TW;
    // The selected tab ends at the panel's right edge.
    const bool flush = std::fabs((S + 1.0f) * TW - W) < 1.0f;
    piece(X, Y + TH, 24, 24, 440, 0, 464, 24);
    piece(X, Y + TH + 24, 24, H - TH - 48, 440, 23, 464, 23);
    piece(X + 24, Y + TH, W - 48, 24, 463, 0, 463, 24);
    piece(L, Y, 24, 24, 464.5f, 0, 488, 24);
    // Reaches 4 units below the tab row, over the top edge drawn earlier, so the tab opens into
    // the panel. Drawn before that edge, it would be cut off by it.
    piece(L, Y + 24, 24, TH - 24 + 4, 464.5f, 23, 488, 23);
    piece(L + 24, Y, TW - 48, 24, 487, 0, 487, 23.5f);
    if (flush)
      piece(R - 24, Y, 24, 24, 463.5f, 0, 440, 24);
    else
      piece(R - 24, Y, 24, 24, 487.5f, 0, 464, 24);
    piece(R - 24, Y + 24, 24, TH - 24 + 4, 487.5f, 23, 464, 23);
    piece(L + 24, Y + 24, TW - 48, TH - 24 + 4, 458, 15, 458, 15);
    // A flush tab has no corner beneath it, so the texels of the tab's right side are used again
    // to carry the side on down.
    if (flush)
      piece(X + W - 24, Y + TH, 24, 24, 487.5f, 23, 464, 23);
    else
      piece(X + W - 24, Y + TH, 24, 24, 463.5f, 0, 440, 24);
  }
  // The bottom, the lower right side and the fill are the same for every selection.
  piece(X, Y + H - 24, 24, 24, 489, 0, 512, 24);
  piece(X + W - 24, Y + TH + 24, 24, H - TH - 48, 463.5f, 23, 440, 23);
  piece(X + W - 24, Y + H - 24, 24, 24, 512, 0, 488, 24);
  piece(X + 24, Y + H - 24, W - 48, 24, 511, 0, 511, 24);
  // Fills what the borders leave: with H 400 and TH 60 it runs from 84 to 376, a height of 292.
  piece(X + 24, Y + TH + 24, W - 48, H - TH - 48, 511, 0, 511, 1);
}

void CMenuTabBar::Draw() {
  DrawFrame();
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm != nullptr && !titles_.empty()) {
    MenuDrawSeam* seam = GetMenuDrawSeam();
    auto fontOf = [vm](int32_t id) {
      // A negative id has to stop here, since the cast would turn -1 into a huge font number.
      return id >= 0 ? AsMenuFont(vm->GetLocalisedFont(static_cast<uint32_t>(id))) : nullptr;
    };
    CMenuFont* const selectedFont = fontOf(selectedFontId_);
    CMenuFont* const font = fontOf(fontId_);
    MenuTextRequest text;
    text.line = true;
    text.centred = true;
    text.red = titleColour_[0];
    text.green = titleColour_[1];
    text.blue = titleColour_[2];
    text.alpha = 255;
    for (uint32_t i = 0; i < titles_.size(); ++i) {
      text.font = i == selected_ ? selectedFont : font;
      text.text = titles_[i].text;
      // Leaves out this title only; the other tabs are still drawn.
      if (text.font == nullptr || text.text == nullptr) continue;
      // The text is centred, so x is the middle of the tab: tab 1 at a width of 120 gives 180 from
      // the bar's left edge.
      text.x = renderX_ + static_cast<float>(i) * tabWidth_ + tabWidth_ / 2.0f;
      text.y = renderY_ + (tabHeight_ - text.font->GetLineHeight()) / 2.0f;
      seam->DrawText(text);
    }
  }
  // Drawn last, so the page's objects lie over the frame; this needs no interpreter.
  if (CMenuPage* page = SelectedPage()) page->RenderChildren();
}
