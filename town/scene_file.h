// What the town's and the shop's scene walks share: the whole file read
// through the engine's file layer, a texture dictionary chunk of either
// kind, and the engine's error record
// cleared between chunks so one chunk's failure is not reported by the next.
#pragma once

#include <cstdint>
#include <vector>

#include "base/data_report.h"
#include "engine/core/stream.h"

struct TextureDictionary;

namespace scene_file {

// The file's bytes; false (and nothing) when it cannot be opened.
bool ReadAll(const char* path, std::vector<uint8_t>* bytes);

// A 0x16 (native) or 0x23 (images) dictionary chunk's body; null when it
// does not read.
TextureDictionary* ReadDictionary(uint32_t type, const uint8_t* body, uint32_t length);

void ClearEngineError();

// What a chunk whose length runs past the end of the file says of the
// file, from the chunk's 12-byte header: cut short when the header is one
// the engine writes (a copy that broke off), else not a scene at all.
DataProblem OverrunProblem(const uint8_t* header);

}  // namespace scene_file
