// The median-split collision tree builder and the collision sub-chunk.
#include "tools/scenetool/collision_builder.h"

#include <algorithm>
#include <cfloat>

#include "engine/core/chunk_stream.h"
#include "tools/scenetool/scene_writer.h"

namespace scene {

namespace {

// Builds a binary tree of axis splits over a triangle list and packs a tree as an extension chunk.
// BuildCollisionTree starts from an identity map of triangle numbers; Builder::Node then
// recursively reorders that map in place while it appends nodes, and the finished nodes and map
// are copied into the tree. Leaves name ranges of map positions, not triangle numbers, so nodes
// and map are only meaningful together.
float Axis(const Vector3& v, int32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

struct Builder {
  const GeometryTriangle* triangles;
  const Vector3* vertices;
  std::vector<uint16_t> map;
  std::vector<CollisionNode> nodes;

  Vector3 Centroid(uint16_t t) const {
    const GeometryTriangle& tri = triangles[t];
    const Vector3 sum = VectorAdd(VectorAdd(vertices[tri.vertIndex[0]], vertices[tri.vertIndex[1]]),
                                  vertices[tri.vertIndex[2]]);
    return VectorScale(sum, 1.0f / 3.0f);
  }

  // The largest (or smallest) vertex coordinate along the axis over map
  // positions [first, first + count).
  float Extreme(int32_t first, int32_t count, int32_t axis, bool largest) const {
    // Starts at the far end of the float range so the first vertex replaces it.
    float value = largest ? -FLT_MAX : FLT_MAX;
    for (int32_t k = first; k < first + count; ++k)
      for (uint16_t v : triangles[map[k]].vertIndex) {
        const float c = Axis(vertices[v], axis);
        value = largest ? std::max(value, c) : std::min(value, c);
      }
    return value;
  }

  // Builds node `index` over map positions [first, first + count).
  bool Node(int32_t index, int32_t first, int32_t count) {
    Vector3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int32_t k = first; k < first + count; ++k) {
      const Vector3 c = Centroid(map[k]);
      lo = Vector3{std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
      hi = Vector3{std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
    }
    // Ties keep the lower axis. If all centroids coincide, axis 0 is used, and the split by count
    // below still halves the range, so the recursion ends.
    int32_t axis = 0;
    for (int32_t a = 1; a < 3; ++a)
      if (Axis(hi, a) - Axis(lo, a) > Axis(hi, axis) - Axis(lo, axis)) axis = a;
    const int32_t half = count / 2;
    // Only partitions around the median, which is cheaper than a full sort. Each part stays a
    // contiguous run of the map, so a child can reorder its own run without disturbing its
    // sibling. Nine triangles split into 4, a leaf, and 5, a further node that splits into leaves
    // of 2 and 3.
    std::nth_element(map.begin() + first, map.begin() + first + half, map.begin() + first + count,
                     [&](uint16_t a, uint16_t b) { return Axis(Centroid(a), axis) < Axis(Centroid(b), axis); });
    const int32_t parts[2][2] = {{first, half}, {first + half, count - half}};
    CollisionNode node{};
    node.left.type = static_cast<uint8_t>(axis * 4);
    // The planes come from vertices, not centroids, so the two sides may overlap where triangles
    // straddle the median. A single triangle gives half = 0, an empty left leaf whose plane is
    // -FLT_MAX.
    node.left.value = half > 0 ? Extreme(first, half, axis, true) : -FLT_MAX;
    node.right.value = count - half > 0 ? Extreme(first + half, count - half, axis, false) : FLT_MAX;
    CollisionNodeHalf* halves[2] = {&node.left, &node.right};
    std::vector<std::pair<int32_t, int32_t>> children;
    for (int h = 0; h < 2; ++h) {
      const int32_t partFirst = parts[h][0], partCount = parts[h][1];
      if (partCount <= kCollisionLeafTriangles || count <= kCollisionLeafTriangles) {
        halves[h]->count = static_cast<uint8_t>(partCount);
        halves[h]->index = static_cast<uint16_t>(partFirst);
      } else {
        // Node indices are 16 bits wide; this also keeps the final node count within uint16_t.
        if (nodes.size() >= 0xFFFF) return false;
        halves[h]->count = kCollisionLeafToNode;
        halves[h]->index = static_cast<uint16_t>(nodes.size());
        nodes.emplace_back();
        children.emplace_back(partFirst, partCount);
      }
    }
    // Stored by index from a local copy, because emplace_back above may have moved the vector's
    // storage.
    nodes[index] = node;
    // Children are numbered after their parent, so the tree has no cycles.
    for (int h = 0, c = 0; h < 2; ++h)
      if (halves[h]->count == kCollisionLeafToNode) {
        // c counts only the halves that became nodes: with a leaf on the left and a node on the
        // right, the right half takes children[0].
        if (!Node(halves[h]->index, children[c].first, children[c].second)) return false;
        ++c;
      }
    return true;
  }
};

}  // namespace

CollisionTree* BuildCollisionTree(const GeometryTriangle* triangles, const Vector3* vertices, int32_t numTriangles) {
  // Triangle numbers and map positions are stored as uint16_t.
  if (numTriangles <= 0 || numTriangles > 0xFFFF) return nullptr;
  Builder b{triangles, vertices, {}, {}};
  b.map.resize(static_cast<size_t>(numTriangles));
  for (int32_t i = 0; i < numTriangles; ++i) b.map[i] = static_cast<uint16_t>(i);
  // The root must exist before Node writes to nodes[0].
  b.nodes.emplace_back();
  if (!b.Node(0, 0, numTriangles)) return nullptr;
  BoundingBox box;
  box.sup = Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  box.inf = Vector3{FLT_MAX, FLT_MAX, FLT_MAX};
  for (int32_t t = 0; t < numTriangles; ++t)
    for (uint16_t v : triangles[t].vertIndex) {
      const Vector3& p = vertices[v];
      box.sup = Vector3{std::max(box.sup.x, p.x), std::max(box.sup.y, p.y), std::max(box.sup.z, p.z)};
      box.inf = Vector3{std::min(box.inf.x, p.x), std::min(box.inf.y, p.y), std::min(box.inf.z, p.z)};
    }
  CollisionTree* tree = CollisionTreeCreate(static_cast<uint16_t>(numTriangles), static_cast<uint16_t>(b.nodes.size()),
                                            &box, kCollisionTreeMapFlag);
  if (tree == nullptr) return nullptr;
  std::copy(b.nodes.begin(), b.nodes.end(), tree->nodes);
  std::copy(b.map.begin(), b.map.end(), tree->triangleMap);
  return tree;
}

bool AppendCollisionExtension(const CollisionTree* tree, std::vector<uint8_t>* out) {
  Bytes body;
  // The body is collected separately because the header needs its size, and so that a failed write
  // leaves `out` untouched.
  PutWord(&body, kChunkWriteVersion);
  if (!Capture(
          &body,
          [](Stream* s, const void* t) { return CollisionTreeStreamWrite(static_cast<const CollisionTree*>(t), s); },
          tree))
    return false;
  PutChunkHeader(out, kPluginIdCollision, static_cast<uint32_t>(body.size()));
  out->insert(out->end(), body.begin(), body.end());
  return true;
}

}  // namespace scene
