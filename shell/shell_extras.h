// Small shell routines that no start-up step calls: the configuration
// reader of "config.xml", the application's option parser, and strings
// with a length before them in a C file. Each is bounded: an option that
// wants a word at the end of the line takes none, and a stored length
// larger than the reader's buffer is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// "config.xml": <config> with <screenresolution width height depth windowed
// vsync exclusivekeyboard> (the last three true only when equal to 1; an
// attribute left out changes nothing) and <assetpath> (its text becomes the
// script host's resource root). False when the file does not load or has
// no <config>.
bool ReadConfig(const char* name = "config.xml");

struct AppOptions {
  std::string scriptsDirectory = "DATA\\SCRIPTS";
  uint32_t flags = 0;  // bit 0: -buildtd
};
enum : uint32_t { kOptionBuildTextureDictionaries = 1 };
// "-scripts DIR", "-buildtd", "-log WORD", "-framelock WORD"; other words
// are skipped.
void ParseAppOptions(const char* const* words, int count, AppOptions* options);

// A 4-byte little-endian length, then the bytes.
bool WriteLengthPrefixed(FILE* file, const char* text);
// Into buffer with a terminating 0; false (nothing read past the length)
// when the file ends early or the text does not fit in size - 1 bytes.
bool ReadLengthPrefixed(FILE* file, char* buffer, size_t size);
