// Every vector variant of the per-dot comb removal against the reference:
// each pass on its own, and the whole kernel, on identical copies of buffers
// with wide margins, comparing every byte of out, scratch and both sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kernels/comb_dots.h"
#include "rebuild/remove_comb_dots.h"
#include "tests/support/module_geometry.h"
#include "tests/support/kernel_case.h"
#include "tests/support/sample_frames.h"

namespace {

using Case = KernelCase;

// The four buffers of one call; with `shared` the current frame also
// serves as the partner frame. Buffers are reused from case to case, and
// copied into one another without reallocating.
struct Buffers {
  Buffers(int32_t width, int32_t height)
      : out(width, height), current(width, height), other(width, height), scratch(width, height) {}
  void Fill(const Case& c) {
    ::Fill(out, c.content, c.seed);
    ::Fill(current, c.content, c.seed + 1);
    ::Fill(other, c.content, c.seed + 2);
    ::Fill(scratch, c.content, c.seed + 3);
  }
  void Assign(const Buffers& b) {
    std::copy(b.out.storage.begin(), b.out.storage.end(), out.storage.begin());
    std::copy(b.current.storage.begin(), b.current.storage.end(), current.storage.begin());
    std::copy(b.other.storage.begin(), b.other.storage.end(), other.storage.begin());
    std::copy(b.scratch.storage.begin(), b.scratch.storage.end(), scratch.storage.begin());
  }
  SampleFrame& Other(bool shared) { return shared ? current : other; }

  SampleFrame out, current, other, scratch;
};

// One size: the buffers as filled, the reference's result and a variant's.
struct Workspace {
  Workspace(int32_t width, int32_t height) : start(width, height), expected(width, height), got(width, height) {}
  Buffers start, expected, got;
};

void ExpectSame(const Buffers& got, const Buffers& expected, const char* what, int tier, const Case& c) {
  SCOPED_TRACE(std::string(what) + " " + KernelTierName(tier) + " " + Describe(c));
  ASSERT_TRUE(got.out == expected.out) << "out differs";
  ASSERT_TRUE(got.scratch == expected.scratch) << "scratch differs";
  ASSERT_TRUE(got.current == expected.current) << "current differs";
  ASSERT_TRUE(got.other == expected.other) << "other differs";
}

bool TierBuilt(int tier) { return mapStripesVariants[tier] != nullptr || rebuildFieldVariants[tier] != nullptr; }

// Runs every variant the processor supports on copies of w.start, which
// holds the content of `c`.
void ExpectVariantsAgree(Workspace& w, const Case& c) {
  const CombDotsPlan plan = PlanCombDots(c.width, c.height, c.fieldOrder);
  const ptrdiff_t pitch = w.start.current.pitch;

  // Pass 1 alone, over every byte it may touch, the map lanes that the
  // border later overwrites included.
  auto mapStripes = [&](MapStripesFn fn, Buffers& b) {
    fn(b.scratch.Origin(), b.current.Origin(), b.Other(c.shared).Origin(), pitch, plan);
  };
  // Pass 2 alone, on a map of any values: negative ones too, which pass 1
  // never writes, so that every saturation of the 13-term sum is reached.
  auto rebuildField = [&](RebuildFieldFn fn, Buffers& b) {
    fn(b.out.Origin(), b.current.Origin(), b.Other(c.shared).Origin(), b.scratch.Origin(), pitch, plan);
  };
  auto wholeKernel = [&](int tier, Buffers& b) {
    CapKernelTier(tier);
    RemoveCombDots(reinterpret_cast<YcBuffer*>(b.out.Origin()), reinterpret_cast<YcBuffer*>(b.current.Origin()),
                   reinterpret_cast<YcBuffer*>(b.Other(c.shared).Origin()),
                   reinterpret_cast<YcBuffer*>(b.scratch.Origin()), c.width, c.height, c.fieldOrder);
  };
  const ModuleGeometryScope geometry(c.width + 8);

  w.expected.Assign(w.start);
  mapStripes(MapStripesScalar, w.expected);
  for (int tier = 1; tier <= SupportedKernelTier(); ++tier) {
    if (mapStripesVariants[tier] == nullptr) continue;
    w.got.Assign(w.start);
    mapStripes(mapStripesVariants[tier], w.got);
    ExpectSame(w.got, w.expected, "stripe map", tier, c);
  }
  w.expected.Assign(w.start);
  rebuildField(RebuildFieldScalar, w.expected);
  for (int tier = 1; tier <= SupportedKernelTier(); ++tier) {
    if (rebuildFieldVariants[tier] == nullptr) continue;
    w.got.Assign(w.start);
    rebuildField(rebuildFieldVariants[tier], w.got);
    ExpectSame(w.got, w.expected, "rebuilt field", tier, c);
  }
  w.expected.Assign(w.start);
  wholeKernel(KERNEL_TIER_SCALAR, w.expected);
  for (int tier = 1; tier <= SupportedKernelTier(); ++tier) {
    if (!TierBuilt(tier)) continue;
    w.got.Assign(w.start);
    wholeKernel(tier, w.got);
    ExpectSame(w.got, w.expected, "whole kernel", tier, c);
  }
}

TEST(CombDotsChecker, EveryWidthSmallHeightsBothOrdersSharedAndDistinct) {
  uint32_t seed = 1;
  for (int32_t height = 1; height <= 20; ++height) {
    for (int32_t width = 1; width <= 67; ++width) {
      Workspace w(width, height);
      for (Content content : {Content::RANDOM, Content::EXTREME, Content::SMALL}) {
        w.start.Fill({width, height, 0, false, content, seed});
        for (int32_t order : {0, PROC_FLAG_FIELD_ORDER}) {
          for (bool shared : {true, false}) {
            ExpectVariantsAgree(w, {width, height, order, shared, content, seed});
            if (HasFatalFailure()) return;
          }
        }
        ++seed;
      }
    }
  }
}

TEST(CombDotsChecker, FullSizeFrame) {
  uint32_t seed = 77;
  Workspace w(720, 480);
  for (Content content : {Content::SMALL, Content::RANDOM}) {
    w.start.Fill({720, 480, 0, false, content, seed});
    for (int32_t order : {0, PROC_FLAG_FIELD_ORDER}) {
      for (bool shared : {true, false}) {
        ExpectVariantsAgree(w, {720, 480, order, shared, content, seed});
        if (HasFatalFailure()) return;
      }
    }
    ++seed;
  }
}

}  // namespace
