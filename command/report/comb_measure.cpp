#include "command/report/comb_measure.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The step, on 8-bit luma, by which a row must stand out.
constexpr int32_t kStep8 = 10;

// Samples are taken four across, so that noise, which differs from one
// sample to the next, averages out, and combing, which runs along the rows
// as the edges of a moving picture do, stays.
constexpr int32_t kAcross = 4;

template <typename Sample>
int32_t Score(const Sample* luma, int32_t width, int32_t height, int32_t step) {
  if (height < 5 || width < 1) return 0;
  // Each row's sums of kAcross samples from x on (the last ones repeat the
  // row's end).
  std::vector<int32_t> sums(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    const Sample* row = luma + static_cast<size_t>(y) * width;
    for (int32_t x = 0; x < width; ++x) {
      int32_t sum = 0;
      for (int32_t k = 0; k < kAcross; ++k) sum += row[std::min(width - 1, x + k)];
      sums[static_cast<size_t>(y) * width + x] = sum;
    }
  }
  const auto at = [&](int32_t x, int32_t y) { return sums[static_cast<size_t>(y) * width + x]; };
  const int32_t stepSum = step * kAcross;
  const int32_t blocksAcross = (width + COMB_BLOCK - 1) / COMB_BLOCK;
  std::vector<int32_t> blocks(static_cast<size_t>(blocksAcross));
  int32_t best = 0;
  for (int32_t y = 2; y < height - 2; ++y) {
    if (y % COMB_BLOCK == 0 || y == 2) {
      for (int32_t b : blocks) best = std::max(best, b);
      std::fill(blocks.begin(), blocks.end(), 0);
    }
    for (int32_t x = 0; x < width; ++x) {
      const int32_t here = at(x, y);
      const int32_t up = here - at(x, y - 1), down = here - at(x, y + 1);
      if (!((up > stepSum && down > stepSum) || (up < -stepSum && down < -stepSum))) continue;
      // Its own field, above and below, is close beside the other field's
      // difference: a picture of its own, not detail or noise.
      const int32_t other = std::min(std::abs(up), std::abs(down));
      if (2 * std::abs(here - at(x, y - 2)) < other && 2 * std::abs(here - at(x, y + 2)) < other) {
        ++blocks[static_cast<size_t>(x / COMB_BLOCK)];
      }
    }
  }
  for (int32_t b : blocks) best = std::max(best, b);
  return best;
}

}  // namespace

int32_t CombScore(std::span<const uint8_t> frame, const Y4mHeader& header, const PlaneLayout& layout) {
  if (frame.size() < layout.lumaBytes) return 0;
  if (layout.bytesPerSample == 1) return Score(frame.data(), header.width, header.height, kStep8);
  std::vector<uint16_t> luma(static_cast<size_t>(header.width) * header.height);
  for (size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<uint16_t>(frame[2 * i] | (frame[2 * i + 1] << 8));
  return Score(luma.data(), header.width, header.height, kStep8 << (header.depth - 8));
}
