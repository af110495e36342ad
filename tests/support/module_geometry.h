// Sets the filter's module geometry for kernels called directly on
// SampleFrames (whose rows are width + 8 pixels apart), and puts it back,
// with the tier cap, when the scope ends.
#pragma once

#include <cstdint>

#include "analysis/frame_cache.h"
#include "rebuild/geometry.h"
#include "kernels/cpu_tier.h"

class ModuleGeometryScope {
 public:
  explicit ModuleGeometryScope(int32_t pitchPixels) : savedWidth_(vramWidth), savedSize_(pixelSize) {
    vramWidth = pitchPixels;
    pixelSize = 6;
  }
  ~ModuleGeometryScope() {
    vramWidth = savedWidth_;
    pixelSize = savedSize_;
    CapKernelTier(KERNEL_TIER_COUNT - 1);
  }
  ModuleGeometryScope(const ModuleGeometryScope&) = delete;
  ModuleGeometryScope& operator=(const ModuleGeometryScope&) = delete;

 private:
  int32_t savedWidth_, savedSize_;
};
