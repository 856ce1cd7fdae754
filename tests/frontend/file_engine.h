// The engine as the front end's file readers (movies, splines) meet it in
// the tests: the headless driver, and a folder (a TempDirectory, for the
// files a test writes) as the default file system.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"

namespace frontendtest {

// The default file system is rooted at `folder`; `attach`, when given,
// registers plug-ins between initialising and opening. Call under
// ASSERT_NO_FATAL_FAILURE.
inline void StartFileEngine(const std::string& folder, int32_t (*attach)() = nullptr) {
  EngineUseHeadlessDriver();
  static int window = 1;
  ASSERT_NE(EngineInit(nullptr, 0, 0), 0);
  if (attach != nullptr) {
    ASSERT_NE(attach(), 0);
  }
  ASSERT_NE(EngineOpen(&window), 0);
  ASSERT_NE(EngineStart(), 0);
  FileSystemsOpen(0);
  FileSystem* fs = Win32FileSystemCreate(4, (folder + "/").c_str(), "unc");
  ASSERT_NE(fs, nullptr);
  ASSERT_NE(FileSystemsRegister(fs), 0);
  FileSystemsSetDefault(fs);
}

inline void StopFileEngine() {
  FileSystem* fs = FileSystemsGetDefault();
  if (fs != nullptr) FileSystemsUnregister(fs);
  EngineStop();
  EngineClose();
  EngineTerm();
}

}  // namespace frontendtest
