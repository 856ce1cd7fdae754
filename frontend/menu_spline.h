// CMenuSpline: a named item of the front end holding an engine spline read
// from "FRONTEND\SPLINES\<name>" (a spline chunk file). Nothing registers
// or creates it in the game; a screen that wanted a camera or object path
// would keep one. The spline is destroyed with the item.
#pragma once

#include "script_vm/menu_item.h"

struct Spline;

class CMenuSpline : public CMenuItem {
 public:
  // Reads the spline of that name (none when the file does not read).
  explicit CMenuSpline(const char* name);
  ~CMenuSpline() override;

  Spline* GetSpline() const { return spline_; }

 private:
  Spline* spline_ = nullptr;
};
