// CPlatformEngine: the platform of the running system, a CPlatform built on
// the 3D engine. Its files are the engine's file-system layer: 32 slots,
// handle = slot + 1, 0 for failure; a handle outside 1..32 or naming an
// empty slot makes every file operation answer 0.
//
// Textures, dictionaries, the 2D quad batch and the engine's open and
// close are the engine-backed parts still to come; until then those slots
// stay pure here.
#pragma once

#include "shell/base/platform.h"

struct FileSystemFile;

class CPlatformEngine : public CPlatform {
 public:
  static constexpr int kFileSlots = 32;

  CPlatformEngine() = default;
  ~CPlatformEngine() override;  // closes every file still open

  int32_t GetPlatformId() override { return -1; }
  const char* GetPlatformName() override { return "???"; }
  // Any mode the engine's files understand ("r", "w", "a", their "+"
  // forms, "b"), in the first empty slot.
  int OpenFile(const char* name, const char* mode) override;
  // "rb" when reading, else "wb".
  int OpenFileForAccess(const char* name, bool forReading) override;
  size_t ReadFile(void* buffer, size_t itemSize, size_t count, int handle) override;
  size_t WriteFile(const void* buffer, size_t itemSize, size_t count, int handle) override;
  int32_t SeekFile(int32_t offset, int32_t origin, int handle) override;
  int32_t GetFileSize(int handle) override;
  int32_t GetFileSizeByName(const char* name) override;
  void CloseFile(int handle) override;
  int32_t TellFile(int handle) override;
  // The text, unchanged, to the standard output and to the debugger.
  void DebugOutput(const char* text) override;

 private:
  FileSystemFile* FileOf(int handle) const;

  FileSystemFile* files_[kFileSlots] = {};
};
