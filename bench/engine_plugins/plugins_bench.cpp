// The plug-ins beside their anchors, in one program: collision lines with
// sector trees against a plain loop over every triangle; the keyframe
// interpolator's forward walk against sorted per-node keys searched with
// std::upper_bound and Eigen's slerp; the skin blend loops against an Eigen
// 3 x 4 palette loop. Each pair is checked to give the same answers before
// it is timed.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <string>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/headless_driver.h"
#include "engine/world/plugins/collision/collision.h"
#include "engine/world/plugins/frame_anim/frame_anim.h"
#include "engine/world/plugins/plugin_attach.h"
#include "engine/world/plugins/skin/skin_blend.h"
#include "tools/scenetool/world_compiler.h"
#include "bench/engine_plugins/bench_engine.h"

namespace {

using benchengine::EngineUp;
using benchengine::Require;

// ---- Collision: 1,024 vertical lines over a 256 x 256 height field ----

struct HeightField {
  World* world = nullptr;
  std::vector<Vector3> points;
  std::vector<std::array<uint32_t, 3>> triangles;
  std::vector<std::pair<Vector3, Vector3>> lines;
};

// Broad waves of height up to 4 plus a small repeating bump of 0 to 0.12, so the ground stays
// between -4 and 4.12, well inside the span of the test lines.
float Height(int x, int z) { return 4.0f * std::sin(x * 0.11f) * std::cos(z * 0.07f) + 0.01f * ((x * 31 + z * 17) % 13); }

// Builds the field on the first call and hands the same one to later callers, so the tree and the
// loop work on the same points, triangles and lines. The engine has to be up before the materials,
// the compiler and the stream are used.
HeightField& Field() {
  static HeightField field = [] {
    EngineUp();
    HeightField f;
    // 257 points a side make 256 cells a side, and two triangles a cell make 131,072 triangles.
    const int n = 257;
    for (int z = 0; z < n; ++z)
      for (int x = 0; x < n; ++x) f.points.push_back(Vector3{float(x), Height(x, z), float(z)});
    for (int z = 0; z + 1 < n; ++z)
      for (int x = 0; x + 1 < n; ++x) {
        // Points are stored row by row along x. For x = 1, z = 2 the corners are a = 515, b = 516,
        // c = 772 and d = 773.
        const uint32_t a = z * n + x, b = a + 1, c = a + n, d = c + 1;
        // Fronts face up.
        f.triangles.push_back({a, c, d});
        f.triangles.push_back({a, d, b});
      }
    MaterialList list;
    MaterialListInit(&list);
    Material* material = MaterialCreate();
    MaterialListAppend(&list, material);
    MaterialDestroy(material);
    scene::CompilerInput input;
    for (const Vector3& p : f.points) {
      scene::ObjVertex v;
      v.position = p;
      input.vertices.push_back(v);
    }
    for (const auto& t : f.triangles) input.triangles.push_back(scene::CompilerTriangle{{t[0], t[1], t[2]}, 0});
    input.sectorTriangles = 4096;
    input.materials = &list;
    std::vector<uint8_t> bytes;
    std::string error;
    Require(scene::CompileWorld(input, &bytes, &error), "the height field does not compile");
    MaterialListDeinit(&list);
    // The descriptor holds only a pointer and a length, so bytes must stay alive and keep its size
    // until the stream is closed.
    StreamMemoryDescriptor memory{bytes.data(), bytes.size()};
    Stream* stream = StreamOpen(kStreamMemory, kStreamRead, &memory);
    uint32_t length = 0;
    // The world stays null both when the chunk is not found and when reading it fails, so the one
    // check after the close covers both.
    if (StreamFindChunk(stream, kChunkWorld, &length, nullptr)) f.world = WorldStreamRead(stream);
    StreamClose(stream, nullptr);
    Require(f.world != nullptr, "the height field does not read");
    // The fixed seed gives the same lines on every run of a build, which keeps timings comparable.
    std::mt19937 random(9);
    // The margin of 0.5 keeps every line off the outer border of the field, which runs from 0 to
    // 256, so each has ground beneath it.
    std::uniform_real_distribution<float> place(0.5f, 255.5f);
    for (int i = 0; i < 1024; ++i) {
      const float x = place(random), z = place(random);
      // Each line drops 100 units. A hit is measured as a fraction of that drop: ground at height
      // 2 is met at 48 / 100 = 0.48.
      f.lines.push_back({Vector3{x, 50, z}, Vector3{x, -50, z}});
    }
    return f;
  }();
  return field;
}

// Called for the hits the tree walk finds. It keeps the smallest distance in the float behind
// data, so the result does not depend on the order in which sectors and triangles are visited.
CollisionTriangle* Nearest(CollisionPrimitive*, WorldSector*, CollisionTriangle* triangle, float distance,
                           void* data) {
  float* best = static_cast<float*>(data);
  if (distance < *best) *best = distance;
  return triangle;
}

// The start value 2 lies beyond any fraction on the line, so it stands for a miss. BruteNearest
// starts from the same value, so a line that both miss still compares equal.
float TreeNearest(const HeightField& f, const std::pair<Vector3, Vector3>& l) {
  CollisionPrimitive line = CollisionPrimitiveLine(l.first, l.second);
  float best = 2.0f;
  WorldForAllTriangleIntersections(f.world, &line, Nearest, &best);
  return best;
}

// The same test the plug-in makes, over every triangle.
float BruteNearest(const HeightField& f, const std::pair<Vector3, Vector3>& l) {
  // The division by det is put off until a triangle is accepted: u, v and tt are all still
  // multiplied by det, and so are the limits they are compared with.
  const Vector3 d = VectorSub(l.second, l.first);
  float best = 2.0f;
  for (const auto& t : f.triangles) {
    const Vector3 &v0 = f.points[t[0]], &v1 = f.points[t[1]], &v2 = f.points[t[2]];
    const Vector3 e1 = VectorSub(v1, v0), e2 = VectorSub(v2, v0);
    const Vector3 p = VectorCross(d, e2);
    const float det = VectorDot(e1, p);
    // The determinant is positive only when the line meets the front of the triangle, so back
    // faces and triangles parallel to the line are dropped here. Writing it as a negated
    // comparison drops a NaN as well.
    if (!(det > 1e-8f)) continue;
    const Vector3 s = VectorSub(l.first, v0);
    const float u = VectorDot(s, p);
    const Vector3 q = VectorCross(s, e1);
    const float v = VectorDot(d, q), tt = VectorDot(e2, q);
    // The slight slack lets a line through a shared edge hit at least one neighbour despite
    // rounding. For these downward lines of length 100 and cells of side 1, det is about 100, so
    // the limits are about -0.001 and 100.001.
    const float low = -1e-5f * det, high = det * (1.0f + 1e-5f);
    if (u < low || v < low || tt < low || u > high || u + v > high || tt > high) continue;
    best = std::min(best, tt / det);
  }
  return best;
}

// Runs the comparison once per program, and both benchmarks call it, so either can be run alone
// and still be checked. The distances must be exactly equal, with no tolerance, so a change to the
// arithmetic on one side alone can stop the run.
void CheckCollision() {
  static const bool checked = [] {
    const HeightField& f = Field();
    for (const auto& l : f.lines) Require(TreeNearest(f, l) == BruteNearest(f, l), "tree and loop disagree");
    return true;
  }();
  (void)checked;
}

void BM_CollisionLine_Tree(benchmark::State& state) {
  CheckCollision();
  const HeightField& f = Field();
  for (auto _ : state)
    for (const auto& l : f.lines) benchmark::DoNotOptimize(TreeNearest(f, l));
  // One iteration casts all 1,024 lines, so the reported rate is lines per second, not passes per
  // second.
  state.SetItemsProcessed(state.iterations() * int64_t(f.lines.size()));
}
BENCHMARK(BM_CollisionLine_Tree)->Unit(benchmark::kMillisecond);

// Each iteration makes 1,024 x 131,072 triangle tests, about 134 million, because the loop has no
// early way out once a hit is found.
void BM_CollisionLine_Brute(benchmark::State& state) {
  CheckCollision();
  const HeightField& f = Field();
  for (auto _ : state)
    for (const auto& l : f.lines) benchmark::DoNotOptimize(BruteNearest(f, l));
  state.SetItemsProcessed(state.iterations() * int64_t(f.lines.size()));
}
BENCHMARK(BM_CollisionLine_Brute)->Unit(benchmark::kMillisecond);

// ---- Keyframes: 64 nodes x 30 keys, 1/60 s steps through 10 s ----

constexpr int kNodes = 64, kKeys = 30;
constexpr float kDuration = 3.0f, kStep = 1.0f / 60.0f;
// 600 steps of 1/60 s over a 3 s animation go round three times and end about 1 s into the fourth.
constexpr int kSteps = 600;

struct Key {
  float time;
  Eigen::Quaternionf q;
  Eigen::Vector3f t;
};

// The same keys in two layouts: a time-sorted list per node for the binary search, and one
// interleaved list for the interpolator.
struct Keyframes {
  std::vector<std::vector<Key>> nodes;  // sorted per node
  Animation* animation = nullptr;
};

Keyframes& Keys() {
  static Keyframes k = [] {
    EngineUp();
    Keyframes out;
    std::mt19937 random(4);
    std::uniform_real_distribution<float> any(-1.0f, 1.0f), gap(0.5f, 1.5f);
    for (int n = 0; n < kNodes; ++n) {
      std::vector<Key> keys;
      std::vector<float> times(kKeys);
      float sum = 0;
      // Draws uneven gaps and adds them up, so that they can be scaled below to fill the duration.
      for (float& t : times) sum += (t = gap(random));
      float at = 0;
      for (int i = 0; i < kKeys; ++i) {
        Eigen::Quaternionf q(any(random), any(random), any(random), any(random));
        q.normalize();
        keys.push_back(Key{at, q, Eigen::Vector3f(any(random), any(random), any(random))});
        at += times[i] * kDuration / sum;
      }
      // There are 30 gaps but only 29 lie between keys, so the last key would fall short of the
      // end. With equal gaps the keys would be 0.1 s apart and the last at 2.9 s; this moves it to
      // exactly 3 s.
      keys.back().time = kDuration;
      out.nodes.push_back(keys);
    }
    // Our key order: start keys, second keys, then each later key in the
    // order of the time of the key it follows.
    struct Ref {
      int node, index;
    };
    std::vector<Ref> order;
    for (int n = 0; n < kNodes; ++n) order.push_back({n, 0});
    for (int n = 0; n < kNodes; ++n) order.push_back({n, 1});
    std::vector<Ref> later;
    for (int n = 0; n < kNodes; ++n)
      for (int i = 2; i < kKeys; ++i) later.push_back({n, i});
    // A key is placed by the time of the key before it because that is when a forward walk enters
    // the interval it ends: key 5 is first needed when the time passes key 4. The index starts at
    // 2 here, so index - 1 is valid, and equal times keep node order.
    std::stable_sort(later.begin(), later.end(), [&](const Ref& a, const Ref& b) {
      return out.nodes[a.node][a.index - 1].time < out.nodes[b.node][b.index - 1].time;
    });
    order.insert(order.end(), later.begin(), later.end());
    out.animation = AnimationCreate(kHierarchySchemeId, int32_t(order.size()), 0, kDuration);
    Require(out.animation != nullptr, "the animation cannot be made");
    // The inverse of order: from node and key index to place in the animation. Node 3 has its key
    // 0 at place 3 and its key 1 at place 67. The links to previous keys below need it.
    std::vector<std::vector<int>> where(kNodes, std::vector<int>(kKeys));
    for (size_t i = 0; i < order.size(); ++i) where[order[i].node][order[i].index] = int(i);
    for (size_t i = 0; i < order.size(); ++i) {
      auto* key = reinterpret_cast<HierarchyKeyFrame*>(AnimationKeyFrame(out.animation, int32_t(i)));
      const Key& k = out.nodes[order[i].node][order[i].index];
      key->head.time = k.time;
      key->q[0] = k.q.x();
      key->q[1] = k.q.y();
      key->q[2] = k.q.z();
      key->q[3] = k.q.w();
      for (int c = 0; c < 3; ++c) key->t[c] = k.t[c];
      // Each key links to the one before it in the same node, wherever the interleaving put it. A
      // node's first key has none and links to itself.
      key->head.previous = AnimationKeyFrame(
          out.animation, order[i].index == 0 ? int32_t(i) : where[order[i].node][order[i].index - 1]);
    }
    Require(AnimationKeysValid(out.animation), "the keys are out of order");
    return out;
  }();
  return k;
}

// The plain player: per node, the key pair around the time by binary
// search, Eigen's slerp and a lerp.
struct Pose {
  Eigen::Quaternionf q;
  Eigen::Vector3f t;
};

// Needs at least two keys with rising times, or the division below has no valid interval.
void EigenPose(const std::vector<Key>& keys, float time, Pose* out) {
  auto b = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Key& k) { return t < k.time; });
  // At exactly 3 s no key is later, so the search gives the end. Stepping back to the last key
  // uses the final pair with f = 1.
  if (b == keys.end()) b = keys.end() - 1;
  if (b == keys.begin()) b = keys.begin() + 1;
  const Key& kb = *b;
  const Key& ka = *(b - 1);
  const float f = (time - ka.time) / (kb.time - ka.time);
  out->q = ka.q.slerp(f, kb.q);
  out->t = ka.t + (kb.t - ka.t) * f;
}

void CheckKeyframes() {
  static const bool checked = [] {
    Keyframes& k = Keys();
    AnimInterpolator* player = AnimInterpolatorCreate(kNodes, sizeof(HierarchyInterpFrame));
    Require(AnimInterpolatorSetAnimation(player, k.animation), "the animation does not play");
    float time = 0;
    for (int s = 0; s < kSteps; ++s) {
      AnimInterpolatorAddTime(player, kStep);
      time += kStep;
      while (time > kDuration) time -= kDuration;
      for (int n = 0; n < kNodes; ++n) {
        Pose pose;
        // Sampled at the player's own clock, so a rounding difference between two separately kept
        // times cannot show up as a wrong pose.
        EigenPose(k.nodes[n], player->currentTime, &pose);
        const auto* r = static_cast<const HierarchyInterpFrame*>(AnimInterpolatorNode(player, n));
        // Eigen's constructor takes w first, while the frame keeps it last, in q[3].
        const Eigen::Quaternionf ours(r->q[3], r->q[0], r->q[1], r->q[2]);
        // Rotations agree (a quaternion and its negation are one rotation).
        Require(std::fabs(std::fabs(ours.normalized().dot(pose.q)) - 1.0f) < 1e-3f, "rotations disagree");
        Require((Eigen::Vector3f(r->t[0], r->t[1], r->t[2]) - pose.t).norm() < 1e-3f, "translations disagree");
      }
    }
    AnimInterpolatorDestroy(player);
    return true;
  }();
  (void)checked;
}

// The player is made and attached before timing and keeps its position between iterations, so what
// is timed is only the steady forward stepping.
void BM_KeyframeStep_Ours(benchmark::State& state) {
  CheckKeyframes();
  Keyframes& k = Keys();
  AnimInterpolator* player = AnimInterpolatorCreate(kNodes, sizeof(HierarchyInterpFrame));
  AnimInterpolatorSetAnimation(player, k.animation);
  for (auto _ : state) {
    for (int s = 0; s < kSteps; ++s) AnimInterpolatorAddTime(player, kStep);
    benchmark::DoNotOptimize(AnimInterpolatorNode(player, 0));
  }
  state.SetItemsProcessed(state.iterations() * kSteps * kNodes);
  AnimInterpolatorDestroy(player);
}
BENCHMARK(BM_KeyframeStep_Ours)->Unit(benchmark::kMicrosecond);

void BM_KeyframeStep_Eigen(benchmark::State& state) {
  CheckKeyframes();
  Keyframes& k = Keys();
  std::vector<Pose> poses(kNodes);
  // Kept outside the timed loop so that each iteration carries on where the last stopped, near 1 s
  // after the first and 2 s after the second.
  float time = 0;
  for (auto _ : state) {
    for (int s = 0; s < kSteps; ++s) {
      time += kStep;
      // One subtraction is enough, as a step is far shorter than the duration.
      if (time > kDuration) time -= kDuration;
      for (int n = 0; n < kNodes; ++n) EigenPose(k.nodes[n], time, &poses[n]);
    }
    benchmark::DoNotOptimize(poses.data());
  }
  state.SetItemsProcessed(state.iterations() * kSteps * kNodes);
}
BENCHMARK(BM_KeyframeStep_Eigen)->Unit(benchmark::kMicrosecond);

// ---- Skin blend: 64 bones, V vertices, W weights a vertex ----

constexpr int kBones = 64;

struct SkinCase {
  Skin* skin = nullptr;
  std::vector<Vector3> positions, normals;
  std::vector<Matrix> palette;
  std::vector<Eigen::Matrix<float, 3, 4>> eigenPalette;
};

// Makes each pair of vertex and weight counts once and keeps it, so both benchmarks blend the same
// data. The list holds pointers, so a returned reference stays valid when the list grows.
SkinCase& Case(int vertices, int weights) {
  static std::vector<std::pair<std::pair<int, int>, SkinCase*>> made;
  for (auto& m : made)
    if (m.first == std::make_pair(vertices, weights)) return *m.second;
  EngineUp();
  auto* c = new SkinCase;
  std::mt19937 random(vertices * 7 + weights);
  std::uniform_real_distribution<float> any(-10.0f, 10.0f), share(0.1f, 1.0f);
  // Entries past the 64 bones in use stay identity. The Eigen palette has just 64 entries, which
  // is enough because every index is drawn below kBones.
  c->palette.assign(kSkinMaxBones, MatrixIdentityValue());
  for (int b = 0; b < kBones; ++b) {
    const Vector3 axis{any(random), any(random), any(random)}, move{any(random), any(random), any(random)};
    MatrixRotate(&c->palette[b], &axis, any(random) * 18.0f, kCombineReplace);
    MatrixTranslate(&c->palette[b], &move, kCombinePostConcat);
    const Matrix& m = c->palette[b];
    Eigen::Matrix<float, 3, 4> e;
    // Eigen fills row by row, so each row takes one component of right, up, at and pos. The four
    // vectors become the columns, and the matrix times [x, y, z, 1] gives right * x + up * y + at
    // * z + pos.
    e << m.right.x, m.up.x, m.at.x, m.pos.x, m.right.y, m.up.y, m.at.y, m.pos.y, m.right.z, m.up.z, m.at.z, m.pos.z;
    c->eigenPalette.push_back(e);
  }
  c->skin = SkinCreate(kBones, 0, vertices, 0, 0);
  Require(c->skin != nullptr, "the skin cannot be made");
  for (int v = 0; v < vertices; ++v) {
    c->positions.push_back(Vector3{any(random), any(random), any(random)});
    c->normals.push_back(Vector3{any(random), any(random), any(random)});
    float w[4] = {0, 0, 0, 0}, sum = 0;
    uint32_t indices = 0;
    for (int k = 0; k < weights; ++k) sum += (w[k] = share(random));
    for (int k = 0; k < 4; ++k) {
      // Dividing by the sum makes the used weights add up to 1, and the other slots get 0. Shares
      // of 0.2 and 0.6 become 0.25 and 0.75.
      c->skin->vertexBoneWeights[4 * v + k] = k < weights ? w[k] / sum : 0.0f;
      // Four bone indices share one word, slot k in bits 8k to 8k + 7. Bones 5, 2, 0, 1 pack to
      // 0x01000205. Unused slots get an index too, with weight 0.
      indices |= uint32_t(random() % kBones) << (8 * k);
    }
    if (weights == 1) c->skin->vertexBoneWeights[4 * v] = 1.0f;
    c->skin->vertexBoneIndices[v] = indices;
  }
  c->skin->maxWeightsPerVertex = 0;
  SkinCanonicalise(c->skin);
  made.push_back({{vertices, weights}, c});
  return *c;
}

// The anchor: p' = sum of w_k M_k [p; 1], normals by the 3 x 3 part, into
// a plain buffer at the same stride.
void EigenBlend(const SkinCase& c, float* out) {
  const Skin* skin = c.skin;
  // Read from the finished skin, after SkinCanonicalise. Were it still the 0 set in Case, the
  // inner loop would not run and the output would be all zeros.
  const int slots = int(skin->maxWeightsPerVertex);
  for (int v = 0; v < skin->numVertices; ++v, out += 6) {
    const Eigen::Vector4f p(c.positions[v].x, c.positions[v].y, c.positions[v].z, 1.0f);
    const Eigen::Vector3f n(c.normals[v].x, c.normals[v].y, c.normals[v].z);
    Eigen::Vector3f sp = Eigen::Vector3f::Zero(), sn = Eigen::Vector3f::Zero();
    for (int k = 0; k < slots; ++k) {
      const auto& m = c.eigenPalette[(skin->vertexBoneIndices[v] >> (8 * k)) & 0xFF];
      const float w = skin->vertexBoneWeights[4 * v + k];
      sp += w * (m * p);
      sn += w * (m.leftCols<3>() * n);
    }
    // Six floats a vertex, position then normal, make the 24-byte stride passed to SkinBlend. The
    // normal is stored as summed, not scaled back to unit length.
    Eigen::Map<Eigen::Vector3f> position(out), normal(out + 3);
    position = sp;
    normal = sn;
  }
}

// Unlike the other checks this one is not remembered, so it runs each time a benchmark function is
// entered, ahead of the timed loop.
void CheckSkin(SkinCase& c) {
  std::vector<float> ours(6 * size_t(c.skin->numVertices)), anchor(ours.size());
  SkinBlend(c.skin, c.palette.data(), c.positions.data(), c.normals.data(), reinterpret_cast<uint8_t*>(ours.data()),
            24, SkinBlendBestVariant());
  EigenBlend(c, anchor.data());
  // The tolerance is relative for large values and absolute for small ones: an anchor of 20 allows
  // 0.002, one of 0.01 allows 0.0001. Without the floor of 1, values near zero would fail on
  // rounding alone.
  for (size_t i = 0; i < ours.size(); ++i)
    Require(std::fabs(ours[i] - anchor[i]) <= 1e-4f * std::fmax(1.0f, std::fabs(anchor[i])), "blends disagree");
}

void BM_SkinBlend_Ours(benchmark::State& state) {
  SkinCase& c = Case(int(state.range(0)), int(state.range(1)));
  CheckSkin(c);
  std::vector<float> out(6 * size_t(c.skin->numVertices));
  const SkinBlendVariant variant = SkinBlendBestVariant();
  for (auto _ : state) {
    SkinBlend(c.skin, c.palette.data(), c.positions.data(), c.normals.data(), reinterpret_cast<uint8_t*>(out.data()),
              24, variant);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * c.skin->numVertices);
}
// Six cases: each vertex count with 1, 2 and 4 weights. The first argument is the vertex count,
// the second the weights. The Eigen benchmark uses the same list so that the rows pair up.
BENCHMARK(BM_SkinBlend_Ours)->ArgsProduct({{4096, 65535}, {1, 2, 4}})->Unit(benchmark::kMicrosecond);

void BM_SkinBlend_Eigen(benchmark::State& state) {
  SkinCase& c = Case(int(state.range(0)), int(state.range(1)));
  CheckSkin(c);
  std::vector<float> out(6 * size_t(c.skin->numVertices));
  for (auto _ : state) {
    EigenBlend(c, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  // Counts vertices, as the other skin benchmark does, so the two rates compare directly whatever
  // the number of weights.
  state.SetItemsProcessed(state.iterations() * c.skin->numVertices);
}
BENCHMARK(BM_SkinBlend_Eigen)->ArgsProduct({{4096, 65535}, {1, 2, 4}})->Unit(benchmark::kMicrosecond);

}  // namespace
