// What the plug-in benchmarks share: the engine started once for the whole
// program with every plug-in attached, and a set-up check that stops the
// run rather than time something broken.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "engine/core/engine.h"
#include "engine/core/headless_driver.h"
#include "engine/world/plugins/plugin_attach.h"

namespace benchengine {

inline void Require(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
    std::abort();
  }
}

inline void EngineUp() {
  static const bool up = [] {
    EngineUseHeadlessDriver();
    static int window = 1;
    return EngineInit(nullptr, kEngineFlagNoFreeLists, 0) != 0 && EngineAttachPlugins() == 1 &&
           EngineOpen(&window) == 1 && EngineStart() == 1;
  }();
  Require(up, "the engine did not start");
}

}  // namespace benchengine
