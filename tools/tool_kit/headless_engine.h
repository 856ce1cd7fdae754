// The engine as the tools, some tests and benchmarks run it: a driver
// (the headless one, which draws nothing, unless a drawing driver is
// installed, then on an off-screen window of its own), initialised, the
// plug-ins attached, opened and started, a folder of the disk as the
// default file system, BMP and PNG registered; and the "error:" line the
// tools end a failure with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/data_report.h"

struct Image;
struct Stream;

namespace platform {
class FileReplacement;
}

namespace toolkit {

struct EngineOptions {
  // Installs the drawing driver before the engine initialises, and has the
  // engine open on an off-screen window of width x height named window;
  // null: the headless driver and no window.
  void (*installDriver)() = nullptr;
  const char* window = "tool";
  int32_t width = 640, height = 480;
  uint32_t flags = 0;
  uint32_t arena = 0;  // the resource arena's size in bytes
  // Runs between initialising and opening, where plug-ins register.
  int32_t (*attach)() = nullptr;
  // The default file system over a folder, ending in '/' ("" the current
  // one); none when fileSystem is false.
  bool fileSystem = true;
  std::string root;
  bool imageFormats = true;
};

// Brings the engine up step by step. False when a step fails, with
// *failure (when given) naming it: "the window cannot be made", "the
// engine did not initialise", "the plug-ins did not attach", "the engine
// did not open", "the engine did not start", "no file system" or "the
// image formats cannot be registered". StopEngine then takes down what
// came up.
bool StartEngine(const EngineOptions& start, std::string* failure = nullptr);

// The window the engine opened on (null for the headless driver).
void* EngineWindow();

// Unregisters the default file system, takes the engine down as far as it
// came up and closes the window.
void StopEngine();

// The headless engine over the current folder with the attach step;
// BMP and PNG registered unless `imageFormats` is false.
bool StartHeadlessEngine(int32_t (*attach)() = nullptr, bool imageFormats = true);
void StopHeadlessEngine();

// Prints "error: MESSAGE", with the engine's pending error record when it
// holds one (and clears it), and returns the exit status 1.
int Fail(const std::string& message);

// Why the engine did not read an input it was handed, from its pending
// error record (cleared): cut short when the reader ran out of bytes, else
// not the expected format.
DataProblem EngineReadProblem();
// Why a file read whole holds no chunk of the kind looked for: cut short
// when it is shorter than one chunk's header (a copy that broke off), else
// some other kind of file. The engine's pending error record is cleared.
DataProblem MissingChunkProblem(size_t fileSize);
// What follows an input's name when the engine did not read it as an
// image: "is cut short (an image)", from the pending error record.
std::string ImageReadProblem();
// What follows a dictionary file's name when it holds no texture
// dictionary (`found` false) or one that does not read.
std::string DictionaryReadProblem(bool found, size_t fileSize);

// One of the engine's image writers over a stream: PNGImageStreamWrite,
// BMPImageStreamWrite.
using ImageWriter = Image* (*)(Image* image, Stream* stream);

// The engine's writer for a file's extension (".png" or ".PNG", ".bmp" or
// ".BMP"); null for any other.
ImageWriter ImageWriterFor(const std::string& path);

// Writes an image into a replacement's file, not yet committed. It goes
// through the replacement's own descriptor, which holds the temporary
// file's lock: where locks are record locks, closing any other descriptor
// of the file would drop the lock before the rename. False when the writer
// is null or anything fails.
bool WriteImage(Image* image, ImageWriter writer, platform::FileReplacement* replacement);

// Writes an image file as a whole new file, through `writer` or (when
// null) the engine's writer for its extension: the old file stays as it
// was when anything fails.
bool WriteImageFile(Image* image, const std::string& path, ImageWriter writer = nullptr);

}  // namespace toolkit
