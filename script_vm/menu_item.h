// CMenuItem: the common base of everything a loaded program names: objects,
// containers, variables, fonts and animations. It carries the item's number
// within its table and its name, both set by the loader; the name points
// into the program's names and is not owned. It sits in script_vm because
// the loader and the instructions handle items of every kind; the front end
// derives its classes (CMenuObject, CMenuContainer, ...) from it.
#pragma once

#include <cstdint>

class CMenuItem {
 public:
  CMenuItem() = default;
  virtual ~CMenuItem();
  CMenuItem(const CMenuItem&) = delete;
  CMenuItem& operator=(const CMenuItem&) = delete;

  void SetIndex(uint32_t number) { number_ = number; }
  uint32_t GetIndex() const { return number_; }
  void SetName(const char* name) { name_ = name; }
  const char* GetName() const { return name_; }

 private:
  uint32_t number_ = 0;
  const char* name_ = nullptr;
};
