// Frames for the benchmarks: buffers with room around them and the filter's
// pass context set to match, filled with reproducible texture.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/records.h"
#include "kernels/dsp.h"

struct BenchFrame {
  BenchFrame(int32_t width, int32_t height, uint32_t seed);
  YcBuffer* Origin() { return origin; }
  std::vector<YcPixel> storage;
  YcBuffer* origin;
};

// Sets the pass context as FilterInit would for frames of `width` pixels
// (vramWidth width + 8, pixelSize) and the kernels of `tier`.
void UseBenchContext(int32_t width, int tier);

// The kernels of `tier`, for timing one of them on its own.
DspTable BenchKernels(int tier);

