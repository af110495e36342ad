// Stripe doubling per tier on a frame of two sources, the rows outside the
// frame included. MemcpyThreeFrames (field_fit_bench) is the baseline of the
// same bytes.
#include <benchmark/benchmark.h>

#include "bench/bench_frames.h"
#include "kernels/cpu_tier.h"
#include "rebuild/double_stripes.h"

namespace {

void StripeDoubling(benchmark::State& state) {
  const int tier = static_cast<int>(state.range(0));
  const int32_t width = static_cast<int32_t>(state.range(1)), height = static_cast<int32_t>(state.range(2));
  if (tier > SupportedKernelTier()) {
    state.SkipWithError("tier not available");
    return;
  }
  UseBenchContext(width, tier);
  BenchFrame dst(width, height, 3), cur(width, height, 1), prev(width, height, 2);
  for (auto _ : state) {
    DoubleStripes(dst.Origin(), cur.Origin(), prev.Origin(), width, height, PROC_FLAG_FIELD_ORDER);
    benchmark::ClobberMemory();
  }
  state.SetLabel(KernelTierName(tier));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(StripeDoubling)->ArgsProduct({{0, 1, 2}, {720}, {480}})->ArgsProduct({{0, 1, 2}, {1920}, {1080}});
