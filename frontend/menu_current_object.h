// The script host's current object ("this" of script statements): a page,
// a dialog or a plain object, not owned. Container operations that run
// script code make the container current for their duration and restore
// the previous one; MenuCurrentObjectScope does exactly that.
#pragma once

class CMenuItem;

CMenuItem* GetMenuCurrentObject();
void SetMenuCurrentObject(CMenuItem* item);

class MenuCurrentObjectScope {
 public:
  explicit MenuCurrentObjectScope(CMenuItem* item) : saved_(GetMenuCurrentObject()) { SetMenuCurrentObject(item); }
  ~MenuCurrentObjectScope() { SetMenuCurrentObject(saved_); }
  MenuCurrentObjectScope(const MenuCurrentObjectScope&) = delete;
  MenuCurrentObjectScope& operator=(const MenuCurrentObjectScope&) = delete;

 private:
  CMenuItem* saved_;
};
