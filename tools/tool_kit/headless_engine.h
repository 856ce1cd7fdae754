// The engine as the file tools run it: the headless driver (nothing is
// drawn), the current directory as the default file system, BMP and PNG
// registered; and the "error:" line they end a failure with.
#pragma once

#include <cstdint>
#include <string>

struct Image;

namespace toolkit {

// Opens and starts the engine. `attach`, when given, runs between
// initialising and opening, where plug-ins register; BMP and PNG are
// registered unless `imageFormats` is false. False when any step fails.
bool StartHeadlessEngine(int32_t (*attach)() = nullptr, bool imageFormats = true);

// Unregisters the default file system and takes the engine down.
void StopHeadlessEngine();

// Prints "error: MESSAGE", with the engine's pending error record when it
// holds one (and clears it), and returns the exit status 1.
int Fail(const std::string& message);

// Writes an image file through the engine's writer for its extension, as a
// whole new file: the old file stays as it was when anything fails.
bool WriteImageFile(Image* image, const std::string& path);

}  // namespace toolkit
