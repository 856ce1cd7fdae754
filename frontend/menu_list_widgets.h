// List widgets that no start-up step registers: CMenuComboBox (a drop-down
// list of texts with a selected index), CMenuScrollingList (rows of text
// with per-row selection, scrolled by rows) and CMenuFileList (a scrolling
// list of the entries of one directory, filtered by extension and name).
// Every register and row index a script hands them is checked. They draw
// a plain look: the box in the object's colour and its rows' texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/menu_object.h"

class CMenuFont;

class CMenuComboBox : public CMenuObject {
 public:
  CMenuComboBox();
  ~CMenuComboBox() override;
  bool FireEvent(uint32_t n) override;
  void SetProperty(uint32_t id, float value) override;
  float GetProperty(uint32_t id) override;
  void CallMethod(int32_t n) override;
  CMenuObject* HitTest(float x, float y, CMenuItem** owner) override;

  bool IsOpen() const { return open_ != 0; }
  int32_t GetSelected() const { return selected_; }
  const std::vector<std::string>& GetItems() const { return items_; }

 private:
  void Draw();
  int32_t layout_[7] = {};
  uint8_t open_ = 0;
  int32_t hovered_ = -1;
  std::vector<std::string> items_;
  int32_t selected_ = 0;
};

class CMenuScrollingList : public CMenuObject {
 public:
  struct ListItem {
    std::string text;
    bool selected;
  };

  bool FireEvent(uint32_t n) override;
  void SetProperty(uint32_t id, float value) override;
  float GetProperty(uint32_t id) override;
  void CallMethod(int32_t n) override;
  CMenuObject* HitTest(float x, float y, CMenuItem** owner) override;

  void AddRow(const char* text);
  void ClearRows() { rows_.clear(); }
  uint32_t GetRowCount() const { return static_cast<uint32_t>(rows_.size()); }
  const ListItem* GetRow(int32_t i) const {
    return i >= 0 && static_cast<size_t>(i) < rows_.size() ? &rows_[static_cast<size_t>(i)] : nullptr;
  }
  bool HasRow(const char* text) const;

 protected:
  int32_t RowAt(float x, float y);
  int32_t VisibleRows() const;
  void Draw();

  int32_t values_[4] = {-1, -1, -1, -1};
  std::vector<ListItem> rows_;
  int32_t rowHeight_ = 1;
  int32_t offset_ = 0;  // first visible row, in pixels
  int32_t hovered_ = -1;
  int32_t words_[2] = {};
};

class CMenuFileList : public CMenuScrollingList {
 public:
  void CallMethod(int32_t n) override;
  // Rows from the directory's entries ("." and ".." included, as the
  // directory search gives them): not an excluded name, an extension among
  // the filters (any, without filters), no row twice.
  void Rebuild();
  void SetDirectory(const char* path) { directory_ = path != nullptr ? path : ""; }
  void AddFilter(const char* extension) {
    if (extension != nullptr) filters_.push_back(extension);
  }
  void AddExcluded(const char* name) {
    if (name != nullptr) excluded_.push_back(name);
  }

 private:
  std::vector<std::string> filters_;
  std::vector<std::string> excluded_;
  std::string directory_;
  uint8_t options_[2] = {};
};
