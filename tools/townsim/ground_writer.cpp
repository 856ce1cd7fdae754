// The ground of a code map as the scene's world: one quad a cell with
// ground, facing +y, shifted by (+1.5, 0, +1.5) so that what stands on a
// cell's corner (cars, people) stands inside the cell as drawn; one
// material a surface code, carrying the code as its "maxMatID" array;
// the vertices carry the code's colour, and the cells of a code with a
// texture carry texture coordinates that span it once a cell (turned, for
// a look that names a code to turn away from, so that the texture's left
// edge lies opposite the neighbour of that code: a road's centre line,
// opposite its verge).
#include "tools/townsim/ground_writer.h"

#include "base/named_file.h"
#include "platform/files/file_replacement.h"
#include "platform/files/regular_file.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

constexpr float kShift = 1.5f;
constexpr float kCell = 4.0f;

// The texture coordinates of a cell's four corners, (x0, z0), (x0, z1),
// (x1, z1), (x1, z0), as indexes of the four shared ones (0 0, 0 1, 1 1,
// 1 0), with the u = 0 edge on the given side.
enum Side { kMinusX, kPlusX, kMinusZ, kPlusZ };
const int kCorners[4][4] = {{1, 2, 3, 4}, {4, 3, 2, 1}, {1, 4, 3, 2}, {4, 1, 2, 3}};

// The side opposite the one neighbour of the code `away`; -x when none or
// more than one neighbour has it.
Side AwaySide(const TownGrid& grid, int32_t x, int32_t z, int away) {
  const int32_t dx[4] = {-1, 1, 0, 0}, dz[4] = {0, 0, -1, 1};
  static const Side kOpposite[4] = {kPlusX, kMinusX, kPlusZ, kMinusZ};
  int found = -1, count = 0;
  for (int d = 0; d < 4; ++d)
    if (grid.Code(x + dx[d], z + dz[d]) == away) {
      found = d;
      ++count;
    }
  return count == 1 ? kOpposite[found] : kMinusX;
}

}  // namespace

bool ReadGroundLooks(const std::string& path, std::map<int, GroundLook>* looks, std::string* error) {
  std::string text, reason;
  if (!ReadNamedFile(path, platform::kToolInputLimit, &text, &reason)) {
    *error = path + " " + reason;
    return false;
  }
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    int code = -1, r = -1, g = -1, b = -1;
    std::string texture;
    if (!(words >> code)) continue;
    std::string option, rest;
    int away = -1;
    const bool read = bool(words >> texture >> r >> g >> b);
    const bool hasOption = read && bool(words >> option);
    const bool turned = hasOption && option == "away" && texture != "-" && (words >> away) && away >= 0 && away <= 254;
    if (!read || (hasOption && !turned) || (words >> rest) || code < 0 || code > 254 || r < 0 || r > 255 || g < 0 ||
        g > 255 || b < 0 || b > 255) {
      *error = path + ":" + std::to_string(number) +
               ": expected CODE TEXTURE|- R G B [away CODE] (away with a texture, CODE 0..254)";
      return false;
    }
    (*looks)[code] = GroundLook{texture == "-" ? std::string() : texture, r, g, b, turned ? away : -1};
  }
  return true;
}

bool WriteGround(const TownGrid& grid, const std::map<int, GroundLook>& looks, const std::string& prefix,
                 std::string* error) {
  std::ostringstream obj, materials;
  obj << "# the ground of a code map, one quad a cell\n";
  // A textured code's cells each show the whole texture.
  bool anyTexture = false;
  for (const auto& look : looks) anyTexture = anyTexture || !look.second.texture.empty();
  if (anyTexture) obj << "vt 0 0\nvt 0 1\nvt 1 1\nvt 1 0\n";
  int vertices = 0;
  for (int code = 0; code < 255; ++code) {
    bool any = false;
    for (int32_t z = 0; z < TownGrid::kSize; ++z)
      for (int32_t x = 0; x < TownGrid::kSize; ++x) {
        if (grid.Code(x, z) != code) continue;
        if (!any) {
          auto look = looks.find(code);
          if (look == looks.end()) {
            *error = "no look for the surface code " + std::to_string(code);
            return false;
          }
          obj << "usemtl code" << code << "\n";
          materials << "material code" << code << " color " << look->second.r << " " << look->second.g << " "
                    << look->second.b << " 255";
          if (!look->second.texture.empty()) materials << " texture " << look->second.texture;
          materials << "\nuserdata maxMatID int " << code << "\n";
          any = true;
        }
        const float x0 = x * kCell + kShift, z0 = z * kCell + kShift;
        const float x1 = x0 + kCell, z1 = z0 + kCell;
        // The look's colour as the vertices' own (prelit) colour too.
        const GroundLook& look = looks.at(code);
        char colour[64];
        std::snprintf(colour, sizeof colour, " %.4g %.4g %.4g", look.r / 255.0, look.g / 255.0, look.b / 255.0);
        char text[640];  // room for four vertices at their longest
        const int n = vertices;
        if (look.texture.empty())
          std::snprintf(text, sizeof text, "v %g 0 %g%s\nv %g 0 %g%s\nv %g 0 %g%s\nv %g 0 %g%s\nf %d %d %d %d\n", x0, z0,
                        colour, x0, z1, colour, x1, z1, colour, x1, z0, colour, n + 1, n + 2, n + 3, n + 4);
        else {
          const int* t = kCorners[look.away >= 0 ? AwaySide(grid, x, z, look.away) : kMinusX];
          std::snprintf(text, sizeof text,
                        "v %g 0 %g%s\nv %g 0 %g%s\nv %g 0 %g%s\nv %g 0 %g%s\nf %d/%d %d/%d %d/%d %d/%d\n", x0, z0,
                        colour, x0, z1, colour, x1, z1, colour, x1, z0, colour, n + 1, t[0], n + 2, t[1], n + 3, t[2],
                        n + 4, t[3]);
        }
        obj << text;
        vertices += 4;
      }
  }
  const std::string objText = obj.str(), materialText = materials.str();
  if (!platform::ReplaceFileContents(prefix + ".obj", objText.data(), objText.size()) ||
      !platform::ReplaceFileContents(prefix + ".materials", materialText.data(), materialText.size())) {
    *error = "cannot write " + prefix + ".obj or " + prefix + ".materials";
    return false;
  }
  return true;
}
