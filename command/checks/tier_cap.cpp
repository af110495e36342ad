/*
 * Matches the environment's value against the kernel tier names in turn and caps at the first
 * exact match, case included; an unset or empty value leaves the tier alone.
 */
#include "command/checks/tier_cap.h"

#include <cstdlib>
#include <string>

#include "command/errors/command_error.h"
#include "kernels/cpu_tier.h"

void CapTierFromEnvironment() {
  const char* value = std::getenv(TIER_CAP_VARIABLE);
  if (value == nullptr || *value == '\0') return;
  for (int tier = 0; tier < KERNEL_TIER_COUNT; ++tier) {
    if (std::string(value) == KernelTierName(tier)) {
      CapKernelTier(tier);
      return;
    }
  }
  throw UsageError(std::string(TIER_CAP_VARIABLE) + " must be scalar, sse2 or avx2, not '" + value + "'");
}
