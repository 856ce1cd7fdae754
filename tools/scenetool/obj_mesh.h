// The OBJ meshes of scene descriptions: positions with optional vertex
// colours, texture coordinates, normals and faces, each distinct (v, vt,
// vn) triple becoming one vertex in order of first use and each polygon
// fanned from its first corner, so that a triangle's front is where
// e1 x e2 points.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/vector.h"

namespace scene {

struct ObjVertex {
  Vector3 position;
  float u = 0, v = 0;
  uint8_t color[4] = {255, 255, 255, 255};
  Vector3 normal;
};

struct ObjTriangle {
  uint32_t v[3];
  std::string material;  // from usemtl, empty when none was given
  int line;              // of its face, for messages
};

struct ObjMesh {
  std::vector<ObjVertex> vertices;
  std::vector<ObjTriangle> triangles;
  bool hasTexCoords = false;
  bool hasColors = false;
  bool hasNormals = false;
};

// What stopped a build: the file at fault and its line, or line 0 when
// the fault is the file's as a whole; no path when the text names the
// file itself (one refused before any line of it was read).
struct ParseError {
  std::string path;
  int line = 0;
  std::string text;
};

// The most distinct vertices one OBJ may make. A world's compiler splits
// them into sectors of at most 65535; one geometry takes at most 65535.
constexpr size_t kObjMaxVertices = size_t(1) << 24;

// Parses OBJ text; false with the error's line and text.
bool ParseObj(const std::string& text, const std::string& path, ObjMesh* mesh, ParseError* error);

}  // namespace scene
