#include "render/CpuFeatures.h"

#include <cpuid.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace CpuFeatures {

bool simd = false;
bool sse2 = false;
int32_t clockMHz = 500;

namespace {
// EDX of standard leaf 1, or 0 when the processor has no CPUID or no leaf 1.
// The operating system enables SSE state for every process, so the feature
// bits alone decide; no probe instruction is needed.
unsigned leaf1Edx() {
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_max(0, nullptr) == 0) return 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
    return edx;
}
} // namespace

bool detectSimd() { return (leaf1Edx() >> 25) & 1; }

bool detectSse2() { return (leaf1Edx() >> 26) & 1; }

int32_t parseClockMHz(const char* text) {
    const char* p = std::strstr(text, "cpu MHz");
    if (!p) return 500;
    p = std::strchr(p, ':');
    if (!p) return 500;
    double mhz = std::strtod(p + 1, nullptr);
    if (!(mhz >= 1 && mhz < 1e6)) return 500;
    return int32_t(mhz);
}

int32_t readClockMHz() {
    std::string text;
    if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
        char buf[4096];
        size_t n;
        // The first processor's block is enough.
        while (text.size() < 16384 && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    clockMHz = parseClockMHz(text.c_str());
    return clockMHz;
}

} // namespace CpuFeatures
