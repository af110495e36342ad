// The tier in force: the processor's, capped, and the variant picked for it.
#include <gtest/gtest.h>

#include <algorithm>

#include "kernels/cpu_tier.h"

namespace {

int Scalar() { return KERNEL_TIER_SCALAR; }
int Sse2() { return KERNEL_TIER_SSE2; }
int Avx2() { return KERNEL_TIER_AVX2; }

TEST(CpuTier, CapLowersTheTierAndPicksTheBestVariantAtOrBelowIt) {
  using Fn = int (*)();
  const Fn all[KERNEL_TIER_COUNT] = {Scalar, Sse2, Avx2};
  const Fn noSse2[KERNEL_TIER_COUNT] = {Scalar, nullptr, Avx2};
  const Fn scalarOnly[KERNEL_TIER_COUNT] = {Scalar, nullptr, nullptr};
  const int supported = SupportedKernelTier();
  for (int cap = -1; cap < KERNEL_TIER_COUNT + 1; ++cap) {
    CapKernelTier(cap);
    const int active = ActiveKernelTier();
    EXPECT_EQ(active, std::clamp(cap, 0, supported)) << cap;
    EXPECT_EQ(PickVariant(all)(), active);
    EXPECT_EQ(PickVariant(noSse2)(), active == KERNEL_TIER_SSE2 ? KERNEL_TIER_SCALAR : active);
    EXPECT_EQ(PickVariant(scalarOnly)(), KERNEL_TIER_SCALAR);
  }
  CapKernelTier(KERNEL_TIER_COUNT - 1);
  EXPECT_EQ(ActiveKernelTier(), supported);
}

}  // namespace
