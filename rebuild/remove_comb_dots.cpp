// RemoveCombDots: the four stages over the editor's buffers, with the passes
// of the kernels in force.
#include "rebuild/remove_comb_dots.h"

#include <cstring>

#include "kernels/comb_dots.h"
#include "rebuild/copy_rows.h"
#include "rebuild/pass_context.h"

namespace {

constexpr int32_t kMapBorder = 4;

// Rows outside the frame, in both source frames: each repeats the nearest
// row of its own parity, so each field goes on past the edge with its own
// outermost line.
void ExtendFields(YcBuffer* current, YcBuffer* other, int32_t width, int32_t height, int32_t fieldOrder) {
  const int32_t h = height;
  // A one-row frame holds no line of the odd field; the row outside that
  // the first copies read takes the frame's one row, so that every row
  // outside repeats it.
  if (h == 1) {
    const int32_t outside = fieldOrder != 0 ? -1 : 1;
    CopyRow(current, outside, 0, width);
    CopyRow(other, outside, 0, width);
  }
  if (fieldOrder == 0) {
    CopyRow(current, -1, 1, width);
    CopyRow(current, -2, 0, width);
    CopyRow(current, h, h - 2, width);
    CopyRow(other, -1, 1, width);
    CopyRow(other, -2, 0, width);
    CopyRow(other, h, h - 2, width);
    // An odd height ends on a rebuilt row; the partner field's line below
    // it, two rows further down, repeats it.
    if (h & 1) CopyRow(other, h + 1, h - 1, width);
  } else {
    CopyRow(current, h, h - 2, width);
    CopyRow(current, h + 1, h - 1, width);
    CopyRow(current, -1, 1, width);
    CopyRow(other, h, h - 2, width);
    CopyRow(other, h + 1, h - 1, width);
    CopyRow(other, -1, 1, width);
    // An odd height puts the last rebuilt row at row h, below the frame;
    // the partner field's line two rows further down repeats row h - 2.
    if (h & 1) CopyRow(other, h + 2, h - 2, width);
  }
}

// Pass 1 leaves the map rows of the kept rows alone. The border rows copy
// rows 0 and h - 1, so where one of those is a kept row it first takes the
// map of the rebuilt row beside it inside the frame: the map then goes on
// past each edge with its own outermost line.
void FillMapEdgeRows(int16_t* map, ptrdiff_t pitch, const CombDotsPlan& plan, int32_t height) {
  const size_t rowBytes = static_cast<size_t>(4) * static_cast<size_t>(plan.groups) * sizeof(int16_t);
  auto copy = [&](int32_t to, int32_t from) { std::memcpy(map + to * pitch, map + from * pitch, rowBytes); };
  const bool rebuildsOdd = plan.firstRow == 1;
  if (rebuildsOdd) copy(0, 1);
  const bool lastRowKept = ((height - 1) & 1) != (rebuildsOdd ? 1 : 0);
  if (height >= 2 && lastRowKept) copy(height - 1, height - 2);
}

}  // namespace

int32_t RemoveCombDots(YcBuffer* out, YcBuffer* current, YcBuffer* other, YcBuffer* scratch, int32_t width,
                       int32_t height, int32_t fieldOrder) {
  if (width < 1 || height < 1) return 1;
  const CombDotsPlan plan = PlanCombDots(width, height, fieldOrder);
  const ptrdiff_t pitch = RowPitchSamples();
  int16_t* map = reinterpret_cast<int16_t*>(scratch);
  const int16_t* cur = reinterpret_cast<const int16_t*>(current);
  const int16_t* partner = reinterpret_cast<const int16_t*>(other);

  ExtendFields(current, other, width, height, fieldOrder);
  dsp.mapStripes(map, cur, partner, pitch, plan);
  FillMapEdgeRows(map, pitch, plan, height);
  ExtendEdges(scratch, width, height, kMapBorder);
  if (plan.firstRow == 1 && (height & 1)) {
    // The last rebuilt row lies below the frame and reads the map four rows
    // below it: the border goes one row deeper, over the same span.
    const ptrdiff_t left = ptrdiff_t{3} * kMapBorder;
    const ptrdiff_t span = ptrdiff_t{3} * (width + 2 * kMapBorder) + (width & 1);
    std::memmove(map + (height + kMapBorder) * pitch - left, map + (height + kMapBorder - 1) * pitch - left,
                 static_cast<size_t>(span) * sizeof(int16_t));
  }
  dsp.rebuildField(reinterpret_cast<int16_t*>(out), cur, partner, map, pitch, plan);
  return 1;
}
