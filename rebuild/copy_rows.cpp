/*
 * Copies rows between buffers that share one pitch, choosing the source by row parity.
 */
#include "rebuild/copy_rows.h"

#include <cstring>

#include "rebuild/pass_context.h"

int32_t CopyRows(YcPixel* dst, const YcPixel* evenSource, const YcPixel* oddSource, int32_t width,
                 int32_t rows, int32_t step) {
  if (oddSource == nullptr) oddSource = evenSource;
  // A step below 1 would never move the loop towards its end.
  if (width <= 0 || step < 1) return 1;
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(pixelSize);
  for (int32_t i = 0; i < rows; i += step) {
    const YcPixel* source = (i % 2 == 0) ? evenSource : oddSource;
    std::memcpy(RowOf(dst, i), RowOf(source, i), rowBytes);
    // With 5 rows and step 2, it stops after row 4, as 5 - 4 <= 2.
    if (rows - i <= step) break;  // the next index would pass `rows` (and must not overflow)
  }
  return 1;
}

int32_t CopyRow(YcBuffer* buffer, int32_t to, int32_t from, int32_t width) {
  // Both pointers are moved first, so the copy sees row 0 and `to` or `from` may be negative.
  return CopyRows(RowOf(buffer, to), RowOf(buffer, from), nullptr, width, 1, 1);
}
