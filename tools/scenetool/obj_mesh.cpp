// The OBJ reader of obj_mesh.h.
#include "tools/scenetool/obj_mesh.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

namespace scene {

namespace {

// Returns false so that a caller can set the error and leave in one statement.
bool Fail(ParseError* error, const std::string& path, int line, const std::string& text) {
  *error = ParseError{path, line, text};
  return false;
}

// The whole word must be one finite number: "1.5x", "nan" and "1e999" (which overflows to
// infinity) are refused, and `out` is then left as it was.
bool Number(const std::string& word, float* out) {
  if (word.empty()) return false;
  char* end = nullptr;
  const float value = std::strtof(word.c_str(), &end);
  if (end != word.c_str() + word.size() || !std::isfinite(value)) return false;
  *out = value;
  return true;
}

// An index of an OBJ face: 1-based, or negative counting back from the
// last element read so far.
bool Index(const std::string& word, size_t count, int64_t* out) {
  // With 8 elements read, "3" gives 2 and "-1" gives 7, while "0", "9" and "-9" are refused. The
  // count is that of the moment, so a face cannot refer to elements further down the file.
  if (word.empty()) return false;
  char* end = nullptr;
  const long long value = std::strtoll(word.c_str(), &end, 10);
  if (end != word.c_str() + word.size() || value == 0) return false;
  const int64_t index = value > 0 ? value - 1 : static_cast<int64_t>(count) + value;
  if (index < 0 || index >= static_cast<int64_t>(count)) return false;
  *out = index;
  return true;
}

uint8_t ColorByte(float value) {
  if (!(value > 0)) return 0;
  if (value >= 1) return 255;
  return static_cast<uint8_t>(std::lround(value * 255.0f));
}

}  // namespace

bool ParseObj(const std::string& text, const std::string& path, ObjMesh* mesh, ParseError* error) {
  *mesh = ObjMesh();
  struct Position {
    Vector3 at;
    bool colored;
    uint8_t color[4];
  };
  std::vector<Position> positions;
  std::vector<std::pair<float, float>> texCoords;
  std::vector<Vector3> normals;
  // Finds the output vertex already made for a (v, vt, vn) triple; the value is its index in
  // `mesh->vertices`.
  std::map<std::tuple<int64_t, int64_t, int64_t>, uint32_t> vertexOf;
  std::string material;
  std::istringstream lines(text);
  std::string raw;
  int line = 0;
  while (std::getline(lines, raw)) {
    ++line;
    const size_t hash = raw.find('#');
    if (hash != std::string::npos) raw.erase(hash);
    std::istringstream in(raw);
    std::vector<std::string> words;
    // Splitting on white space also drops the carriage return of a CRLF line.
    for (std::string w; in >> w;) words.push_back(w);
    if (words.empty()) continue;
    const std::string& key = words[0];
    // Grouping, smoothing and material library statements are skipped with their arguments
    // unchecked. Other unknown words are an error at the end of the chain.
    if (key == "o" || key == "g" || key == "s" || key == "mtllib") continue;
    if (key == "v") {
      Position p{};
      float c[3] = {1, 1, 1};
      // Seven words are the key, three coordinates and three colour parts; four words are a vertex
      // without colour, which keeps white.
      const bool colored = words.size() == 7;
      if ((words.size() != 4 && !colored) || !Number(words[1], &p.at.x) || !Number(words[2], &p.at.y) ||
          !Number(words[3], &p.at.z))
        return Fail(error, path, line, "a vertex is v X Y Z [R G B]");
      for (int i = 0; colored && i < 3; ++i)
        if (!Number(words[4 + i], &c[i])) return Fail(error, path, line, "a vertex colour is three numbers");
      p.colored = colored;
      for (int i = 0; i < 3; ++i) p.color[i] = ColorByte(c[i]);
      p.color[3] = 255;
      positions.push_back(p);
    } else if (key == "vt") {
      float u = 0, v = 0;
      // V may be left out and is then 0. A third coordinate is accepted but not read.
      if (words.size() < 2 || words.size() > 4 || !Number(words[1], &u) || (words.size() > 2 && !Number(words[2], &v)))
        return Fail(error, path, line, "a texture coordinate is vt U [V]");
      texCoords.emplace_back(u, v);
    } else if (key == "vn") {
      Vector3 n;
      if (words.size() != 4 || !Number(words[1], &n.x) || !Number(words[2], &n.y) || !Number(words[3], &n.z))
        return Fail(error, path, line, "a normal is vn X Y Z");
      normals.push_back(n);
    } else if (key == "usemtl") {
      if (words.size() != 2) return Fail(error, path, line, "usemtl takes one material name");
      // Stays in force for the faces that follow, until the next usemtl.
      material = words[1];
    } else if (key == "f") {
      if (words.size() < 4) return Fail(error, path, line, "a face needs at least three corners");
      std::vector<uint32_t> corners;
      for (size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        // "7/2/5" splits into 7, 2 and 5, "7//5" leaves the middle part empty, and "7" has only
        // the first. A part that is not given keeps the index -1.
        const size_t first = word.find('/');
        const size_t second = first == std::string::npos ? std::string::npos : word.find('/', first + 1);
        const std::string vPart = word.substr(0, first);
        const std::string tPart =
            first == std::string::npos ? "" : word.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
        const std::string nPart = second == std::string::npos ? "" : word.substr(second + 1);
        int64_t v = -1, t = -1, n = -1;
        if (!Index(vPart, positions.size(), &v)) return Fail(error, path, line, "bad vertex index in " + word);
        if (!tPart.empty() && !Index(tPart, texCoords.size(), &t))
          return Fail(error, path, line, "bad texture coordinate index in " + word);
        // A second slash promises a normal, so "7/2/" is refused, whereas an empty texture part is
        // allowed.
        if (second != std::string::npos && !Index(nPart, normals.size(), &n))
          return Fail(error, path, line, "bad normal index in " + word);
        // The -1 of a missing part belongs to the key, so "1" and "1/1" become two vertices even
        // though they share a position.
        auto key3 = std::make_tuple(v, t, n);
        auto found = vertexOf.find(key3);
        if (found == vertexOf.end()) {
          // Checked only when a new vertex is due, so faces that reuse existing vertices still
          // pass at the limit.
          if (mesh->vertices.size() >= kObjMaxVertices)
            return Fail(error, path, line, "more than " + std::to_string(kObjMaxVertices) + " vertices");
          ObjVertex vertex;
          vertex.position = positions[v].at;
          if (positions[v].colored) {
            for (int c = 0; c < 4; ++c) vertex.color[c] = positions[v].color[c];
            // One coloured vertex in use is enough to set the flag for the whole mesh; vertices
            // without a colour then count as white.
            mesh->hasColors = true;
          }
          if (t >= 0) {
            vertex.u = texCoords[t].first;
            vertex.v = texCoords[t].second;
            mesh->hasTexCoords = true;
          }
          if (n >= 0) {
            vertex.normal = normals[n];
            mesh->hasNormals = true;
          }
          // The index is taken before the push, when the size is still the place the new vertex
          // will get.
          found = vertexOf.emplace(key3, static_cast<uint32_t>(mesh->vertices.size())).first;
          mesh->vertices.push_back(vertex);
        }
        corners.push_back(found->second);
      }
      // Corners 0 1 2 3 give the triangles (0, 1, 2) and (0, 2, 3): n corners make n - 2
      // triangles, with the winding kept.
      for (size_t i = 1; i + 1 < corners.size(); ++i)
        mesh->triangles.push_back(ObjTriangle{{corners[0], corners[i], corners[i + 1]}, material, line});
    } else {
      return Fail(error, path, line, "unknown statement " + key);
    }
  }
  return true;
}

}  // namespace scene
