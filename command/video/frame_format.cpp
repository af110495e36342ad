/*
 * Plain arithmetic on header terms, with no checks of its own: callers bring sizes and rates
 * already within range.
 */
#include "command/video/frame_format.h"

#include <numeric>

Fraction ScaledRate(Fraction rate, int32_t outputRate) {
  Fraction scaled{rate.num * outputRate, rate.den * 30};
  // 30000:1001 at 24 becomes 720000:30030, whose divisor 30 gives 24000:1001. A divisor of 0, from
  // 0:0, is not divided by.
  const int64_t divisor = std::gcd(scaled.num, scaled.den);
  if (divisor > 1) scaled = {scaled.num / divisor, scaled.den / divisor};
  return scaled;
}

PlaneLayout PlaneLayoutOf(const Y4mHeader& header) {
  PlaneLayout layout{};
  layout.bytesPerSample = header.depth > 8 ? 2 : 1;
  layout.planes = header.layout == ChromaLayout::MONO ? 1 : 3;
  const bool halfWidth = header.layout == ChromaLayout::C420 || header.layout == ChromaLayout::C422;
  const bool halfHeight = header.layout == ChromaLayout::C420;
  // Odd sizes round up, so a 4:2:0 width of 5 has 3 chroma samples.
  layout.chromaWidth = layout.planes == 1 ? 0 : halfWidth ? (header.width + 1) / 2 : header.width;
  layout.chromaHeight = layout.planes == 1 ? 0 : halfHeight ? (header.height + 1) / 2 : header.height;
  layout.lumaBytes = size_t(header.width) * header.height * layout.bytesPerSample;
  layout.chromaBytes = size_t(layout.chromaWidth) * layout.chromaHeight * layout.bytesPerSample;
  layout.frameBytes = layout.lumaBytes + 2 * layout.chromaBytes;
  return layout;
}
