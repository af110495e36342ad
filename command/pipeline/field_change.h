// The command's own look at its input, beside the filter's counts: how much
// each field of a frame changed from the same field of the frame before, on
// a sparse grid of luma samples. The field that 3:2 pulldown shows twice
// does not change (or changes only by coding noise), which shows the phase
// where nothing moves enough for the filter's counts, in a near-static hold
// with sensor noise.
#pragma once

#include <cstdint>
#include <vector>

#include "command/cadence/cadence_tracker.h"
#include "editor/room_buffer.h"

// The luma samples of a frame that the measure compares: rows 8k and 8k + 1
// (one of each field), every fourth pixel.
class FieldSamples {
 public:
  // Takes the samples of `frame`, the rows of width x height.
  void Take(const RoomBuffer& frame);
  bool Empty() const { return samples_.empty(); }
  // How the fields of this frame changed from those of `previous` (a frame of
  // the same size): the samples that moved by more than FIELD_CHANGE_STEP,
  // and by more than FIELD_CHANGE_FAR_STEP, each field on its own.
  FieldChange ChangeFrom(const FieldSamples& previous) const;

 private:
  std::vector<int16_t> samples_;  // a row of each field in turn
  int32_t perRow_ = 0;
};

// A change below this, in the filter's luma steps (4096 from black to white),
// is taken for noise: about two steps of 8-bit luma.
inline constexpr int32_t FIELD_CHANGE_STEP = 40;
// A change beyond this is far: about sixteen steps of 8-bit luma, past what
// coding at a usual quality does to a field that stands still.
inline constexpr int32_t FIELD_CHANGE_FAR_STEP = 300;
