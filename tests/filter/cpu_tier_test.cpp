// The tier in force: the processor's, capped.
#include <gtest/gtest.h>

#include <algorithm>

#include "kernels/cpu_tier.h"

namespace {

// Sweeps the cap from one below the lowest tier to one past the highest and expects the tier in
// force to be the cap clamped to 0..supported.
TEST(CpuTier, CapLowersTheTierInForceAndNeverRaisesIt) {
  const int supported = SupportedKernelTier();
  ASSERT_GE(supported, KERNEL_TIER_SCALAR);
  ASSERT_LT(supported, KERNEL_TIER_COUNT);
  for (int cap = -1; cap < KERNEL_TIER_COUNT + 1; ++cap) {
    CapKernelTier(cap);
    EXPECT_EQ(ActiveKernelTier(), std::clamp(cap, 0, supported)) << cap;
  }
  // The cap outlives the test, so the highest one is put back.
  CapKernelTier(KERNEL_TIER_COUNT - 1);
  EXPECT_EQ(ActiveKernelTier(), supported);
}

}  // namespace
