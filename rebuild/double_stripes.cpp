// DoubleStripes: the extension rows in the sources, then the row pass of the
// kernels in force over the editor's buffers.
#include "rebuild/double_stripes.h"

#include "kernels/lanes.h"
#include "kernels/stripe_doubling.h"
#include "rebuild/copy_rows.h"
#include "rebuild/pass_context.h"

namespace {

// Fills the two rows outside the frame that `buffer` supplies as the source
// of the rows of `parity` (0 even, 1 odd): the one above repeats the field's
// first line in the frame and the one below its last, so that the row pass
// finds two rows on either side of every row and needs no edge tests.
void ExtendSource(YcBuffer* buffer, int32_t parity, int32_t width, int32_t height) {
  CopyRow(buffer, parity - 2, parity, width);
  // The first row below the frame with this parity: height or height + 1.
  const int32_t below = ((height - parity) & 1) == 0 ? height : height + 1;
  CopyRow(buffer, below, below - 2, width);
}

}  // namespace

int32_t DoubleStripes(YcBuffer* dst, YcBuffer* cur, YcBuffer* other, int32_t width, int32_t height,
                      int32_t fieldOrder) {
  YcBuffer* evenSource = fieldOrder != 0 ? cur : other;
  YcBuffer* oddSource = fieldOrder != 0 ? other : cur;
  if (width < 1 || height < 2) {
    CopyRows(dst, evenSource, oddSource, width, height, 1);
    return 1;
  }
  const int32_t curParity = fieldOrder != 0 ? 0 : 1;
  ExtendSource(cur, curParity, width, height);
  ExtendSource(other, 1 - curParity, width, height);
  dsp.doubleStripeRows(reinterpret_cast<int16_t*>(dst), reinterpret_cast<int16_t*>(evenSource),
                       reinterpret_cast<int16_t*>(oddSource), RowPitchSamples(), GroupsPerRow(width), height);
  return 1;
}
