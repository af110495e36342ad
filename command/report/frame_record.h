// What became of one input frame: the filter's measurement and the save.
#pragma once

#include <cstdint>

struct FrameRecord {
  int32_t frame;
  bool measured;      // the filter measured it (dropped frames at 20, 15 and 10 are not)
  int32_t selfFit;    // 0 unless measured
  int32_t prevFit;
  bool striped;       // the measured verdict
  bool usedStriped;   // the verdict the driver takes, after --invert-stripe
  bool kept;
};
