// Splines: uniform cubic B-splines through a list of 3D points, open (the
// curve starts at the first point and ends at the last) or closed (a loop).
// A spline keeps the points it was given and the control points solved
// from them; evaluation by a parameter from 0 to 1 gives a position, a
// tangent and an oriented frame from shared basis tables that the module
// builds when the engine opens it. Splines are read from spline chunks
// (0x0C).
#pragma once

#include <cstdint>

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/vector.h"

struct Stream;

enum : uint32_t {
  kPluginIdSpline = 0x102,
  kSplineErrorBadKind = 1,  // a kind other than open and closed, or an unknown mode
  kSplineErrorTables = 3,   // the module's tables could not be allocated
  kSplineErrorControlPointRange = 0x80000003u,
  kSplineErrorTooFewPoints = 0x80000016u,
  kSplineErrorVersion = 0x80000004u,
  kSplineMemoryHint = 0x3000C,
  kSplineBasisHint = 0x40102,
  kSplineSolveHint = 0x30102,
};

enum SplineKind : int32_t {
  kSplineOpen = 1,
  kSplineClosed = 2,
};

enum SplinePathMode : int32_t {
  kSplinePathSmooth = 10,  // the parameter as given
  kSplinePathEased = 11,   // slow at both ends
};

enum : int32_t { kSplineNameLength = 32 };

struct Spline {
  ObjectHeader header;
  int32_t numControlPoints = 0;  // n + 2 open, n + 3 closed
  int32_t kind = 0;
  void* extra = nullptr;  // freed with the spline when set
  Vector3* points = nullptr;  // the n points the spline was made from
  char name[kSplineNameLength] = {};
  Vector3 controlPoints[1];  // numControlPoints of them, in the same block
};

int32_t SplinePluginAttach();

Spline* SplineCreate(int32_t numPoints, int32_t kind, const Vector3* points);
int32_t SplineDestroy(Spline* spline);
int32_t SplineGetNumControlPoints(const Spline* spline);
// The given point i (not a solved control point).
Vector3* SplineGetControlPoint(const Spline* spline, int32_t i, Vector3* out);
// Position, and the unit tangent when `tangent` is given. Open splines take
// t in [0, 1] (beyond it, the nearer end); closed ones wrap; a t that is
// not finite reads as 0.
Vector3* SplineGetPoint(const Spline* spline, int32_t mode, float t, Vector3* position, Vector3* tangent);
// The frame {right, up, at, position} at t; `up` is a hint or null. Answers
// the curvature measure |tangent x second derivative| before
// normalisation, or -1 for an unknown mode.
float SplineGetPointAndTangent(const Spline* spline, int32_t mode, float t, const Vector3* up, Matrix* out);

// The body of a spline chunk, at the stream's position.
Spline* SplineStreamRead(Stream* stream);
Spline* SplineReadFile(const char* path);

// The module's tables while it is open (null otherwise): the 12 basis
// columns of 257 entries, and the solve matrix of a window of 4 to 10
// points (row-major, size x size).
const float* SplineBasisTable();
const float* SplineSolveMatrix(int32_t size);
