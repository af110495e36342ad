// Every vector variant of the field-fit measure against the reference: the
// same counts for every size, margin, field order, threshold and content.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "kernels/dsp.h"
#include "kernels/field_fit.h"
#include "tests/checkers/checker.h"
#include "tests/support/sample_frames.h"

namespace {

struct Case {
  int32_t width, height, threshold, range, fieldOrder;
  Content content;
  uint32_t seed;
};

std::string Describe(const Case& c) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " threshold " +
         std::to_string(c.threshold) + " range " + std::to_string(c.range) + " order " +
         std::to_string(c.fieldOrder) + " content " + std::to_string(static_cast<int>(c.content)) +
         " seed " + std::to_string(c.seed);
}

const KernelVariants<FieldFitFn> kFieldFit = VariantsIn(InitDspTable, &DspTable::fieldFit);

// Runs every variant the processor supports. The kernel takes both frames
// read-only, so every variant reads the same two.
void ExpectVariantsAgree(const Case& c) {
  SampleFrame cur(c.width, c.height), prev(c.width, c.height);
  Fill(cur, c.content, c.seed);
  Fill(prev, c.content, c.seed + 1000003);
  if (c.content == Content::SMALL) {
    // Moving texture where half the previous frame repeats the current one.
    for (size_t i = 0; i < prev.storage.size(); i += 2) prev.storage[i] = cur.storage[i];
  }
  const FieldFitPlan plan = PlanFieldFit(c.width, c.height, c.threshold, c.range, c.fieldOrder);
  if (plan.groups <= 0 || plan.rows <= 0) return;
  auto counts = [&](FieldFitFn fn) {
    const FieldFitCounts got = fn(cur.Origin(), prev.Origin(), cur.pitch, plan);
    return std::pair{got.selfCount, got.prevCount};
  };
  ExpectVariantsMatch(kFieldFit, counts, Describe(c));
}

TEST(FieldFitChecker, EverySmallSizeBothOrdersEveryContent) {
  uint32_t seed = 1;
  for (int32_t height = 1; height <= 20; ++height) {
    for (int32_t width = 1; width <= 67; ++width) {
      for (int32_t order = 0; order <= 1; ++order) {
        for (Content content : {Content::RANDOM, Content::EXTREME, Content::SMALL}) {
          ExpectVariantsAgree({width, height, 64, 16, order, content, seed++});
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(FieldFitChecker, EveryRangeOnFramesWithMargins) {
  uint32_t seed = 7;
  for (int32_t range = 0; range <= 20; ++range) {
    for (auto [width, height] : {std::pair{80, 80}, {64, 48}, {67, 75}, {41, 90}}) {
      for (int32_t order = 0; order <= 1; ++order) {
        for (Content content : {Content::RANDOM, Content::SMALL}) {
          ExpectVariantsAgree({width, height, 64, range, order, content, seed++});
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

TEST(FieldFitChecker, ThresholdsAcrossTheLaneRange) {
  uint32_t seed = 99;
  for (int32_t threshold : {-40000, -32800, -100, -32, 0, 1, 64, 500, 8000, 32735, 40000}) {
    for (Content content : {Content::RANDOM, Content::EXTREME, Content::SMALL}) {
      ExpectVariantsAgree({53, 37, threshold, 3, 1, content, seed++});
      ExpectVariantsAgree({53, 37, threshold, 3, 0, content, seed++});
      if (HasFatalFailure()) return;
    }
  }
}

TEST(FieldFitChecker, FullSizeFrame) {
  for (int32_t order = 0; order <= 1; ++order) {
    ExpectVariantsAgree({720, 480, 64, 16, order, Content::SMALL, 5u + order});
    ExpectVariantsAgree({720, 480, 64, 16, order, Content::RANDOM, 9u + order});
  }
}

// Over 21,845 pixels a row has more than 16,384 groups, so the 16-bit row
// accumulators stop at -32768 in the reference; wider vectors must stop there too.
TEST(FieldFitChecker, RowAccumulatorsSaturateAlike) {
  for (int32_t width : {21845, 21846, 22000, 43691, 90001}) {
    for (int32_t order = 0; order <= 1; ++order) {
      ExpectVariantsAgree({width, 7, -32, 0, order, Content::EXTREME, static_cast<uint32_t>(width + order)});
      ExpectVariantsAgree({width, 7, 64, 0, order, Content::RANDOM, static_cast<uint32_t>(width * 3 + order)});
    }
  }
}

}  // namespace
