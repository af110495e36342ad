// Frames for the benchmarks: buffers with room around them and the filter's
// geometry set to match, filled with reproducible texture.
#pragma once

#include <cstdint>
#include <vector>

#include "abi/records.h"

struct BenchFrame {
  BenchFrame(int32_t width, int32_t height, uint32_t seed);
  YcBuffer* Origin() { return origin; }
  std::vector<YcPixel> storage;
  YcBuffer* origin;
};

// Sets vramWidth for frames of `width` pixels (width + 8) and pixelSize.
void UseBenchGeometry(int32_t width);

