// Engine maths against Eigen: matrix multiply (portable, fast kernel,
// identity shortcut) beside Eigen's Affine3f and Matrix4f products, point
// transforms of 16, 4k and 1M points beside Eigen's mapped 3 x N product,
// the table square roots beside the library's, and the synchronisation of
// 10,000 frames in four shapes of hierarchy. Eigen is column-vector, so
// our a x b is compared with Eigen's B A; every pair is checked for equal
// values before it is timed.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/core/frame.h"
#include "engine/core/maths_kernels.h"
#include "engine/core/matrix.h"

#include "bench_engine.h"

namespace {

// Times the engine's matrix products, point transforms, reciprocal square roots and frame
// synchronisation, with Eigen or the standard library as the yardstick for the arithmetic. Pairs
// and Points hold the same random inputs in both libraries' forms, and their Check methods compare
// results before the loops that use them. The multiply and transform functions are installed
// globally, so a benchmark that installs one puts the default back when it ends. The frame
// benchmarks build a Forest, whose objects count their synchronisations in a global that
// BM_FrameSync compares with the expected total.
constexpr int kPairs = 1024;

Matrix RandomMatrix(std::mt19937& rng) {
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  Matrix m{};
  // Braced lists are evaluated left to right, so the components take the random numbers in a fixed
  // order.
  for (Vector3* row : {&m.right, &m.up, &m.at, &m.pos}) *row = {d(rng), d(rng), d(rng)};
  return m;
}

Eigen::Affine3f ToEigen(const Matrix& m) {
  Eigen::Affine3f t = Eigen::Affine3f::Identity();
  // Our rows become Eigen's columns. This transpose turns a row-vector transform into the
  // equivalent column-vector one.
  t.linear().col(0) << m.right.x, m.right.y, m.right.z;
  t.linear().col(1) << m.up.x, m.up.y, m.up.z;
  t.linear().col(2) << m.at.x, m.at.y, m.at.z;
  t.translation() << m.pos.x, m.pos.y, m.pos.z;
  return t;
}

bool SameValues(const Matrix& m, const Eigen::Matrix4f& e) {
  const Vector3* rows[4] = {&m.right, &m.up, &m.at, &m.pos};
  for (int j = 0; j < 4; ++j) {
    const float v[3] = {rows[j]->x, rows[j]->y, rows[j]->z};
    // Row j of ours is held against column j of Eigen's, skipping Eigen's constant bottom row. The
    // tolerance grows with the value: at 3 it is 4e-6.
    for (int i = 0; i < 3; ++i)
      if (std::fabs(v[i] - e(i, j)) > 1e-6f * (1.0f + std::fabs(v[i]))) return false;
  }
  return true;
}

// The same kPairs products in three forms: entry i of a, ea and ma is one matrix, and likewise for
// b. The outputs are sized in advance so that the timed loops do not allocate.
struct Pairs {
  std::vector<Matrix> a, b, out;
  std::vector<Eigen::Affine3f> ea, eb, eout;
  std::vector<Eigen::Matrix4f> ma, mb, mout;
  Pairs() {
    std::mt19937 rng(1);
    for (int i = 0; i < kPairs; ++i) {
      a.push_back(RandomMatrix(rng));
      b.push_back(RandomMatrix(rng));
      ea.push_back(ToEigen(a.back()));
      eb.push_back(ToEigen(b.back()));
      ma.push_back(ea.back().matrix());
      mb.push_back(eb.back().matrix());
    }
    out.resize(kPairs);
    eout.resize(kPairs);
    mout.resize(kPairs);
  }
  // Our a x b against Eigen's B A, for the installed multiply.
  bool Check() {
    for (int i = 0; i < kPairs; ++i) {
      MatrixMultiply(&out[i], &a[i], &b[i]);
      // Transposing a product reverses its factors, so our a x b, which applies a first, matches
      // eb x ea.
      const Eigen::Matrix4f e = (eb[i] * ea[i]).matrix();
      if (!SameValues(out[i], e) || !SameValues(out[i], mb[i] * ma[i])) return false;
    }
    return true;
  }
};

Pairs& ThePairs() {
  static Pairs pairs;
  return pairs;
}

void MultiplyRun(benchmark::State& state, MatrixMultiplyFunction kernel) {
  BenchEngineStarted();
  // Installed before Check, so that the values compared come from the kernel about to be timed.
  // Null selects the portable code.
  MatrixSetMultiplyFunction(kernel);
  Pairs& p = ThePairs();
  if (!p.Check()) state.SkipWithError("our product differs from Eigen's");
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) MatrixMultiply(&p.out[i], &p.a[i], &p.b[i]);
    // Exposes the output's address, so that the clobber below forces the products to be written
    // and the loop cannot be optimised away.
    benchmark::DoNotOptimize(p.out.data());
    benchmark::ClobberMemory();
  }
  // The setting is global; without this reset, later benchmarks would run with this kernel.
  MatrixSetMultiplyFunction(nullptr);
  state.SetItemsProcessed(state.iterations() * kPairs);
}

void BM_MultiplyPortable(benchmark::State& state) { MultiplyRun(state, nullptr); }
void BM_MultiplyKernel(benchmark::State& state) { MultiplyRun(state, MathMatrixMultiply); }
BENCHMARK(BM_MultiplyPortable);
BENCHMARK(BM_MultiplyKernel);

void BM_MultiplyIdentityShortcut(benchmark::State& state) {
  BenchEngineStarted();
  Pairs& p = ThePairs();
  // An identity on the left makes each product equal to b. No kernel is installed here, so the
  // default multiply is measured.
  const Matrix identity = MatrixIdentityValue();
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) MatrixMultiply(&p.out[i], &identity, &p.b[i]);
    benchmark::DoNotOptimize(p.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_MultiplyIdentityShortcut);

void BM_MultiplyTransformPreConcat(benchmark::State& state) {
  BenchEngineStarted();
  Pairs& p = ThePairs();
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) {
      // The transform combines into its first argument, so b is copied in afresh; otherwise each
      // pass would build on the previous result. The copy is part of the measured time.
      p.out[i] = p.b[i];
      MatrixTransform(&p.out[i], &p.a[i], kCombinePreConcat);
    }
    benchmark::DoNotOptimize(p.out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_MultiplyTransformPreConcat);

void BM_EigenAffine3f(benchmark::State& state) {
  BenchEngineStarted();
  Pairs& p = ThePairs();
  if (!p.Check()) state.SkipWithError("our product differs from Eigen's");
  for (auto _ : state) {
    for (int i = 0; i < kPairs; ++i) p.eout[i] = p.eb[i] * p.ea[i];
    benchmark::DoNotOptimize(p.eout.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_EigenAffine3f);

void BM_EigenMatrix4f(benchmark::State& state) {
  BenchEngineStarted();
  Pairs& p = ThePairs();
  if (!p.Check()) state.SkipWithError("our product differs from Eigen's");
  for (auto _ : state) {
    // The output is never one of the operands, so noalias can skip the temporary Eigen would
    // otherwise use for a matrix product.
    for (int i = 0; i < kPairs; ++i) p.mout[i].noalias() = p.mb[i] * p.ma[i];
    benchmark::DoNotOptimize(p.mout.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_EigenMatrix4f);

// One matrix and one set of points, shared by both libraries. The Eigen views map the Vector3
// arrays in place, which requires Vector3 to be exactly three packed floats and n to be at least
// 1.
struct Points {
  Matrix m;
  Eigen::Affine3f e;
  std::vector<Vector3> in, out;
  explicit Points(size_t n) : in(n), out(n) {
    std::mt19937 rng(5);
    m = RandomMatrix(rng);
    e = ToEigen(m);
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    for (Vector3& v : in) v = {d(rng), d(rng), d(rng)};
  }
  Eigen::Map<const Eigen::Matrix3Xf> EigenIn() const {
    return Eigen::Map<const Eigen::Matrix3Xf>(&in[0].x, 3, static_cast<Eigen::Index>(in.size()));
  }
  Eigen::Map<Eigen::Matrix3Xf> EigenOut() { return Eigen::Map<Eigen::Matrix3Xf>(&out[0].x, 3, static_cast<Eigen::Index>(out.size())); }
  // Rotates and scales all columns, then adds the translation to each. Input and output are
  // separate arrays, which noalias depends on.
  void EigenTransform() { EigenOut().noalias() = (e.linear() * EigenIn()).colwise() + e.translation(); }
  bool Check() {
    // Our result needs its own array, because EigenTransform writes to out.
    std::vector<Vector3> ours(in.size());
    VectorTransformPoints(ours.data(), in.data(), static_cast<int32_t>(in.size()), &m);
    EigenTransform();
    for (size_t i = 0; i < in.size(); ++i) {
      const float a[3] = {ours[i].x, ours[i].y, ours[i].z}, b[3] = {out[i].x, out[i].y, out[i].z};
      for (int k = 0; k < 3; ++k)
        // Terms reach about 600 (points to 100, rows to 2): a few units in
        // the last place of that when the sum cancels.
        if (std::fabs(a[k] - b[k]) > 1e-3f) return false;
    }
    return true;
  }
};

template <int kWhich>
void BM_TransformPoints(benchmark::State& state) {
  BenchEngineStarted();
  Points p(static_cast<size_t>(state.range(0)));
  if (!p.Check()) state.SkipWithError("our points differ from Eigen's");
  // Only the second of the four slots, the point transform, is replaced; the others stay at their
  // defaults.
  if (kWhich == 1) VectorSetTransformFunctions(nullptr, MathTransformPoints, nullptr, nullptr);
  const int32_t n = static_cast<int32_t>(p.in.size());
  for (auto _ : state) {
    // kWhich is a compile-time constant, so the choice costs nothing inside the loop.
    if (kWhich == 2) {
      p.EigenTransform();
    } else {
      VectorTransformPoints(p.out.data(), p.in.data(), n, &p.m);
    }
    benchmark::DoNotOptimize(p.out.data());
    benchmark::ClobberMemory();
  }
  // Restores the defaults for whichever benchmark runs next.
  VectorSetTransformFunctions(nullptr, nullptr, nullptr, nullptr);
  state.SetItemsProcessed(state.iterations() * n);
}
// 0 portable, 1 the fast kernel, 2 Eigen.
BENCHMARK_TEMPLATE(BM_TransformPoints, 0)->Arg(16)->Arg(4096)->Arg(1 << 20);
// The largest run has 1,048,576 points, or 12 MiB of floats in each of the two arrays.
BENCHMARK_TEMPLATE(BM_TransformPoints, 1)->Arg(16)->Arg(4096)->Arg(1 << 20);
BENCHMARK_TEMPLATE(BM_TransformPoints, 2)->Arg(16)->Arg(4096)->Arg(1 << 20);

template <bool kTable>
void BM_Sqrt(benchmark::State& state) {
  BenchEngineStarted();
  std::vector<float> values(4096);
  std::mt19937 rng(9);
  // The lower bound keeps zero out, so the reciprocal stays finite; its largest value is about
  // 31.6.
  std::uniform_real_distribution<float> d(0.001f, 1000.0f);
  for (float& v : values) v = d(rng);
  for (auto _ : state) {
    float sum = 0.0f;
    // Both branches compute a reciprocal square root. Summing makes every result count, so none
    // can be dropped.
    for (float v : values) sum += kTable ? VectorRecipSqrt(v) : 1.0f / std::sqrt(v);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK_TEMPLATE(BM_Sqrt, true);
BENCHMARK_TEMPLATE(BM_Sqrt, false);

// Hierarchies of 10,000 frames, each with an object that counts its syncs.
constexpr int kFrames = 10000;
// Also counts the synchronisation done while a Forest is built, so it is reset after construction.
int64_t g_syncs = 0;
void* CountSync(void* object) {
  ++g_syncs;
  return object;
}

struct Forest {
  std::vector<Frame*> frames;
  std::vector<Frame*> roots;
  // Sized once in the constructor and not resized, because ObjectSetFrame is given the address of
  // each element.
  std::vector<FrameObject> objects;
  explicit Forest(int shape) : objects(kFrames) {
    for (int i = 0; i < kFrames; ++i) {
      Frame* f = FrameCreate();
      const Vector3 t{0.5f, 0.25f, 1.0f}, axis{0, 1, 0};
      // The rotation replaces the frame's matrix and the translation is then added after it, so
      // every frame has a transform other than identity.
      FrameRotate(f, &axis, 10.0f, kCombineReplace);
      FrameTranslate(f, &t, kCombinePostConcat);
      frames.push_back(f);
      objects[i].sync = CountSync;
      ObjectSetFrame(&objects[i], f);
      // A parent always has a lower index than its child, so it already exists in frames. In the
      // 4-ary tree frame 5 hangs from (5 - 1) / 4 = 1; in the chains of ten, frame 19 hangs from
      // 18 and frame 20 starts a new root.
      int parent = -1;
      if (shape == 0) parent = i == 0 ? -1 : 0;            // one root, 9,999 children
      if (shape == 1) parent = i == 0 ? -1 : (i - 1) / 4;  // balanced 4-ary tree
      if (shape == 2) parent = i % 10 == 0 ? -1 : i - 1;   // 1,000 chains of 10
      if (shape == 3) parent = i - 1;                      // one chain of 10,000
      if (parent >= 0) {
        FrameAddChild(frames[parent], f);
      } else {
        roots.push_back(f);
      }
    }
    // Clears the dirty state left by construction, so the first timed pass starts from
    // synchronised frames.
    FrameHierarchySyncDirty();
  }
  ~Forest() {
    // Objects are unlinked while their frames still exist; destroying the roots then takes the
    // children with them.
    for (FrameObject& o : objects) ObjectUnlinkFrame(&o);
    for (Frame* root : roots) FrameDestroyHierarchy(root);
  }
};

const char* kShapes[4] = {"wide", "4-ary", "forest of 10", "chain"};

// Scenario 0: move every root, sync (all 10,000 recomputed); 1: move one
// leaf, sync; 2: move 1% of the frames, sync; 3: the world matrix of the
// last frame after a root move.
void BM_FrameSync(benchmark::State& state) {
  BenchEngineStarted();
  const int shape = static_cast<int>(state.range(0)), scenario = static_cast<int>(state.range(1));
  Forest forest(shape);
  state.SetLabel(kShapes[shape]);
  std::mt19937 rng(4);
  std::vector<Frame*> some;
  // A hundred draws with a fixed seed. A frame can be drawn twice and is then moved twice per
  // pass.
  for (int i = 0; i < kFrames / 100; ++i) some.push_back(forest.frames[rng() % kFrames]);
  const Vector3 step{0.001f, 0, 0};
  int64_t expected = 0;
  // Drops the synchronisations counted during construction, which would otherwise break the
  // comparison with expected.
  g_syncs = 0;
  for (auto _ : state) {
    switch (scenario) {
      case 0:
        for (Frame* root : forest.roots) FrameTranslate(root, &step, kCombinePostConcat);
        FrameHierarchySyncDirty();
        expected += kFrames;
        break;
      case 1:
        FrameTranslate(forest.frames.back(), &step, kCombinePostConcat);
        FrameHierarchySyncDirty();
        expected += shape == 2 ? 10 : kFrames;  // the whole hierarchy's objects are synced
        break;
      case 2:
        // No expected count is kept here, since it depends on how many hierarchies the drawn
        // frames fall in.
        for (Frame* f : some) FrameTranslate(f, &step, kCombinePostConcat);
        FrameHierarchySyncDirty();
        break;
      default:
        // The last root is always an ancestor of the last frame (9990 and 9999 in the chains of
        // ten), so the move affects the matrix requested next.
        FrameTranslate(forest.roots.back(), &step, kCombinePostConcat);
        benchmark::DoNotOptimize(FrameGetWorldMatrix(forest.frames.back()));
        break;
    }
  }
  if (scenario <= 1 && g_syncs != expected) state.SkipWithError("unexpected number of object syncs");
  // Scenario 3 never synchronises inside the loop, so pending changes are settled here before the
  // forest is destroyed.
  FrameHierarchySyncDirty();
  // An inverted rate, that is elapsed seconds divided by iterations x 10,000. A pass of 1 ms gives
  // 1e-7, or 100 ns. The divisor is all frames, even when only one moved.
  state.counters["ns_per_frame"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Sixteen runs: the first argument is the shape, the second the scenario.
BENCHMARK(BM_FrameSync)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}})->Unit(benchmark::kMicrosecond);

// Marking frames dirty costs the same whatever the shape: at most one list
// insertion per hierarchy.
void BM_FrameMarkDirty(benchmark::State& state) {
  BenchEngineStarted();
  Forest forest(static_cast<int>(state.range(0)));
  state.SetLabel(kShapes[state.range(0)]);
  std::vector<Frame*> order = forest.frames;
  // A shuffled order marks children before and after their ancestors, instead of always from the
  // root down as they were created.
  std::shuffle(order.begin(), order.end(), std::mt19937(8));
  for (auto _ : state) {
    for (Frame* f : order) FrameMarkDirty(f);
    state.PauseTiming();
    // Untimed, but needed: without it, every pass after the first would mark frames that are
    // already dirty.
    FrameHierarchySyncDirty();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_FrameMarkDirty)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
