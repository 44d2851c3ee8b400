// The demo: runs the memory manager's benchmarks briefly and prints a short
// summary (allocation throughput against the C library's malloc, binary
// trees on our collector against the Boehm collector, and the longest pause
// of incremental collection against its slice budget).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "../gc/workloads.h"

namespace {

// Items per second of `batch` run for about `budget` seconds.
template <class F>
double itemsPerSecond(F batch, double budget) {
  uint64_t start = platform::performanceCounter();
  uint64_t limit = start + uint64_t(budget * double(platform::performanceFrequency()));
  uint64_t rounds = 0, now;
  do {
    batch();
    ++rounds;
    now = platform::performanceCounter();
  } while (now < limit);
  return double(rounds) * gcbench::kBatch / gcbench::seconds(now - start);
}

template <class F>
double timeOnce(F f) {
  uint64_t start = platform::performanceCounter();
  f();
  return gcbench::seconds(platform::performanceCounter() - start);
}

} // namespace

int main() {
  std::printf("Tessary runtime: memory manager demo (32-bit x86)\n\n");

  std::printf("Allocation and free throughput, batches of %d, million items per second\n", gcbench::kBatch);
  std::printf("  %6s  %10s  %12s  %6s\n", "size", "glibc", "size classes", "ratio");
  KVgc::SizeClassMalloc* m = KVgc::SizeClassMalloc::createInstance();
  void* slots[gcbench::kBatch];
  double product = 1.0;
  int count = 0;
  for (size_t size : {8, 16, 32, 64, 128, 256, 512, 1024, 2032, 2048}) {
    // Best of three short alternating runs: the machine may be shared.
    double glibc = 0, ours = 0;
    for (int round = 0; round < 3; ++round) {
      glibc = std::max(glibc, itemsPerSecond([&] { gcbench::mallocBatch(size, slots); }, 0.05));
      ours = std::max(ours, itemsPerSecond([&] { gcbench::sizeClassBatch(m, size, slots); }, 0.05));
    }
    std::printf("  %6zu  %10.2f  %12.2f  %5.2fx\n", size, glibc / 1e6, ours / 1e6, ours / glibc);
    product *= ours / glibc;
    ++count;
  }
  double geo = std::pow(product, 1.0 / count);
  std::printf("  geometric mean of the ratios: %.2fx (above 1: faster than glibc)\n\n", geo);

  const gcbench::Params& p = gcbench::kSmall;
  std::printf("Binary trees (long-lived tree of depth %d, short-lived trees of depths %d..%d, %d doubles)\n",
              p.longLivedDepth, p.minDepth, p.maxDepth, p.arraySize);
  GC_INIT();
  uint64_t longest = 0;
  uint32_t slices = 0;
  double ours = 1e9, boehm = 1e9;
  for (int round = 0; round < 2; ++round) {  // best of two, alternating
    ours = std::min(ours, timeOnce([&] {
      auto gc = gcbench::makeCollector();
      gcbench::runOurs(gc.get(), p);
      longest = std::max(longest, gc->longestSliceTicks());
      slices = gc->markIncrements();
    }));
    boehm = std::min(boehm, timeOnce([&] { gcbench::runBoehm(p); }));
  }
  std::printf("  our collector: %8.1f ms\n", ours * 1e3);
  std::printf("  Boehm:         %8.1f ms\n", boehm * 1e3);
  std::printf("  time ratio ours/Boehm: %.2f (below 1: faster than Boehm)\n", ours / boehm);
  std::printf("  incremental marking: %u slices, longest pause %.2f ms (slice budget %u ms)\n", slices,
              gcbench::gcSeconds(longest) * 1e3, KVgc::GC::kIncrementalSliceMs);
  return 0;
}
