// The kernels' checker harness: which variant each tier's table holds for a
// kernel, and a run of each variant against the reference on identical
// copies of the same buffers, with every byte of every buffer compared (the
// room around the frames and the margins beyond it included).
//
// A checker declares its cases. For each it fills the buffers a kernel is
// handed (a struct of SampleFrames that names them in Frames()) and says how
// to call a kernel on them; the harness copies, runs and compares. As in
// other checkers of vector code, a variant is run only in the tier that
// brings it: where a tier's table keeps the slot of the tier below, there is
// nothing new to check.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels/cpu_tier.h"
#include "tests/support/sample_frames.h"

// The function a tier's table holds in a kernel's slot, where it differs
// from the lower tiers'.
template <typename Fn>
struct TierVariant {
  int tier;
  Fn fn;
};

// A kernel's reference, and the variants that must match it.
template <typename Fn>
struct KernelVariants {
  Fn reference;
  std::vector<TierVariant<Fn>> variants;  // lowest tier first

  // The reference (as the scalar tier) and every variant.
  std::vector<TierVariant<Fn>> All() const {
    std::vector<TierVariant<Fn>> all{{KERNEL_TIER_SCALAR, reference}};
    all.insert(all.end(), variants.begin(), variants.end());
    return all;
  }
};

// What `slot` holds in the tables that `init` fills for every tier this
// processor runs: the scalar tier's is the reference.
template <typename Table, typename Fn>
KernelVariants<Fn> VariantsIn(void (*init)(Table&, int), Fn Table::*slot) {
  Table table{};
  init(table, KERNEL_TIER_SCALAR);
  KernelVariants<Fn> kernel{table.*slot, {}};
  for (int tier = KERNEL_TIER_SCALAR + 1; tier <= SupportedKernelTier(); ++tier) {
    const Fn below = table.*slot;
    init(table, tier);
    if (table.*slot != below) kernel.variants.push_back({tier, table.*slot});
  }
  return kernel;
}

// The tiers whose tables change any of `slots`, as variants of a
// frame-level pass that calls through the table: a variant here is the tier
// to fill the table for, the reference the scalar tier.
template <typename Table, typename... Fn>
KernelVariants<int> TiersChanging(void (*init)(Table&, int), Fn Table::*... slots) {
  Table table{};
  init(table, KERNEL_TIER_SCALAR);
  KernelVariants<int> tiers{KERNEL_TIER_SCALAR, {}};
  for (int tier = KERNEL_TIER_SCALAR + 1; tier <= SupportedKernelTier(); ++tier) {
    const Table below = table;
    init(table, tier);
    if (((table.*slots != below.*slots) || ...)) tiers.variants.push_back({tier, tier});
  }
  return tiers;
}

// One frame of a kernel's buffers: `Buffers` lists every frame it holds as
//   static std::array<NamedFrame<Buffers>, N> Frames();
template <typename Buffers>
struct NamedFrame {
  const char* name;
  SampleFrame Buffers::*frame;
};

// Copies every frame of `from` into `to`, a set of the same sizes, without
// reallocating.
template <typename Buffers>
void CopyFrames(Buffers& to, const Buffers& from) {
  for (const NamedFrame<Buffers>& f : Buffers::Frames()) {
    std::copy((from.*f.frame).storage.begin(), (from.*f.frame).storage.end(), (to.*f.frame).storage.begin());
  }
}

// The names of the frames in which `got` and `expected` differ; empty when
// every byte of every frame is the same.
template <typename Buffers>
std::string DifferingFrames(const Buffers& got, const Buffers& expected) {
  std::string names;
  for (const NamedFrame<Buffers>& f : Buffers::Frames()) {
    if (!(got.*f.frame == expected.*f.frame)) names += std::string(names.empty() ? "" : ", ") + f.name;
  }
  return names;
}

// Two more sets of a kernel's buffers, of the size of the case's: what the
// reference leaves, and what a variant leaves. Made once for each size.
template <typename Buffers>
struct CheckerWork {
  Buffers expected, got;
};

// Holds every variant of `kernel` to the reference on `start`: each runs as
// run(fn, buffers) on a copy of `start`, and every frame of the variant's
// copy must equal the reference's byte for byte. `what` names the case.
template <typename Fn, typename Buffers, typename Run>
void ExpectVariantsMatch(const KernelVariants<Fn>& kernel, const Buffers& start, CheckerWork<Buffers>& work,
                         Run run, const std::string& what) {
  if (kernel.variants.empty()) return;
  CopyFrames(work.expected, start);
  run(kernel.reference, work.expected);
  for (const TierVariant<Fn>& variant : kernel.variants) {
    CopyFrames(work.got, start);
    run(variant.fn, work.got);
    const std::string differs = DifferingFrames(work.got, work.expected);
    ASSERT_TRUE(differs.empty()) << KernelTierName(variant.tier) << " " << what << ": " << differs << " differ";
  }
}

// The same for a kernel that returns what it computes: run(fn) gives it,
// and it must equal the reference's.
template <typename Fn, typename Run>
void ExpectVariantsMatch(const KernelVariants<Fn>& kernel, Run run, const std::string& what) {
  if (kernel.variants.empty()) return;
  const auto expected = run(kernel.reference);
  for (const TierVariant<Fn>& variant : kernel.variants) {
    ASSERT_EQ(run(variant.fn), expected) << KernelTierName(variant.tier) << " " << what;
  }
}

// One case of a frame kernel's checker: the frame size, the field order,
// whether the partner frame is the current one, and the samples filled in.
struct KernelCase {
  int32_t width, height, fieldOrder;
  bool shared;  // the partner frame is the current one
  Content content;
  uint32_t seed;
};

inline std::string Describe(const KernelCase& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " order " + std::to_string(c.fieldOrder) +
         (c.shared ? " other=current" : " other distinct") + " content " +
         std::to_string(static_cast<int>(c.content)) + " seed " + std::to_string(c.seed);
}
