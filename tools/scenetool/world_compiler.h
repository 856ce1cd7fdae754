// The world compiler: static triangles into a world chunk whose planes
// split the triangles until every sector holds at most N triangles and
// 65535 vertices. A node splits on the axis where its triangles' centroids
// spread most (ties x, y, z) at the centroid of rank floor(count / 2):
// below it left, else right; an empty side tries the next axis, and a node
// no axis can split stays one sector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/world/material.h"
#include "tools/scenetool/obj_mesh.h"

namespace scene {

struct CompilerTriangle {
  uint32_t v[3];
  uint16_t material;  // index in the world's list
};

struct CompilerInput {
  std::vector<ObjVertex> vertices;
  std::vector<CompilerTriangle> triangles;
  uint32_t format = 0;  // strips, lit, modulate, and bits 2, 3, 4 for uvs, colours, normals
  int sectorTriangles = 1024;
  const MaterialList* materials = nullptr;
};

// The world chunk (its sectors' extension chunks empty); false with a
// message.
bool CompileWorld(const CompilerInput& input, std::vector<uint8_t>* out, std::string* error);

}  // namespace scene
