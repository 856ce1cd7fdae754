// The headless engine bring-up and failure line shared by the file tools.
#include "tools/tool_kit/headless_engine.h"

#include <cstdio>

#include "engine/core/bmp_image.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "platform/files/file_replacement.h"

namespace toolkit {

bool StartHeadlessEngine(int32_t (*attach)(), bool imageFormats) {
  EngineUseHeadlessDriver();
  static int window = 1;
  if (EngineInit(nullptr, 0, 0) == 0 || (attach != nullptr && attach() == 0) || EngineOpen(&window) == 0 ||
      EngineStart() == 0)
    return false;
  FileSystemsOpen(0);
  FileSystem* fs = Win32FileSystemCreate(4, "", "unc");
  if (fs == nullptr || FileSystemsRegister(fs) == 0) return false;
  FileSystemsSetDefault(fs);
  if (!imageFormats) return true;
  return ImageRegisterFileFormat("bmp", BMPImageRead, BMPImageWrite) != 0 &&
         ImageRegisterFileFormat("png", PNGImageRead, PNGImageWrite) != 0;
}

void StopHeadlessEngine() {
  FileSystem* fs = FileSystemsGetDefault();
  if (fs != nullptr) FileSystemsUnregister(fs);
  EngineStop();
  EngineClose();
  EngineTerm();
}

int Fail(const std::string& message) {
  ErrorRecord record;
  ErrorGetAndClear(&record);
  if (record.code != kErrorNone) {
    std::printf("error: %s (error %d/0x%08X)\n", message.c_str(), record.pluginId, record.code);
  } else {
    std::printf("error: %s\n", message.c_str());
  }
  return 1;
}

bool WriteImageFile(Image* image, const std::string& path) {
  platform::FileReplacement replacement(path);
  if (!replacement.ok()) return false;
  return replacement.Commit(ImageWriteFile(image, replacement.path().c_str()) == nullptr);
}

}  // namespace toolkit
