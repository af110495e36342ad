// The kernels' table: the references at the scalar tier, the processor's
// table above its tier, and the table in force filled once at FilterInit
// from the capped tier.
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

// The checkers take each kernel's reference from the scalar tier's table: a
// variant there would be checked against itself.
TEST(DspTable, TheScalarTierAndAnyBelowItHoldTheReferences) {
  EXPECT_TRUE(TableFor(KERNEL_TIER_SCALAR) == DSP_REFERENCE);
  EXPECT_TRUE(TableFor(-1) == DSP_REFERENCE);
}

// A cap above the processor's tier never brings in a variant it cannot run.
TEST(DspTable, ATierAboveTheProcessorsGivesTheProcessorsTable) {
  const DspTable processors = TableFor(SupportedKernelTier());
  for (int tier = SupportedKernelTier() + 1; tier <= KERNEL_TIER_COUNT + 1; ++tier) {
    EXPECT_TRUE(TableFor(tier) == processors) << tier;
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
