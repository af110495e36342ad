// The command's sample conversion per tier: a whole 8-bit 4:2:0 frame widened
// into the filter's pixels and narrowed back, at 720x480 and 1920x1080, and
// memcpy of the widened frame's bytes beside them (each conversion writes or
// reads that many).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "command/convert/frame_convert.h"
#include "kernels/cpu_tier.h"

namespace {

// Goes through the stream parser, so the converter gets the same kind of header as it would from a
// Y4M file.
Y4mHeader HeaderOf(int32_t width, int32_t height) {
  return ParseY4mHeader("YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " C420jpeg");
}

// The fixed seed gives every run and tier the same bytes, with codes from 16 to 16 + 219 = 235.
std::vector<uint8_t> RandomPlanes(size_t bytes) {
  std::mt19937 random(7);
  std::vector<uint8_t> planes(bytes);
  for (uint8_t& code : planes) code = static_cast<uint8_t>(16 + random() % 220);
  return planes;
}

// Direction 0 widens, 1 narrows.
void SampleConversion(benchmark::State& state) {
  const int tier = static_cast<int>(state.range(0));
  const bool narrow = state.range(1) != 0;
  const int32_t width = static_cast<int32_t>(state.range(2)), height = static_cast<int32_t>(state.range(3));
  if (tier > SupportedKernelTier()) {
    state.SkipWithError("tier not available");
    return;
  }
  // The cap is in force just while the converter is constructed and is raised again straight
  // after, so it does not carry over into later benchmarks. An early return has to stay above this
  // line.
  CapKernelTier(tier);
  const FrameConverter converter(HeaderOf(width, height));
  CapKernelTier(KERNEL_TIER_COUNT - 1);
  std::vector<uint8_t> planes = RandomPlanes(converter.Layout().frameBytes);
  std::vector<YcPixel> picture(static_cast<size_t>(width) * height);
  // Fills the picture before timing starts, so narrowing works on converted samples and not on the
  // zeros of a new vector.
  converter.ToPicture(planes, picture);
  for (auto _ : state) {
    // Narrowing reads the picture and overwrites the planes, widening does the reverse; neither
    // changes its own input, so every iteration does the same work.
    if (narrow) {
      converter.FromPicture(picture, planes);
    } else {
      converter.ToPicture(planes, picture);
    }
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(KernelTierName(tier)) + (narrow ? " narrow" : " widen"));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void MemcpyWidenedFrame(benchmark::State& state) {
  // The size of the widened picture, not of the 4:2:0 planes: at 720x480 that is 2,073,600 bytes
  // against 518,400.
  const size_t bytes = static_cast<size_t>(state.range(0)) * state.range(1) * sizeof(YcPixel);
  std::vector<char> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// The arguments are tier, direction, width and height, so each size gives 3 * 2 = 6 runs.
BENCHMARK(SampleConversion)->ArgsProduct({{0, 1, 2}, {0, 1}, {720}, {480}})->ArgsProduct({{0, 1, 2}, {0, 1}, {1920}, {1080}});
BENCHMARK(MemcpyWidenedFrame)->Args({720, 480})->Args({1920, 1080});
