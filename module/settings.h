// The filter's four settings as the editor draws them: which slider and
// check box is which, their defaults and the values they can take. The
// filter table and the command's options both read them from here.
#pragma once

#include <cstdint>

enum SliderIndex : int32_t {
  SLIDER_THRESHOLD = 0,  // "しきい値": motion below 4 * (threshold + 32) is ignored
  SLIDER_RANGE = 1,      // "範囲": the border left out of the measure, in pixels
  SLIDER_COUNT = 2,
};

enum CheckBoxIndex : int32_t {
  CHECK_BOX_STRIPE_DOUBLING = 0,  // "横縞部分を二重化"
  CHECK_BOX_DOT_DEINTERLACE = 1,  // "ドット単位解除", before stripe doubling when both are on
  CHECK_BOX_COUNT = 2,
};

inline constexpr int32_t SLIDER_DEFAULTS[SLIDER_COUNT] = {64, 16};
inline constexpr int32_t CHECK_BOX_DEFAULTS[CHECK_BOX_COUNT] = {0, 0};

// The threshold's lane value, threshold + 32, stays within 16 bits.
inline constexpr int32_t THRESHOLD_MAX = 32735;
inline constexpr int32_t RANGE_MAX = 4096;
