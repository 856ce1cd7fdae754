// MenuProgramFactory: the loader's hook for the program's items whose
// classes belong to the front end (plain objects, pages, dialogs, fonts,
// animations) and for what those items do when the program changes around
// them. The base keeps each record as plain loaded data (a CMenuLoadedItem
// pointing at its record); the front end derives from it to build its own
// classes. The interpreter owns and deletes every item the factory makes.
#pragma once

#include <cstdint>

#include "script_vm/meex_image.h"
#include "script_vm/menu_item.h"

// An item kept as its loaded record only.
class CMenuLoadedItem : public CMenuItem {
 public:
  explicit CMenuLoadedItem(const void* record) : record_(record) {}
  const void* GetRecord() const { return record_; }

 private:
  const void* record_ = nullptr;
};

class MenuProgramFactory {
 public:
  virtual ~MenuProgramFactory() = default;
  // A plain object (class -1): it takes its record and the custom values
  // of the store that belong to it.
  virtual CMenuItem* CreateObject(const MeexImage::Object& record, uint32_t* customValues);
  // An object made by a registered class's factory takes its record.
  virtual void InitObject(CMenuItem* object, const MeexImage::Object& record, uint32_t* customValues);
  // Pages and dialogs get their children as object-table entries (null for
  // objects of unregistered classes).
  virtual CMenuItem* CreatePage(const MeexImage::Container& record, CMenuItem* const* children, uint32_t count);
  virtual CMenuItem* CreateDialog(const MeexImage::Container& record, CMenuItem* const* children, uint32_t count);
  // Fonts get their names here (and load their textures).
  virtual CMenuItem* CreateFont(const MeexImage::Font& record);
  virtual CMenuItem* CreateAnimation(const MeexImage::Animation& record);

  virtual void RefreshText(CMenuItem* /*object*/) {}
  virtual void UpdateAnimation(CMenuItem* /*animation*/, float /*dt*/) {}
  virtual void ForgetTexture(void* /*handle*/) {}
};
