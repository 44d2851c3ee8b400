// Processor features that select the MMX-class and SSE2 pixel procedures, and
// the processor clock the video decoder reads. Set once at start-up.
#pragma once
#include <cstdint>

namespace CpuFeatures {

// MMX-class procedures allowed.
extern bool simd;
// SSE2 procedures allowed.
extern bool sse2;
// Processor clock in MHz (500 until read).
extern int32_t clockMHz;

// CPUID present with a non-zero highest standard leaf and SSE (leaf 1, EDX bit 25).
bool detectSimd();
// CPUID present and SSE2 (leaf 1, EDX bit 26).
bool detectSse2();
// The clock of processor 0 from /proc/cpuinfo; 500 when it cannot be read or is 0.
// Also stores it in clockMHz.
int32_t readClockMHz();
// Parses the clock from the text of a cpuinfo listing; 500 when absent or 0.
int32_t parseClockMHz(const char* cpuinfo);

} // namespace CpuFeatures
