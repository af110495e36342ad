// One FilterProc per frame through the editor, the analysis included, in
// each reconstruction mode and at each tier.
#include <benchmark/benchmark.h>

#include "abi/export.h"
#include "analysis/frame_cache.h"
#include "clips/film_clip.h"
#include "editor/editor.h"
#include "kernels/cpu_tier.h"

namespace {

// Mode 0 weaves, 1 doubles stripes, 2 removes the comb dot by dot.
void FrameProc(benchmark::State& state) {
  const int tier = static_cast<int>(state.range(0));
  const int mode = static_cast<int>(state.range(1));
  const int32_t width = static_cast<int32_t>(state.range(2)), height = static_cast<int32_t>(state.range(3));
  if (tier > SupportedKernelTier()) {
    state.SkipWithError("tier not available");
    return;
  }
  // FilterInit takes the cap, as the command's run does.
  CapKernelTier(tier);
  const std::vector<Picture> film = GenerateFilm(width, height, 3);
  std::vector<std::vector<YcPixel>> frames;
  for (const TelecinedFrame& frame : Telecine(film, width, height, true, 0)) frames.push_back(frame.picture);
  ClipSource clip(width, height, frames);
  Editor editor(GetFilterTable(), clip, {.maxFrames = 8});
  if (mode > 0) editor.SetCheckBox(mode - 1, true);
  editor.Process(1, PROC_FLAG_FIELD_ORDER);  // loads the frames
  editor.Process(2, PROC_FLAG_FIELD_ORDER);
  for (auto _ : state) {
    ClearFrameFlags();  // so that every call measures its frame again
    editor.Process(2, PROC_FLAG_FIELD_ORDER);  // a striped frame: two sources
  }
  CapKernelTier(KERNEL_TIER_COUNT - 1);
  static const char* const modes[] = {"weave", "stripe doubling", "dot by dot"};
  state.SetLabel(std::string(KernelTierName(tier)) + " " + modes[mode]);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(FrameProc)->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {720}, {480}})->ArgsProduct({{1, 2}, {0, 1, 2}, {1920}, {1080}});
