// The strip builder: per material, triangles that share an edge with the
// same winding are walked into strips (valence buckets pick where a strip
// starts, a swap turns the strip when going straight is blocked), and the
// strips of a material are joined into one through degenerate triangles.
// With look-ahead, each strip's start direction is the one whose strip,
// grown on trial, covers most triangles.
// Every step keeps each triangle's winding: strip triangle k is
// (s[k], s[k+1], s[k+2]) with the first two exchanged when k is odd.
#include <map>
#include <new>
#include <set>
#include <unordered_map>
#include <vector>

#include "engine/core/errors.h"
#include "engine/world/mesh.h"
#include "engine/world/world_calls.h"

namespace {

using Strip = std::vector<uint16_t>;

struct Edge {
  int32_t triangle[2] = {-1, -1};
  uint8_t slot[2] = {0, 0};  // which edge of each triangle it is
};

class StripRun {
 public:
  StripRun(std::vector<const uint16_t*> triangles, bool lookAhead)
      : tris_(std::move(triangles)), lookAhead_(lookAhead) {
    const size_t n = tris_.size();
    edgeOf_.assign(n * 3, -1);
    used_.assign(n, false);
    valence_.assign(n, 0);
    prev_.assign(n, -1);
    next_.assign(n, -1);
    BuildAdjacency();
    for (int32_t t = 0; t < static_cast<int32_t>(n); ++t) PushHead(t, valence_[t]);
  }

  std::vector<Strip> Build() {
    std::vector<Strip> strips;
    size_t left = tris_.size();
    while (left > 0) {
      int32_t bucket = 0;
      while (bucket < 4 && heads_[bucket] < 0) ++bucket;
      if (bucket == 4) break;
      const int32_t t = heads_[bucket];
      const uint16_t* v = tris_[t];
      if (bucket == 0) {
        Use(t);
        --left;
        strips.push_back({v[0], v[1], v[2]});
        continue;
      }
      int32_t c[3];
      for (int k = 0; k < 3; ++k) c[k] = 1 + (FreeAcross(t, k) >= 0 ? 1 : 0);
      int32_t d;
      if (c[2] == 2 && c[1] == 2) {
        d = 1;
      } else if (c[0] == 2 && c[2] == 2) {
        d = 2;
      } else if (c[1] == 2 && c[0] == 2) {
        d = 0;
      } else if (c[1] < c[0]) {
        d = c[2] < c[0] ? 2 : 1;
      } else {
        d = c[1] <= c[2] ? 1 : 0;
      }
      if (lookAhead_) d = BestStart(t, d);
      Strip strip;
      left -= StripFrom(t, d, &strip);
      strips.push_back(std::move(strip));
    }
    return strips;
  }

 private:
  // Grows the strip that starts at triangle t in direction d (forward
  // across edge d + 1, backward across edge d); the triangles it covers.
  size_t StripFrom(int32_t t, int32_t d, Strip* out) {
    const uint16_t* v = tris_[t];
    Use(t);
    size_t taken = 1;
    Strip forward = {v[d], v[(d + 1) % 3], v[(d + 2) % 3]};
    taken += Grow(forward, t, (d + 1) % 3);
    if (FreeAcross(t, d) < 0) {
      *out = std::move(forward);
      return taken;
    }
    Strip backward = {v[(d + 1) % 3], v[d]};
    taken += Grow(backward, t, d);
    if (backward.size() % 2 == 1) backward.push_back(backward[backward.size() - 2]);
    out->assign(backward.rbegin(), backward.rend() - 2);
    out->insert(out->end(), forward.begin(), forward.end());
    return taken;
  }

  // Tries the three start directions on scratch flags and answers the one
  // whose strip covers most triangles; on a tie the direction the
  // neighbour counts chose stays, so looking ahead never lengthens a strip.
  int32_t BestStart(int32_t t, int32_t chosen) {
    const std::vector<bool> kept = used_;
    trial_ = true;
    size_t covers[3];
    for (int32_t d = 0; d < 3; ++d) {
      Strip scratch;
      covers[d] = StripFrom(t, d, &scratch);
      used_ = kept;
    }
    trial_ = false;
    int32_t best = chosen;
    for (int32_t d = 0; d < 3; ++d)
      if (covers[d] > covers[best]) best = d;
    return best;
  }

  static uint32_t Key(uint16_t a, uint16_t b) { return static_cast<uint32_t>(a) << 16 | b; }

  void BuildAdjacency() {
    // Open edges by (a, b): records still waiting for a second triangle.
    std::unordered_map<uint32_t, std::vector<int32_t>> open;
    for (int32_t t = 0; t < static_cast<int32_t>(tris_.size()); ++t) {
      const uint16_t* v = tris_[t];
      for (int k = 0; k < 3; ++k) {
        const uint16_t a = v[k], b = v[(k + 1) % 3];
        int32_t joined = -1;
        auto found = open.find(Key(b, a));
        if (found != open.end()) {
          std::vector<int32_t>& waiting = found->second;
          for (size_t i = 0; i < waiting.size(); ++i) {
            if (edges_[waiting[i]].triangle[0] == t) continue;
            joined = waiting[i];
            waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
            break;
          }
        }
        if (joined >= 0) {
          Edge& edge = edges_[joined];
          edge.triangle[1] = t;
          edge.slot[1] = static_cast<uint8_t>(k);
          ++valence_[t];
          ++valence_[edge.triangle[0]];
          edgeOf_[3 * t + k] = joined;
        } else {
          Edge edge;
          edge.triangle[0] = t;
          edge.slot[0] = static_cast<uint8_t>(k);
          edges_.push_back(edge);
          const auto index = static_cast<int32_t>(edges_.size() - 1);
          edgeOf_[3 * t + k] = index;
          open[Key(a, b)].push_back(index);
        }
      }
    }
  }

  // The other triangle on triangle t's edge k, or -1.
  int32_t Across(int32_t t, int32_t k) const {
    const Edge& edge = edges_[edgeOf_[3 * t + k]];
    if (edge.triangle[1] < 0) return -1;
    return edge.triangle[0] == t ? edge.triangle[1] : edge.triangle[0];
  }
  int32_t FreeAcross(int32_t t, int32_t k) const {
    const int32_t other = Across(t, k);
    return other >= 0 && !used_[other] ? other : -1;
  }
  // Which edge of triangle `t` the record of t's neighbour's edge is.
  int32_t SlotIn(int32_t edgeIndex, int32_t t) const {
    const Edge& edge = edges_[edgeIndex];
    return edge.triangle[1] == t ? edge.slot[1] : edge.slot[0];
  }

  void PushHead(int32_t t, int32_t bucket) {
    prev_[t] = -1;
    next_[t] = heads_[bucket];
    if (heads_[bucket] >= 0) prev_[heads_[bucket]] = t;
    heads_[bucket] = t;
  }
  void Remove(int32_t t) {
    if (prev_[t] >= 0) {
      next_[prev_[t]] = next_[t];
    } else {
      heads_[valence_[t]] = next_[t];
    }
    if (next_[t] >= 0) prev_[next_[t]] = prev_[t];
    prev_[t] = next_[t] = -1;
  }

  void Use(int32_t t) {
    used_[t] = true;
    if (trial_) return;  // a trial strip leaves the buckets as they are
    Remove(t);
    for (int k = 0; k < 3; ++k) {
      const int32_t other = FreeAcross(t, k);
      if (other < 0) continue;
      Remove(other);
      --valence_[other];
      PushHead(other, valence_[other]);
    }
  }

  // Grows the strip across edge k of triangle t; the number of triangles
  // taken.
  size_t Grow(Strip& strip, int32_t t, int32_t k) {
    size_t taken = 0;
    for (;;) {
      const int32_t n = FreeAcross(t, k);
      if (n < 0) return taken;
      const int32_t s = SlotIn(edgeOf_[3 * t + k], n);
      const uint16_t* v = tris_[n];
      const uint16_t w = v[(s + 2) % 3];
      Use(n);
      ++taken;
      const int32_t straight = v[(s + 1) % 3] == strip.back() ? (s + 1) % 3 : (s + 2) % 3;
      const int32_t third = straight == (s + 1) % 3 ? (s + 2) % 3 : (s + 1) % 3;
      if (FreeAcross(n, straight) >= 0) {
        strip.push_back(w);
        t = n;
        k = straight;
      } else if (FreeAcross(n, third) >= 0 && strip.size() % 2 == 0) {
        strip.push_back(strip[strip.size() - 2]);
        strip.push_back(w);
        t = n;
        k = third;
      } else {
        strip.push_back(w);
        return taken;
      }
    }
  }

  std::vector<const uint16_t*> tris_;
  std::vector<Edge> edges_;
  std::vector<int32_t> edgeOf_;
  std::vector<bool> used_;
  std::vector<int32_t> valence_;
  std::vector<int32_t> prev_, next_;
  int32_t heads_[4] = {-1, -1, -1, -1};
  bool lookAhead_;
  bool trial_ = false;
};

// Joins a material's strips into one, in the order: a strip that goes on
// from the last index, one that goes on from the index before it, else
// the first left, bridged by degenerate triangles that keep the winding.
Strip JoinStrips(const std::vector<Strip>& strips) {
  Strip joined = strips[0];
  std::map<uint16_t, std::set<size_t>> byFirst;
  for (size_t i = 1; i < strips.size(); ++i) byFirst[strips[i][0]].insert(i);
  std::vector<bool> taken(strips.size(), false);
  taken[0] = true;
  size_t firstLeft = 1;
  auto take = [&](size_t i) {
    taken[i] = true;
    auto found = byFirst.find(strips[i][0]);
    found->second.erase(i);
    if (found->second.empty()) byFirst.erase(found);
  };
  for (size_t placed = 1; placed < strips.size(); ++placed) {
    const size_t length = joined.size();
    const uint16_t last = joined[length - 1];
    const uint16_t before = joined[length - 2];
    size_t next;
    auto onLast = byFirst.find(last);
    auto onBefore = byFirst.find(before);
    if (onLast != byFirst.end()) {
      next = *onLast->second.begin();
      if (length % 2 == 1) joined.push_back(strips[next][0]);
    } else if (onBefore != byFirst.end()) {
      next = *onBefore->second.begin();
      joined.push_back(strips[next][0]);
      if (length % 2 == 0) joined.push_back(strips[next][0]);
    } else {
      while (taken[firstLeft]) ++firstLeft;
      next = firstLeft;
      joined.push_back(last);
      joined.push_back(strips[next][0]);
      if (length % 2 == 1) joined.push_back(strips[next][0]);
    }
    take(next);
    joined.insert(joined.end(), strips[next].begin(), strips[next].end());
  }
  return joined;
}

MeshHeader* BuildStrips(MeshBuilder* builder, bool lookAhead) {
  const auto sorted = world_meshes::SortedEntries(builder);
  const auto starts = world_meshes::RunStarts(sorted);
  const size_t meshes = starts.size() - 1;
  std::vector<Strip> joined(meshes);
  uint64_t total = 0;
  for (size_t m = 0; m < meshes; ++m) {
    std::vector<const uint16_t*> triangles;
    for (size_t e = starts[m]; e < starts[m + 1]; ++e) triangles.push_back(sorted[e]->vertIndex);
    StripRun run(std::move(triangles), lookAhead);
    joined[m] = JoinStrips(run.Build());
    total += joined[m].size();
  }
  MeshHeader* header = MeshHeaderAllocate(static_cast<uint32_t>(meshes), total, kMeshTriangleStrip);
  if (header == nullptr) return nullptr;
  Mesh* mesh = MeshHeaderGetMeshes(header);
  auto* indices = reinterpret_cast<uint16_t*>(mesh + meshes);
  for (size_t m = 0; m < meshes; ++m) {
    mesh[m].indices = indices;
    mesh[m].numIndices = static_cast<uint32_t>(joined[m].size());
    mesh[m].material = sorted[starts[m]]->material;
    for (uint16_t index : joined[m]) *indices++ = index;
  }
  return header;
}

}  // namespace

MeshHeader* MeshBuildStrips(MeshBuilder* builder, void* data) {
  try {
    return BuildStrips(builder, data != nullptr);
  } catch (const std::bad_alloc&) {
    ErrorRaise(kPluginIdCore, kErrorOutOfMemory);
    return nullptr;
  }
}
