// The walk `scenetool info` makes over a scene or model file, as the town's
// scene loader reads one: each top-level chunk in turn, a dictionary made
// current for what follows, records numbered from 0 over clumps and
// instances in file order, an instance cloned from an earlier record,
// other chunks skipped. What it read is printed line by line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scene {

// The report, or false with `error` as "OFFSET: text". The engine must be
// open with the world modules attached.
bool SceneInfo(const std::vector<uint8_t>& bytes, std::string* report, std::string* error);

}  // namespace scene
