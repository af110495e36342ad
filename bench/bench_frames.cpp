/*
 * Sets up benchmark input: the shared row pitch, pixel size and kernels, and padded buffers whose
 * texture depends on the seed alone. UseBenchContext and BenchFrame each derive a pitch of width +
 * 8, so both must be given the same width.
 */
#include "bench/bench_frames.h"

#include "rebuild/pass_context.h"

void UseBenchContext(int32_t width, int tier) {
  vramWidth = width + 8;
  pixelSize = sizeof(YcPixel);
  SelectKernels(tier);
}

DspTable BenchKernels(int tier) {
  DspTable kernels{};
  InitDspTable(kernels, tier);
  return kernels;
}

BenchFrame::BenchFrame(int32_t width, int32_t height, uint32_t seed) {
  const int32_t pitch = width + 8;
  constexpr int32_t roomRows = 6;  // covers the room of every kind of buffer
  storage.resize(static_cast<size_t>(pitch) * (height + 2 * roomRows));
  uint32_t state = seed * 2654435761u + 1;
  for (YcPixel& p : storage) {
    state = state * 1664525u + 1013904223u;
    const int16_t v = static_cast<int16_t>((state >> 20) & 0x0FFF);
    p = {v, static_cast<int16_t>(v - 2048), static_cast<int16_t>(2048 - v)};
  }
  // Four pixels in, so the eight spare pixels of the pitch split evenly between the left and right
  // sides.
  origin = storage.data() + static_cast<ptrdiff_t>(pitch) * roomRows + 4;
}
