// Number-to-text and text-to-number of the VM (shortest round-trip form and
// the strict decimal parser) against snprintf("%.17g") and strtod.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ovmplus/MathUtils.h"

using ovmplus::MathUtils;
using ovmplus::wchar;

namespace {

constexpr int kCount = 1024;

// Doubles of every magnitude (random bit patterns, finite only), and short
// decimals such as prices and coordinates.
std::vector<double> values(bool shortDecimals)
{
    std::mt19937_64 rng(12345);
    std::vector<double> v;
    while (int(v.size()) < kCount) {
        double d;
        if (shortDecimals) {
            d = double(rng() % 1000000) / 100.0 + 0.01;
        } else {
            uint64_t bits = rng();
            memcpy(&d, &bits, sizeof d);
            if (!std::isfinite(d))
                continue;
        }
        v.push_back(d);
    }
    return v;
}

// Texts to parse. Argument 0: every magnitude with 17 digits; 1: short
// decimals with 17 digits; 2: short decimals written with 6 digits.
std::vector<std::string> texts8(int64_t kind)
{
    std::vector<std::string> out;
    for (double d : values(kind != 0)) {
        char buf[40];
        snprintf(buf, sizeof buf, kind == 2 ? "%.6g" : "%.17g", d);
        out.emplace_back(buf);
    }
    return out;
}

std::vector<std::u16string> texts16(int64_t kind)
{
    std::vector<std::u16string> out;
    for (const std::string& s : texts8(kind))
        out.emplace_back(s.begin(), s.end());
    return out;
}

void BM_FormatShortest(benchmark::State& state)
{
    std::vector<double> v = values(state.range(0) != 0);
    wchar buf[MathUtils::kFormatBufferSize];
    int32_t len;
    size_t i = 0;
    for (auto _ : state) {
        MathUtils::formatDouble(v[i++ % kCount], buf, len, MathUtils::DTOSTR_NORMAL, 15);
        benchmark::DoNotOptimize(buf);
    }
}

void BM_Snprintf17g(benchmark::State& state)
{
    std::vector<double> v = values(state.range(0) != 0);
    char buf[40];
    size_t i = 0;
    for (auto _ : state) {
        snprintf(buf, sizeof buf, "%.17g", v[i++ % kCount]);
        benchmark::DoNotOptimize(buf);
    }
}

void BM_ParseDecimal(benchmark::State& state)
{
    std::vector<std::u16string> t = texts16(state.range(0));
    double d;
    size_t i = 0;
    for (auto _ : state) {
        const std::u16string& s = t[i++ % kCount];
        MathUtils::parseDecimal(reinterpret_cast<const wchar*>(s.c_str()), int32_t(s.size()), d, true);
        benchmark::DoNotOptimize(d);
    }
}

void BM_Strtod(benchmark::State& state)
{
    std::vector<std::string> t = texts8(state.range(0));
    size_t i = 0;
    for (auto _ : state) {
        double d = strtod(t[i++ % kCount].c_str(), nullptr);
        benchmark::DoNotOptimize(d);
    }
}

} // namespace

// Formatting, argument 0: doubles of every magnitude; 1: short decimals.
BENCHMARK(BM_FormatShortest)->Arg(0)->Arg(1);
BENCHMARK(BM_Snprintf17g)->Arg(0)->Arg(1);
BENCHMARK(BM_ParseDecimal)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_Strtod)->Arg(0)->Arg(1)->Arg(2);

BENCHMARK_MAIN();
