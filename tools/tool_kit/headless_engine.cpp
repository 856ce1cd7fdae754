// The engine bring-up and failure line shared by the tools.
#include "tools/tool_kit/headless_engine.h"

#include <cctype>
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
#include "engine/core/stream.h"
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

// The image formats the engine is given, each with its writer over a
// stream.
struct ImageFormat {
  const char* extension;
  ImageFileReader reader;
  ImageFileWriter writer;
  ImageWriter streamWriter;
};
// StartEngine registers these rows and ImageWriterFor searches them, so a format added here gains
// both. Extensions are lower case without the dot, because ImageWriterFor puts the dot in front
// and derives the upper-case spelling itself.
const ImageFormat kImageFormats[] = {{"bmp", BMPImageRead, BMPImageWrite, BMPImageStreamWrite},
                                     {"png", PNGImageRead, PNGImageWrite, PNGImageStreamWrite}};

// A custom stream's write: into the stdio stream it was given.
int32_t WriteToFile(void* file, const void* buffer, size_t count) {
  // With an item size of 1, fwrite returns the number of bytes written, so a short write, say 100
  // of 512, answers 0; a count of 0 answers 1.
  return std::fwrite(buffer, 1, count, static_cast<FILE*>(file)) == count ? 1 : 0;
}

}  // namespace

bool StartEngine(const EngineOptions& start, std::string* failure) {
  if (start.installDriver != nullptr) {
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = Procedure;
    cls.lpszClassName = start.window;
    // The result goes untested because the class outlives StopEngine: a second start with the same
    // name finds it already registered, and the window can still be created from it.
    RegisterClassExA(&cls);
    // Without WS_VISIBLE the window stays hidden, and a plain WS_POPUP has no border to take from
    // width x height.
    g_window = CreateWindowExA(0, start.window, start.window, WS_POPUP, 0, 0, start.width, start.height, nullptr,
                               nullptr, nullptr, nullptr);
    if (g_window == nullptr) return Failed("the window cannot be made", failure);
    start.installDriver();
  } else {
    EngineUseHeadlessDriver();
  }
  if (EngineInit(nullptr, start.flags, start.arena) == 0) return Failed("the engine did not initialise", failure);
  if (start.attach != nullptr && start.attach() == 0) return Failed("the plug-ins did not attach", failure);
  // The engine gets the address of the handle, not the handle itself, which is why g_window is a
  // static rather than a local of this function.
  void* parameter = g_window != nullptr ? static_cast<void*>(&g_window) : static_cast<void*>(&g_placeholder);
  if (EngineOpen(parameter) == 0) return Failed("the engine did not open", failure);
  if (EngineStart() == 0) return Failed("the engine did not start", failure);
  if (start.fileSystem) {
    FileSystemsOpen(0);
    FileSystem* fs = Win32FileSystemCreate(4, start.root.c_str(), "unc");
    if (fs == nullptr || FileSystemsRegister(fs) == 0) return Failed("no file system", failure);
    // StopEngine is handed no pointer and finds the file system to unregister by asking for the
    // default.
    FileSystemsSetDefault(fs);
  }
  if (start.imageFormats) {
    for (const ImageFormat& format : kImageFormats) {
      if (ImageRegisterFileFormat(format.extension, format.reader, format.writer) == 0)
        return Failed("the image formats cannot be registered", failure);
    }
  }
  return true;
}

void* EngineWindow() { return g_window; }

void StopEngine() {
  // The tests run from the highest state down, each teardown call leaving the state the next test
  // looks for. An engine that only got as far as opening thus skips EngineStop and goes through
  // EngineClose and EngineTerm.
  if (EngineGetState() == kEngineStateStarted) {
    FileSystem* fs = FileSystemsGetDefault();
    if (fs != nullptr) FileSystemsUnregister(fs);
    EngineStop();
  }
  if (EngineGetState() == kEngineStateOpen) EngineClose();
  if (EngineGetState() == kEngineStateInitialised) EngineTerm();
  // Last, as the engine was opened on this window. Clearing the handle makes a later headless
  // start pass the placeholder instead of a dead window.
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
  // Fetched only to clear it: the answer comes from the size alone, and a record left pending
  // would show up in a later Fail line.
  ErrorGetAndClear(&record);
  return fileSize < kChunkHeaderSize ? DataProblem::kCutShort : DataProblem::kNotFormat;
}

std::string ImageReadProblem() { return DataProblemReason(EngineReadProblem(), "an image"); }

std::string DictionaryReadProblem(bool found, size_t fileSize) {
  if (!found) return DataProblemReason(MissingChunkProblem(fileSize), "no texture dictionary");
  return DataProblemReason(EngineReadProblem(), "its dictionary does not read");
}

ImageWriter ImageWriterFor(const std::string& path) {
  // The extension of the file written: a link's target's, as the
  // replacement follows the link.
  const std::string file = platform::ReplacedFile(path);
  // The last dot of the whole path counts: "a.b.png" gives ".png", while "dir.d/file" gives
  // ".d/file", which matches no format and so ends in null.
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return nullptr;
  for (const ImageFormat& format : kImageFormats) {
    std::string lower = std::string(".") + format.extension, upper = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (file.compare(dot, std::string::npos, lower) == 0 || file.compare(dot, std::string::npos, upper) == 0)
      return format.streamWriter;
  }
  return nullptr;
}

bool WriteImage(Image* image, ImageWriter writer, platform::FileReplacement* replacement) {
  FILE* file = replacement->file();
  if (writer == nullptr || file == nullptr) return false;
  StreamCustomDescriptor custom;
  custom.write = WriteToFile;
  custom.data = file;
  Stream* stream = StreamOpen(kStreamCustom, kStreamWrite, &custom);
  if (stream == nullptr) return false;
  // The writer's result alone does not settle it: the stream's own failed flag is read too, and
  // that has to happen before StreamClose ends the stream.
  const bool written = writer(image, stream) != nullptr && !stream->failed;
  StreamClose(stream, nullptr);
  return written;
}

bool WriteImageFile(Image* image, const std::string& path, ImageWriter writer) {
  // Settled before the replacement exists, so a path with an unsupported extension returns without
  // starting one.
  if (writer == nullptr) writer = ImageWriterFor(path);
  if (writer == nullptr) return false;
  platform::FileReplacement replacement(path);
  // Commit takes whether the writing failed, hence the negation, and it is called in both cases.
  return replacement.Commit(!WriteImage(image, writer, &replacement));
}

}  // namespace toolkit
