// Builds a scene or model file from its description: textures (embedded in
// the scene's dictionary of images when they come from image files),
// materials, the world through the world compiler, clumps made of engine
// objects and written through the scene writers, and instances. The
// engine must be open with the world modules attached and the bmp and png
// image formats registered. One description always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/scenetool/description.h"

namespace scene {

bool BuildFromFile(const std::string& descriptionPath, std::vector<uint8_t>* out, ParseError* error);
// The same from the description's text; its relative paths start at
// `path`'s folder.
bool BuildFromText(const std::string& text, const std::string& path, std::vector<uint8_t>* out, ParseError* error);

}  // namespace scene
