// The per-dot comb removal per tier: the whole kernel, and each of its two
// passes on its own, on a striped frame pair.
#include <benchmark/benchmark.h>

#include "abi/records.h"
#include "bench/bench_frames.h"
#include "kernels/comb_dots.h"
#include "kernels/cpu_tier.h"
#include "rebuild/pass_context.h"
#include "rebuild/remove_comb_dots.h"

namespace {

// Marks the run as skipped when the tier is above the supported one. The caller must return on
// true, before it selects or calls that tier's kernels.
bool TierMissing(benchmark::State& state, int tier) {
  if (tier > SupportedKernelTier()) {
    state.SkipWithError("tier not available");
    return true;
  }
  return false;
}

void Report(benchmark::State& state, int tier, int32_t width, int32_t height) {
  state.SetLabel(KernelTierName(tier));
  // One iteration counts as one frame of pixels, however many buffers the pass touches: 720x480
  // gives 345,600 * 6 = 2,073,600 bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * width * height * sizeof(YcPixel));
  // kIsRate divides the iteration count by the elapsed time, which makes it frames per second.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Each buffer has its own seed, so cur and prev hold different texture and do not compare as equal
// frames.
struct Frames {
  Frames(int32_t width, int32_t height) : out(width, height, 1), cur(width, height, 2), prev(width, height, 3),
                                          scratch(width, height, 4) {}
  BenchFrame out, cur, prev, scratch;
};

// The kernels take rows as plain 16-bit samples, three to a pixel, which is why their pitch is
// given in samples too.
int16_t* Samples(BenchFrame& frame) { return reinterpret_cast<int16_t*>(frame.Origin()); }

void RemoveCombDotsWhole(benchmark::State& state) {
  const int tier = static_cast<int>(state.range(0));
  const int32_t width = static_cast<int32_t>(state.range(1)), height = static_cast<int32_t>(state.range(2));
  if (TierMissing(state, tier)) return;
  // Sets vramWidth to the pitch that the buffers below are built with; a different width here
  // would make rows start at the wrong place.
  UseBenchContext(width, tier);
  Frames f(width, height);
  for (auto _ : state) {
    RemoveCombDots(f.out.Origin(), f.cur.Origin(), f.prev.Origin(), f.scratch.Origin(), width, height,
                   PROC_FLAG_FIELD_ORDER);
    // Makes the compiler treat the written buffers as observed, so it cannot drop the work being
    // timed.
    benchmark::ClobberMemory();
  }
  Report(state, tier, width, height);
}

void MapStripesPass(benchmark::State& state) {
  const int tier = static_cast<int>(state.range(0));
  const int32_t width = static_cast<int32_t>(state.range(1)), height = static_cast<int32_t>(state.range(2));
  if (TierMissing(state, tier)) return;
  UseBenchContext(width, tier);
  // The kernel is fetched and the plan made outside the loop, so the timing covers the pass alone.
  const MapStripesFn mapStripes = BenchKernels(tier).mapStripes;
  Frames f(width, height);
  const CombDotsPlan plan = PlanCombDots(width, height, PROC_FLAG_FIELD_ORDER);
  for (auto _ : state) {
    mapStripes(Samples(f.scratch), Samples(f.cur), Samples(f.prev), RowPitchSamples(), plan);
    benchmark::ClobberMemory();
  }
  Report(state, tier, width, height);
}

void RebuildFieldPass(benchmark::State& state) {
  const int tier = static_cast<int>(state.range(0));
  const int32_t width = static_cast<int32_t>(state.range(1)), height = static_cast<int32_t>(state.range(2));
  if (TierMissing(state, tier)) return;
  UseBenchContext(width, tier);
  const RebuildFieldFn rebuildField = BenchKernels(tier).rebuildField;
  // The map pass does not run here, so scratch keeps its generated fill as the input of every
  // iteration.
  Frames f(width, height);
  const CombDotsPlan plan = PlanCombDots(width, height, PROC_FLAG_FIELD_ORDER);
  for (auto _ : state) {
    rebuildField(Samples(f.out), Samples(f.cur), Samples(f.prev), Samples(f.scratch), RowPitchSamples(), plan);
    benchmark::ClobberMemory();
  }
  Report(state, tier, width, height);
}

}  // namespace

// Each ArgsProduct call adds its own combinations, in the order tier, width, height: three tiers
// at two sizes make six runs. Passing both sizes in a single call would also pair 720 with 1080.
BENCHMARK(RemoveCombDotsWhole)->ArgsProduct({{0, 1, 2}, {720}, {480}})->ArgsProduct({{0, 1, 2}, {1920}, {1080}});
BENCHMARK(MapStripesPass)->ArgsProduct({{0, 1, 2}, {720}, {480}})->ArgsProduct({{0, 1, 2}, {1920}, {1080}});
BENCHMARK(RebuildFieldPass)->ArgsProduct({{0, 1, 2}, {720}, {480}})->ArgsProduct({{0, 1, 2}, {1920}, {1080}});
