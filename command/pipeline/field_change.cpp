/*
 * Thins a frame to a sparse grid of luma, then counts, field by field, how many samples moved
 * since another frame's grid. Take must have filled both grids before ChangeFrom can compare them.
 */
#include "command/pipeline/field_change.h"

#include <cstdlib>

void FieldSamples::Take(const RoomBuffer& frame) {
  const int32_t width = frame.Width();
  const int32_t height = frame.Height();
  perRow_ = (width + 3) / 4;
  // Must equal the rows the loop below writes: 486 lines give 60 * 2 + 2 = 122, and a lone last
  // line adds none.
  const int32_t rows = height / 8 * 2 + (height % 8 >= 2 ? 2 : 0);
  samples_.resize(static_cast<size_t>(perRow_) * static_cast<size_t>(rows));
  int16_t* out = samples_.data();
  for (int32_t row = 0; row + 1 < height; row += 8) {
    for (int32_t r = row; r < row + 2; ++r) {
      // The luma of every fourth pixel: one sample in twelve.
      const int16_t* luma = frame.Samples(r);
      for (int32_t i = 0; i < perRow_; ++i) out[i] = luma[12 * static_cast<ptrdiff_t>(i)];
      out += perRow_;
    }
  }
}

FieldChange FieldSamples::ChangeFrom(const FieldSamples& previous) const {
  FieldChange change;
  // With nothing comparable, the result goes back before known is set.
  if (samples_.empty() || previous.samples_.size() != samples_.size()) return change;
  const size_t perRow = static_cast<size_t>(perRow_);
  const size_t rows = samples_.size() / perRow;
  int64_t moved[2] = {0, 0};
  int64_t movedFar[2] = {0, 0};
  for (size_t r = 0; r < rows; ++r) {
    const int16_t* a = &samples_[r * perRow];
    const int16_t* b = &previous.samples_[r * perRow];
    int64_t count = 0;
    int64_t countFar = 0;
    for (size_t x = 0; x < perRow; ++x) {
      const int32_t d = std::abs(int32_t{a[x]} - int32_t{b[x]});
      count += d > FIELD_CHANGE_STEP;
      countFar += d > FIELD_CHANGE_FAR_STEP;
    }
    // Rows are stored in pairs, so the parity of r tells the field.
    moved[r % 2] += count;
    movedFar[r % 2] += countFar;
  }
  change.known = true;
  change.evenRows = static_cast<int32_t>(moved[0]);
  change.oddRows = static_cast<int32_t>(moved[1]);
  change.evenRowsFar = static_cast<int32_t>(movedFar[0]);
  change.oddRowsFar = static_cast<int32_t>(movedFar[1]);
  // Counted per field: 720x480 gives 60 * 180 = 10800.
  change.samples = static_cast<int32_t>(rows / 2 * perRow);
  return change;
}
