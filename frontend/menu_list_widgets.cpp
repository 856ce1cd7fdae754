// The list widgets: combo box, scrolling list and file list, with their
// methods (indexes checked), hit tests and plain drawing.
#include "frontend/menu_list_widgets.h"

#include <strings.h>

#include <cstring>

#include "frontend/menu_draw_seam.h"
#include "frontend/menu_font.h"
#include "platform/win32/win32.h"
#include "script_vm/menu_interpreter.h"
#include "script_vm/menu_variable.h"
#include "base/float_convert.h"
#include "media/pointer.h"
#include "frontend/widget_methods.h"

namespace {

// Draws three list widgets and lets scripts drive them. Scripts reach a widget through numbered
// properties and CallMethod, which trade values with the registers of the current interpreter,
// while FireEvent turns the draw event into the widget's own Draw. HitTest leaves the row under
// the pointer in hovered_, which a later click or script query reads. A row index is compared with
// the row count before it is used. The file list only fills the rows it inherits and passes
// unknown method numbers to the scrolling list.
CMenuFont* FontOf(int16_t id) {
  CMenuInterpreter* vm = g_currentInterpreter;
  return vm != nullptr && id >= 0 ? AsMenuFont(vm->GetLocalisedFont(static_cast<uint32_t>(id))) : nullptr;
}

// The text of the variable element in variable register 0, or null.
const char* VariableText(CMenuInterpreter* vm) {
  CMenuVariable* variable = nullptr;
  int32_t element = 0;
  vm->GetVariableRegister(0, &variable, &element);
  return variable != nullptr ? variable->GetText(static_cast<uint32_t>(element)) : nullptr;
}

void PlainQuad(float x, float y, float w, float h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  GetMenuDrawSeam()->DrawPlainQuad(x, y, w, h, r, g, b, a);
}

// A null font or text draws nothing, so callers can hand over the result of FontOf without testing
// it.
void Text(CMenuFont* font, const char* text, float x, float y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (font == nullptr || text == nullptr) return;
  MenuTextRequest request;
  request.font = font;
  request.text = text;
  request.line = true;
  request.x = x;
  request.y = y;
  request.red = r;
  request.green = g;
  request.blue = b;
  request.alpha = a;
  GetMenuDrawSeam()->DrawText(request);
}

}  // namespace

// ---- combo box ---------------------------------------------------------------

CMenuComboBox::CMenuComboBox() { SetMouseEnabled(true); }

CMenuComboBox::~CMenuComboBox() = default;

void CMenuComboBox::SetProperty(uint32_t id, float value) {
  // The slot is found by subtraction, so the custom ids must stay consecutive and layout_ must
  // keep a slot for each id in this range.
  if (id >= PROPERTY_CUSTOM0 && id <= PROPERTY_CUSTOM6) {
    layout_[id - PROPERTY_CUSTOM0] = TruncateToInt32(value);
    return;
  }
  CMenuObject::SetProperty(id, value);
}

float CMenuComboBox::GetProperty(uint32_t id) {
  if (id >= PROPERTY_CUSTOM0 && id <= PROPERTY_CUSTOM2) return static_cast<float>(layout_[id - PROPERTY_CUSTOM0]);
  return CMenuObject::GetProperty(id);
}

void CMenuComboBox::CallMethod(int32_t n) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr) return;
  switch (n) {
    case COMBOBOX_CLEAR:
      items_.clear();
      // Index 0 is out of range while the list is empty; Draw compares it with the item count, and
      // the first item added then becomes the selected one.
      selected_ = 0;
      break;
    case COMBOBOX_ADD_ITEM:
      if (const char* text = VariableText(vm)) items_.push_back(text);
      break;
    case COMBOBOX_GET_SELECTED: vm->SetRegister(1, static_cast<float>(selected_)); break;
    case COMBOBOX_GET_COUNT: vm->SetRegister(1, static_cast<float>(items_.size())); break;
    case COMBOBOX_SELECT: {
      // The register is a float: 2.7 selects row 2. An index outside the list leaves the old
      // selection in place.
      const int32_t i = TruncateToInt32(vm->GetRegister(1));
      if (i >= 0 && static_cast<size_t>(i) < items_.size()) selected_ = i;
      break;
    }
    default: break;
  }
}

CMenuObject* CMenuComboBox::HitTest(float x, float y, CMenuItem** owner) {
  if (CMenuObject* hit = CMenuObject::HitTest(x, y, owner)) return hit;
  // The open list hangs below the box, one box height a row.
  if (open_ == 0 || !IsMouseEnabled()) return nullptr;
  // The extra one is the box itself. A box at y 100 with height 20 and three items ends at 180.
  const float bottom = renderY_ + height_ * static_cast<float>(items_.size() + 1);
  if (renderX_ < x && x < renderX_ + width_ && renderY_ + height_ <= y && y < bottom) {
    // Row 0 starts one box height below the top, hence the minus one. With the box at 100 and
    // height 20, y 145 gives 2.25, truncated to 2, so row 1.
    hovered_ = height_ > 0.0f ? TruncateToInt32((y - renderY_) / height_) - 1 : -1;
    return this;
  }
  return nullptr;
}

bool CMenuComboBox::FireEvent(uint32_t n) {
  if (n == kEventDraw) {
    // Drawing is finished here and does not reach the base class, so its draw handlers do not run
    // for this widget.
    if (!IsVisible()) return false;
    Draw();
    return true;
  }
  if (n == 7) {
    // A click on an open list's row chooses it.
    if (open_ != 0 && hovered_ >= 0 && static_cast<size_t>(hovered_) < items_.size()) selected_ = hovered_;
    // The hover is used up by the click, so the next click cannot choose the same row again
    // without a new hit test. The list then toggles, whether or not a row was chosen.
    hovered_ = -1;
    open_ = open_ != 0 ? 0 : 1;
  }
  // The base runs the script's handler last, so that handler already sees the new selection and
  // open state.
  return CMenuObject::FireEvent(n);
}

void CMenuComboBox::Draw() {
  CMenuFont* font = FontOf(fontId_);
  PlainQuad(renderX_, renderY_, width_, height_, red_, green_, blue_, alpha_);
  if (static_cast<size_t>(selected_) < items_.size())
    Text(font, items_[static_cast<size_t>(selected_)].c_str(), renderX_ + 2.0f, renderY_, 0, 0, 0, alpha_);
  if (open_ == 0) return;
  for (size_t i = 0; i < items_.size(); ++i) {
    // Row i lies i + 1 box heights down; HitTest uses the same layout, and the two must change
    // together.
    const float y = renderY_ + height_ * static_cast<float>(i + 1);
    PlainQuad(renderX_, y, width_, height_, red_, green_, blue_, alpha_);
    Text(font, items_[i].c_str(), renderX_ + 2.0f, y, 0, 0, 0, alpha_);
  }
}

// ---- scrolling list ------------------------------------------------------------

void CMenuScrollingList::SetProperty(uint32_t id, float value) {
  const int32_t v = TruncateToInt32(value);
  switch (id) {
    case PROPERTY_CUSTOM0:
    case PROPERTY_CUSTOM1:
    case PROPERTY_CUSTOM2:
    case PROPERTY_CUSTOM3: values_[id - PROPERTY_CUSTOM0] = v; break;
    // Kept at 1 or more because RowAt, VisibleRows and Draw divide by it.
    case PROPERTY_CUSTOM4: rowHeight_ = v > 0 ? v : 1; break;
    case PROPERTY_CUSTOM5: offset_ = v; break;
    case PROPERTY_CUSTOM6: hovered_ = v; break;
    case PROPERTY_CUSTOM7:
    case PROPERTY_CUSTOM8: words_[id - PROPERTY_CUSTOM7] = v; break;
    // These two are computed from the rows and the height when read, so writes are dropped here
    // instead of reaching the base class.
    case PROPERTY_CUSTOM9:
    case PROPERTY_CUSTOM10: break;
    default: CMenuObject::SetProperty(id, value); break;
  }
}

float CMenuScrollingList::GetProperty(uint32_t id) {
  switch (id) {
    case PROPERTY_CUSTOM0:
    case PROPERTY_CUSTOM1:
    case PROPERTY_CUSTOM2:
    case PROPERTY_CUSTOM3: return static_cast<float>(values_[id - PROPERTY_CUSTOM0]);
    case PROPERTY_CUSTOM4: return static_cast<float>(rowHeight_);
    case PROPERTY_CUSTOM5: return static_cast<float>(offset_);
    case PROPERTY_CUSTOM6: return static_cast<float>(hovered_);
    case PROPERTY_CUSTOM7:
    case PROPERTY_CUSTOM8: return static_cast<float>(words_[id - PROPERTY_CUSTOM7]);
    case PROPERTY_CUSTOM9: return static_cast<float>(rows_.size());
    case PROPERTY_CUSTOM10: return static_cast<float>(VisibleRows());
    default: return CMenuObject::GetProperty(id);
  }
}

void CMenuScrollingList::AddRow(const char* text) {
  if (text != nullptr) rows_.push_back(ListItem{text, false});
}

bool CMenuScrollingList::HasRow(const char* text) const {
  for (const ListItem& row : rows_)
    if (row.text == text) return true;
  return false;
}

// Counts whole rows only: height 100 with rows of 30 gives 3. The minimum of 1 keeps the page
// count from dividing by zero.
int32_t CMenuScrollingList::VisibleRows() const {
  const int32_t rows = TruncateToInt32(height_ / static_cast<float>(rowHeight_));
  return rows > 0 ? rows : 1;
}

int32_t CMenuScrollingList::RowAt(float x, float y) {
  // Written as a negated test so that a coordinate that is not a number also counts as outside.
  if (!(renderX_ <= x && x < renderX_ + width_ && renderY_ <= y && y < renderY_ + height_)) return -1;
  // The offset is in pixels: a point 50 below the top with offset 40 and rows of 20 gives 90 / 20,
  // so row 4. A point below the last row gives -1.
  const int32_t row = TruncateToInt32((y - renderY_ + static_cast<float>(offset_)) / static_cast<float>(rowHeight_));
  return row >= 0 && static_cast<size_t>(row) < rows_.size() ? row : -1;
}

CMenuObject* CMenuScrollingList::HitTest(float x, float y, CMenuItem** owner) {
  CMenuObject* hit = CMenuObject::HitTest(x, y, owner);
  // Each hit test refreshes the hover, and a miss clears it to -1.
  hovered_ = hit != nullptr ? RowAt(x, y) : -1;
  return hit;
}

void CMenuScrollingList::CallMethod(int32_t n) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr) return;
  const int32_t r1 = TruncateToInt32(vm->GetRegister(1));
  // Register 1 is taken as a row index up front for every method; row stays null when it is out of
  // range, so each case that uses row must test it.
  ListItem* row = r1 >= 0 && static_cast<size_t>(r1) < rows_.size() ? &rows_[static_cast<size_t>(r1)] : nullptr;
  switch (n) {
    case SCROLLINGLIST_GET_HOVERED: vm->SetRegister(0, static_cast<float>(hovered_)); break;
    case SCROLLINGLIST_IS_SELECTED: vm->SetRegister(0, row != nullptr && row->selected ? 1.0f : 0.0f); break;
    case SCROLLINGLIST_GET_ROW_TEXT: {
      CMenuVariable* variable = nullptr;
      int32_t element = 0;
      vm->GetVariableRegister(0, &variable, &element);
      if (row != nullptr && variable != nullptr) variable->SetText(row->text.c_str(), static_cast<uint32_t>(element));
      break;
    }
    case SCROLLINGLIST_GET_SELECTED_COUNT: {
      int32_t count = 0;
      for (const ListItem& r : rows_) count += r.selected ? 1 : 0;
      vm->SetRegister(0, static_cast<float>(count));
      break;
    }
    case SCROLLINGLIST_SET_SELECTED:
      if (row != nullptr) row->selected = vm->GetRegister(2) != 0.0f;
      break;
    case SCROLLINGLIST_CLEAR_SELECTION:
      for (ListItem& r : rows_) r.selected = false;
      break;
    case SCROLLINGLIST_CLEAR: rows_.clear(); break;
    case SCROLLINGLIST_NEXT_SELECTED: {
      float next = -1.0f;
      // The search starts after the row in register 1, or at row 0 for a negative number. The
      // answer goes back to the same register, so a script can start at -1 and repeat until it
      // gets -1 again.
      for (size_t i = r1 < 0 ? 0 : static_cast<size_t>(r1) + 1; i < rows_.size(); ++i) {
        if (rows_[i].selected) {
          next = static_cast<float>(i);
          break;
        }
      }
      vm->SetRegister(1, next);
      break;
    }
    case SCROLLINGLIST_SELECT_ONLY:
      // A bad index leaves the present selection alone, since the test comes before the clearing
      // loop.
      if (row == nullptr) break;
      for (ListItem& r : rows_) r.selected = false;
      row->selected = true;
      break;
    case SCROLLINGLIST_GET_PAGE_COUNT:
      // Rounds up: 9 rows with 4 visible give 8 / 4 + 1 = 3 pages, and 8 rows give 7 / 4 + 1 = 2.
      vm->SetRegister(1, static_cast<float>((static_cast<int32_t>(rows_.size()) - 1) / VisibleRows()) + 1.0f);
      break;
    case SCROLLINGLIST_SCROLL_TO: offset_ = rowHeight_ * r1; break;
    // Asks for the row directly and leaves hovered_ as the last hit test set it.
    case SCROLLINGLIST_ROW_AT_POINTER: {
      int32_t x = 0, y = 0;
      g_pointer.GetPosition(&x, &y);
      vm->SetRegister(1, static_cast<float>(RowAt(static_cast<float>(x), static_cast<float>(y))));
      break;
    }
    case SCROLLINGLIST_ADD_ROW: AddRow(vm->GetOperandText(0)); break;
    default: break;
  }
}

bool CMenuScrollingList::FireEvent(uint32_t n) {
  if (n == kEventDraw) {
    if (!IsVisible()) return false;
    Draw();
    return true;
  }
  return CMenuObject::FireEvent(n);
}

void CMenuScrollingList::Draw() {
  CMenuFont* font = FontOf(fontId_);
  PlainQuad(renderX_, renderY_, width_, height_, red_, green_, blue_, alpha_);
  const int32_t first = offset_ / rowHeight_;
  // A negative offset starts at row 0, but the end is still counted from first, so fewer rows are
  // drawn.
  for (int32_t i = first < 0 ? 0 : first; i < first + VisibleRows() && static_cast<size_t>(i) < rows_.size(); ++i) {
    // An offset that is no multiple of the row height shifts the rows: offset 45 with rows of 20
    // starts at row 2, drawn at 40 - 45, 5 pixels above the top.
    const float y = renderY_ + static_cast<float>(i * rowHeight_ - offset_);
    if (rows_[static_cast<size_t>(i)].selected)
      PlainQuad(renderX_, y, width_, static_cast<float>(rowHeight_), 69, 142, 157, alpha_);
    Text(font, rows_[static_cast<size_t>(i)].text.c_str(), renderX_ + 2.0f, y, 0, 0, 0, alpha_);
  }
}

// ---- file list -----------------------------------------------------------------

void CMenuFileList::CallMethod(int32_t n) {
  CMenuInterpreter* vm = g_currentInterpreter;
  if (vm == nullptr) return;
  switch (n) {
    case FILELIST_REBUILD: Rebuild(); break;
    case FILELIST_SET_DIRECTORY:
      if (const char* path = VariableText(vm)) SetDirectory(path);
      break;
    case FILELIST_ADD_FILTER: AddFilter(vm->GetOperandText(0)); break;
    case FILELIST_SET_OPTION: options_[0] = vm->GetRegister(1) != 0.0f ? 1 : 0; break;
    case FILELIST_ADD_EXCLUDED: AddExcluded(vm->GetOperandText(0)); break;
    default: CMenuScrollingList::CallMethod(n); break;
  }
}

void CMenuFileList::Rebuild() {
  // Cleared before the search, so a directory that cannot be searched leaves an empty list. The
  // selection flags go with the rows.
  ClearRows();
  const std::string pattern = directory_ + "\\*.*";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const char* name = found.cFileName;
    bool skip = false;
    for (const std::string& excluded : excluded_) skip = skip || strcasecmp(excluded.c_str(), name) == 0;
    if (!skip && !filters_.empty()) {
      // The extension is what follows the last dot, so "a.tar.gz" is matched as "gz". Filters must
      // therefore be given without the dot; case does not matter.
      const char* dot = std::strrchr(name, '.');
      const char* extension = dot != nullptr ? dot + 1 : "";
      bool matches = false;
      for (const std::string& filter : filters_) matches = matches || strcasecmp(filter.c_str(), extension) == 0;
      skip = !matches;
    }
    if (!skip && !HasRow(name)) AddRow(name);
  } while (FindNextFileA(search, &found));
  // The search handle belongs to this method and has to be closed once the loop ends.
  FindClose(search);
}
