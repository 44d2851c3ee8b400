// Collector benchmarks: allocation throughput against the C library's malloc,
// and binary trees against the Boehm collector, in one run.
#include <benchmark/benchmark.h>

#include "workloads.h"

namespace {

// Each iteration allocates, touches and frees kBatch (512) blocks, so the items counter counts
// blocks rather than iterations.
void BM_GlibcMalloc(benchmark::State& state) {
  void* slots[gcbench::kBatch];
  size_t size = size_t(state.range(0));
  for (auto _ : state) gcbench::mallocBatch(size, slots);
  state.SetItemsProcessed(state.iterations() * gcbench::kBatch);
}
// Tests sizes 8, 16, ..., 2048 in doubling steps, plus 2032, just below 2048.
BENCHMARK(BM_GlibcMalloc)->RangeMultiplier(2)->Range(8, 2048)->Arg(2032);

void BM_SizeClassMalloc(benchmark::State& state) {
  void* slots[gcbench::kBatch];
  size_t size = size_t(state.range(0));
  KVgc::SizeClassMalloc* m = KVgc::SizeClassMalloc::createInstance();
  for (auto _ : state) gcbench::sizeClassBatch(m, size, slots);
  state.SetItemsProcessed(state.iterations() * gcbench::kBatch);
}
BENCHMARK(BM_SizeClassMalloc)->RangeMultiplier(2)->Range(8, 2048)->Arg(2032);

// 0 selects kSmall, and any other value selects kClassic.
const gcbench::Params& paramsFor(int64_t which) { return which ? gcbench::kClassic : gcbench::kSmall; }

void BM_BinaryTreesOurs(benchmark::State& state) {
  const gcbench::Params& p = paramsFor(state.range(0));
  uint64_t longest = 0;
  uint32_t slices = 0;
  for (auto _ : state) {
    // A fresh collector per iteration starts each run on an empty heap. The longest slice is the
    // maximum over all iterations, and mark slices are averaged per iteration.
    auto gc = gcbench::makeCollector();
    benchmark::DoNotOptimize(gcbench::runOurs(gc.get(), p));
    if (gc->longestSliceTicks() > longest) longest = gc->longestSliceTicks();
    slices += gc->markIncrements();
  }
  state.counters["longest_pause_ms"] = gcbench::gcSeconds(longest) * 1000.0;
  state.counters["mark_slices"] = double(slices) / double(state.iterations());
}
// One complete binary-trees run per benchmark.
BENCHMARK(BM_BinaryTreesOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_BinaryTreesBoehm(benchmark::State& state) {
  // Runs before any Boehm allocation, in case this benchmark is the first to use it.
  GC_INIT();
  const gcbench::Params& p = paramsFor(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(gcbench::runBoehm(p));
}
BENCHMARK(BM_BinaryTreesBoehm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
