// One case of a kernel checker: the frame size, the field order, whether the
// partner frame is the current one, and the samples filled in.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/sample_frames.h"

struct KernelCase {
  int32_t width, height, fieldOrder;
  bool shared;  // the partner frame is the current one
  Content content;
  uint32_t seed;
};

inline std::string Describe(const KernelCase& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " order " + std::to_string(c.fieldOrder) +
         (c.shared ? " other=current" : " other distinct") + " content " +
         std::to_string(static_cast<int>(c.content)) + " seed " + std::to_string(c.seed);
}
