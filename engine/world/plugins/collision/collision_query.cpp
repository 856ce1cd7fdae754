// The collision queries: walks down a world's sector tree and the sectors'
// and geometries' collision trees (lines as a parameter interval clipped at
// each split, spheres and boxes by their extent), the line, sphere and box
// tests against triangles, and the atomic queries with their per-query
// stamp.
#include <cmath>
#include <cstddef>

#include "engine/core/errors.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/world/plugins/collision/collision.h"
#include "engine/world/plugins/collision/collision_internal.h"

namespace {

// Compared with a determinant that grows with the triangle's area and the segment's length, and
// falls to 0 as the segment turns parallel to the triangle. It is an absolute floor, not a
// relative one.
constexpr float kDeterminantFloor = 1e-8f;
// Relative, since it is multiplied by the determinant: a hit may lie outside an edge or segment
// end by 0.00001 of the full range, so a line through an edge shared by two triangles does not
// slip between them.
constexpr float kEdgeTolerance = 1e-5f;
// Multiplied by the larger start or end coordinate on the split axis, so it follows float
// precision: at a coordinate of 1000 the slack is 0.001.
constexpr float kSplitTolerance = 1e-6f;
constexpr float kInscribedBox = 0.57f;

// A stack that lives on the caller's frame until it outgrows it.
template <typename T>
class WalkStack {
 public:
  // Only a block from EngineMalloc is freed; the first 64 items are part of the object itself.
  ~WalkStack() {
    if (items_ != local_) EngineFree(items_);
  }
  // False means the stack could not grow; the error has been raised, the old items are still
  // valid, and the walks give up by returning false themselves.
  bool Push(const T& item) {
    if (size_ == capacity_) {
      // Doubles the room: the 65th item moves the stack to a block of 128, the 129th to one of
      // 256.
      const size_t grown = capacity_ * 2;
      T* bigger = static_cast<T*>(EngineMalloc(grown * sizeof(T), kCollisionTreeHint));
      if (bigger == nullptr) {
        ErrorRaise(kPluginIdCollision, kErrorOutOfMemory);
        return false;
      }
      // Items are copied by plain assignment into raw memory, so T must stay a simple type with no
      // constructor or destructor work to do.
      for (size_t i = 0; i < size_; ++i) bigger[i] = items_[i];
      if (items_ != local_) EngineFree(items_);
      items_ = bigger;
      capacity_ = grown;
    }
    items_[size_++] = item;
    return true;
  }
  bool Empty() const { return size_ == 0; }
  // Must not be called on an empty stack; the walks check Empty first. The item comes back by
  // value because the next Push reuses its slot.
  T Pop() { return items_[--size_]; }

 private:
  T local_[64];
  // Points into the object itself, so a stack must not be copied or moved: the copy would go on
  // using the first one's array.
  T* items_ = local_;
  size_t size_ = 0;
  size_t capacity_ = 64;
};

float Axis(const Vector3& v, int32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
void SetAxis(Vector3* v, int32_t axis, float value) { (axis == 0 ? v->x : axis == 1 ? v->y : v->z) = value; }

Vector3 V(const float* f) { return Vector3{f[0], f[1], f[2]}; }

// The triangles of a sector or a geometry.
struct Soup {
  const GeometryTriangle* triangles;
  const Vector3* vertices;
  int32_t numTriangles;
  // Null when the owner has no tree or its vertices no longer match it; the tests then run over
  // all numTriangles.
  const CollisionTree* tree;
};

// What a leaf of a walk names: triangles [first, first + count) of the map.
struct Leaf {
  int32_t first;
  int32_t count;
};

// Turns a leaf position into a triangle index. Without a map the two are the same, as when the
// triangles are already stored in leaf order or there is no tree.
int32_t TriangleAt(const Soup& soup, int32_t position) {
  return soup.tree != nullptr && soup.tree->triangleMap != nullptr ? soup.tree->triangleMap[position] : position;
}

// Builds the record a callback receives, and runs only for hits. The vertex pointers lead into the
// soup's own array, so they last no longer than that array does.
CollisionTriangle MakeTriangle(const Soup& soup, int32_t index) {
  const GeometryTriangle& t = soup.triangles[index];
  CollisionTriangle out{};
  out.index = index;
  for (int k = 0; k < 3; ++k) out.vertices[k] = &soup.vertices[t.vertIndex[k]];
  const Vector3 e1 = VectorSub(*out.vertices[1], *out.vertices[0]);
  const Vector3 e2 = VectorSub(*out.vertices[2], *out.vertices[0]);
  const Vector3 n = VectorCross(e1, e2);
  // A triangle with no area keeps the zero normal from the initialiser, as there is no direction
  // to normalise.
  if (n.x != 0.0f || n.y != 0.0f || n.z != 0.0f) VectorNormalizeFast(&out.normal, &n);
  out.point = *out.vertices[0];
  return out;
}

// The line test without division: only triangles whose front faces the
// start of the line (det above the floor) count, with a small tolerance at
// the edges. The distance is the parameter along the segment.
bool LineMeetsTriangle(const Vector3& start, const Vector3& d, const Vector3& v0, const Vector3& v1,
                       const Vector3& v2, float* distance) {
  // Solves for the hit with every term still multiplied by det. For corners (0,0,0), (1,0,0),
  // (0,1,0) and a segment from (0.25,0.25,1) to (0.25,0.25,-1): p is (2,0,0), det 2, u 0.5, v 0.5
  // and t 1, so the hit is at parameter 0.5.
  const Vector3 e1 = VectorSub(v1, v0), e2 = VectorSub(v2, v0);
  const Vector3 p = VectorCross(d, e2);
  const float det = VectorDot(e1, p);
  // Written as a negated comparison so that a NaN determinant is refused too.
  if (!(det > kDeterminantFloor)) return false;
  const Vector3 s = VectorSub(start, v0);
  const float u = VectorDot(s, p);
  const Vector3 q = VectorCross(s, e1);
  const float v = VectorDot(d, q);
  const float t = VectorDot(e2, q);
  // The limits are scaled by det instead of dividing u, v and t by it, so the one division is paid
  // only for a hit.
  const float low = -kEdgeTolerance * det, high = det * (1.0f + kEdgeTolerance);
  if (u < low || v < low || t < low || u > high || u + v > high || t > high) return false;
  *distance = t / det;
  return true;
}

// A line carried down a tree as the parameter interval still inside the
// node: at a split the interval is clipped to each side the line reaches,
// the side it enters first is taken first.
struct LineWalk {
  Vector3 start, end, d;

  // For a split on `axis` with the left side's largest and the right
  // side's smallest coordinate: which sides the interval reaches, their
  // intervals, and whether the right comes first.
  void Split(int32_t axis, float leftValue, float rightValue, float t0, float t1, bool* left, float* l0, float* l1,
             bool* right, float* r0, float* r1, bool* rightFirst) const {
    const float s = Axis(start, axis), dir = Axis(d, axis);
    // Widens both sides a little, so a line running exactly along a split value is not lost to
    // rounding.
    const float tolerance = kSplitTolerance * std::fmax(std::fabs(s), std::fabs(Axis(end, axis)));
    // Coordinates at the two ends of the interval still in play, not of the whole segment: a side
    // counts as reached only if this piece of the line gets there.
    const float a0 = s + dir * t0, a1 = s + dir * t1;
    const float low = std::fmin(a0, a1), high = std::fmax(a0, a1);
    *left = low <= leftValue + tolerance;
    *right = high >= rightValue - tolerance;
    *l0 = *r0 = t0;
    *l1 = *r1 = t1;
    *rightFirst = dir < 0.0f;
    // A line with no movement on this axis never crosses the split, so each reached side keeps the
    // full interval and nothing is divided by zero.
    if (dir != 0.0f) {
      const float inverse = 1.0f / dir;
      // Parameters where the line leaves the left side and enters the right one. Going from 0 to
      // 10 with left value 6 and right value 4, the left interval ends at about 0.6 and the right
      // begins at about 0.4; the sides may overlap, so the intervals may too.
      const float tl = (leftValue + tolerance - s) * inverse, tr = (rightValue - tolerance - s) * inverse;
      if (dir > 0.0f) {
        *l1 = std::fmin(t1, tl);
        *r0 = std::fmax(t0, tr);
      } else {
        *l0 = std::fmax(t0, tl);
        *r1 = std::fmin(t1, tr);
      }
      // Clipping can put the ends in the wrong order by a rounding error, or when the side is not
      // reached at all; the interval then shrinks to one point, so a child never starts with t0
      // above t1.
      if (*l0 > *l1) *l1 = *l0;
      if (*r0 > *r1) *r0 = *r1;
    }
  }
};

// The leaves of a collision tree that a line reaches, nearest first.
// `visit(leaf)` answers false to stop.
template <typename Visit>
bool WalkTreeLine(const CollisionTree* tree, const LineWalk& line, float t0, float t1, Visit visit) {
  struct Item {
    int32_t node;  // -1: a leaf
    Leaf leaf;
    float t0, t1;
  };
  // A tree without nodes is a single leaf over every map position.
  if (tree->numNodes == 0) return visit(Leaf{0, tree->numTriangles});
  WalkStack<Item> stack;
  // The walk starts at node 0, the root, with the interval the caller has already clipped.
  if (!stack.Push(Item{0, {}, t0, t1})) return false;
  while (!stack.Empty()) {
    const Item item = stack.Pop();
    // Leaves wait on the stack like nodes do, so that they are visited in their turn along the
    // line and not as soon as their parent is opened.
    if (item.node < 0) {
      if (!visit(item.leaf)) return false;
      continue;
    }
    const CollisionNode& node = tree->nodes[item.node];
    bool left, right, rightFirst;
    float l0, l1, r0, r1;
    // The axis byte offset 0, 4 or 8 sits in bits 2 and 3, so the shift gives axis 0, 1 or 2.
    line.Split((node.left.type & 0xC) >> 2, node.left.value, node.right.value, item.t0, item.t1, &left, &l0, &l1,
               &right, &r0, &r1, &rightFirst);
    // A count of 255 makes index a node number; otherwise index and count are the leaf's range in
    // the map. A leaf can therefore hold at most 254 triangles.
    auto itemOf = [](const CollisionNodeHalf& half, float a, float b) {
      return half.count == kCollisionLeafToNode ? Item{half.index, {}, a, b}
                                                : Item{-1, Leaf{half.index, half.count}, a, b};
    };
    const Item leftItem = itemOf(node.left, l0, l1), rightItem = itemOf(node.right, r0, r1);
    // The side taken second goes on the stack first.
    if (rightFirst) {
      if (left && !stack.Push(leftItem)) return false;
      if (right && !stack.Push(rightItem)) return false;
    } else {
      if (right && !stack.Push(rightItem)) return false;
      if (left && !stack.Push(leftItem)) return false;
    }
  }
  return true;
}

// The leaves of a collision tree that a box reaches, each with its box.
template <typename Visit>
bool WalkTreeBox(const CollisionTree* tree, const BoundingBox& query, Visit visit) {
  struct Item {
    int32_t node;
    Leaf leaf;
    BoundingBox box;
  };
  // With no nodes, the tree's own box serves as the box of its one leaf.
  if (tree->numNodes == 0) return visit(Leaf{0, tree->numTriangles}, tree->box);
  WalkStack<Item> stack;
  if (!stack.Push(Item{0, {}, tree->box})) return false;
  while (!stack.Empty()) {
    const Item item = stack.Pop();
    if (item.node < 0) {
      if (!visit(item.leaf, item.box)) return false;
      continue;
    }
    const CollisionNode& node = tree->nodes[item.node];
    const int32_t axis = (node.left.type & 0xC) >> 2;
    // Each child inherits the parent's box and is cut on the split axis alone, so the box handed
    // to the visitor gets tighter with depth without being stored in the tree.
    BoundingBox leftBox = item.box, rightBox = item.box;
    SetAxis(&leftBox.sup, axis, node.left.value);
    SetAxis(&rightBox.inf, axis, node.right.value);
    auto itemOf = [](const CollisionNodeHalf& half, const BoundingBox& box) {
      return half.count == kCollisionLeafToNode ? Item{half.index, {}, box}
                                                : Item{-1, Leaf{half.index, half.count}, box};
    };
    // Both comparisons include equality, so a query that only touches a side still reaches it. The
    // left side is pushed last and so walked first; that order says nothing about distance.
    if (Axis(query.sup, axis) >= node.right.value && !stack.Push(itemOf(node.right, rightBox))) return false;
    if (Axis(query.inf, axis) <= node.left.value && !stack.Push(itemOf(node.left, leftBox))) return false;
  }
  return true;
}

// The world sectors a line reaches, nearest first, with the interval of
// the line inside each.
template <typename Visit>
bool WalkSectorsLine(World* world, const LineWalk& line, Visit visit) {
  struct Item {
    Sector* sector;
    float t0, t1;
  };
  if (world->rootSector == nullptr) return true;
  WalkStack<Item> stack;
  // The root gets the whole segment, parameters 0 to 1.
  if (!stack.Push(Item{world->rootSector, 0.0f, 1.0f})) return false;
  while (!stack.Empty()) {
    const Item item = stack.Pop();
    // A negative type marks a world sector, the leaf of this tree; other types are splitting
    // planes whose type is the axis byte offset, hence the division by 4 below.
    if (item.sector->type < 0) {
      if (!visit(reinterpret_cast<WorldSector*>(item.sector), item.t0, item.t1)) return false;
      continue;
    }
    const auto* plane = reinterpret_cast<const PlaneSector*>(item.sector);
    bool left, right, rightFirst;
    float l0, l1, r0, r1;
    line.Split(plane->type / 4, plane->leftValue, plane->rightValue, item.t0, item.t1, &left, &l0, &l1, &right, &r0,
               &r1, &rightFirst);
    const Item leftItem{plane->leftSubTree, l0, l1}, rightItem{plane->rightSubTree, r0, r1};
    // The stack hands back the last item pushed, so the far side goes on first.
    if (rightFirst) {
      if (left && !stack.Push(leftItem)) return false;
      if (right && !stack.Push(rightItem)) return false;
    } else {
      if (right && !stack.Push(rightItem)) return false;
      if (left && !stack.Push(leftItem)) return false;
    }
  }
  return true;
}

// The world sectors a box reaches.
template <typename Visit>
bool WalkSectorsBox(World* world, const BoundingBox& query, Visit visit) {
  if (world->rootSector == nullptr) return true;
  WalkStack<Sector*> stack;
  // False from the walk means either that the visitor stopped it or that the stack could not grow;
  // the world queries treat both as the end of the query.
  if (!stack.Push(world->rootSector)) return false;
  while (!stack.Empty()) {
    Sector* sector = stack.Pop();
    if (sector->type < 0) {
      if (!visit(reinterpret_cast<WorldSector*>(sector))) return false;
      continue;
    }
    const auto* plane = reinterpret_cast<const PlaneSector*>(sector);
    const int32_t axis = plane->type / 4;
    if (Axis(query.sup, axis) >= plane->rightValue && !stack.Push(plane->rightSubTree)) return false;
    if (Axis(query.inf, axis) <= plane->leftValue && !stack.Push(plane->leftSubTree)) return false;
  }
  return true;
}

BoundingBox SphereBox(const Sphere& s) {
  BoundingBox box;
  box.sup = Vector3{s.center.x + s.radius, s.center.y + s.radius, s.center.z + s.radius};
  box.inf = Vector3{s.center.x - s.radius, s.center.y - s.radius, s.center.z - s.radius};
  return box;
}

// Faces that coincide count as inside.
bool BoxInside(const BoundingBox& inner, const BoundingBox& outer) {
  return inner.inf.x >= outer.inf.x && inner.inf.y >= outer.inf.y && inner.inf.z >= outer.inf.z &&
         inner.sup.x <= outer.sup.x && inner.sup.y <= outer.sup.y && inner.sup.z <= outer.sup.z;
}

float BoxDistanceSquared(const Vector3& p, const BoundingBox& box) {
  float sum = 0.0f;
  for (int32_t a = 0; a < 3; ++a) {
    const float v = Axis(p, a), lo = Axis(box.inf, a), hi = Axis(box.sup, a);
    // Distance outside the box on this axis, 0 when between the faces. With x = 5 against a box
    // from -1 to 3 it adds 2 * 2 = 4; a point inside the box gives 0 in total.
    const float out = v < lo ? lo - v : v > hi ? v - hi : 0.0f;
    sum += out * out;
  }
  return sum;
}

// Each triangle test hands its hit to `report(triangle index, distance,
// normal or null)`, which answers false to stop.
template <typename Report>
bool LineAgainst(const Soup& soup, const LineWalk& line, float t0, float t1, Report report) {
  auto leaf = [&](const Leaf& l) {
    // Triangles are reported in map order, not by distance, and leaves may overlap. The walk is
    // only roughly nearest first, so a caller wanting the closest hit must compare distances.
    for (int32_t k = l.first; k < l.first + l.count; ++k) {
      const int32_t index = TriangleAt(soup, k);
      const GeometryTriangle& t = soup.triangles[index];
      float distance;
      // Tested against the whole segment, not the clipped interval, so the distance means the same
      // in every leaf and sector.
      if (LineMeetsTriangle(line.start, line.d, soup.vertices[t.vertIndex[0]], soup.vertices[t.vertIndex[1]],
                            soup.vertices[t.vertIndex[2]], &distance) &&
          !report(index, distance, nullptr))
        return false;
    }
    return true;
  };
  // Without a tree the interval is not used: every triangle is tested against the full segment.
  if (soup.tree == nullptr) return leaf(Leaf{0, soup.numTriangles});
  return WalkTreeLine(soup.tree, line, t0, t1, leaf);
}

template <typename Report>
bool SphereAgainst(const Soup& soup, const Sphere& sphere, Report report) {
  const float r = sphere.radius;
  BoundingBox inscribed;
  inscribed.sup = VectorAdd(sphere.center, Vector3{kInscribedBox * r, kInscribedBox * r, kInscribedBox * r});
  inscribed.inf = VectorSub(sphere.center, Vector3{kInscribedBox * r, kInscribedBox * r, kInscribedBox * r});
  auto leaf = [&](const Leaf& l, const BoundingBox& box, bool wholeLeaf) {
    // Every triangle of a leaf whose box fits in the inscribed cube must meet the sphere, so the
    // costlier triangle test can be skipped. The flag is needed because the treeless call passes
    // an empty box that describes nothing.
    const bool inside = wholeLeaf && BoxInside(box, inscribed);
    for (int32_t k = l.first; k < l.first + l.count; ++k) {
      const int32_t index = TriangleAt(soup, k);
      const GeometryTriangle& t = soup.triangles[index];
      const Vector3 &v0 = soup.vertices[t.vertIndex[0]], &v1 = soup.vertices[t.vertIndex[1]],
                    &v2 = soup.vertices[t.vertIndex[2]];
      Vector3 normal;
      float distance = 0.0f;
      if (inside) {
        const Vector3 n = VectorCross(VectorSub(v1, v0), VectorSub(v2, v0));
        // A triangle without area has no plane to measure from, so this shortcut leaves it out.
        if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) continue;
        VectorNormalizeFast(&normal, &n);
        // Signed distance from the triangle's plane to the centre, negative when the centre is
        // behind the front face.
        distance = VectorDot(VectorSub(sphere.center, v0), normal);
      } else if (!TriangleSphereTest(&sphere, &v0, &v1, &v2, &normal, &distance)) {
        continue;
      }
      // A sphere of no size touches at distance 0.
      if (!report(index, r > 0.0f ? distance / r : 0.0f, &normal)) return false;
    }
    return true;
  };
  if (soup.tree == nullptr) return leaf(Leaf{0, soup.numTriangles}, BoundingBox{}, false);
  // The tree is walked with the box around the sphere, so a leaf near that box's corner may be
  // visited without the sphere touching it; the leaf code settles that.
  return WalkTreeBox(soup.tree, SphereBox(sphere),
                     [&](const Leaf& l, const BoundingBox& box) { return leaf(l, box, true); });
}

template <typename Report>
bool BoxAgainst(const Soup& soup, const BoundingBox& query, Report report) {
  auto leaf = [&](const Leaf& l, const BoundingBox&) {
    for (int32_t k = l.first; k < l.first + l.count; ++k) {
      const int32_t index = TriangleAt(soup, k);
      const GeometryTriangle& t = soup.triangles[index];
      // A box has no single depth against a triangle, so hits carry distance 0 and no normal.
      if (BoxTriangleOverlap(&query, &soup.vertices[t.vertIndex[0]], &soup.vertices[t.vertIndex[1]],
                             &soup.vertices[t.vertIndex[2]]) &&
          !report(index, 0.0f, nullptr))
        return false;
    }
    return true;
  };
  // The box argument is ignored by this leaf function; query only fills the place.
  if (soup.tree == nullptr) return leaf(Leaf{0, soup.numTriangles}, query);
  return WalkTreeBox(soup.tree, query, leaf);
}

Soup SectorSoup(const WorldSector* sector) {
  return Soup{sector->triangles, sector->vertices, sector->numTriangles, WorldSectorGetCollisionTree(sector)};
}

// The direction is left unnormalised, so that parameter 0 is the start and 1 the end.
LineWalk MakeLine(const Vector3& start, const Vector3& end) { return LineWalk{start, end, VectorSub(end, start)}; }

Line PrimitiveLine(const CollisionPrimitive* p) {
  return Line{V(p->shape.values), V(p->shape.values + 3)};
}

Sphere PrimitiveSphere(const CollisionPrimitive* p) {
  Sphere s;
  if (p->kind == kCollisionAtomic) {
    if (p->shape.atomic != nullptr) s = *AtomicGetWorldBoundingSphere(p->shape.atomic);
  } else {
    s.center = V(p->shape.values);
    // A point becomes a sphere of radius 0, which lets it share the sphere code.
    s.radius = p->kind == kCollisionSphere ? p->shape.values[3] : 0.0f;
  }
  return s;
}

BoundingBox PrimitiveBox(const CollisionPrimitive* p) {
  // The upper corner is stored first, the lower one after it.
  BoundingBox box;
  box.sup = V(p->shape.values);
  box.inf = V(p->shape.values + 3);
  return box;
}

// The atomic's sphere against the query: hit, and the distance handed on.
template <typename Report>
bool VisitTiedAtomics(WorldSector* sector, uint32_t stamp, const Atomic* self, Report test) {
  // The ties form a ring with the sector's own link as its head, so an empty sector has a head
  // that points to itself.
  RingLink* head = &sector->atomicTies;
  for (RingLink* link = head->next; link != head;) {
    // Read before the test runs, because the callback may untie this atomic from the sector and so
    // change its link.
    RingLink* next = link->next;
    auto* tie = RingOwner<SectorTie>(link, offsetof(SectorTie, sectorLink));
    auto* atomic = static_cast<Atomic*>(tie->object);
    link = next;
    uint32_t& seen = AtomicCollisionStamp(atomic);
    // An atomic tied to several sectors is met once in each; the stamp lets only the first meeting
    // through. Nothing is lost, since the test uses the atomic's whole world sphere and would
    // answer the same in the next sector.
    if (seen == stamp) continue;
    seen = stamp;
    // Comes after stamping, so an atomic turned away here is dropped early in later sectors as
    // well.
    if ((atomic->object.header.flags & kAtomicCollisionTest) == 0 || atomic == self) continue;
    if (!test(atomic, *AtomicGetWorldBoundingSphere(atomic))) return false;
  }
  return true;
}

}  // namespace

World* WorldForAllTriangleIntersections(World* world, CollisionPrimitive* primitive,
                                        WorldTriangleCollisionCallback callback, void* data) {
  switch (primitive->kind) {
    case kCollisionLine: {
      const Line l = PrimitiveLine(primitive);
      const LineWalk line = MakeLine(l.start, l.end);
      // Sectors come in order along the line, and a null answer from the callback travels up
      // through the triangle test and both walks as false. The walk's result is dropped: the world
      // is returned either way.
      WalkSectorsLine(world, line, [&](WorldSector* sector, float t0, float t1) {
        const Soup soup = SectorSoup(sector);
        return LineAgainst(soup, line, t0, t1, [&](int32_t index, float distance, const Vector3*) {
          // The record lives on this frame only for the length of the call, so a callback that
          // keeps a hit must copy it.
          CollisionTriangle triangle = MakeTriangle(soup, index);
          return callback(primitive, sector, &triangle, distance, data) != nullptr;
        });
      });
      break;
    }
    case kCollisionSphere:
    // An atomic is queried as its world bounding sphere, not by its own triangles.
    case kCollisionAtomic: {
      const Sphere sphere = PrimitiveSphere(primitive);
      WalkSectorsBox(world, SphereBox(sphere), [&](WorldSector* sector) {
        const Soup soup = SectorSoup(sector);
        return SphereAgainst(soup, sphere, [&](int32_t index, float distance, const Vector3*) {
          CollisionTriangle triangle = MakeTriangle(soup, index);
          return callback(primitive, sector, &triangle, distance, data) != nullptr;
        });
      });
      break;
    }
    case kCollisionBox: {
      const BoundingBox box = PrimitiveBox(primitive);
      WalkSectorsBox(world, box, [&](WorldSector* sector) {
        const Soup soup = SectorSoup(sector);
        return BoxAgainst(soup, box, [&](int32_t index, float distance, const Vector3*) {
          CollisionTriangle triangle = MakeTriangle(soup, index);
          return callback(primitive, sector, &triangle, distance, data) != nullptr;
        });
      });
      break;
    }
    // Points and unknown kinds report nothing here.
    default:
      break;
  }
  return world;
}

World* WorldForAllAtomicIntersections(World* world, CollisionPrimitive* primitive,
                                      WorldAtomicCollisionCallback callback, void* data) {
  CollisionEngineArea* area = CollisionArea();
  // Without the plug-in's block there is no counter to stamp with, so the query ends with no
  // callback made.
  if (area == nullptr || primitive->kind < kCollisionLine || primitive->kind > kCollisionAtomic) return world;
  // Must precede the walk, which relies on ties and world spheres that depend on where the frames
  // stand.
  FrameHierarchySyncDirty();
  // A new number for each query makes all stamps from earlier queries out of date without clearing
  // them.
  const uint32_t stamp = ++area->queryCounter;
  // Keeps the querying atomic from being reported as touching itself; for the other kinds there is
  // nobody to leave out.
  const Atomic* self = primitive->kind == kCollisionAtomic ? primitive->shape.atomic : nullptr;
  if (primitive->kind == kCollisionLine) {
    const Line l = PrimitiveLine(primitive);
    const LineWalk line = MakeLine(l.start, l.end);
    // Zero when start and end coincide; the segment is then tested as a point, with t at 0.
    const float length2 = VectorDot(line.d, line.d);
    WalkSectorsLine(world, line, [&](WorldSector* sector, float, float) {
      return VisitTiedAtomics(sector, stamp, nullptr, [&](Atomic* atomic, const Sphere& s) {
        // The point of the segment closest to the sphere's centre.
        float t = length2 > 0.0f ? VectorDot(VectorSub(s.center, line.start), line.d) / length2 : 0.0f;
        // Keeps the closest point on the segment. From x = 0 to x = 10 with a centre at x = 14, t
        // is 1.4 and becomes 1, so the gap is 4 and a radius of 4 or more is a hit. This t is the
        // distance reported, not where the line enters the sphere.
        t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
        const Vector3 off = VectorSub(VectorAdd(line.start, VectorScale(line.d, t)), s.center);
        // True means go on: a miss must not end the query.
        if (VectorDot(off, off) > s.radius * s.radius) return true;
        return callback(primitive, sector, atomic, t, data) != nullptr;
      });
    });
  } else if (primitive->kind == kCollisionBox) {
    const BoundingBox box = PrimitiveBox(primitive);
    WalkSectorsBox(world, box, [&](WorldSector* sector) {
      return VisitTiedAtomics(sector, stamp, nullptr, [&](Atomic* atomic, const Sphere& s) {
        // Squares on both sides spare a square root; touching exactly counts as a hit.
        if (BoxDistanceSquared(s.center, box) > s.radius * s.radius) return true;
        return callback(primitive, sector, atomic, 0.0f, data) != nullptr;
      });
    });
  } else {
    const Sphere sphere = PrimitiveSphere(primitive);
    WalkSectorsBox(world, SphereBox(sphere), [&](WorldSector* sector) {
      // The walk selects sectors by the box around the sphere, which reaches further at its
      // corners. A sphere of radius 1 that is 0.9 away on two axes has 1.62 against 1, so the
      // sector is skipped.
      if (BoxDistanceSquared(sphere.center, sector->boundingBox) > sphere.radius * sphere.radius) return true;
      return VisitTiedAtomics(sector, stamp, self, [&](Atomic* atomic, const Sphere& s) {
        const Vector3 off = VectorSub(s.center, sphere.center);
        // The reported distance is the gap between centres as a fraction of both radii together:
        // centres 3 apart with radii adding to 5 give 0.6, and spheres that just touch give 1.
        const float d2 = VectorDot(off, off), sum = sphere.radius + s.radius;
        if (d2 > sum * sum) return true;
        // Two spheres of no size at one point touch at distance 0.
        const float distance = sum > 0.0f ? std::sqrt(d2 / (sum * sum)) : 0.0f;
        return callback(primitive, sector, atomic, distance, data) != nullptr;
      });
    });
  }
  return world;
}

Atomic* AtomicForAllTriangleIntersections(Atomic* atomic, CollisionPrimitive* primitive,
                                          AtomicTriangleCollisionCallback callback, void* data) {
  const int32_t kind = primitive->kind;
  // Box and point queries are not served here and return with no callback made.
  if (kind != kCollisionLine && kind != kCollisionSphere && kind != kCollisionAtomic) return atomic;
  Geometry* geometry = atomic->geometry;
  if (geometry == nullptr || geometry->numMorphTargets < 1 || geometry->triangles == nullptr) return atomic;
  // Stays the identity for an atomic without a frame, whose local space is then taken as world
  // space.
  Matrix inverse = MatrixIdentityValue();
  if (Frame* frame = atomic->object.frame) {
    const Matrix* world = FrameGetWorldMatrix(frame);
    const float det = MatrixDeterminant(world);
    // A frame scaled to nothing has no local space to move the query into.
    if (!(std::fabs(det) > 0.0f) || !std::isfinite(det)) return atomic;
    // The query is moved into the geometry's space instead of moving each vertex to the world,
    // which also keeps the collision tree usable, as it is built over untransformed positions.
    MatrixInvert(&inverse, world);
  }
  // Positions: the one morph target's, or two targets interpolated.
  Vector3* blended = nullptr;
  const Vector3* positions = geometry->morphTargets[0].vertices;
  const CollisionTree* tree = GeometryGetCollisionTree(geometry);
  if (geometry->numMorphTargets > 1) {
    const AtomicInterpolator& in = atomic->interpolator;
    // Both targets must exist, because they index the morph target array directly below.
    if (in.startMorphTarget < 0 || in.endMorphTarget < 0 || in.startMorphTarget >= geometry->numMorphTargets ||
        in.endMorphTarget >= geometry->numMorphTargets)
      return atomic;
    const Vector3* a = geometry->morphTargets[in.startMorphTarget].vertices;
    const Vector3* b = geometry->morphTargets[in.endMorphTarget].vertices;
    if (a == nullptr || b == nullptr) return atomic;
    // Owned by this call and freed at its end; a return added between here and there has to free
    // it too.
    blended = static_cast<Vector3*>(EngineMalloc(sizeof(Vector3) * size_t(geometry->numVertices), kCollisionTreeHint));
    if (blended == nullptr) {
      ErrorRaise(kPluginIdCollision, kErrorOutOfMemory);
      return atomic;
    }
    // Fraction of the way from the start target to the end one: a position of 0.5 with a
    // reciprocal time of 2 gives 1, which is the end target exactly.
    const float f = in.position * in.recipTime;
    for (int32_t i = 0; i < geometry->numVertices; ++i)
      blended[i] = VectorAdd(a[i], VectorScale(VectorSub(b[i], a[i]), f));
    positions = blended;
    tree = nullptr;  // the tree was built over the first target
  }
  if (positions == nullptr) return atomic;
  const Soup soup{geometry->triangles, positions, geometry->numTriangles, tree};
  // The triangle's normal and points are in the geometry's local space, while the primitive handed
  // over is still the caller's own. With blended positions the vertex pointers die when the query
  // returns, so a callback must copy what it wants to keep.
  auto report = [&](int32_t index, float distance, const Vector3*) {
    CollisionTriangle triangle = MakeTriangle(soup, index);
    return callback(primitive, &triangle, distance, data) != nullptr;
  };
  if (kind == kCollisionLine) {
    // Works on a copy, so the caller's primitive is unchanged. Moving both ends by the same matrix
    // keeps parameters along the segment, so the distance holds for the world line as well.
    Line l = PrimitiveLine(primitive);
    VectorTransformPoint(&l.start, &l.start, &inverse);
    VectorTransformPoint(&l.end, &l.end, &inverse);
    LineAgainst(soup, MakeLine(l.start, l.end), 0.0f, 1.0f, report);
  } else {
    Sphere sphere = PrimitiveSphere(primitive);
    VectorTransformPoint(&sphere.center, &sphere.center, &inverse);
    // The radius must shrink or grow with the inverse. A frame scaled by 2 has inverse axes of
    // length 0.5, so radius 4 becomes 2. For unrotated scales 2, 1 and 1 the lengths are 0.5, 1
    // and 1, and the largest is taken so that the sphere is not too small on any axis.
    const float scale = std::fmax(VectorLength(&inverse.right), std::fmax(VectorLength(&inverse.up), VectorLength(&inverse.at)));
    sphere.radius *= scale;
    // Distances are fractions of the scaled radius, so they need no conversion back to world
    // units.
    SphereAgainst(soup, sphere, report);
  }
  if (blended != nullptr) EngineFree(blended);
  return atomic;
}
