// The walk `scenetool info` makes over a scene or model file, as the town's
// scene loader reads one: each top-level chunk in turn, a dictionary made
// current for what follows, records numbered from 0 over clumps and
// instances in file order, an instance cloned from an earlier record,
// other chunks skipped. What it read is printed line by line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/vector.h"

struct Clump;
struct TextureDictionary;
struct World;

namespace scene {

// What a walk read, in file order: the records (clumps and instance
// copies), the indexes of the records that are instance copies, the
// worlds and the texture dictionaries.
struct SceneObjects {
  std::vector<Clump*> records;
  std::vector<size_t> instances;
  std::vector<World*> worlds;
  std::vector<TextureDictionary*> dictionaries;
};

// The report, or false with `error` as "OFFSET: text". The engine must be
// open with the world modules attached. With `kept`, a walk that succeeds
// hands what it read to the caller (SceneObjectsDestroy) instead of
// destroying it.
bool SceneInfo(const std::vector<uint8_t>& bytes, std::string* report, std::string* error,
               SceneObjects* kept = nullptr);
void SceneObjectsDestroy(SceneObjects* objects);

// The file's objects read as `SceneInfo` reads them, then the segment's
// hits: "hit sector=S triangle=K t=T" for every world's triangles, then
// "hit atomic=I.J triangle=K t=T" for each record's atomics, numbered as
// the report numbers them, in the order the queries call back, and
// "hits=N".
bool ScenePick(const std::vector<uint8_t>& bytes, const Vector3& start, const Vector3& end, std::string* report,
               std::string* error);

}  // namespace scene
