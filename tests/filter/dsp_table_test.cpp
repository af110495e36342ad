// The kernels' table: the references at the scalar tier, each tier's
// variants over the tier below, the processor's table above its tier, and
// the table in force filled once at FilterInit from the capped tier.
#include <gtest/gtest.h>

#include <vector>

#include "abi/export.h"
#include "editor/editor.h"
#include "kernels/cpu_tier.h"
#include "kernels/dsp.h"
#include "rebuild/pass_context.h"

namespace {

DspTable TableFor(int tier) {
  DspTable table{};
  InitDspTable(table, tier);
  return table;
}

// The slots that differ between two tables, as a bit each.
int DifferingSlots(const DspTable& a, const DspTable& b) {
  return (a.fieldFit != b.fieldFit ? 1 : 0) | (a.doubleStripeRows != b.doubleStripeRows ? 2 : 0) |
         (a.mapStripes != b.mapStripes ? 4 : 0) | (a.rebuildField != b.rebuildField ? 8 : 0);
}

TEST(DspTable, TheScalarTierHoldsEveryReference) {
  const DspTable table = TableFor(KERNEL_TIER_SCALAR);
  EXPECT_EQ(table.fieldFit, FieldFitScalar);
  EXPECT_EQ(table.doubleStripeRows, DoubleStripeRowsScalar);
  EXPECT_EQ(table.mapStripes, MapStripesScalar);
  EXPECT_EQ(table.rebuildField, RebuildFieldScalar);
  EXPECT_TRUE(TableFor(-1) == DSP_REFERENCE);
}

TEST(DspTable, ATierAboveTheProcessorsGivesTheProcessorsTable) {
  const DspTable processors = TableFor(SupportedKernelTier());
  for (int tier = SupportedKernelTier() + 1; tier <= KERNEL_TIER_COUNT + 1; ++tier) {
    EXPECT_TRUE(TableFor(tier) == processors) << tier;
  }
}

// Every kernel has an SSE2 and an AVX2 variant: each tier the processor runs
// replaces every slot of the tier below.
TEST(DspTable, EachTierTheProcessorRunsBringsAVariantOfEveryKernel) {
  for (int tier = KERNEL_TIER_SCALAR + 1; tier <= SupportedKernelTier(); ++tier) {
    EXPECT_EQ(DifferingSlots(TableFor(tier), TableFor(tier - 1)), 0xF) << KernelTierName(tier);
  }
}

// The cap set before the filter starts holds for the whole run: FilterInit
// fills the table for it, and a cap set later waits for the next FilterInit.
TEST(DspTable, FilterInitFillsTheTableInForceForTheCappedTier) {
  ClipSource clip(8, 4, std::vector<std::vector<YcPixel>>(2, std::vector<YcPixel>(8 * 4)));
  for (int cap = KERNEL_TIER_SCALAR; cap < KERNEL_TIER_COUNT; ++cap) {
    SCOPED_TRACE(KernelTierName(cap));
    CapKernelTier(cap);
    const Editor editor(GetFilterTable(), clip);
    EXPECT_TRUE(dsp == TableFor(ActiveKernelTier()));
    CapKernelTier(cap == KERNEL_TIER_SCALAR ? KERNEL_TIER_COUNT - 1 : KERNEL_TIER_SCALAR);
    EXPECT_TRUE(dsp == TableFor(cap));
  }
  CapKernelTier(KERNEL_TIER_COUNT - 1);
}

}  // namespace
