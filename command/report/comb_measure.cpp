#include "command/report/comb_measure.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

// The step, on 8-bit luma, by which a row must stand out.
constexpr int32_t kStep8 = 10;

template <typename Sample>
int32_t Score(const Sample* luma, int32_t width, int32_t height, int32_t step) {
  if (height < 5 || width < 1) return 0;
  const int32_t blocksAcross = (width + COMB_BLOCK - 1) / COMB_BLOCK;
  std::vector<int32_t> blocks(static_cast<size_t>(blocksAcross));
  int32_t best = 0;
  const auto at = [&](int32_t x, int32_t y) { return static_cast<int32_t>(luma[static_cast<size_t>(y) * width + x]); };
  for (int32_t y = 2; y < height - 2; ++y) {
    if (y % COMB_BLOCK == 0 || y == 2) {
      for (int32_t b : blocks) best = std::max(best, b);
      std::fill(blocks.begin(), blocks.end(), 0);
    }
    for (int32_t x = 0; x < width; ++x) {
      const int32_t here = at(x, y);
      const int32_t up = here - at(x, y - 1), down = here - at(x, y + 1);
      if (!((up > step && down > step) || (up < -step && down < -step))) continue;
      // Its own field agrees with it better than the other field does.
      const int32_t own = std::abs(here - at(x, y - 2)) + std::abs(here - at(x, y + 2));
      if (own < std::abs(up) + std::abs(down)) ++blocks[static_cast<size_t>(x / COMB_BLOCK)];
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
