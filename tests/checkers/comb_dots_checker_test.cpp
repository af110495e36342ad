// Every vector variant of the per-dot comb removal against the reference:
// each pass on its own, and the whole kernel, on identical copies of buffers
// with wide margins, comparing every byte of out, scratch and both sources.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kernels/dsp.h"
#include "rebuild/remove_comb_dots.h"
#include "tests/checkers/checker.h"
#include "tests/support/pass_context_scope.h"
#include "tests/support/sample_frames.h"

namespace {

using Case = KernelCase;

// The four buffers of one call; with `shared` the current frame also
// serves as the partner frame. Buffers are reused from case to case, and
// copied into one another without reallocating.
struct Buffers {
  Buffers(int32_t width, int32_t height)
      : out(width, height), current(width, height), other(width, height), scratch(width, height) {}
  static std::array<NamedFrame<Buffers>, 4> Frames() {
    return {{{"out", &Buffers::out},
             {"scratch", &Buffers::scratch},
             {"current", &Buffers::current},
             {"other", &Buffers::other}}};
  }
  void Fill(const Case& c) {
    ::Fill(out, c.content, c.seed);
    ::Fill(current, c.content, c.seed + 1);
    ::Fill(other, c.content, c.seed + 2);
    ::Fill(scratch, c.content, c.seed + 3);
  }
  SampleFrame& Other(bool shared) { return shared ? current : other; }

  SampleFrame out, current, other, scratch;
};

// One size: the buffers as filled, and room for the reference's result and
// a variant's.
struct Workspace {
  Workspace(int32_t width, int32_t height) : start(width, height), work{{width, height}, {width, height}} {}
  Buffers start;
  CheckerWork<Buffers> work;
};

const KernelVariants<MapStripesFn> kMapStripes = VariantsIn(InitDspTable, &DspTable::mapStripes);
const KernelVariants<RebuildFieldFn> kRebuildField = VariantsIn(InitDspTable, &DspTable::rebuildField);
const KernelVariants<int> kWholeKernel = TiersChanging(InitDspTable, &DspTable::mapStripes, &DspTable::rebuildField);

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
  ExpectVariantsMatch(kMapStripes, w.start, w.work, mapStripes, "stripe map " + Describe(c));
  if (testing::Test::HasFatalFailure()) return;
  // Pass 2 alone, on a map of any values: negative ones too, which pass 1
  // never writes, so that every saturation of the 13-term sum is reached.
  auto rebuildField = [&](RebuildFieldFn fn, Buffers& b) {
    fn(b.out.Origin(), b.current.Origin(), b.Other(c.shared).Origin(), b.scratch.Origin(), pitch, plan);
  };
  ExpectVariantsMatch(kRebuildField, w.start, w.work, rebuildField, "rebuilt field " + Describe(c));
  if (testing::Test::HasFatalFailure()) return;
  // The whole kernel through the table, with its rows outside the frame and
  // the map's border.
  const PassContextScope context(c.width + 8);
  auto wholeKernel = [&](int tier, Buffers& b) {
    SelectKernels(tier);
    RemoveCombDots(reinterpret_cast<YcBuffer*>(b.out.Origin()), reinterpret_cast<YcBuffer*>(b.current.Origin()),
                   reinterpret_cast<YcBuffer*>(b.Other(c.shared).Origin()),
                   reinterpret_cast<YcBuffer*>(b.scratch.Origin()), c.width, c.height, c.fieldOrder);
  };
  ExpectVariantsMatch(kWholeKernel, w.start, w.work, wholeKernel, "whole kernel " + Describe(c));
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
