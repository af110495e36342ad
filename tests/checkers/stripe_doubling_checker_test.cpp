// Every vector variant of stripe doubling against the reference: the row
// pass on its own and the whole kernel, on identical copies of buffers with
// wide margins, comparing every byte of dst and of both sources.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "kernels/dsp.h"
#include "kernels/lanes.h"
#include "rebuild/double_stripes.h"
#include "tests/checkers/checker.h"
#include "tests/support/pass_context_scope.h"
#include "tests/support/sample_frames.h"

namespace {

using Case = KernelCase;

// The three buffers of one call, reused from case to case of one size. With
// `shared` the current frame also serves as the other one, and `other` is
// left as it was filled.
struct Buffers {
  Buffers(int32_t width, int32_t height) : dst(width, height), cur(width, height), other(width, height) {}
  static std::array<NamedFrame<Buffers>, 3> Frames() {
    return {{{"dst", &Buffers::dst}, {"cur", &Buffers::cur}, {"other", &Buffers::other}}};
  }
  void Fill(const Case& c) {
    ::Fill(dst, c.content, c.seed);
    ::Fill(cur, c.content, c.seed + 1);
    ::Fill(other, c.content, c.seed + 2);
  }
  SampleFrame& Other(bool shared) { return shared ? cur : other; }
  SampleFrame dst, cur, other;
};

const KernelVariants<DoubleStripeRowsFn> kRowPass = VariantsIn(InitDspTable, &DspTable::doubleStripeRows);
const KernelVariants<int> kWholeKernel = TiersChanging(InitDspTable, &DspTable::doubleStripeRows);

// `start` holds the buffers as filled for `c`; they are copied, never changed.
void ExpectVariantsAgree(const Buffers& start, CheckerWork<Buffers>& work, const Case& c) {
  const int32_t groups = GroupsPerRow(c.width);
  // The row pass alone, on rows outside the frame that hold anything: each
  // variant must read the woven frame's rows -2 to height + 1 and nothing else.
  auto rowPass = [&](DoubleStripeRowsFn fn, Buffers& b) {
    SampleFrame& even = c.fieldOrder != 0 ? b.cur : b.Other(c.shared);
    SampleFrame& odd = c.fieldOrder != 0 ? b.Other(c.shared) : b.cur;
    fn(b.dst.Origin(), even.Origin(), odd.Origin(), b.cur.pitch, groups, c.height);
  };
  ExpectVariantsMatch(kRowPass, start, work, rowPass, "row pass " + Describe(c));
  if (testing::Test::HasFatalFailure()) return;

  // The whole kernel adds the rows outside the frame and the call through
  // the table; the row pass has been compared over every content already.
  if (c.content != Content::EXTREME) return;
  const PassContextScope context(c.width + 8);
  auto wholeKernel = [&](int tier, Buffers& b) {
    SelectKernels(tier);
    DoubleStripes(reinterpret_cast<YcBuffer*>(b.dst.Origin()), reinterpret_cast<YcBuffer*>(b.cur.Origin()),
                  reinterpret_cast<YcBuffer*>(b.Other(c.shared).Origin()), c.width, c.height, c.fieldOrder);
  };
  ExpectVariantsMatch(kWholeKernel, start, work, wholeKernel, "whole kernel " + Describe(c));
}

void ExpectVariantsAgreeAtSize(int32_t width, int32_t height, uint32_t& seed, std::initializer_list<Content> contents) {
  Buffers start(width, height);
  CheckerWork<Buffers> work{{width, height}, {width, height}};
  for (Content content : contents) {
    // One filling serves every pairing of the buffers.
    start.Fill({width, height, 0, false, content, seed});
    for (int32_t order : {0, PROC_FLAG_FIELD_ORDER}) {
      for (bool shared : {true, false}) {
        ExpectVariantsAgree(start, work, {width, height, order, shared, content, seed});
        if (testing::Test::HasFatalFailure()) return;
      }
    }
    ++seed;
  }
}

TEST(StripeDoublingChecker, EveryWidthSmallHeightsBothOrdersSharedAndDistinct) {
  uint32_t seed = 1;
  for (int32_t height = 2; height <= 20; ++height) {
    for (int32_t width = 1; width <= 67; ++width) {
      ExpectVariantsAgreeAtSize(width, height, seed, {Content::RANDOM, Content::EXTREME, Content::SMALL});
      if (HasFatalFailure()) return;
    }
  }
}

TEST(StripeDoublingChecker, FullSizeFrame) {
  uint32_t seed = 77;
  ExpectVariantsAgreeAtSize(720, 480, seed, {Content::SMALL, Content::EXTREME});
}

}  // namespace
