// The ground of a code map as the scene's world: one quad a cell with
// ground, facing +y, shifted by (+1.5, 0, +1.5) so that what stands on a
// cell's corner (cars, people) stands inside the cell as drawn; one
// material a surface code, carrying the code as its "maxMatID" array;
// the vertices carry the code's colour, and the cells of a code with a
// texture carry texture coordinates that span it once a cell.
#include "tools/townsim/ground_writer.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace {

constexpr float kShift = 1.5f;
constexpr float kCell = 4.0f;

}  // namespace

bool ReadGroundLooks(const std::string& path, std::map<int, GroundLook>* looks, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    int code = -1, r = -1, g = -1, b = -1;
    std::string texture;
    if (!(words >> code)) continue;
    std::string rest;
    if (!(words >> texture >> r >> g >> b) || (words >> rest) || code < 0 || code > 254 || r < 0 || r > 255 ||
        g < 0 || g > 255 || b < 0 || b > 255) {
      *error = path + ":" + std::to_string(number) + ": expected CODE TEXTURE|- R G B";
      return false;
    }
    (*looks)[code] = GroundLook{texture == "-" ? std::string() : texture, r, g, b};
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
        else
          std::snprintf(text, sizeof text,
                        "v %g 0 %g%s\nv %g 0 %g%s\nv %g 0 %g%s\nv %g 0 %g%s\nf %d/1 %d/2 %d/3 %d/4\n", x0, z0, colour,
                        x0, z1, colour, x1, z1, colour, x1, z0, colour, n + 1, n + 2, n + 3, n + 4);
        obj << text;
        vertices += 4;
      }
  }
  std::ofstream objFile(prefix + ".obj", std::ios::binary);
  objFile << obj.str();
  std::ofstream materialFile(prefix + ".materials", std::ios::binary);
  materialFile << materials.str();
  if (!objFile || !materialFile) {
    *error = "cannot write " + prefix + ".obj or " + prefix + ".materials";
    return false;
  }
  return true;
}
