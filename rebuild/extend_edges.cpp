// The map's border: every row goes on past both ends with its edge pixel, and
// the first and last rows go on above and below the frame, so the row pass
// can read its horizontal and vertical taps without edge tests.
#include <cstring>

#include "rebuild/pass_context.h"
#include "rebuild/remove_comb_dots.h"

int32_t ExtendEdges(YcBuffer* buffer, int32_t width, int32_t height, int32_t border) {
  if (width < 1 || height < 1 || border < 0) return 1;
  const ptrdiff_t pitch = RowPitchSamples();
  int16_t* origin = reinterpret_cast<int16_t*>(buffer);
  const ptrdiff_t lastPixel = ptrdiff_t{3} * (width - 1);

  // Four samples at a time, as the row pass reads them: the fourth sample of
  // each write lands on the first sample of the next pixel.
  for (int32_t y = 0; y < height; ++y) {
    int16_t* row = origin + y * pitch;
    int16_t first[4], last[4];
    std::memcpy(first, row, sizeof first);
    std::memcpy(last, row + lastPixel, sizeof last);
    for (int32_t k = 0; k < border; ++k) {
      std::memcpy(row + ptrdiff_t{3} * (k - border), first, sizeof first);
      std::memcpy(row + lastPixel + ptrdiff_t{3} * (k + 1), last, sizeof last);
    }
    std::memcpy(row, first, sizeof first);
  }

  // A border row spans the widened row, made up to a whole number of sample
  // pairs. With the narrowest pitch its last sample is the first one of the
  // next row's span, so each row is copied as it stood before the copy.
  const ptrdiff_t span = ptrdiff_t{3} * (width + ptrdiff_t{2} * border) + (width & 1);
  const ptrdiff_t left = ptrdiff_t{3} * border;
  const size_t bytes = static_cast<size_t>(span) * sizeof(int16_t);
  for (int32_t k = 1; k <= border; ++k) {
    std::memmove(origin - k * pitch - left, origin - left, bytes);
  }
  const int16_t* bottom = origin + (height - 1) * pitch - left;
  for (int32_t k = 0; k < border; ++k) {
    std::memmove(origin + (height + k) * pitch - left, bottom, bytes);
  }
  return 1;
}
