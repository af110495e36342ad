// The instruction-set tiers that kernels come in, and which one is in force.
//
// Every kernel has a scalar reference and may have vector variants; a table
// filled for a tier (kernels/dsp.h) holds the best variant of each kernel up
// to that tier. The tier in force is the highest one that the processor
// supports and the cap allows; the cap lets a test or a user force a lower
// tier. Tables read it when they are filled, not on every call.
#pragma once

enum KernelTier {
  KERNEL_TIER_SCALAR = 0,
  KERNEL_TIER_SSE2 = 1,
  KERNEL_TIER_AVX2 = 2,
  KERNEL_TIER_COUNT = 3,
};

// The highest tier this processor can run; the processor is examined once.
int SupportedKernelTier();

// Caps the tier in force; tables filled from then on take the cap.
void CapKernelTier(int maxTier);

// min(SupportedKernelTier(), cap).
int ActiveKernelTier();

const char* KernelTierName(int tier);
