// The world compiler of world_compiler.h.
#include "tools/scenetool/world_compiler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "engine/core/chunk_stream.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "tools/scenetool/collision_builder.h"
#include "tools/scenetool/scene_writer.h"

namespace scene {

namespace {

// A sector's vertex and triangle counts, and its vertex indexes, are 16
// bits wide.
constexpr uint32_t kSectorMost = 65535;

float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Totals gathered during the walk for the world's header. A vertex used by two sectors counts in
// both, since each sector stores its own copy, and there is one more sector than there are planes.
struct Counts {
  uint32_t triangles = 0, vertices = 0, planes = 0, sectors = 0;
};

// Recursively turns lists of triangle numbers into nested plane and sector chunks. Node chooses
// between splitting and writing a leaf, Plane calls Node for both halves and wraps their bytes,
// and Sector writes the leaf. Chunks are built in local buffers first because a header precedes
// its body but holds the body's length. A failure travels up as false, with the message already in
// error_ and `out` untouched.
class Compiler {
 public:
  Compiler(const CompilerInput& input, std::string* error) : in_(input), error_(error) {}

  // Sets isSector so that the caller can record which kind of chunk it got. Both sides of a split
  // are non-empty, so every recursion has fewer triangles and the walk ends. With a limit of 1024
  // and distinct centroid values, 3000 triangles split into 1500 and 1500, then four times 750: 3
  // planes and 4 sectors.
  bool Node(const std::vector<uint32_t>& tris, Bytes* out, bool* isSector) {
    const uint32_t used = CountVertices(tris);
    if (tris.size() > static_cast<size_t>(in_.sectorTriangles) || used > kSectorMost) {
      Vector3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
      Vector3 hi{-lo.x, -lo.y, -lo.z};
      std::vector<Vector3> centroids(tris.size());
      for (size_t i = 0; i < tris.size(); ++i) {
        const CompilerTriangle& t = in_.triangles[tris[i]];
        Vector3 c{0, 0, 0};
        for (uint32_t k : t.v) c = VectorAdd(c, in_.vertices[k].position);
        c = VectorScale(c, 1.0f / 3.0f);
        centroids[i] = c;
        lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
        hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
      }
      int axes[3] = {0, 1, 2};
      // The widest centroid spread comes first; the stable sort keeps x, y, z order between equal
      // spreads, so the same input gives the same tree.
      std::stable_sort(axes, axes + 3, [&](int a, int b) { return Axis(hi, a) - Axis(lo, a) > Axis(hi, b) - Axis(lo, b); });
      for (int axis : axes) {
        std::vector<float> values(tris.size());
        for (size_t i = 0; i < tris.size(); ++i) values[i] = Axis(centroids[i], axis);
        std::vector<float> sorted = values;
        // Only the middle rank is needed, not a full sort. It works on a copy because values[i]
        // must keep matching tris[i] for the partition below.
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(tris.size() / 2), sorted.end());
        const float pivot = sorted[tris.size() / 2];
        std::vector<uint32_t> left, right;
        // Centroids equal to the pivot go right, so the left side is empty when the pivot is the
        // smallest value. Values 1, 2, 2, 5 give pivot 2, with 1 on the left and three on the
        // right; 1, 1, 1, 5 give pivot 1 and nothing on the left, so the next axis is tried.
        for (size_t i = 0; i < tris.size(); ++i) (values[i] < pivot ? left : right).push_back(tris[i]);
        if (left.empty() || right.empty()) continue;
        return Plane(axis, pivot, left, right, out, isSector);
      }
      // Reached when no axis gave two non-empty sides. Exceeding sectorTriangles alone is no error
      // here: the node becomes one larger sector, provided both 16-bit counts still fit.
      if (used > kSectorMost) {
        *error_ = "more than 65535 vertices in triangles no plane can split";
        return false;
      }
      // A sector counts its triangles in 16 bits too.
      if (tris.size() > kSectorMost) {
        *error_ = "more than 65535 triangles that no plane can split";
        return false;
      }
    }
    *isSector = true;
    return Sector(tris, out);
  }

  Counts counts;

 private:
  // Counts distinct vertex indexes; the map serves as a set and its values are unused. Two
  // triangles sharing an edge count 4 vertices, not 6.
  uint32_t CountVertices(const std::vector<uint32_t>& tris) {
    std::unordered_map<uint32_t, uint32_t> seen;
    for (uint32_t t : tris)
      for (uint32_t v : in_.triangles[t].v) seen.emplace(v, 0);
    return static_cast<uint32_t>(seen.size());
  }

  float Extreme(const std::vector<uint32_t>& tris, int axis, bool largest) {
    // Starts at the opposite end of the float range so that the first vertex replaces it. The
    // lowest float is -max(); min() is the smallest positive normal value.
    float value = largest ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
    for (uint32_t t : tris)
      for (uint32_t v : in_.triangles[t].v) {
        const float x = Axis(in_.vertices[v].position, axis);
        value = largest ? std::max(value, x) : std::min(value, x);
      }
    return value;
  }

  bool Plane(int axis, float pivot, const std::vector<uint32_t>& left, const std::vector<uint32_t>& right, Bytes* out,
             bool* isSector) {
    *isSector = false;
    ++counts.planes;
    Bytes leftBytes, rightBytes;
    bool leftSector = false, rightSector = false;
    if (!Node(left, &leftBytes, &leftSector) || !Node(right, &rightBytes, &rightSector)) return false;
    Bytes fields;
    // The axis goes out as 0, 4 or 8 for x, y or z.
    PutWord(&fields, static_cast<uint32_t>(4 * axis));
    PutFloat(&fields, pivot);
    PutWord(&fields, leftSector ? 1 : 0);
    PutWord(&fields, rightSector ? 1 : 0);
    // Triangles are sorted by centroid and never cut, so either side may reach across the pivot. A
    // triangle with x values 0, 0 and 9 has its centroid at 3 and goes left of a pivot at 4, yet
    // the left side extends to 9.
    PutFloat(&fields, Extreme(left, axis, true));
    PutFloat(&fields, Extreme(right, axis, false));
    Bytes body;
    PutChunkHeader(&body, kChunkStruct, static_cast<uint32_t>(fields.size()));
    body.insert(body.end(), fields.begin(), fields.end());
    body.insert(body.end(), leftBytes.begin(), leftBytes.end());
    body.insert(body.end(), rightBytes.begin(), rightBytes.end());
    PutChunkHeader(out, kChunkPlaneSection, static_cast<uint32_t>(body.size()));
    out->insert(out->end(), body.begin(), body.end());
    return true;
  }

  bool Sector(const std::vector<uint32_t>& tris, Bytes* out) {
    ++counts.sectors;
    // Maps a world vertex index to its index in this sector, numbered by first use. Triangles (10,
    // 11, 12) and (12, 11, 40) give the order 10, 11, 12, 40 and the local triples (0, 1, 2) and
    // (2, 1, 3). Node has capped the vertices at 65535, so the 16-bit cast loses nothing.
    std::unordered_map<uint32_t, uint16_t> local;
    std::vector<uint32_t> order;
    // The lowest material in the sector; triangles store their offset from it. Materials 5 and 7
    // give base 5 and offsets 0 and 2.
    uint16_t base = 0xFFFF;
    for (uint32_t t : tris) {
      base = std::min(base, in_.triangles[t].material);
      for (uint32_t v : in_.triangles[t].v)
        if (local.emplace(v, static_cast<uint16_t>(order.size())).second) order.push_back(v);
    }
    if (tris.empty()) base = 0;
    counts.triangles += static_cast<uint32_t>(tris.size());
    counts.vertices += static_cast<uint32_t>(order.size());
    Vector3 lo{0, 0, 0}, hi{0, 0, 0};
    for (size_t i = 0; i < order.size(); ++i) {
      const Vector3& p = in_.vertices[order[i]].position;
      lo = i == 0 ? p : Vector3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = i == 0 ? p : Vector3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    Bytes fields;
    PutWord(&fields, base);
    PutWord(&fields, static_cast<uint32_t>(tris.size()));
    PutWord(&fields, static_cast<uint32_t>(order.size()));
    for (float f : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}) PutFloat(&fields, f);
    PutWord(&fields, 0);
    PutWord(&fields, 0);
    // The vertex arrays follow in a fixed order: positions, normals, colours, uvs. Each runs over
    // `order`, so entry i belongs to local vertex i in all of them.
    for (uint32_t v : order)
      for (float f : {in_.vertices[v].position.x, in_.vertices[v].position.y, in_.vertices[v].position.z})
        PutFloat(&fields, f);
    if (in_.format & kGeometryNormals)
      for (uint32_t v : order) {
        const Vector3& n = in_.vertices[v].normal;
        // Scales each component to a signed byte: 1 becomes 127, 0.5 becomes 64 and -1 becomes
        // -127. The clamp keeps longer normals from overflowing the byte, and the zero after them
        // fills the entry to four bytes.
        for (float f : {n.x, n.y, n.z}) fields.push_back(static_cast<uint8_t>(static_cast<int8_t>(std::lround(std::clamp(f, -1.0f, 1.0f) * 127))));
        fields.push_back(0);
      }
    if (in_.format & kGeometryPrelit)
      for (uint32_t v : order) fields.insert(fields.end(), in_.vertices[v].color, in_.vertices[v].color + 4);
    if (in_.format & kGeometryTextured)
      for (uint32_t v : order) {
        PutFloat(&fields, in_.vertices[v].u);
        PutFloat(&fields, in_.vertices[v].v);
      }
    for (uint32_t t : tris) {
      const CompilerTriangle& tri = in_.triangles[t];
      // Vertex indexes precede the material, the order for sector versions from 0x36002 on; the
      // headers here use the default 0x37002.
      const uint16_t words[4] = {local[tri.v[0]], local[tri.v[1]], local[tri.v[2]],
                                 static_cast<uint16_t>(tri.material - base)};
      for (uint16_t w : words) {
        fields.push_back(static_cast<uint8_t>(w));
        fields.push_back(static_cast<uint8_t>(w >> 8));
      }
    }
    Bytes body;
    PutChunkHeader(&body, kChunkStruct, static_cast<uint32_t>(fields.size()));
    body.insert(body.end(), fields.begin(), fields.end());
    // Every sector carries a collision tree over its triangles.
    Bytes extensions;
    if (!tris.empty()) {
      std::vector<GeometryTriangle> localTriangles;
      std::vector<Vector3> positions;
      for (uint32_t v : order) positions.push_back(in_.vertices[v].position);
      for (uint32_t t : tris) {
        const CompilerTriangle& tri = in_.triangles[t];
        localTriangles.push_back(GeometryTriangle{{local[tri.v[0]], local[tri.v[1]], local[tri.v[2]]}, 0});
      }
      // The tree is built over the same local indexes and triangle order as the struct above. It
      // is needed only until its bytes are in `extensions`, so it is destroyed before the result
      // is checked.
      CollisionTree* tree =
          BuildCollisionTree(localTriangles.data(), positions.data(), static_cast<int32_t>(localTriangles.size()));
      const bool written = tree != nullptr && AppendCollisionExtension(tree, &extensions);
      CollisionTreeDestroy(tree);
      if (!written) {
        *error_ = "cannot build a sector's collision tree";
        return false;
      }
    }
    PutChunkHeader(&body, kChunkExtension, static_cast<uint32_t>(extensions.size()));
    body.insert(body.end(), extensions.begin(), extensions.end());
    PutChunkHeader(out, kChunkWorldSector, static_cast<uint32_t>(body.size()));
    out->insert(out->end(), body.begin(), body.end());
    return true;
  }

  // Both are borrowed, so the input and the error string must outlive the compiler.
  const CompilerInput& in_;
  std::string* error_;
};

}  // namespace

// Puts the parts together as struct, material list, plane and sector tree, then an empty
// extension. `out` is appended to only once everything has succeeded.
bool CompileWorld(const CompilerInput& input, std::vector<uint8_t>* out, std::string* error) {
  if (input.triangles.empty()) {
    *error = "a world needs triangles";
    return false;
  }
  Compiler compiler(input, error);
  std::vector<uint32_t> all(input.triangles.size());
  for (uint32_t i = 0; i < all.size(); ++i) all[i] = i;
  Bytes tree;
  bool rootIsSector = false;
  // The tree is compiled before the header is written, because the root's kind and the four totals
  // are known only afterwards.
  if (!compiler.Node(all, &tree, &rootIsSector)) return false;
  // Only vertices that triangles use shape the box; unused ones in the input do not widen it.
  Vector3 lo = input.vertices[input.triangles[0].v[0]].position, hi = lo;
  for (const CompilerTriangle& t : input.triangles)
    for (uint32_t v : t.v) {
      const Vector3& p = input.vertices[v].position;
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  const uint32_t sets = (input.format & kGeometryTextured) != 0 ? 1 : 0;
  Bytes fields;
  PutWord(&fields, rootIsSector ? 1 : 0);
  for (int i = 0; i < 3; ++i) PutFloat(&fields, 0);
  PutWord(&fields, compiler.counts.triangles);
  PutWord(&fields, compiler.counts.vertices);
  PutWord(&fields, compiler.counts.planes);
  PutWord(&fields, compiler.counts.sectors);
  PutWord(&fields, 0);
  // Any set count in the caller's format is cleared before the new one goes in from bit 16 up, so
  // a textured world gets 0x10000 there.
  PutWord(&fields, (input.format & ~kGeometryTexCoordSetsMask) | kWorldPlaneValues | sets << 16);
  // The world's box goes out highest corner first, the reverse of the sector's order.
  for (float f : {hi.x, hi.y, hi.z, lo.x, lo.y, lo.z}) PutFloat(&fields, f);
  Bytes body;
  PutChunkHeader(&body, kChunkStruct, static_cast<uint32_t>(fields.size()));
  body.insert(body.end(), fields.begin(), fields.end());
  // The lambda captures nothing because Capture takes a plain function pointer; the list reaches
  // it through the context argument.
  if (!Capture(
          &body, [](Stream* s, const void* l) { return MaterialListStreamWrite(static_cast<const MaterialList*>(l), s) != nullptr; },
          input.materials)) {
    *error = "cannot write the world's materials";
    return false;
  }
  body.insert(body.end(), tree.begin(), tree.end());
  PutChunkHeader(&body, kChunkExtension, 0);
  PutChunkHeader(out, kChunkWorld, static_cast<uint32_t>(body.size()));
  out->insert(out->end(), body.begin(), body.end());
  return true;
}

}  // namespace scene
