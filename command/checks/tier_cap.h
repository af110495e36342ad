// CADENZO_MAX_TIER: the highest instruction-set tier the command's kernels
// and conversions may use, scalar, sse2 or avx2 (unset or empty: the highest
// the processor runs). A tier above what the processor runs changes nothing.
#pragma once

inline constexpr char TIER_CAP_VARIABLE[] = "CADENZO_MAX_TIER";

// Caps the tier from the environment; throws a usage error for a value that
// names no tier. Called before the filter is initialised.
void CapTierFromEnvironment();
