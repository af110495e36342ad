// Sets the filter's pass context for passes called directly on SampleFrames
// (whose rows are width + 8 pixels apart): the geometry, and the kernels of
// a tier (the tier in force unless given), as FilterInit would. Puts both
// back when the scope ends.
#pragma once

#include <cstdint>

#include "kernels/cpu_tier.h"
#include "kernels/dsp.h"
#include "rebuild/pass_context.h"

class PassContextScope {
 public:
  explicit PassContextScope(int32_t pitchPixels, int tier = ActiveKernelTier())
      : savedWidth_(vramWidth), savedSize_(pixelSize), savedDsp_(dsp) {
    vramWidth = pitchPixels;
    pixelSize = 6;
    SelectKernels(tier);
  }
  ~PassContextScope() {
    vramWidth = savedWidth_;
    pixelSize = savedSize_;
    dsp = savedDsp_;
  }
  PassContextScope(const PassContextScope&) = delete;
  PassContextScope& operator=(const PassContextScope&) = delete;

 private:
  int32_t savedWidth_, savedSize_;
  DspTable savedDsp_;
};
