// The engine of the benchmark program, shared by all its files so that the
// benchmark that happens to run first does not decide how the engine
// allocates for the rest: free lists and a 1 MiB resource arena, as a game
// runs, and the headless driver. Brought up on first use, not by a static constructor: the
// engine's own static block may not be constructed yet when a file's
// statics are.
#pragma once

#include <string>

#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"

// Initialised, not opened: plug-ins may still register.
inline void BenchEngineInitialised() {
  static const bool up = [] {
    EngineUseHeadlessDriver();
    return EngineInit(nullptr, 0, 1u << 20) == 1;
  }();
  (void)up;
}

// Opened and started: the modules' objects can be made.
inline void BenchEngineStarted() {
  BenchEngineInitialised();
  static const bool started = [] {
    static int window = 1;
    return EngineOpen(&window) == 1 && EngineStart() == 1;
  }();
  (void)started;
}

// A folder of the program's own behind a file system of its own, registered
// beside the other files' ones: the registry is opened once for the whole
// program. Each benchmark makes its folder the default before it runs
// (FileSystemsSetDefault), as the order of the benchmarks is not fixed.
inline FileSystem* BenchFileSystem(const std::string& root, const char* name) {
  static const bool open = [] { return FileSystemsOpen(0) == 1; }();
  (void)open;
  FileSystem* fs = Win32FileSystemCreate(4, root.c_str(), name);
  if (fs != nullptr && FileSystemsRegister(fs) == 0) return nullptr;
  return fs;
}
