/*
 * Finds routes between grid cells, reduces them to corner cells and remembers the answers.
 * FindPathInto joins the steps: it looks in the memo, and on a miss runs FindPath into route_,
 * cuts the result with SimplifyPath and stores a copy while there is room. The breadth-first
 * search keeps its visit stamps, queue and back steps in members, so two searches must not overlap
 * on one object, and DumpVisitMap shows what the latest one left there. FindPathAStar is separate:
 * it allocates its own nodes per call and touches neither the memo nor the stamps.
 */
#include "town/sim/path_finder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <queue>

namespace {

// The two tables are read in pairs by step number. Their order settles which of several equally
// short routes is found, and FindPath stores the step number in from_ to undo it later, so a
// reorder changes routes.
constexpr int32_t kStepX[4] = {-1, 1, 0, 0};
constexpr int32_t kStepZ[4] = {0, 0, 1, -1};
constexpr int32_t kSize = TownGrid::kSize;

// 2 when x falls, 3 when it rises, else 1 when z rises or stays, 0 when it
// falls.
int32_t StepDirection(GridCell a, GridCell b) {
  if (b.x < a.x) return 2;
  if (b.x > a.x) return 3;
  return b.z >= a.z ? 1 : 0;
}

}  // namespace

int32_t PathFinder::FindPath(GridCell from, GridCell to, std::vector<GridCell>* out) {
  if (out == nullptr) return 0;
  out->clear();
  if (grid_ == nullptr || !TownGrid::InRange(from.x, from.z) || !TownGrid::InRange(to.x, to.z)) return 0;
  // The first search that passes the checks allocates all three arrays; stamp_ stands for the
  // others. One queue slot per cell is enough because a cell is stamped before it is queued and so
  // enters once.
  if (stamp_.empty()) {
    stamp_.assign(TownGrid::kCells, 0);
    from_.assign(TownGrid::kCells, 0);
    queue_.resize(TownGrid::kCells);
  }
  // A cell counts as reached when its stamp equals generation_, so raising the number forgets the
  // previous search without clearing the grid. Zero is skipped because it is the stamp of a cell
  // not yet reached.
  if (++generation_ == 0) {  // the stamps wrapped: start them again
    std::fill(stamp_.begin(), stamp_.end(), 0);
    generation_ = 1;
  }
  ++stats_.searches;
  const int32_t start = from.z * kSize + from.x;
  const int32_t goal = to.z * kSize + to.x;
  stamp_[size_t(start)] = generation_;
  size_t head = 0, tail = 0;
  queue_[tail++] = start;
  int32_t last = -1;
  while (head < tail) {
    const int32_t cell = queue_[head++];
    const int32_t x = cell % kSize, z = cell / kSize;
    bool found = false;
    // The goal is looked for before walkability is considered, which is how an unwalkable goal can
    // still be reached. It is never queued itself, so last holds the cell just before it.
    for (int32_t d = 0; d < 4 && !found; ++d) {
      const int32_t nx = x + kStepX[d], nz = z + kStepZ[d];
      found = TownGrid::InRange(nx, nz) && nz * kSize + nx == goal;
    }
    if (found) {
      last = cell;
      break;
    }
    for (int32_t d = 0; d < 4; ++d) {
      const int32_t nx = x + kStepX[d], nz = z + kStepZ[d];
      if (!TownGrid::InRange(nx, nz) || !grid_->IsWalkable(nx, nz)) continue;
      const int32_t n = nz * kSize + nx;
      if (stamp_[size_t(n)] == generation_) continue;
      stamp_[size_t(n)] = generation_;
      from_[size_t(n)] = uint8_t(d);
      queue_[tail++] = n;
    }
  }
  stats_.expandedMax = std::max(stats_.expandedMax, uint32_t(head));
  if (last < 0) return 0;
  out->push_back(to);
  // Walks back from the cell beside the goal by subtracting the step that reached each cell: one
  // reached by step 2 (+z) came from the index kSize lower. The start must end the loop before
  // from_ is read, since this search wrote no step for it.
  for (int32_t cell = last;;) {
    out->push_back(GridCell{int16_t(cell % kSize), int16_t(cell / kSize)});
    if (cell == start) break;
    const int32_t d = from_[size_t(cell)];
    cell -= kStepZ[d] * kSize + kStepX[d];
  }
  std::reverse(out->begin(), out->end());
  return int32_t(out->size());
}

void PathFinder::SimplifyPath(std::vector<GridCell>* cells) {
  if (cells == nullptr || cells->size() <= 3) return;
  std::vector<GridCell>& c = *cells;
  size_t kept = 1;
  // Compacts in place. kept never passes i, so a write lands on cell i itself or on one already
  // compared. For example (0,0) (1,0) (2,0) (3,0) (3,1) becomes (0,0) (3,0) (3,1).
  for (size_t i = 1; i + 1 < c.size(); ++i)
    if (StepDirection(c[i - 1], c[i]) != StepDirection(c[i], c[i + 1])) c[kept++] = c[i];
  c[kept++] = c.back();
  c.resize(kept);
}

int32_t PathFinder::FindPathInto(GridCell* buffer, int32_t capacity, GridCell from, GridCell to) {
  const std::vector<GridCell>* corners = &route_;
  // The start fills the upper 32 bits and the goal the lower, so a route and its reverse are
  // separate entries.
  const uint64_t key = uint64_t(from.Packed()) << 32 | to.Packed();
  if (memoEnabled_) {
    if (grid_ != nullptr && grid_->Revision() != memoRevision_) {
      memo_.clear();
      memoRevision_ = grid_->Revision();
    }
    const auto hit = memo_.find(key);
    if (hit != memo_.end()) {
      ++stats_.memoHits;
      corners = &hit->second;
    } else {
      FindPath(from, to, &route_);
      SimplifyPath(&route_);
      // A failed search leaves route_ empty, and that empty list is stored as the answer "no
      // path". Once the memo is full nothing is evicted; corners then stays on route_, which the
      // next search overwrites.
      if (memo_.size() < kMemoCapacity) corners = &memo_.emplace(key, route_).first->second;
    }
  } else {
    FindPath(from, to, &route_);
    SimplifyPath(&route_);
  }
  const int32_t count = int32_t(corners->size());
  // The answer is already remembered at this point, so a call refused for a small buffer can be
  // repeated with a larger one without a new search. The buffer is untouched on -1.
  if (count == 0 || count > capacity || buffer == nullptr) return -1;
  std::copy(corners->begin(), corners->end(), buffer);
  return count;
}

// There is no capacity argument: output must have room for path.size() words. A cell (3, 5) is
// written as 0x00050003.
int32_t PathFinder::CopyPathOut(const std::vector<GridCell>& path, uint32_t* output) {
  if (output == nullptr) return 0;
  for (size_t i = 0; i < path.size(); ++i) output[i] = path[i].Packed();
  return int32_t(path.size());
}

int32_t PathFinder::FindPathAStar(float fromX, float fromZ, float toX, float toZ, std::vector<GridCell>* out) {
  if (out == nullptr) return -1;
  out->clear();
  // Outside the grid (or not a number) there is no cell to start or end on.
  auto cellOf = [](float v, int32_t* cell) {
    // Written as a negated range test so that a NaN, which fails both comparisons, is refused
    // before the conversion to int.
    if (!(v >= 0.0f && v < float(kSize * 4))) return false;
    *cell = int32_t(v / 4.0f);
    return *cell >= 0 && *cell < kSize;
  };
  int32_t sx = 0, sz = 0, gx = 0, gz = 0;
  if (grid_ == nullptr || !cellOf(fromX, &sx) || !cellOf(fromZ, &sz) || !cellOf(toX, &gx) || !cellOf(toZ, &gz) ||
      !grid_->IsWalkable(gx, gz)) {
    return -1;
  }
  struct Node {
    int32_t cost = 0;
    int32_t parent = -1;
    uint8_t open = 0, closed = 0;
  };
  std::vector<Node> nodes(TownGrid::kCells);
  // For offsets 5 and 3 this gives 3 + 10 = 13, though 8 steps may be enough. Because it can
  // exceed the real distance, the route found need not be the shortest.
  auto estimate = [gx, gz](int32_t x, int32_t z) {
    const int32_t dx = std::abs(x - gx), dz = std::abs(z - gz);
    return std::min(dx, dz) + 2 * std::max(dx, dz);
  };
  // Lowest cost plus estimate first; among equals the earlier pushed.
  using Entry = std::pair<std::pair<int32_t, uint32_t>, int32_t>;
  // std::greater puts the smallest entry on top. The push number is unique, so the cell index
  // never decides the order.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
  uint32_t order = 0;
  const int32_t start = sz * kSize + sx, goal = gz * kSize + gx;
  nodes[size_t(start)].open = 1;
  open.push({{estimate(sx, sz), order++}, start});
  bool found = false;
  while (!open.empty()) {
    const int32_t cell = open.top().second;
    open.pop();
    Node& node = nodes[size_t(cell)];
    // A cell reached again at a lower cost is pushed a second time and its old entry stays in the
    // queue; this skips the leftover.
    if (node.closed) continue;
    node.closed = 1;
    node.open = 0;
    if (cell == goal) {
      found = true;
      break;
    }
    const int32_t x = cell % kSize, z = cell / kSize;
    for (int32_t d = 0; d < 4; ++d) {
      const int32_t nx = x + kStepX[d], nz = z + kStepZ[d];
      if (!TownGrid::InRange(nx, nz) || !grid_->IsWalkable(nx, nz)) continue;
      const int32_t n = nz * kSize + nx;
      Node& next = nodes[size_t(n)];
      if (next.closed || (next.open && next.cost <= node.cost + 1)) continue;
      next.cost = node.cost + 1;
      next.parent = cell;
      next.open = 1;
      open.push({{next.cost + estimate(nx, nz), order++}, n});
    }
  }
  if (!found) return -1;
  // The start keeps parent -1, because it is closed as soon as it is taken out, and that ends the
  // walk. Start and goal in the same cell give one point here, where FindPath gives three.
  for (int32_t cell = goal; cell >= 0; cell = nodes[size_t(cell)].parent) {
    if (int32_t(out->size()) == kAStarMostPoints) {
      out->clear();
      return -1;
    }
    out->push_back(GridCell{int16_t(cell % kSize), int16_t(cell / kSize)});
  }
  std::reverse(out->begin(), out->end());
  return int32_t(out->size());
}

// The separator also follows the last point. The longest point, "(-32768, -32768), ", takes 18
// characters and fits the buffer.
std::string PathFinder::FormatPoints(const GridCell* points, int32_t count) {
  std::string text;
  char point[32];
  for (int32_t i = 0; points != nullptr && i < count; ++i) {
    std::snprintf(point, sizeof point, "(%d, %d), ", int(points[i].x), int(points[i].z));
    text += point;
  }
  return text;
}

std::string PathFinder::DumpVisitMap() const {
  std::string text;
  text.reserve(size_t(TownGrid::kCells + kSize));
  for (int32_t z = 0; z < kSize; ++z) {
    for (int32_t x = 0; x < kSize; ++x) {
      // Before the first search no cell counts as reached. A walkable goal that was found still
      // shows '1', unless it was also the start, because FindPath stops without stamping it.
      const bool reached = !stamp_.empty() && generation_ != 0 && stamp_[size_t(z * kSize + x)] == generation_;
      text += grid_ != nullptr && grid_->IsWalkable(x, z) && !reached ? '1' : '0';
    }
    text += '\n';
  }
  return text;
}
