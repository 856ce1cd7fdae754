// The spline module: its engine module with the shared tables (basis
// columns and solve matrices), creation with the control-point solve,
// evaluation, and the spline chunk reader.
#include "engine/world/plugins/spline/spline.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "engine/core/chunk_stream.h"
#include "engine/core/engine.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"

namespace {

enum : int32_t {
  kBasisColumns = 12,
  // 256 steps and one closing entry for t = 1, so that entry index + 1 exists for the last index,
  // 255.
  kBasisEntries = 257,
  kSmallestWindow = 4,
  kLargestWindow = 10,
  // The name's 32 bytes, then the point count at offset 32 and the kind at offset 36.
  kHeaderBytes = 40,
  kPointBytes = 12,
  // Beyond this the control-point count no longer fits its field.
  kMostPoints = 0x7FFFFFF0,
};

// Opens not yet matched by a close. The tables are built at the first open and freed at the last
// close.
int32_t g_opens = 0;
float* g_basis = nullptr;
// Indexed by window size, so entries 0 to 3 stay null.
float* g_solve[kLargestWindow + 1] = {};

// Also clears up after an open that failed half way: what was not allocated is still null and is
// skipped.
void FreeTables() {
  for (float*& m : g_solve) {
    if (m != nullptr) EngineFree(m);
    m = nullptr;
  }
  if (g_basis != nullptr) EngineFree(g_basis);
  g_basis = nullptr;
}

// Fills three groups of four columns: position weights (0 to 3), first derivative (4 to 7) and
// second derivative (8 to 11). Within a group the first column belongs to the segment's last
// control point and the fourth to its first. At t = 0 the position weights are 0, 1/6, 4/6 and
// 1/6. The derivatives are by the parameter within one segment, not along the whole spline.
void BuildBasis(float* table) {
  for (int32_t i = 0; i < kBasisEntries; ++i) {
    const double t = i / 256.0, t2 = t * t, t3 = t2 * t, u = 1.0 - t;
    const double column[kBasisColumns] = {
        t3 / 6.0,
        (-3.0 * t3 + 3.0 * t2 + 3.0 * t + 1.0) / 6.0,
        (3.0 * t3 - 6.0 * t2 + 4.0) / 6.0,
        u * u * u / 6.0,
        t2 / 2.0,
        (-3.0 * t2 + 2.0 * t + 1.0) / 2.0,
        (3.0 * t2 - 4.0 * t) / 2.0,
        -(u * u) / 2.0,
        t,
        1.0 - 3.0 * t,
        3.0 * t - 2.0,
        u,
    };
    // Stored column after column: entry i of column k is at k * 257 + i, the layout Weight reads.
    for (int32_t k = 0; k < kBasisColumns; ++k) table[k * kBasisEntries + i] = static_cast<float>(column[k]);
  }
}

// The inverse of the system that ties s interpolated points to s control
// points of an open spline whose end control points mirror their
// neighbours: rows (4, 2)/6, (1, 4, 1)/6, ..., (1, 4, 1)/6, (2, 4)/6.
// Gauss-Jordan in double; the system is diagonally dominant, so no pivoting
// is needed.
void BuildSolve(float* out, int32_t s) {
  double a[kLargestWindow][2 * kLargestWindow] = {};
  for (int32_t r = 0; r < s; ++r) {
    a[r][r] = 4.0 / 6.0;
    if (r > 0) a[r][r - 1] = (r == s - 1 ? 2.0 : 1.0) / 6.0;
    if (r < s - 1) a[r][r + 1] = (r == 0 ? 2.0 : 1.0) / 6.0;
    // The right half starts as the identity; the row steps that turn the left half into the
    // identity turn this one into the inverse.
    a[r][s + r] = 1.0;
  }
  for (int32_t c = 0; c < s; ++c) {
    const double pivot = a[c][c];
    for (int32_t k = 0; k < 2 * s; ++k) a[c][k] /= pivot;
    for (int32_t r = 0; r < s; ++r) {
      if (r == c || a[r][c] == 0.0) continue;
      const double factor = a[r][c];
      for (int32_t k = 0; k < 2 * s; ++k) a[r][k] -= factor * a[c][k];
    }
  }
  for (int32_t r = 0; r < s; ++r)
    for (int32_t c = 0; c < s; ++c) out[r * s + c] = static_cast<float>(a[r][s + c]);
}

void* SplineModuleOpen(void* instance, int32_t, int32_t) {
  // Later opens just count themselves and share the tables that are there.
  if (g_opens++ > 0) return instance;
  g_basis = static_cast<float*>(EngineMalloc(sizeof(float) * kBasisColumns * kBasisEntries, kSplineBasisHint));
  bool ok = g_basis != nullptr;
  for (int32_t s = kSmallestWindow; ok && s <= kLargestWindow; ++s) {
    g_solve[s] = static_cast<float*>(EngineMalloc(sizeof(float) * s * s, kSplineSolveHint));
    ok = g_solve[s] != nullptr;
  }
  // One failed allocation gives back the others. The count returns to 0 so that the next open
  // tries again instead of taking the tables as built.
  if (!ok) {
    FreeTables();
    g_opens = 0;
    ErrorRaise(kPluginIdSpline, kSplineErrorTables);
    return nullptr;
  }
  BuildBasis(g_basis);
  for (int32_t s = kSmallestWindow; s <= kLargestWindow; ++s) BuildSolve(g_solve[s], s);
  return instance;
}

void* SplineModuleClose(void* instance, int32_t, int32_t) {
  // The test for a positive count keeps a close without a matching open from driving it below 0.
  if (g_opens > 0 && --g_opens == 0) FreeTables();
  return instance;
}

Vector3 Weighted(const float* row, const Vector3* points, int32_t count) {
  Vector3 sum;
  for (int32_t k = 0; k < count; ++k) sum = VectorAdd(sum, VectorScale(points[k], row[k]));
  return sum;
}

// Up to 10 points are solved exactly, each by its own row of the matrix of that size. Beyond that
// a window of 10 points slides along: of 20 points, 0 to 4 use rows 0 to 4 over the first ten, 5
// to 14 use row 5 over points i - 5 to i + 4, and 15 to 19 use rows 5 to 9 over the last ten.
// Needs at least 4 points, as there is no smaller matrix.
void SolveOpen(Vector3* control, const Vector3* points, int32_t m) {
  const int32_t w = m < kLargestWindow ? m : kLargestWindow;
  const float* matrix = g_solve[w];
  for (int32_t i = 0; i < m; ++i) {
    if (i < w / 2)
      control[i + 1] = Weighted(matrix + i * w, points, w);
    else if (i < m - w / 2)
      control[i + 1] = Weighted(matrix + (w / 2) * w, points + (i - w / 2), w);
    else
      control[i + 1] = Weighted(matrix + (w - (m - i)) * w, points + (m - w), w);
  }
  // The mirrored ends that BuildSolve assumes; with them the curve starts on the first point and
  // ends on the last. They must follow the loop, which fills the entries they copy.
  control[0] = control[2];
  control[m + 1] = control[m - 1];
}

// Solves the (1, 4, 1)/6 system of a loop without a stored matrix. Its inverse has the same row
// for each point, and both recurrences build that row's whole-number weights and divisor. For 3
// points the weights are 5 for the point itself and -1 for either neighbour, divided by 3. Loops
// of more than 10 points use the row of a ten-point loop on the nearest points.
void SolveClosed(Vector3* control, const Vector3* points, int32_t m) {
  const int32_t w = m < kLargestWindow ? m : kLargestWindow;
  const int32_t h = w / 2;
  const bool even = w % 2 == 0;
  double a[kLargestWindow + 2], b[kLargestWindow + 2];
  a[0] = 1.0;
  a[1] = even ? 4.0 : 3.0;
  b[0] = 1.0;
  b[1] = even ? 2.0 : 5.0;
  for (int32_t k = 2; k <= h + 1; ++k) {
    a[k] = 4.0 * a[k - 1] - a[k - 2];
    b[k] = 4.0 * b[k - 1] - b[k - 2];
  }
  const float scale = static_cast<float>(1.0 / (even ? a[h - 1] : a[h]));
  float coefficient[kLargestWindow + 2];
  for (int32_t k = 0; k <= h; ++k) coefficient[k] = static_cast<float>(b[k]);
  // Signs alternate going out from the point itself, whose weight at index h stays positive.
  for (int32_t k = h - 1; k >= 0; k -= 2) coefficient[k] = -coefficient[k];
  // An even window has a single opposite point, which the forward loop takes, so one point fewer
  // is taken behind: for 4 points h is 2 and this is 1. For an odd window it equals h.
  const int32_t behind = (w + 1) / 2 - 1;
  for (int32_t i = 0; i < m; ++i) {
    Vector3 sum = VectorScale(points[i], coefficient[h]);
    for (int32_t k = 1; k <= h; ++k) sum = VectorAdd(sum, VectorScale(points[(i + k) % m], coefficient[h - k]));
    // The remainder of a negative number is negative in C++, so m is added before the second
    // remainder: for i = 0, k = 1 and m = 3 the index is 2.
    for (int32_t k = 1; k <= behind; ++k)
      sum = VectorAdd(sum, VectorScale(points[((i - k) % m + m) % m], coefficient[h - k]));
    control[i + 1] = VectorScale(sum, scale);
  }
  // Three control points repeat across the seam, which gives m points m segments and joins the
  // last to the first.
  control[0] = control[m];
  control[m + 1] = control[1];
  control[m + 2] = control[2];
}

// Where t falls: the segment, the table entry and the fraction between it
// and the next. Open splines keep t inside [0, 1]; a t that is not finite
// is 0, so no index is ever made from it.
struct Place {
  int32_t segment;
  int32_t index;
  float fraction;
};

Place Locate(const Spline* spline, int32_t mode, float t) {
  if (!std::isfinite(t)) t = 0.0f;
  if (t < 0.0f) t = -t;
  if (t > 1.0f) t = spline->kind == kSplineClosed ? t - std::floor(t) : 1.0f;
  // Two parabolas that meet at 0.5: 0.25 becomes 0.125 and 0.75 becomes 0.875.
  if (mode == kSplinePathEased) t = t <= 0.5f ? 2.0f * t * t : -2.0f * t * t + 4.0f * t - 1.0f;
  // A segment reads four control points from its own index on, so the last one starts 4 before the
  // end.
  const int32_t last = spline->numControlPoints - 4;
  // The end of the curve is written as entry 255 with a fraction of 1, which reaches entry 256
  // without an index past it.
  Place place{last, 255, 1.0f};
  if (t == 1.0f) return place;
  // An open spline of 4 points has 6 control points and 3 segments: t = 0.5 gives u = 1.5, which
  // is segment 1, entry 128, fraction 0.
  const float u = static_cast<float>(spline->numControlPoints - 3) * t;
  const int32_t s = static_cast<int32_t>(u);
  // A t just below 1 can round u up to the end: that is the end.
  if (s > last) return place;
  const float f = (u - static_cast<float>(s)) * 256.0f;
  int32_t index = static_cast<int32_t>(f);
  if (index > 255) return Place{s, 255, 1.0f};
  place.segment = s;
  place.index = index;
  place.fraction = f - static_cast<float>(index);
  return place;
}

// Interpolates linearly between two neighbouring entries, so place.index must be at most 255.
float Weight(const Place& place, int32_t column) {
  const float* c = g_basis + column * kBasisEntries;
  return c[place.index] + (c[place.index + 1] - c[place.index]) * place.fraction;
}

// c3 P(s) + c2 P(s + 1) + c1 P(s + 2) + c0 P(s + 3) over the columns from
// `first` (c0, c4 or c8).
Vector3 Combine(const Spline* spline, const Place& place, int32_t first) {
  const Vector3* p = spline->controlPoints + place.segment;
  Vector3 out = VectorScale(p[0], Weight(place, first + 3));
  out = VectorAdd(out, VectorScale(p[1], Weight(place, first + 2)));
  out = VectorAdd(out, VectorScale(p[2], Weight(place, first + 1)));
  return VectorAdd(out, VectorScale(p[3], Weight(place, first)));
}

bool IsZero(const Vector3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

bool ModeKnown(int32_t mode) { return mode == kSplinePathSmooth || mode == kSplinePathEased; }

}  // namespace

int32_t SplinePluginAttach() {
  return EngineRegisterPlugin(0, kPluginIdSpline, SplineModuleOpen, SplineModuleClose) >= 0 ? 1 : 0;
}

const float* SplineBasisTable() { return g_basis; }

const float* SplineSolveMatrix(int32_t size) {
  return size >= kSmallestWindow && size <= kLargestWindow ? g_solve[size] : nullptr;
}

Spline* SplineCreate(int32_t numPoints, int32_t kind, const Vector3* points) {
  if (kind != kSplineOpen && kind != kSplineClosed) {
    ErrorRaise(kPluginIdSpline, kSplineErrorBadKind);
    return nullptr;
  }
  // An open spline needs the smallest solve matrix, 4; the closed solve works from 3.
  const int32_t fewest = kind == kSplineOpen ? kSmallestWindow : 3;
  if (numPoints < fewest || numPoints > kMostPoints || points == nullptr) {
    ErrorRaise(kPluginIdSpline, kSplineErrorTooFewPoints);
    return nullptr;
  }
  // Both kinds need the module open, since evaluation reads the basis table too.
  if (g_basis == nullptr) {
    ErrorRaise(kPluginIdSpline, kErrorWrongState);
    return nullptr;
  }
  const int32_t control = numPoints + (kind == kSplineOpen ? 2 : 3);
  // The struct declares one control point and the rest follow it in the same block, so the size
  // runs from that member's offset: 4 open points take 6 vectors.
  const uint64_t bytes = offsetof(Spline, controlPoints) + uint64_t(control) * sizeof(Vector3);
  void* block = EngineMalloc(bytes, kSplineMemoryHint);
  auto* given = static_cast<Vector3*>(EngineMalloc(uint64_t(numPoints) * sizeof(Vector3), kSplineMemoryHint));
  if (block == nullptr || given == nullptr) {
    if (block != nullptr) EngineFree(block);
    if (given != nullptr) EngineFree(given);
    ErrorRaise(kPluginIdSpline, kErrorOutOfMemory);
    return nullptr;
  }
  auto* spline = new (block) Spline();
  spline->header.type = 0x0C;
  spline->numControlPoints = control;
  spline->kind = kind;
  spline->points = given;
  // The spline keeps its own copy, so the caller may free its array afterwards, as
  // SplineStreamRead does.
  std::memcpy(given, points, sizeof(Vector3) * numPoints);
  if (kind == kSplineOpen)
    SolveOpen(spline->controlPoints, given, numPoints);
  else
    SolveClosed(spline->controlPoints, given, numPoints);
  return spline;
}

int32_t SplineDestroy(Spline* spline) {
  if (spline == nullptr) return 1;
  if (spline->points != nullptr) EngineFree(spline->points);
  if (spline->extra != nullptr) EngineFree(spline->extra);
  EngineFree(spline);
  return 1;
}

// Answers the number of points given, not the number solved: an open spline with 6 control points
// answers 4. An unknown kind answers 0, which makes SplineGetControlPoint refuse every index.
int32_t SplineGetNumControlPoints(const Spline* spline) {
  if (spline->kind == kSplineOpen) return spline->numControlPoints - 2;
  if (spline->kind == kSplineClosed) return spline->numControlPoints - 3;
  ErrorRaise(kPluginIdSpline, kSplineErrorBadKind);
  return 0;
}

Vector3* SplineGetControlPoint(const Spline* spline, int32_t i, Vector3* out) {
  if (i < 0 || i >= SplineGetNumControlPoints(spline)) {
    ErrorRaise(kPluginIdSpline, kSplineErrorControlPointRange);
    return nullptr;
  }
  *out = spline->points[i];
  return out;
}

Vector3* SplineGetPoint(const Spline* spline, int32_t mode, float t, Vector3* position, Vector3* tangent) {
  if (!ModeKnown(mode)) {
    ErrorRaise(kPluginIdSpline, kSplineErrorBadKind);
    return nullptr;
  }
  const Place place = Locate(spline, mode, t);
  *position = Combine(spline, place, 0);
  if (tangent != nullptr) {
    const Vector3 d = Combine(spline, place, 4);
    // A zero derivative has no direction to normalise. This happens at t = 0 of an open spline,
    // where the first and third control points are equal and their weights, -0.5 and 0.5, cancel.
    if (IsZero(d))
      *tangent = Vector3{0.0f, 1.0f, 0.0f};
    else
      VectorNormalizeFast(tangent, &d);
  }
  return position;
}

float SplineGetPointAndTangent(const Spline* spline, int32_t mode, float t, const Vector3* up, Matrix* out) {
  if (!ModeKnown(mode)) {
    ErrorRaise(kPluginIdSpline, kSplineErrorBadKind);
    return -1.0f;
  }
  const Place place = Locate(spline, mode, t);
  const Vector3 position = Combine(spline, place, 0);
  const Vector3 d1 = Combine(spline, place, 4);
  const Vector3 d2 = Combine(spline, place, 8);
  Vector3 at{0.0f, 0.0f, 1.0f};
  if (!IsZero(d1)) VectorNormalizeFast(&at, &d1);
  const Vector3 v = VectorCross(at, d2);
  // Taken before `v` is normalised and returned at the end, whether or not a hint is given.
  const float length = VectorLength(&v);
  Vector3 upOut;
  // Without a hint, up is perpendicular to both the tangent and the bend; on a straight stretch
  // there is no bend and up falls back to the y axis.
  if (up == nullptr) {
    if (IsZero(v))
      upOut.y = 1.0f;
    else
      VectorNormalizeFast(&upOut, &v);
  } else {
    if (IsZero(*up))
      upOut.y = 1.0f;
    else
      VectorNormalizeFast(&upOut, up);
  }
  Vector3 right;
  const Vector3 r = VectorCross(upOut, at);
  if (IsZero(r))
    right.x = 1.0f;
  else
    VectorNormalizeFast(&right, &r);
  // A hint need not be perpendicular to the tangent, so up is made again from the other two axes.
  // With at = (0, 0, 1) and a hint of (0, 1, 1), right becomes (1, 0, 0) and up (0, 1, 0).
  if (up != nullptr) {
    const Vector3 u = VectorCross(at, right);
    upOut = Vector3{0.0f, 0.0f, 0.0f};
    if (IsZero(u))
      upOut.y = 1.0f;
    else
      VectorNormalizeFast(&upOut, &u);
  }
  *out = Matrix{};
  out->right = right;
  out->up = upOut;
  out->at = at;
  out->pos = position;
  return length;
}

Spline* SplineStreamRead(Stream* stream) {
  uint8_t header[kHeaderBytes];
  if (StreamRead(stream, header, sizeof header) != sizeof header) {
    ErrorRaise(kPluginIdCore, kErrorShortRead);
    return nullptr;
  }
  const int32_t n = static_cast<int32_t>(GetU32(header + 32));
  const int32_t kind = static_cast<int32_t>(GetU32(header + 36));
  // The count is checked against what the body can still hold before
  // anything is allocated for it.
  if (n < 0 || uint64_t(n) * kPointBytes > StreamReadBound(stream)) {
    ErrorRaise(kPluginIdCore, kErrorBadChunk);
    return nullptr;
  }
  Vector3* points = nullptr;
  if (n > 0) {
    points = static_cast<Vector3*>(EngineMalloc(uint64_t(n) * sizeof(Vector3), kSplineMemoryHint));
    if (points == nullptr) {
      ErrorRaise(kPluginIdSpline, kErrorOutOfMemory);
      return nullptr;
    }
    for (int32_t i = 0; i < n; ++i) {
      uint8_t bytes[kPointBytes];
      if (StreamRead(stream, bytes, sizeof bytes) != sizeof bytes) {
        EngineFree(points);
        ErrorRaise(kPluginIdCore, kErrorShortRead);
        return nullptr;
      }
      points[i] = Vector3{GetF32(bytes), GetF32(bytes + 4), GetF32(bytes + 8)};
    }
  }
  // A count of 0 arrives here with null points and is refused by SplineCreate, which raises the
  // error.
  Spline* spline = SplineCreate(n, kind, points);
  if (points != nullptr) EngineFree(points);
  if (spline == nullptr) return nullptr;
  std::memcpy(spline->name, header, kSplineNameLength);
  // Ends the name even when the file fills all 32 bytes; the last of them is lost then.
  spline->name[kSplineNameLength - 1] = '\0';
  return spline;
}

Spline* SplineReadFile(const char* path) {
  Stream* stream = StreamOpen(kStreamFileName, kStreamRead, path);
  if (stream == nullptr) return nullptr;
  uint32_t length = 0, version = 0;
  Spline* spline = nullptr;
  if (StreamFindChunk(stream, kChunkSpline, &length, &version)) {
    if (!ChunkVersionAccepted(version)) {
      ErrorRaise(kPluginIdSpline, kSplineErrorVersion);
    } else {
      // Narrows the stream to this chunk, so that SplineStreamRead checks its point count against
      // the chunk's length and not the whole file.
      const uint64_t previous = StreamLimit(stream, length);
      spline = SplineStreamRead(stream);
      StreamRestoreLimit(stream, previous);
    }
  }
  StreamClose(stream, nullptr);
  return spline;
}
