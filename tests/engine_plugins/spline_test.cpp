// Splines: the basis and solve tables, the curve passing through its
// points, the parameter's edge cases, evaluation faults, and the spline
// chunk reader on good and hostile bodies.
#include <cmath>
#include <limits>
#include <string>

#include "base/test_support/temp_directory.h"
#include "engine/core/errors.h"
#include "engine/core/file_system.h"
#include "engine/world/plugins/spline/spline.h"
#include "tests/engine_plugins/plugin_kit.h"

namespace {

using pluginkit::Bytes;
using pluginkit::ExpectEqual;
using pluginkit::ExpectNear;
using testkit::TakeError;
using testkit::Words;

// Checks splines from their tables up to files. The fixture starts the engine with the spline
// plugin alone, whose start builds the basis and solve tables that creation and evaluation rely
// on. Creation turns the given points into control points so that the curve runs through them, and
// the tests compare evaluated positions with those points. The reader tests build chunk bodies by
// hand, and the derived file fixture adds a temporary directory for whole files.
class SplineTest : public pluginkit::PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Start(SplinePluginAttach);
  }
};

// A wandering set of points (no three in a line, coordinates within 0..60).
std::vector<Vector3> Points(int32_t n) {
  std::vector<Vector3> p;
  // Each coordinate follows from the index, so the points are the same on every run: point 4 is
  // (4, 28 % 5, 16 % 11) = (4, 3, 5).
  for (int32_t i = 0; i < n; ++i)
    p.push_back(Vector3{static_cast<float>(i), static_cast<float>((i * 7) % 5), static_cast<float>((i * i) % 11)});
  return p;
}

// The spread over x, y and z taken together and not per axis. It scales the tolerances, so needs
// at least one point, as it reads p[0] first.
float Range(const std::vector<Vector3>& p) {
  float low = p[0].x, high = p[0].x;
  for (const Vector3& v : p)
    for (float c : {v.x, v.y, v.z}) {
      low = std::min(low, c);
      high = std::max(high, c);
    }
  return high - low;
}

TEST_F(SplineTest, BasisColumnsAtTheStartMiddleAndEndOfASegment) {
  const float* table = SplineBasisTable();
  ASSERT_NE(table, nullptr);
  struct Row {
    int32_t entry;
    float columns[12];
  };
  // Entry e stands for u = e / 256 along a segment, so 0, 128 and 256 are its start, middle and
  // end. Columns 0 to 3 weigh the four control points, the last point first, and add up to 1.
  // Columns 4 to 7 are the first derivative and 8 to 11 the second, and each of these groups adds
  // up to 0.
  const Row rows[] = {
      {0, {0.0f, 1.0f / 6, 4.0f / 6, 1.0f / 6, 0.0f, 0.5f, 0.0f, -0.5f, 0.0f, 1.0f, -2.0f, 1.0f}},
      {128,
       {1.0f / 48, 23.0f / 48, 23.0f / 48, 1.0f / 48, 0.125f, 0.625f, -0.625f, -0.125f, 0.5f, -0.5f, -0.5f, 0.5f}},
      {256, {1.0f / 6, 4.0f / 6, 1.0f / 6, 0.0f, 0.5f, 0.0f, -0.5f, 0.0f, 1.0f, -2.0f, 1.0f, 0.0f}},
  };
  for (const Row& row : rows)
    for (int32_t k = 0; k < 12; ++k) {
      SCOPED_TRACE(testing::Message() << "entry " << row.entry << " column " << k);
      // The table is stored column after column, each 257 entries long: 256 steps and the end
      // point.
      EXPECT_FLOAT_EQ(table[k * 257 + row.entry], row.columns[k]);
    }
}

TEST_F(SplineTest, SolveMatrixOfFourPointsIsTheExactInverse) {
  const float* m = SplineSolveMatrix(4);
  ASSERT_NE(m, nullptr);
  // The inverse of the system for an open spline of four points, times 15. An end point is (4 x
  // its own control point + 2 x the neighbour) / 6, an inner one (1, 4, 1) / 6. For the first row,
  // (26 x 4 - 14) / 90 = 1 and (26 x 2 - 14 x 4 + 4) / 90 = 0. Each row adds up to 15 / 15, so
  // equal points give equal control points.
  const float want[16] = {26, -14, 4, -1, -7, 28, -8, 2, 2, -8, 28, -7, -1, 4, -14, 26};
  for (int32_t i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(m[i], want[i] / 15.0f);
  }
  EXPECT_EQ(SplineSolveMatrix(3), nullptr);
  EXPECT_EQ(SplineSolveMatrix(11), nullptr);
}

TEST_F(SplineTest, CurvesPassThroughEveryGivenPoint) {
  struct Case {
    int32_t kind;
    int32_t first, last;
    float tolerance;  // a share of the points' range
  };
  // Windows of up to ten points are solved exactly; longer ones are
  // approximated by a sliding window.
  const Case cases[] = {
      {kSplineOpen, 4, 10, 1e-5f},
      {kSplineClosed, 3, 10, 1e-5f},
      {kSplineOpen, 11, 50, 5e-3f},
      {kSplineClosed, 11, 50, 5e-3f},
  };
  for (const Case& c : cases)
    for (int32_t n = c.first; n <= c.last; ++n) {
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " n " << n);
      const std::vector<Vector3> p = Points(n);
      Spline* spline = SplineCreate(n, c.kind, p.data());
      ASSERT_NE(spline, nullptr);
      EXPECT_EQ(SplineGetNumControlPoints(spline), n);
      // An open spline of n points has n - 1 segments, and a closed one has n because its last
      // segment leads back to the start. For five points, point 2 is at 2/4 on the open curve and
      // at 2/5 on the closed one.
      const int32_t steps = c.kind == kSplineOpen ? n - 1 : n;
      for (int32_t i = 0; i < n; ++i) {
        Vector3 at;
        ASSERT_NE(SplineGetPoint(spline, kSplinePathSmooth, static_cast<float>(i) / steps, &at, nullptr), nullptr);
        ExpectNear(at, p[i], c.tolerance * Range(p));
      }
      SplineDestroy(spline);
    }
}

TEST_F(SplineTest, ParameterEdges) {
  const std::vector<Vector3> p = Points(6);
  Spline* open = SplineCreate(6, kSplineOpen, p.data());
  Spline* closed = SplineCreate(6, kSplineClosed, p.data());
  ASSERT_NE(open, nullptr);
  ASSERT_NE(closed, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    Spline* spline;
    float t, same;
  };
  // A negative t loses its sign first, then a closed spline keeps the fraction and an open one
  // stops at 1: -7 becomes 7 and then 1. At 1e30 a float has no fraction left, so the closed curve
  // is at its start. 0.99999994 is the largest float below 1, and rounding must not carry it into
  // a segment past the last. Values that are not finite go to the start, before any conversion to
  // an integer.
  const Case cases[] = {
      {"closed wraps past 1", closed, 1.75f, 0.75f},
      {"negative mirrors (closed)", closed, -0.25f, 0.25f},
      {"negative mirrors (open)", open, -0.25f, 0.25f},
      {"open stops at its end", open, 1.5f, 1.0f},
      {"open below -1 stops at its end", open, -7.0f, 1.0f},
      {"not a number is the start", open, nan, 0.0f},
      {"infinity is the start", open, inf, 0.0f},
      {"minus infinity is the start", closed, -inf, 0.0f},
      {"a huge closed t wraps", closed, 1e30f, 0.0f},
      {"just below 1 stays inside", open, 0.99999994f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vector3 got, want, tangentGot, tangentWant;
    ASSERT_NE(SplineGetPoint(c.spline, kSplinePathSmooth, c.t, &got, &tangentGot), nullptr);
    ASSERT_NE(SplineGetPoint(c.spline, kSplinePathSmooth, c.same, &want, &tangentWant), nullptr);
    ExpectNear(got, want, 1e-4f);
    // An open end's tangent is zero (and takes its default) only exactly
    // there, so tangents are compared away from open ends.
    if (c.spline == closed || (c.same > 0.0f && c.same < 1.0f)) ExpectNear(tangentGot, tangentWant, 1e-3f);
  }
  // The ends of an open spline are its first and last points.
  Vector3 start, end;
  SplineGetPoint(open, kSplinePathSmooth, 0.0f, &start, nullptr);
  SplineGetPoint(open, kSplinePathSmooth, 1.0f, &end, nullptr);
  ExpectNear(start, p[0], 1e-5f * Range(p));
  ExpectNear(end, p[5], 1e-5f * Range(p));
  SplineDestroy(open);
  SplineDestroy(closed);
}

TEST_F(SplineTest, EasedModeSlowsBothEnds) {
  const std::vector<Vector3> p = Points(5);
  Spline* spline = SplineCreate(5, kSplineOpen, p.data());
  ASSERT_NE(spline, nullptr);
  // 0.25 eased is 2 x 0.25^2 = 0.125; 0.75 eased is -2 x 0.5625 + 3 - 1 = 0.875.
  const struct {
    // The two halves must meet at 0.5: 2 x 0.25 = 0.5 on one side and -2 x 0.25 + 2 - 1 = 0.5 on
    // the other. At 1 the second gives -2 + 4 - 1 = 1.
    float eased, plain;
  } cases[] = {{0.25f, 0.125f}, {0.5f, 0.5f}, {0.75f, 0.875f}, {1.0f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.eased);
    Vector3 a, b;
    SplineGetPoint(spline, kSplinePathEased, c.eased, &a, nullptr);
    SplineGetPoint(spline, kSplinePathSmooth, c.plain, &b, nullptr);
    ExpectNear(a, b, 1e-5f);
  }
  SplineDestroy(spline);
}

// An open spline's end control points mirror their neighbours, so its
// tangent is exactly zero at both ends: each evaluation falls back to its
// own default direction.
TEST_F(SplineTest, ZeroTangentsAtOpenEndsTakeTheDefaults) {
  const std::vector<Vector3> p = Points(4);
  Spline* spline = SplineCreate(4, kSplineOpen, p.data());
  ASSERT_NE(spline, nullptr);
  for (float t : {0.0f, 1.0f}) {
    SCOPED_TRACE(t);
    Vector3 position, tangent;
    SplineGetPoint(spline, kSplinePathSmooth, t, &position, &tangent);
    // The default here is +y, while SplineGetPointAndTangent below uses +z, so the two fallbacks
    // cannot share one constant.
    ExpectEqual(tangent, Vector3{0.0f, 1.0f, 0.0f});
    Matrix m;
    SplineGetPointAndTangent(spline, kSplinePathSmooth, t, nullptr, &m);
    ExpectEqual(m.at, Vector3{0.0f, 0.0f, 1.0f});
  }
  SplineDestroy(spline);
}

TEST_F(SplineTest, FrameIsOrthonormalAndFollowsTheHint) {
  // A circle-like closed loop in the x-z plane, so the tangent is horizontal.
  const std::vector<Vector3> p = {{10, 0, 0}, {0, 0, 10}, {-10, 0, 0}, {0, 0, -10}};
  Spline* spline = SplineCreate(4, kSplineClosed, p.data());
  ASSERT_NE(spline, nullptr);
  // Of length 2 on purpose: the up vector must come out with length 1, which the check on m.up.y
  // would catch.
  const Vector3 hint{0.0f, 2.0f, 0.0f};
  Matrix m;
  // With four segments, 0.125 is halfway along the first one, where the loop is bending, so the
  // curvature must be above 0.
  const float curvature = SplineGetPointAndTangent(spline, kSplinePathSmooth, 0.125f, &hint, &m);
  EXPECT_GT(curvature, 0.0f);
  EXPECT_NEAR(VectorDot(m.at, m.right), 0.0f, 1e-3f);
  EXPECT_NEAR(VectorDot(m.at, m.up), 0.0f, 1e-3f);
  EXPECT_NEAR(VectorDot(m.up, m.right), 0.0f, 1e-3f);
  EXPECT_NEAR(m.up.y, 1.0f, 1e-3f);  // the tangent is horizontal, so up is the hint
  EXPECT_NEAR(m.at.y, 0.0f, 1e-3f);
  Vector3 position;
  SplineGetPoint(spline, kSplinePathSmooth, 0.125f, &position, nullptr);
  ExpectEqual(m.pos, position);
  SplineDestroy(spline);
}

TEST_F(SplineTest, RefusedArgumentsLeaveOutputsAlone) {
  const std::vector<Vector3> p = Points(5);
  Spline* spline = SplineCreate(5, kSplineOpen, p.data());
  ASSERT_NE(spline, nullptr);
  // Marker values. A refused call must return before it writes to any output.
  Vector3 out{7, 7, 7};
  EXPECT_EQ(SplineGetPoint(spline, 12, 0.5f, &out, nullptr), nullptr);
  ExpectEqual(out, Vector3{7, 7, 7});
  ErrorRecord e = TakeError();
  // The pair tells where an error comes from: an unknown path mode is the plugin's own error 1,
  // while index and count errors below carry codes with the high bit set.
  EXPECT_EQ(e.pluginId, 0x102);
  EXPECT_EQ(e.code, 1u);
  Matrix m{};
  m.pos = Vector3{7, 7, 7};
  // This function returns the curvature, so it has no null to give and reports a refusal as -1.
  EXPECT_EQ(SplineGetPointAndTangent(spline, 9, 0.5f, nullptr, &m), -1.0f);
  ExpectEqual(m.pos, Vector3{7, 7, 7});
  EXPECT_EQ(TakeError().code, 1u);

  // Hides the Range function for the rest of this test. The rows sit on both sides of each end:
  // five points have indices 0 to 4.
  struct Range {
    int32_t i;
    bool ok;
  } ranges[] = {{-1, false}, {0, true}, {4, true}, {5, false}};
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.i);
    Vector3 got;
    EXPECT_EQ(SplineGetControlPoint(spline, r.i, &got) != nullptr, r.ok);
    if (r.ok) {
      ExpectEqual(got, p[r.i]);
    } else {
      EXPECT_EQ(TakeError().code, 0x80000003u);
    }
  }
  SplineDestroy(spline);

  struct Create {
    int32_t n, kind;
    int32_t pluginId;
    // An unknown kind is reported as error 1 of plugin 0x102, and too few points as 0x80000016
    // with plugin id 0. An open spline needs four points and a closed one three, so the rows stop
    // one short of each. A count of -1 must be caught before it is used as a size.
    uint32_t code;
  } creates[] = {
      {5, 3, 0x102, 1},           {5, 0, 0x102, 1},           {3, kSplineOpen, 0, 0x80000016u},
      {2, kSplineClosed, 0, 0x80000016u}, {-1, kSplineOpen, 0, 0x80000016u},
  };
  for (const Create& c : creates) {
    SCOPED_TRACE(testing::Message() << c.n << " points of kind " << c.kind);
    EXPECT_EQ(SplineCreate(c.n, c.kind, p.data()), nullptr);
    ErrorRecord error = TakeError();
    EXPECT_EQ(error.pluginId, c.pluginId);
    EXPECT_EQ(error.code, c.code);
  }
}

// Always 32 bytes, padded with zeros. A name of 32 characters or more leaves no terminating zero,
// which the test of the cut name uses.
Bytes Name(const std::string& name) {
  Bytes out(32, 0);
  std::memcpy(out.data(), name.data(), std::min<size_t>(name.size(), 32));
  return out;
}

// The count is written as given and not taken from the points, so a body can claim more points
// than it holds.
Bytes SplineBody(const std::string& name, int32_t n, int32_t kind, const std::vector<Vector3>& points) {
  Bytes body = Name(name) + Words({static_cast<uint32_t>(n), static_cast<uint32_t>(kind)});
  for (const Vector3& v : points) body = body + pluginkit::Floats({v.x, v.y, v.z});
  return body;
}

TEST_F(SplineTest, ChunkBodyReadsNameKindAndPoints) {
  const std::vector<Vector3> p = Points(4);
  const Bytes body = SplineBody("p", 4, kSplineOpen, p);
  // 32 bytes of name, two words, and four points of 12 bytes: 32 + 8 + 48 = 88.
  ASSERT_EQ(body.size(), 88u);
  Spline* spline = pluginkit::ReadBytes(body, SplineStreamRead);
  ASSERT_NE(spline, nullptr);
  EXPECT_STREQ(spline->name, "p");
  EXPECT_EQ(spline->kind, kSplineOpen);
  EXPECT_EQ(SplineGetNumControlPoints(spline), 4);
  for (int32_t i = 0; i < 4; ++i) {
    Vector3 got;
    SplineGetControlPoint(spline, i, &got);
    ExpectEqual(got, p[i]);
  }
  SplineDestroy(spline);

  // A name that fills its 32 bytes is cut to 31 characters.
  Spline* named = pluginkit::ReadBytes(SplineBody(std::string(32, 'n'), 4, kSplineOpen, p), SplineStreamRead);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(std::string(named->name), std::string(31, 'n'));
  SplineDestroy(named);
}

TEST_F(SplineTest, HostileBodiesFailCleanly) {
  const std::vector<Vector3> p = Points(4);
  struct Case {
    const char* what;
    Bytes body;
  };
  // 1 << 30 points of 12 bytes are 3 x 2^32 bytes, which wraps to 0 in 32 bits, so a size check
  // done in 32 bits would pass. A count of 5 is just 12 bytes past the end. The open spline with
  // three points has a complete body, so it fails on the count and not on the length.
  const Case cases[] = {
      {"negative count", SplineBody("p", -1, kSplineOpen, p)},
      {"count beyond the body", SplineBody("p", 1 << 30, kSplineOpen, p)},
      {"count one past the body", SplineBody("p", 5, kSplineOpen, p)},
      {"unknown kind", SplineBody("p", 4, 3, p)},
      {"too few for an open spline", SplineBody("p", 3, kSplineOpen, {p[0], p[1], p[2]})},
      {"no points", SplineBody("p", 0, kSplineClosed, {})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pluginkit::ReadBytes(c.body, SplineStreamRead), nullptr);
    TakeError();
  }
  // Every truncation of a good body fails without leaking.
  const Bytes good = SplineBody("p", 4, kSplineOpen, p);
  for (size_t cut = 0; cut < good.size(); ++cut) {
    SCOPED_TRACE(cut);
    // The first round is an empty body. The later ones stop inside the name, the count, the kind
    // and each of the points.
    Bytes shortBody(good.begin(), good.begin() + cut);
    EXPECT_EQ(pluginkit::ReadBytes(shortBody, SplineStreamRead), nullptr);
    TakeError();
  }
}

TEST_F(SplineTest, EveryAllocationFailureIsReported) {
  const Bytes body = SplineBody("p", 5, kSplineClosed, Points(5));
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    // Fails one allocation further on each round, and the loop ends when a read finishes without
    // reaching the failing one. Failed is asked before FailAt(0) switches the failing off.
    testkit::CountingMemory::FailAt(fail);
    Spline* spline = pluginkit::ReadBytes(body, SplineStreamRead);
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    if (!failed) {
      ASSERT_NE(spline, nullptr);
      SplineDestroy(spline);
      break;
    }
    // No half-built spline may come back: the caller would have no sign that it is incomplete.
    EXPECT_EQ(spline, nullptr);
    TakeError();
  }
}

TEST_F(SplineTest, ModuleOpenFailureFailsTheStart) {
  // The spline tables are the module's only allocations; this fixture's
  // engine is already up, so bring a second one up with a failure at each
  // allocation of the start until the start succeeds.
  testkit::ShutDownEngine();
  for (uint64_t fail = 1;; ++fail) {
    SCOPED_TRACE(fail);
    ASSERT_NE(EngineInit(testkit::CountingMemory::Table(), kEngineFlagNoFreeLists, 1048576), 0);
    ASSERT_EQ(SplinePluginAttach(), 1);
    ASSERT_EQ(EngineOpen(&window_), 1);
    // Set after init, attach and open have succeeded, so the failures fall within the start
    // itself.
    testkit::CountingMemory::FailAt(fail);
    const int32_t started = EngineStart();
    const bool failed = testkit::CountingMemory::Failed();
    testkit::CountingMemory::FailAt(0);
    if (!failed) {
      ASSERT_EQ(started, 1);
      EXPECT_NE(SplineBasisTable(), nullptr);
      // Leaves with this engine running, which is the state the fixture's teardown expects after
      // SetUp.
      break;
    }
    EXPECT_EQ(started, 0);
    // A failed start must not leave a pointer to a table that has been freed or only partly
    // filled.
    EXPECT_EQ(SplineBasisTable(), nullptr);
    TakeError();
    testkit::ShutDownEngine();
    // Read after the shutdown, when whatever the failed start had allocated must have been given
    // back.
    EXPECT_EQ(testkit::CountingMemory::LiveBlocks(), 0u);
  }
}

// Adds a file system rooted in a temporary directory to the running engine and makes it the
// default, so tests can use plain file names. The base set-up must come first, as the file systems
// are opened on a started engine.
class SplineFileTest : public SplineTest {
 protected:
  void SetUp() override {
    SplineTest::SetUp();
    ASSERT_FALSE(temp_.Path().empty());
    root_ = temp_.Path() + "/";
    FileSystemsOpen(0);
    fs_ = Win32FileSystemCreate(4, root_.c_str(), "unc");
    ASSERT_EQ(FileSystemsRegister(fs_), 1);
    FileSystemsSetDefault(fs_);
  }
  void TearDown() override {
    // Comes before the base teardown, while the engine is still up.
    EXPECT_EQ(FileSystemsUnregister(fs_), 1);
    SplineTest::TearDown();
  }
  // Writes through the engine's own stream, so the file goes to the same default file system that
  // SplineReadFile uses. The assertion returns from this helper and not from the test.
  void Write(const char* name, const Bytes& bytes) {
    Stream* out = StreamOpen(kStreamFileName, kStreamWrite, name);
    ASSERT_NE(out, nullptr);
    StreamWrite(out, bytes.data(), bytes.size());
    StreamClose(out, nullptr);
  }
  // Destroyed with the fixture object, after TearDown, so the directory outlasts the file system
  // that is rooted in it.
  TempDirectory temp_;
  std::string root_;
  FileSystem* fs_ = nullptr;
};

TEST_F(SplineFileTest, ReadsTheFirstSplineChunkInItsVersionWindow) {
  const Bytes body = SplineBody("path", 5, kSplineClosed, Points(5));
  // A chunk of another type comes first, which the reader has to step over by its size to reach
  // the spline chunk.
  Write("good.spl", pluginkit::Chunk(0x1B, Words({0x100})) + pluginkit::Chunk(0x0C, body));
  Spline* spline = SplineReadFile("good.spl");
  ASSERT_NE(spline, nullptr);
  EXPECT_STREQ(spline->name, "path");
  SplineDestroy(spline);

  // An old-style stamp 0x340: version 0x34000, before the window.
  Write("old.spl", pluginkit::Chunk(0x0C, body, 0x340));
  EXPECT_EQ(SplineReadFile("old.spl"), nullptr);
  EXPECT_EQ(TakeError().code, 0x80000004u);
  // A file that cannot be opened gives null like a refused one, and the error is taken so that it
  // does not outlive the test.
  EXPECT_EQ(SplineReadFile("missing.spl"), nullptr);
  TakeError();
}

}  // namespace
