// The fast maths kernels the device installs in place of the portable ones
// (multiply, point and vector transforms), the floating-point control
// words the device sets, and the processor feature queries. The kernels do
// the portable functions' float operations in the same order, so their
// results are identical bit for bit.
#pragma once

#include <cstdint>

#include "engine/core/matrix.h"

Vector3* MathTransformPoints(Vector3* out, const Vector3* in, int32_t count, const Matrix* matrix);
Vector3* MathTransformVectors(Vector3* out, const Vector3* in, int32_t count, const Matrix* matrix);
Vector3* MathTransformPoint(Vector3* out, const Vector3* in, const Matrix* matrix);
Vector3* MathTransformVector(Vector3* out, const Vector3* in, const Matrix* matrix);
// out = a x b, as the portable multiply (out must not alias a or b; the
// flags word is left to the caller). The second is the same product
// computed a row at a time with scalar code.
Matrix* MathMatrixMultiply(Matrix* out, const Matrix* a, const Matrix* b);
Matrix* MathMatrixMultiply2(Matrix* out, const Matrix* a, const Matrix* b);

// Saves the control word, then loads it with 24-bit precision and every
// exception masked: (word & ~0x300) | 0x3F.
void FpuSetSinglePrecisionSave();
void FpuRestoreControlWord();
void FpuSetSinglePrecision();

int32_t CpuHasMMX();
int32_t CpuHasSSE();
int32_t CpuHasSSE2();
int32_t CpuHas3DNow();
