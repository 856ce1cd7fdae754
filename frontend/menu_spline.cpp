// The spline item: one engine spline read by name.
#include "frontend/menu_spline.h"

#include <cstdio>

#include "engine/world/plugins/spline/spline.h"

CMenuSpline::CMenuSpline(const char* name) {
  if (name == nullptr) return;
  char path[300];
  std::snprintf(path, sizeof path, "FRONTEND\\SPLINES\\%s", name);
  spline_ = SplineReadFile(path);
}

CMenuSpline::~CMenuSpline() {
  if (spline_ != nullptr) SplineDestroy(spline_);
}
