// CPUID through the compiler's <cpuid.h>; the control words as state.
#include "platform/cpu/cpu.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// Answers CPUID queries from the processor, or from a stored copy while an override is set. The
// control words are plain variables: the load calls write them, the get calls read them back.
bool g_overridden = false;
CpuIdAnswers g_override;
uint16_t g_controlWord = kFpuDefaultControlWord;
uint32_t g_mxcsr = 0x1F80;

CpuIdAnswers ProcessorAnswers() {
  CpuIdAnswers answers;
#if defined(__i386__) || defined(__x86_64__)
  // On i386 this probes the ID flag first and answers 0 without CPUID.
  answers.maxLeaf = __get_cpuid_max(0, nullptr);
  // The zero defaults go back, with present still 0.
  if (answers.maxLeaf == 0) return answers;
  answers.present = 1;
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) answers.leaf1Edx = d;
  answers.maxExtendedLeaf = __get_cpuid_max(0x80000000u, nullptr);
  // The extended leaf is asked for only if the highest extended number reaches it; otherwise its
  // bits stay 0.
  if (answers.maxExtendedLeaf > 0x80000000u && __get_cpuid(0x80000001u, &a, &b, &c, &d)) answers.extended1Edx = d;
#endif
  return answers;
}

}  // namespace

CpuIdAnswers CpuIdQuery() { return g_overridden ? g_override : ProcessorAnswers(); }

void CpuIdSetOverride(const CpuIdAnswers* answers) {
  g_overridden = answers != nullptr;
  // Copied, so the caller's structure need not outlive the call.
  if (answers != nullptr) g_override = *answers;
}

uint16_t FpuGetControlWord() { return g_controlWord; }
void FpuLoadControlWord(uint16_t word) { g_controlWord = word; }
uint32_t FpuGetMxcsr() { return g_mxcsr; }
void FpuLoadMxcsr(uint32_t value) { g_mxcsr = value; }
void FpuResetState() {
  g_controlWord = kFpuDefaultControlWord;
  g_mxcsr = 0x1F80;
}
