// Date text formatting: the VM's toString form (local time with its offset)
// and toUTCString form over many time values, under UTC and under a zone
// with daylight time, against the C library writing the same text
// (localtime_r/gmtime_r and snprintf). Prints each pair's times and the
// ratio ours / C.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "ovmplus/Date.h"

using ovmplus::Date;

namespace {

constexpr int kCount = 4096;
const char* const kZones[] = {"UTC", "Europe/Berlin"};
const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Whole-millisecond times from 1902 to 2037 (the range of a 32-bit time_t).
const std::vector<double>& times()
{
    static std::vector<double> v = [] {
        std::mt19937 rng(2007);
        std::uniform_real_distribution<double> dist(-2.1e12, 2.1e12);
        std::vector<double> out;
        for (int i = 0; i < kCount; i++)
            out.push_back(std::floor(dist(rng)));
        return out;
    }();
    return v;
}

// Selects the zone of the benchmark's second argument for both sides and
// answers the times.
const std::vector<double>& prepare(const benchmark::State& state)
{
    setenv("TZ", kZones[state.range(1)], 1);
    tzset();
    ovmplus::TimeZone::process().invalidate();
    return times();
}

// Arguments: form (0 or 6), zone index.
void BM_Ours(benchmark::State& state)
{
    const int form = int(state.range(0));
    const std::vector<double>& t = prepare(state);
    char buf[Date::kFormatSize];
    size_t i = 0;
    for (auto _ : state) {
        int n = Date(t[i++ % kCount]).format(form, buf);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
}

void BM_C(benchmark::State& state)
{
    const int form = int(state.range(0));
    const std::vector<double>& t = prepare(state);
    char buf[Date::kFormatSize];
    size_t i = 0;
    for (auto _ : state) {
        time_t s = time_t(std::floor(t[i++ % kCount] / 1000));
        struct tm tm;
        int n;
        if (form == 6) {
            gmtime_r(&s, &tm);
            n = snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d %d UTC", kDays[tm.tm_wday], kMonths[tm.tm_mon],
                         tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
        } else {
            localtime_r(&s, &tm);
            long off = tm.tm_gmtoff / 60;
            long a = off < 0 ? -off : off;
            n = snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d GMT%c%02ld%02ld %d", kDays[tm.tm_wday],
                         kMonths[tm.tm_mon], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, off < 0 ? '-' : '+', a / 60,
                         a % 60, tm.tm_year + 1900);
        }
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
}

// Keeps the time per iteration of every run, by name without the prefix.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            std::string name = r.benchmark_name();
            size_t slash = name.find('/');
            std::string who = name.substr(0, slash), what = name.substr(slash);
            times[what][who] = r.GetAdjustedRealTime();
        }
    }
    std::map<std::string, std::map<std::string, double>> times;
};

} // namespace

BENCHMARK(BM_Ours)->ArgNames({"form", "zone"})->ArgsProduct({{0, 6}, {0, 1}});
BENCHMARK(BM_C)->ArgNames({"form", "zone"})->ArgsProduct({{0, 6}, {0, 1}});

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-22s %12s %12s %8s\n", "case (zone 0 UTC, 1 Berlin)", "ours ns", "C ns", "ours/C");
    for (const auto& [what, byWho] : reporter.times) {
        auto ours = byWho.find("BM_Ours"), c = byWho.find("BM_C");
        if (ours != byWho.end() && c != byWho.end())
            std::printf("%-22s %12.1f %12.1f %8.2f\n", what.c_str(), ours->second, c->second,
                        ours->second / c->second);
    }
    benchmark::Shutdown();
    return 0;
}
