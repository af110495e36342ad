// What the command finds out about the content from its first frames: the
// field order from the fields shown twice, and the threshold from the frame
// size, raised where the counts reach their cap.
#include <gtest/gtest.h>

#include <vector>

#include "command/cadence/content.h"

namespace {

TEST(FieldOrder, FoundFromTheFieldsShownTwiceWhereNothingMoves) {
  // The first frames of a still noisy film, the top field first: the top
  // field repeats at frames 1, 6, 11, .. and the bottom one two frames later.
  // Read at the other order, no phase has both its repeats where they are.
  std::vector<FrameCounts> topView;
  std::vector<FrameCounts> bottomView;
  for (int64_t f = 0; f < PREFLIGHT_FRAMES; ++f) {
    const int32_t top = f % 5 == 1 ? 0 : 450;
    const int32_t bottom = f % 5 == 3 ? 0 : 450;
    topView.push_back({0, 0, bottom, top, 1000});
    bottomView.push_back({0, 0, top, bottom, 1000});
  }
  for (const bool topFirst : {true, false}) {
    const MeasuredFieldOrder order = topFirst ? ChooseFieldOrder(topView, bottomView, false)
                                              : ChooseFieldOrder(bottomView, topView, true);
    EXPECT_TRUE(order.measured);
    EXPECT_EQ(order.topFieldFirst, topFirst);
  }
  // Without the field measure the counts alone cannot tell: the header holds.
  const std::vector<FrameCounts> blind(PREFLIGHT_FRAMES, FrameCounts{});
  EXPECT_FALSE(ChooseFieldOrder(blind, blind, false).measured);
  EXPECT_FALSE(ChooseFieldOrder(blind, blind, false).topFieldFirst);
}

TEST(Threshold, FromTheFrameSize) {
  EXPECT_EQ(ThresholdForSize(720, 480, 16), 64);
  EXPECT_EQ(ThresholdForSize(720, 576, 16), 64);
  EXPECT_EQ(ThresholdForSize(1920, 1080, 16), 128);
  EXPECT_EQ(ThresholdForSize(3840, 2160, 16), 256);
  EXPECT_EQ(MeasuredLanes(720, 480, 16), 4 * 516 * 222);
  std::vector<FrameCounts> counts(16, FrameCounts{100, 200});
  EXPECT_FALSE(CountsSaturate(counts));
  counts[0] = {4095, 4095};
  counts[1] = {4000, 12};
  EXPECT_FALSE(CountsSaturate(counts));  // two in sixteen
  counts[2] = {4095, 4095};
  EXPECT_TRUE(CountsSaturate(counts));
}

}  // namespace
