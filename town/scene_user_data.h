// The scene's reading of user data: the strings that name a clump (from
// the string arrays of its atomics' geometries, then of the frames below
// its root frame, depth first) and a ground material's surface code (the
// first value of its first array when that is an integer array named
// "maxMatID").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Clump;
struct Material;

// Up to `most` strings, each cut to 127 characters; the count found.
int32_t CollectUserStrings(Clump* clump, int32_t most, std::vector<std::string>* out);
// True with the value when the material carries a "maxMatID" code.
bool ReadMaterialCode(const Material* material, int32_t* code);
