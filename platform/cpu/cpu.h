// The processor interface: the CPUID feature queries, and the x87 control
// word and the SSE flush-to-zero bit as the engine sets them. On x86-64
// float maths runs on SSE, where the x87 word changes nothing, and MXCSR is
// process-wide, so both are kept here as state and never loaded into the
// processor.
#pragma once

#include <cstdint>

// CPUID leaf 1 EDX and extended leaf 0x80000001 EDX, with the highest leaf
// numbers; present = 0 when the processor has no CPUID (or is not x86).
struct CpuIdAnswers {
  int32_t present = 0;
  uint32_t maxLeaf = 0;
  uint32_t leaf1Edx = 0;
  uint32_t maxExtendedLeaf = 0;
  uint32_t extended1Edx = 0;
};

// The processor's answers, or the forced ones while an override is set.
CpuIdAnswers CpuIdQuery();
// Forces the answers (null restores the processor's); for tests.
void CpuIdSetOverride(const CpuIdAnswers* answers);

enum : uint16_t { kFpuDefaultControlWord = 0x037F };
enum : uint32_t { kMxcsrFlushToZero = 0x8000 };

uint16_t FpuGetControlWord();
void FpuLoadControlWord(uint16_t word);
uint32_t FpuGetMxcsr();
void FpuLoadMxcsr(uint32_t value);
// Back to the power-on state (0x037F, MXCSR 0x1F80); for tests.
void FpuResetState();
