// Every kernel's variants by tier: the scalar reference first, then the
// vector variants where the build carries them.
#include "kernels/comb_dots.h"
#include "kernels/cpu_tier.h"
#include "kernels/field_fit.h"
#include "kernels/stripe_doubling.h"

// Lists each kernel's implementations in tier order, so a tier indexes its own variant directly.
// Nothing here checks the processor, and builds without CADENZO_X86 hold null above the reference,
// so test both before calling an entry.
const FieldFitFn fieldFitVariants[KERNEL_TIER_COUNT] = {
    FieldFitScalar,
#if defined(CADENZO_X86)
    FieldFitSse2,
    FieldFitAvx2,
#else
    nullptr,
    nullptr,
#endif
};

const DoubleStripeRowsFn doubleStripeRowsVariants[KERNEL_TIER_COUNT] = {
    DoubleStripeRowsScalar,
#if defined(CADENZO_X86)
    DoubleStripeRowsSse2,
    DoubleStripeRowsAvx2,
#else
    nullptr,
    nullptr,
#endif
};

const MapStripesFn mapStripesVariants[KERNEL_TIER_COUNT] = {
    MapStripesScalar,
#if defined(CADENZO_X86)
    MapStripesSse2,
    MapStripesAvx2,
#else
    nullptr,
    nullptr,
#endif
};

// InitDspTableX86 names these same variants per tier, so a replaced variant has to change in both
// places.
const RebuildFieldFn rebuildFieldVariants[KERNEL_TIER_COUNT] = {
    RebuildFieldScalar,
#if defined(CADENZO_X86)
    RebuildFieldSse2,
    RebuildFieldAvx2,
#else
    nullptr,
    nullptr,
#endif
};
