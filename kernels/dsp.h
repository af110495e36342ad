// The kernels' table: one slot for each kernel, filled once for a tier.
//
// InitDspTable puts the scalar reference in every slot, then lets the vector
// init of the processor's family overwrite the slots that each tier up to
// the one asked for improves. The frame-level passes call through a table
// filled this way and never pick a variant themselves.
#pragma once

#include "kernels/comb_dots.h"
#include "kernels/cpu_tier.h"
#include "kernels/field_fit.h"
#include "kernels/stripe_doubling.h"

struct DspTable {
  FieldFitFn fieldFit;
  DoubleStripeRowsFn doubleStripeRows;
  MapStripesFn mapStripes;
  RebuildFieldFn rebuildField;

  bool operator==(const DspTable&) const = default;
};

// The table of the references: the definition every variant must match.
inline constexpr DspTable DSP_REFERENCE = {FieldFitScalar, DoubleStripeRowsScalar, MapStripesScalar,
                                           RebuildFieldScalar};

// Fills `dsp` for `tier` (a KernelTier; a tier above the processor's gives
// the processor's table): each slot holds the variant of the highest tier at
// or below it that improves the slot, the reference where none does.
void InitDspTable(DspTable& dsp, int tier);
