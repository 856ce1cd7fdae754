// The engine bring-up and failure line shared by the tools.
#include "tools/tool_kit/headless_engine.h"

#include <cstdio>

#include "base/data_report.h"
#include "engine/core/bmp_image.h"
#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/engine_instance.h"
#include "engine/core/errors.h"
#include "engine/core/file_system.h"
#include "engine/core/headless_driver.h"
#include "engine/core/image.h"
#include "engine/core/png_image.h"
#include "platform/files/file_replacement.h"
#include "platform/win32/user32.h"

namespace toolkit {

namespace {

// What the engine opens on: the tool's window, or a placeholder for the
// headless driver (which never looks at it).
HWND g_window = nullptr;
int g_placeholder = 1;

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

bool Failed(const char* step, std::string* failure) {
  if (failure != nullptr) *failure = step;
  return false;
}

}  // namespace

bool StartEngine(const EngineOptions& start, std::string* failure) {
  if (start.installDriver != nullptr) {
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = Procedure;
    cls.lpszClassName = start.window;
    RegisterClassExA(&cls);
    g_window = CreateWindowExA(0, start.window, start.window, WS_POPUP, 0, 0, start.width, start.height, nullptr,
                               nullptr, nullptr, nullptr);
    if (g_window == nullptr) return Failed("the window cannot be made", failure);
    start.installDriver();
  } else {
    EngineUseHeadlessDriver();
  }
  if (EngineInit(nullptr, start.flags, start.arena) == 0) return Failed("the engine did not initialise", failure);
  if (start.attach != nullptr && start.attach() == 0) return Failed("the plug-ins did not attach", failure);
  void* parameter = g_window != nullptr ? static_cast<void*>(&g_window) : static_cast<void*>(&g_placeholder);
  if (EngineOpen(parameter) == 0) return Failed("the engine did not open", failure);
  if (EngineStart() == 0) return Failed("the engine did not start", failure);
  if (start.fileSystem) {
    FileSystemsOpen(0);
    FileSystem* fs = Win32FileSystemCreate(4, start.root.c_str(), "unc");
    if (fs == nullptr || FileSystemsRegister(fs) == 0) return Failed("no file system", failure);
    FileSystemsSetDefault(fs);
  }
  if (start.imageFormats && (ImageRegisterFileFormat("bmp", BMPImageRead, BMPImageWrite) == 0 ||
                             ImageRegisterFileFormat("png", PNGImageRead, PNGImageWrite) == 0))
    return Failed("the image formats cannot be registered", failure);
  return true;
}

void* EngineWindow() { return g_window; }

void StopEngine() {
  if (EngineGetState() == kEngineStateStarted) {
    FileSystem* fs = FileSystemsGetDefault();
    if (fs != nullptr) FileSystemsUnregister(fs);
    EngineStop();
  }
  if (EngineGetState() == kEngineStateOpen) EngineClose();
  if (EngineGetState() == kEngineStateInitialised) EngineTerm();
  if (g_window != nullptr) DestroyWindow(g_window);
  g_window = nullptr;
}

bool StartHeadlessEngine(int32_t (*attach)(), bool imageFormats) {
  EngineOptions start;
  start.attach = attach;
  start.imageFormats = imageFormats;
  return StartEngine(start);
}

void StopHeadlessEngine() { StopEngine(); }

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

DataProblem EngineReadProblem() {
  ErrorRecord record;
  ErrorGetAndClear(&record);
  return ErrorRanOutOfBytes(record) ? DataProblem::kCutShort : DataProblem::kNotFormat;
}

DataProblem MissingChunkProblem(size_t fileSize) {
  ErrorRecord record;
  ErrorGetAndClear(&record);
  return fileSize < kChunkHeaderSize ? DataProblem::kCutShort : DataProblem::kNotFormat;
}

std::string ImageReadProblem() { return DataProblemReason(EngineReadProblem(), "an image"); }

std::string DictionaryReadProblem(bool found, size_t fileSize) {
  if (!found) return DataProblemReason(MissingChunkProblem(fileSize), "no texture dictionary");
  return DataProblemReason(EngineReadProblem(), "its dictionary does not read");
}

bool WriteImageFile(Image* image, const std::string& path) {
  platform::FileReplacement replacement(path);
  if (!replacement.ok()) return false;
  return replacement.Commit(ImageWriteFile(image, replacement.path().c_str()) == nullptr);
}

}  // namespace toolkit
