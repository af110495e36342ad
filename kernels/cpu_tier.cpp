/*
 * Detects the processor's best tier once, remembers it, and reports the lower of that and the cap.
 */
#include "kernels/cpu_tier.h"

namespace {

int tierCap = KERNEL_TIER_COUNT - 1;
// Any negative value means not yet examined, as real tiers start at 0.
int detectedTier = -1;

int DetectTier() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();
  // Tested from the highest tier down, since an AVX2 processor also reports SSE2.
  if (__builtin_cpu_supports("avx2")) return KERNEL_TIER_AVX2;
  if (__builtin_cpu_supports("sse2")) return KERNEL_TIER_SSE2;
#endif
  return KERNEL_TIER_SCALAR;
}

}  // namespace

int SupportedKernelTier() {
  if (detectedTier < 0) detectedTier = DetectTier();
  return detectedTier;
}

void CapKernelTier(int maxTier) {
  // A cap above the supported tier changes nothing, because ActiveKernelTier takes the lower.
  tierCap = maxTier < 0 ? 0 : maxTier;
}

int ActiveKernelTier() {
  const int supported = SupportedKernelTier();
  return tierCap < supported ? tierCap : supported;
}

const char* KernelTierName(int tier) {
  switch (tier) {
    case KERNEL_TIER_SCALAR: return "scalar";
    case KERNEL_TIER_SSE2: return "sse2";
    case KERNEL_TIER_AVX2: return "avx2";
    default: return "unknown";
  }
}
