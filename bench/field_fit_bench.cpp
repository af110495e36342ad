// The field-fit measure per tier, and memcpy of the same bytes beside it.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/bench_frames.h"
#include "kernels/cpu_tier.h"
#include "kernels/field_fit.h"
#include "rebuild/pass_context.h"

namespace {

void FieldFit(benchmark::State& state) {
  const int tier = static_cast<int>(state.range(0));
  const int32_t width = static_cast<int32_t>(state.range(1)), height = static_cast<int32_t>(state.range(2));
  if (tier > SupportedKernelTier()) {
    state.SkipWithError("tier not available");
    return;
  }
  UseBenchContext(width, tier);
  const FieldFitFn fieldFit = BenchKernels(tier).fieldFit;
  BenchFrame cur(width, height, 1), prev(width, height, 2);
  const FieldFitPlan plan = PlanFieldFit(width, height, 64, 16, 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(fieldFit(reinterpret_cast<const int16_t*>(cur.Origin()),
                                      reinterpret_cast<const int16_t*>(prev.Origin()), RowPitchSamples(), plan));
  }
  state.SetLabel(KernelTierName(tier));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The baseline for a whole frame's work: memcpy of as many bytes as two
// source frames and one output frame hold, that is 1.5 frames copied (each
// copied byte is read once and written once).
void MemcpyThreeFrames(benchmark::State& state) {
  const size_t frameBytes = static_cast<size_t>(state.range(0)) * state.range(1) * sizeof(YcPixel);
  std::vector<char> a(frameBytes, 1), b(frameBytes, 2), out(frameBytes), out2(frameBytes);
  for (auto _ : state) {
    std::memcpy(out.data(), a.data(), frameBytes);
    std::memcpy(out2.data(), b.data(), frameBytes / 2);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 3 * frameBytes));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(FieldFit)->ArgsProduct({{0, 1, 2}, {720}, {480}})->ArgsProduct({{0, 1, 2}, {1920}, {1080}});
BENCHMARK(MemcpyThreeFrames)->Args({720, 480})->Args({1920, 1080});
