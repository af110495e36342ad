// The instruction-set tiers that kernels come in, and which one runs.
//
// Every kernel has a scalar reference and may have vector variants, listed in
// an array indexed by tier (a null entry where a tier is not built). The tier
// in force is the highest one that the processor supports, the build carries
// and the cap allows; the cap lets a test or a user force a lower tier.
#pragma once

enum KernelTier {
  KERNEL_TIER_SCALAR = 0,
  KERNEL_TIER_SSE2 = 1,
  KERNEL_TIER_AVX2 = 2,
  KERNEL_TIER_COUNT = 3,
};

// The highest tier this processor can run.
int SupportedKernelTier();

// Caps the tier in force from the next kernel call on.
void CapKernelTier(int maxTier);

// min(SupportedKernelTier(), cap).
int ActiveKernelTier();

const char* KernelTierName(int tier);

// Picks the variant for the tier in force: the highest non-null entry at or
// below ActiveKernelTier(). The processor is examined once; a pick is an index.
template <typename Fn>
Fn PickVariant(const Fn (&variants)[KERNEL_TIER_COUNT]) {
  for (int tier = ActiveKernelTier(); tier > 0; --tier) {
    if (variants[tier] != nullptr) return variants[tier];
  }
  return variants[KERNEL_TIER_SCALAR];
}
